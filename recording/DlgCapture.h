#pragma once
// Asks whether a snapshot is taken from the main camera (1) or the head camera (0).
#include "ZBButton.h"
#include "ZBDialogFrame.h"
#include "ZBToolBar.h"

class CDlgCapture : public ZBDialogFrame {
public:
    // Anchors of the tool bar: a radio button and its caption per camera.
    enum : int { ANCHOR_MAIN = 7, ANCHOR_HEAD = 8, ANCHOR_MAIN_TEXT = 9, ANCHOR_HEAD_TEXT = 10 };

    CDlgCapture(ZBSkinLoader* loader, QWidget* caller = nullptr);

    bool OnInitDialog() override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    ZBButton m_btnOK, m_btnCancel;
    ZBToolBar m_toolBar;
    int m_nResult = 1;
};
