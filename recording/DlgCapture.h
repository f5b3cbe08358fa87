#pragma once
// Asks whether a snapshot is taken from the main camera (1) or the head camera (0).
#include "ZBButton.h"
#include "ZBDialogFrame.h"
#include "ZBToolBar.h"

class CDlgCapture : public ZBDialogFrame {
public:
    CDlgCapture(ZBSkinLoader* loader, QWidget* caller = nullptr);

    bool OnInitDialog() override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    ZBButton m_btnOK, m_btnCancel;
    ZBToolBar m_toolBar;
    int m_nResult = 1;
};
