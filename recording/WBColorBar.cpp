/*
 * Makes the colour popup's cells as anchors and paints each with its palette entry. A cell's
 * anchor id less the first user id is its palette index, and creation, painting and click handling
 * all rely on that. CreatePopup must succeed before Closer returns anything but null.
 */
#include "WBColorBar.h"

#include <QPainter>

#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

CWBColorBar::CWBColorBar(ZBSkinLoader* loader, IToolPopupOwner* owner) : m_owner(owner) {
    LoadSkin(loader, QString::fromLatin1(ToolPopupSkin(TOOL_POPUP_COLOR)));
}

bool CWBColorBar::CreatePopup() {
    // The constructor loads the skin without reporting failure, so a failed load shows up here,
    // before a window is made.
    if (!IsLoaded() || !m_owner) return false;
    if (!Create(m_owner->PopupOwnerWindow(), 0, QRect(QPoint(), ToolPopupSize(TOOL_POPUP_COLOR)))) return false;
    for (int i = 0; i < kPenColorCount; ++i) {
        auto a = std::make_unique<_ZB_ANCHOR>();
        a->id = ZB_ANCHOR_FIRST_USER + i;
        a->name = QString::number(i);
        a->state = ZB_ANCHOR_STATE_VISIBLE | ZB_ANCHOR_STATE_ENABLED;
        a->rect = a->hotspot = ColorCellRect(i);
        a->hasCursor = true;
        a->cursor = Qt::PointingHandCursor;
        anchors[a->id] = std::move(a);
    }
    UpdateToolTips();
    update();
    m_closer = new CToolPopupCloser(this, m_owner);
    return true;
}

bool CWBColorBar::DrawAnchor(QPainter& dc, _ZB_ANCHOR* anchor, const RECT* owner, unsigned drawState, const QFont* font,
                             COLORREF colour, unsigned textAlign, unsigned align) {
    const int index = anchor ? anchor->id - ZB_ANCHOR_FIRST_USER : -1;
    if (index < 0 || index >= kPenColorCount)
        return ZBToolBar::DrawAnchor(dc, anchor, owner, drawState, font, colour, textAlign, align);
    // A copy is shifted by the owner's offset, so the stored rectangle stays put from one paint to
    // the next.
    RECT p = anchor->rect;
    OffsetAnchorRect(owner, &p);
    const QRect cell = p.ToQRect().adjusted(2, 2, -2, -2);
    dc.fillRect(cell, platform::ColorRefToQColor(WB_PEN_COLORS[index]));
    if (drawState & ZB_DRAW_HOT) {
        dc.setPen(platform::ColorRefToQColor(kColorCellHotFrame));
        dc.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so the frame is shrunk to stay on the filled colour.
        dc.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    return true;
}

void CWBColorBar::OnReflectedNotify(const platform::NotifyHeader* header) {
    // The report's code is the clicked anchor's id; ids outside the palette are dropped here,
    // before they can index it.
    const int index = header->code - ZB_ANCHOR_FIRST_USER;
    if (index >= 0 && index < kPenColorCount) m_owner->OnToolPopupColor(WB_PEN_COLORS[index]);
}
