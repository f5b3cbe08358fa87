#pragma once
// The plain skinned child window: paints its skin and its text, and hands what its children
// report (notifications, commands) on to its parent, so a panel can host controls whose owner
// sits further up. ZBPopupBar is the same window for popups; ZBProgressTip is the topmost
// popup of a progress bar's value tip, painted by its owner's callback.
#include <QWidget>

#include <functional>

#include "ZBSkinBase.h"
#include "platform/qt/WindowMessage.h"

class ZBPanelSkin : public ZBDirectUIBase {
public:
    ZBPanelSkin() { classString = QStringLiteral("ZBPanel"); }

    // The panel's skin never takes mouse messages.
    bool OnLButtonDown(const QPoint&) override { return false; }
    bool OnLButtonUp(const QPoint&) override { return false; }
    void OnMouseMove(const QPoint&) override {}
    void OnMouseLeave() override {}
    virtual bool DrawWithText(QPainter& dc, const RECT* rc, const QString& text);
    virtual bool DrawPanel(QPainter& dc);
};

class ZBPanel : public platform::WindowMessageTarget<QWidget>, public ZBPanelSkin {
public:
    // Loads the skin "panel"; derived panels load their own afterwards.
    explicit ZBPanel(ZBSkinLoader* skinLoader, QWidget* parent = nullptr);

    void SetText(const QString& text);
    void Invalidate(const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    // A derived panel takes the messages it handles itself (true); the rest go to the parent.
    virtual bool OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                                platform::LRESULT_T* result);
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

class ZBPopupBar : public ZBPanel {
public:
    using ZBPanel::ZBPanel;
};

class ZBProgressTip : public ZBPopupBar {
public:
    using PaintCallback = std::function<void(int value, QPoint* point, QPainter& dc, void* userData)>;

    explicit ZBProgressTip(QWidget* parent = nullptr);

    int value = -1;
    QPoint point;
    PaintCallback paintCallback;
    void* userData = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
};
