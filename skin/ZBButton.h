#pragma once
// A push button whose look comes from a skin of class "ZBButton": background, nine-slice
// parts, border, an optional 16x16 icon and the caption, with a hot look under the mouse.
// Clicks, keyboard activation and mnemonics stay the platform button's; a click also reaches
// the parent as WM_COMMAND (MakeWParam(id, BN_CLICKED), the button).
#include <QIcon>
#include <QPushButton>

#include <memory>

#include "ZBSkinBase.h"

class ZBButtonSkin : public ZBDirectUIBase {
public:
    ZBButtonSkin() { classString = QStringLiteral("ZBButton"); }
    ~ZBButtonSkin() override;

    bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName) override;
    void Reset() override;
    virtual bool DrawButton(QPainter& dc);

    std::shared_ptr<QIcon> buttonIcon;
    RECT shadowRect;  // read, not drawn
};

// The disabled caption colour.
constexpr COLORREF kButtonDisabledText = MakeColorRef(160, 172, 209);

class ZBButton : public QPushButton, public ZBButtonSkin {
public:
    explicit ZBButton(QWidget* parent = nullptr);

    // Creates the button as a child of `parent` with control id `id`; a picture background
    // sizes and shapes it to the picture.
    bool Create(const QString& caption, const QRect& rc, QWidget* parent, unsigned id);
    virtual void EnableButton(bool enable);
    void Invalidate(const RECT* rc) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void SetHot(bool hot);
    bool m_tracking = false;
};
