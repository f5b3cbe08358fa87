#pragma once
// Edits the naming rule NAME_FMT, the prefix of recorded file names.
#include <QLineEdit>

#include <memory>

#include "ZBButton.h"
#include "ZBDialogFrame.h"

class CDlgAttri : public ZBDialogFrame {
public:
    CDlgAttri(ZBSkinLoader* loader, QWidget* caller = nullptr);

    bool OnInitDialog() override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    // Stores the trimmed rule and closes with 1, or reports why it cannot be used.
    void OnOK();

    ZBButton m_btnOK, m_btnCancel;
    QLineEdit m_edit;
};
