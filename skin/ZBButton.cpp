/*
 * Reads the button's part of a skin and paints a push button with it. Mouse, enable and resize
 * events only update the shared skin state and ask for a repaint; paintEvent then takes state,
 * caption and size afresh from the widget and hands over to DrawButton. A skin that is to size and
 * shape the button must be in place before Create, which looks at the background before it
 * attaches. Without a loaded skin the platform paints the button.
 */
#include "ZBButton.h"

#include <QPainter>
#include <QResizeEvent>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/WindowNotify.h"

ZBButtonSkin::~ZBButtonSkin()
{
    ZBButtonSkin::Reset();
}

void ZBButtonSkin::Reset()
{
    shadowRect = RECT{};
    buttonIcon.reset();
    ZBDirectUIBase::Reset();
}

bool ZBButtonSkin::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!ZBDirectUIBase::ParseSkin(windowSkin, name))
        return false;
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin)
        return false;
    // Children with other names are passed over. The first bad one ends the parse with false, and
    // what was read before it stays set.
    for (const auto& c : skin->Children()) {
        const ZBXMLElement* e = c.get();
        if (ZBXMLIsNamed(e, QStringLiteral("Icon"))) {
            if (!loader)
                return false;
            QString iconName = e->GetAttribute(QStringLiteral("Name"));
            if (IsSkinReference(iconName)) {
                auto it = loader->Icons().find(iconName);
                if (it == loader->Icons().end())
                    return false;
                // The icon is shared with the loader's table, not copied.
                buttonIcon = it->second;
            } else if (!loader->ParseIcon(e, &buttonIcon)) {
                return false;
            }
        } else if (ZBXMLIsNamed(e, QStringLiteral("Shadow"))) {
            if (!loader)
                return false;
            QString rect = e->GetAttribute(QStringLiteral("Rect"));
            if (rect.isEmpty())
                return false;
            if (IsSkinReference(rect)) {
                if (!loader->GetRect(rect, &shadowRect))
                    return false;
            } else if (!ParseRectText(rect, &shadowRect)) {
                return false;
            }
        }
    }
    return true;
}

bool ZBButtonSkin::DrawButton(QPainter& dc)
{
    // A working copy: its left edge moves past the icon and the indent, while ownerRect stays the
    // whole button.
    RECT r = ownerRect;
    // The first step that fails skips the ones after it, but the icon and the caption are drawn
    // all the same.
    if (DrawBackground(dc, &r) && DrawParts(dc, &parts, &r, ownState) && DrawBorder(dc, &r))
        DrawAnchors(dc, &r);
    if (buttonIcon && !buttonIcon->isNull()) {
        // Centred by height: in a button 30 high the icon starts at y 7. This counts on r.top
        // being 0, as ZBButton sets it.
        buttonIcon->paint(&dc, QRect(r.left + 6, (r.bottom - r.top - 16) / 2, 16, 16));
        r.left += 16;
    }
    if (!skinText.isEmpty()) {
        r.left += textIndent;
        const COLORREF colour = (ownState & ZB_DRAW_DISABLED) ? kButtonDisabledText : titleColor;
        DrawText(dc, skinText, &r, titleFont.get(), colour, unsigned(titleAlign), ZB_VALIGN_CENTER, true);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

ZBButton::ZBButton(QWidget* parent) : QPushButton(parent)
{
    // Id and parent are read at the click, so connecting here works although Create sets both
    // later.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        const unsigned id = platform::ControlId(this);
        platform::SendObjectMessage(parentWidget(), platform::WM_COMMAND,
                                    platform::MakeWParam(int(id), int(platform::BN_CLICKED)),
                                    static_cast<const QObject*>(this));
    });
}

bool ZBButton::Create(const QString& caption, const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    setText(caption);
    platform::SetControlId(this, id);
    setGeometry(rc);
    if (backgroundType == 1 && backgroundImage && backgroundImage->picture) {
        const RECT& s = backgroundImage->source;
        resize(s.Width(), s.Height());
        // The mask is wanted in the button's own coordinates, so a source at 200,40 is shifted
        // back to 0,0.
        setMask(backgroundImage->picture->CreateRegion(&s).translated(-s.left, -s.top));
    }
    // Taken after the resize above, so that a picture's size is the one attached.
    const RECT own{0, 0, width(), height()};
    if (!Attach(caption, &own, this, id))
        return false;
    show();
    return true;
}

void ZBButton::EnableButton(bool enable)
{
    setEnabled(enable);
    const unsigned before = ownState;
    if (enable)
        ownState &= ~unsigned(ZB_DRAW_DISABLED);
    else
        ownState |= ZB_DRAW_DISABLED;
    if (before != ownState)
        Invalidate(nullptr);
}

void ZBButton::Invalidate(const RECT* rc)
{
    if (rc)
        update(rc->ToQRect());
    else
        update();
}

void ZBButton::SetHot(bool hot)
{
    const unsigned before = ownState;
    // A disabled button keeps its hot bit as it is; paintEvent leaves it out when it rebuilds the
    // state.
    if (!(ownState & ZB_DRAW_DISABLED) && isEnabled()) {
        if (hot)
            ownState |= ZB_DRAW_HOT;
        else
            ownState &= ~unsigned(ZB_DRAW_HOT);
    }
    if (before != ownState)
        Invalidate(nullptr);
}

void ZBButton::enterEvent(QEnterEvent* e)
{
    if (!m_tracking) {
        m_tracking = true;
        SetHot(true);
    }
    QPushButton::enterEvent(e);
}

void ZBButton::mouseMoveEvent(QMouseEvent* e)
{
    // Covers a move that comes without an enter before it; m_tracking keeps later moves from doing
    // the work again.
    if (!m_tracking) {
        m_tracking = true;
        SetHot(true);
    }
    QPushButton::mouseMoveEvent(e);
}

void ZBButton::leaveEvent(QEvent* e)
{
    m_tracking = false;
    SetHot(false);
    QPushButton::leaveEvent(e);
}

void ZBButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    const RECT own{0, 0, width(), height()};
    if (!(own == ownerRect)) {
        ownerRect = own;
        Invalidate(nullptr);
    }
}

void ZBButton::paintEvent(QPaintEvent* e)
{
    if (!IsLoaded()) {
        QPushButton::paintEvent(e);
        return;
    }
    // Rebuilt in full because QPushButton changes the pressed, checked and focus states without
    // touching ownState.
    unsigned state = 0;
    if (isDown())
        state |= ZB_DRAW_PUSHED;
    if (isChecked())
        state |= ZB_DRAW_CHECKED;
    if (!isEnabled())
        state |= ZB_DRAW_DISABLED;
    if (hasFocus())
        state |= ZB_DRAW_FOCUS;
    if (m_tracking && !(state & ZB_DRAW_DISABLED))
        state |= ZB_DRAW_HOT;
    ownState = state;
    skinText = text();
    ownerRect = RECT{0, 0, width(), height()};
    QPainter p(this);
    DrawButton(p);
}
