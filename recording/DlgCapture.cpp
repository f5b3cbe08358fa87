/*
 * Keeps the pushed radio button and m_nResult in step while the dialog runs. OnInitDialog builds
 * the controls, and OnWindowMessage turns each tool bar click into a choice and leaves the rest to
 * the OK and Cancel handling and the base class. The choice is stored at the click, not at OK, so
 * a caller has to look at how the dialog ended before using m_nResult.
 */
#include "DlgCapture.h"

#include "SkinString.h"
#include "platform/qt/WindowNotify.h"

CDlgCapture::CDlgCapture(ZBSkinLoader* loader, QWidget*) : ZBDialogFrame(loader, QStringLiteral("child_domodal")) {
    setModal(true);
    resize(347, 180);
}

bool CDlgCapture::OnInitDialog() {
    m_toolBar.LoadSkin(loader, QStringLiteral("toolbar_capture"));
    m_toolBar.Create(this, 10111, QRect(40, 40, 160, 82));
    m_toolBar.AddRadioGroup(ANCHOR_MAIN, ANCHOR_HEAD);
    // The pushed button and m_nResult start on the same camera, so OK without a click gives 1.
    m_toolBar.PushDownAnchor(ANCHOR_MAIN);
    m_nResult = 1;
    m_btnOK.LoadSkin(loader, QStringLiteral("button_ok"));
    m_btnOK.Create(GetSkinString(QStringLiteral("str_msg_ok")), QRect(50, 124, 98, 34), this, 1);
    m_btnCancel.LoadSkin(loader, QStringLiteral("button_cancel"));
    m_btnCancel.Create(GetSkinString(QStringLiteral("str_msg_cancel")), QRect(177, 124, 98, 34), this, 2);
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title_capture_set")));
    return false;
}

platform::LRESULT_T CDlgCapture::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                 platform::LPARAM_T lParam) {
    if (message == platform::WM_NOTIFY) {
        const auto* h = &platform::NotifyRecordOf(lParam);
        // A caption has an anchor of its own, so its click must push the button too.
        if (h->hwndFrom == &m_toolBar && (h->code == ANCHOR_MAIN || h->code == ANCHOR_MAIN_TEXT)) {
            m_toolBar.PushDownAnchor(ANCHOR_MAIN);
            m_nResult = 1;
            return 0;
        }
        if (h->hwndFrom == &m_toolBar && (h->code == ANCHOR_HEAD || h->code == ANCHOR_HEAD_TEXT)) {
            m_toolBar.PushDownAnchor(ANCHOR_HEAD);
            m_nResult = 0;
            return 0;
        }
    } else if (HandleOkCancel(message, wParam, [this] { done(1); })) {
        return 0;
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}
