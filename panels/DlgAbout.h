#pragma once
// The about box: four texts of the skin and a link to the product's web site.
#include <QString>

#include "ZBDialogFrame.h"

// The product's web address behind the link.
extern const char* const kProductWebAddress;

class CDlgAbout : public ZBDialogFrame {
public:
    // The frame's anchor that opens the web site.
    enum : int { ANCHOR_WEB_SITE = 7 };

    // The caller's window is not used: the box belongs to the application's main window.
    CDlgAbout(ZBSkinLoader* loader, QWidget* caller = nullptr);

    bool OnInitDialog() override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    QString m_strWelcome, m_strRights, m_strWeb, m_strTel;
};
