/*
 * Paints a skinned child window and passes its children's reports upwards. A paint refreshes
 * ownerRect and then runs DrawPanel, which draws skin and text into that rectangle. Window
 * messages go first to the skin, then to the OnPanelMessage hook, and last to the parent if they
 * are notifications or commands. The progress tip replaces this painting by a callback.
 */
#include "ZBPanel.h"

#include <QPainter>

#include "platform/qt/WindowNotify.h"

bool ZBPanelSkin::DrawWithText(QPainter& dc, const RECT* rc, const QString& text)
{
    // A step that returns false ends the skin drawing, but the text below is still drawn.
    if (DrawBackground(dc, rc) && DrawParts(dc, &parts, rc, 0) && DrawBorder(dc, rc))
        DrawAnchors(dc, rc);
    if (!text.isEmpty()) {
        RECT r = *rc;
        r.left += textIndent;
        DrawText(dc, text, &r, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
    }
    return true;
}

bool ZBPanelSkin::DrawPanel(QPainter& dc)
{
    return DrawWithText(dc, &ownerRect, skinText);
}

ZBPanel::ZBPanel(ZBSkinLoader* skinLoader, QWidget* parent) : platform::WindowMessageTarget<QWidget>(parent)
{
    if (skinLoader)
        LoadSkin(skinLoader, QStringLiteral("panel"));
    const RECT own{0, 0, width(), height()};
    Attach(windowTitle(), &own, this, platform::ControlId(this));
}

void ZBPanel::SetText(const QString& text)
{
    skinText = text;
    Invalidate(nullptr);
}

void ZBPanel::Invalidate(const RECT* rc)
{
    if (rc)
        update(rc->ToQRect());
    else
        update();
}

bool ZBPanel::OnPanelMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T, platform::LRESULT_T*)
{
    return false;
}

platform::LRESULT_T ZBPanel::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam)
{
    // Skin invalidation is handled ahead of the hook, so a derived panel cannot take it over.
    if (message == WM_SKIN_INVALIDATE)
        return OnSkinMessage(message, wParam, lParam);
    platform::LRESULT_T result = 0;
    if (OnPanelMessage(message, wParam, lParam, &result))
        return result;
    switch (message) {
    // Notifications and commands of the controls on it; keys a child leaves reach the parent as
    // any unhandled key does, and there are no owner-draw messages here. Scroll bars report to
    // the window that holds them, not through a panel.
    case platform::WM_NOTIFY:
    case platform::WM_COMMAND:
        return platform::SendWindowMessage(parentWidget(), message, wParam, lParam);
    default: return 0;
    }
}

void ZBPanel::resizeEvent(QResizeEvent*)
{
    const RECT own{0, 0, width(), height()};
    if (!(own == ownerRect)) {
        ownerRect = own;
        Invalidate(nullptr);
    }
}

void ZBPanel::paintEvent(QPaintEvent* e)
{
    if (!IsLoaded()) {
        QWidget::paintEvent(e);
        return;
    }
    // DrawPanel draws into ownerRect, so it must match the present size first.
    ownerRect = RECT{0, 0, width(), height()};
    QPainter p(this);
    DrawPanel(p);
}

ZBProgressTip::ZBProgressTip(QWidget* parent) : ZBPopupBar(nullptr, parent)
{
    // No loader was passed to the base, so the owner has to load a skin itself.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("ProgressTip"));
}

void ZBProgressTip::paintEvent(QPaintEvent* e)
{
    if (!paintCallback) {
        QWidget::paintEvent(e);
        return;
    }
    QPainter p(this);
    // The callback receives the address of `point` and can therefore change it.
    paintCallback(value, &point, p, userData);
}
