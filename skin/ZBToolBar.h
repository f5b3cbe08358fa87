#pragma once
// A child window whose buttons, labels and separators are the anchors of its skin: drawn from
// the skin picture, hot under the mouse, pressed while held, with push-down and radio-group
// states, a tool tip per anchor and an optional caption text. A click (press and release over
// the same user anchor) reaches the parent as WM_NOTIFY with code = the anchor id.
// ZBToolBar4Tip also posts WM_TOOLBAR_HOT_ANCHOR whenever the hot anchor changes.
#include <QCursor>
#include <QWidget>

#include <optional>
#include <vector>

#include "ZBSkinBase.h"
#include "platform/qt/WindowMessage.h"

constexpr std::uint32_t WM_TOOLBAR_HOT_ANCHOR = 0x161F;

class ZBToolBarSkin : public ZBDirectUIBase {
public:
    ZBToolBarSkin() { classString = QStringLiteral("ZBToolBar"); }
    ~ZBToolBarSkin() override;

    bool ParseAnchors(const ZBXMLElement* anchors) override;
    bool LoadSkin(ZBSkinLoader* loader, const QString& skinName) override;
    bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName) override;
    bool OnSkinMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam) override;
    void Reset() override;
    bool OnLButtonDown(const QPoint& pt) override;
    bool OnLButtonUp(const QPoint& pt) override;
    void OnMouseMove(const QPoint& pt) override;
    void OnMouseLeave() override;
    bool Attach(const QString& text, const RECT* rc, QWidget* host, unsigned ctrlId) override;
    virtual void SetHotAnchor(int id);
    virtual bool DrawToolBar(QPainter& dc);

    void AddRadioGroup(int firstId, int lastId);
    void PushDownAnchor(int id);
    void PopUpAnchor(int id);
    void SelectInGroup(int id);
    void SetAnchorState(int id, _ZB_ANCHOR* anchor, unsigned setBits, unsigned clearBits);
    void SetAnchorText(int id, const QString& text);
    void SetAnchorImages(int id, const RECT* normal, const RECT* hot);
    void SetAnchorRect(int id, const RECT* rc);
    void GetAnchorRect(int id, RECT* out) const;
    void UpdateToolTips();
    void CalcTextRect();
    void UpdateRadioGroup(int id, bool pushed);
    // The user anchor under a point of the bar; of overlapping anchors the higher id wins.
    int HitTest(const QPoint& pt) const;

    struct Tool {
        int id;
        QRect rect;
        QString tip;
    };

    bool tracking = false;
    std::optional<QCursor> hotCursor;
    std::vector<ZB_RADIO_GROUP> radioGroups;
    std::vector<Tool> tools;
    bool toolTipsActive = false;
    bool showText = false;
    RECT textRect;
};

class ZBToolBar : public platform::WindowMessageTarget<QWidget>, public ZBToolBarSkin {
public:
    explicit ZBToolBar(QWidget* parent = nullptr);

    // Makes the bar a child of `parent` with control id `id` and binds the skin to it.
    bool Create(QWidget* parent, unsigned id, const QRect& rc = QRect());
    void Invalidate(const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
};

class ZBToolBar4Tip : public ZBToolBar {
public:
    using ZBToolBar::ZBToolBar;
    void SetHotAnchor(int id) override;
};
