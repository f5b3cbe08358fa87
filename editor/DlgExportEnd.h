#pragma once
// CDlgExportEnd: says where a file was saved and offers to show it in its folder. exec()
// returns 1 after the folder was asked to open, 2 on cancel; Enter and Escape do nothing.
#include <QString>

#include <memory>

#include "ZBButton.h"
#include "ZBDialogFrame.h"

// Shows the saved file selected in the desktop's file manager (or its folder); false for a path
// that is not a file or when nothing could be asked.
bool OpenFolderAndSelectFile(const QString& path);

class CDlgExportEnd : public ZBDialogFrame {
public:
    CDlgExportEnd(ZBSkinLoader* loader, const QString& savedPath, QWidget* parent);

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

private:
    QString m_path;
    std::unique_ptr<ZBButton> m_open;
    std::unique_ptr<ZBButton> m_cancel;
};
