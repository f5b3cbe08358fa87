#pragma once
// CDlgLogin: the upload chooser. Uploads happen in the browser: the first button opens the
// product's web site, "Custom" asks for an address of the user's own (CDlgUrl).
#include <QUrl>

#include "ZBDialogFrame.h"
#include "ZBToolBar.h"

class CDlgLogin : public ZBDialogFrame {
public:
    static constexpr unsigned IDC_STYLE_BAR = 1001;
    static constexpr int ANCHOR_SITE = 7;
    static constexpr int ANCHOR_CUSTOM = 8;

    CDlgLogin(ZBSkinLoader* loader, QWidget* parent);

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    ZBToolBar* StyleBar() { return &m_bar; }

    // The product's web site.
    static QUrl SiteUrl();

protected:
    virtual void OpenUrl(const QUrl& url);
    virtual void RunCustomUrlDialog();

private:
    ZBToolBar m_bar;
};
