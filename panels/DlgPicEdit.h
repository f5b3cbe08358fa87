#pragma once
// Edits a picture file in place: the picture control, its tool bar and the colour-adjust popup.
#include <QString>

#include "ColorAdjustTip.h"
#include "PictureCtrl.h"
#include "ZBDialogFrame.h"
#include "ZBToolBar.h"

class CDlgPicEdit : public ZBDialogFrame {
public:
    // Anchors of the tool bar.
    enum : int {
        ANCHOR_TURN_LEFT = 7,
        ANCHOR_TURN_RIGHT = 8,
        ANCHOR_ZOOM_OUT = 9,
        ANCHOR_SOURCE_SIZE = 10,
        ANCHOR_ZOOM_IN = 11,
        ANCHOR_COLORS = 12,
        ANCHOR_CROP = 13,
        ANCHOR_SAVE = 14,
    };

    CDlgPicEdit(ZBSkinLoader* loader, QWidget* parent, const QString& path);

    bool OnInitDialog() override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    void Layout();
    // Writes the edited picture over the file; reports the result.
    void Save();

    int m_bSaved = 0;  // 1 once the file was written
    QString m_strPath;
    ZBToolBar m_toolBar;
    CPictureCtrl m_picture;
    CColorAdjustTip m_colorTip;

protected:
    void resizeEvent(QResizeEvent* e) override;
};
