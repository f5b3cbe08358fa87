#pragma once
// Where a tool bar draws each visible anchor's picture and text, measured with the bar's own font,
// and what is wrong with it: a text cut short, a text over its picture, either out of its anchor.
#include <QFontMetrics>

#include <string>
#include <vector>

#include "ZBToolBar.h"

namespace editortest {

struct AnchorLayout {
    QRect anchor, icon, text;  // icon and text empty when the anchor has none
    QString caption;
    bool cut = false;  // the text is wider than its box and drawn elided
};

inline AnchorLayout PlacedAnchor(const ZBToolBar& bar, int id)
{
    AnchorLayout out;
    const _ZB_ANCHOR* a = bar.Anchor(id);
    if (!a)
        return out;
    RECT p{};
    bar.GetAnchorRect(id, &p);
    out.anchor = p.ToQRect();
    out.caption = a->text;
    const QFontMetrics fm(bar.anchorFontDefault ? *bar.anchorFontDefault : QFont());
    const int textWidth = a->text.isEmpty() ? 0 : fm.horizontalAdvance(a->text);
    const ZBAnchorPlacement place = PlaceAnchor(p, a->normal, textWidth, !a->text.isEmpty(), a->style,
                                                bar.anchorAlign, bar.anchorTextAlign);
    if (!a->normal.IsEmpty())
        out.icon = QRect(place.ix, place.iy, a->normal.Width(), a->normal.Height());
    if (!a->text.isEmpty()) {
        // The ink of the whole text, aligned in its box as the bar draws it.
        const QRect box = place.text.ToQRect();
        const unsigned align = unsigned(bar.anchorTextAlign);
        const int h = align == ZB_ALIGN_CENTER  ? Qt::AlignHCenter
                      : align == ZB_ALIGN_RIGHT ? Qt::AlignRight
                                                : Qt::AlignLeft;
        out.text = fm.boundingRect(box, h | Qt::AlignVCenter | Qt::TextSingleLine, a->text);
        out.cut = textWidth > box.width();
    }
    return out;
}

// One line per fault of the visible anchors, empty when every text is whole, clear of its picture
// and inside its anchor, and no two anchors overlap.
inline std::vector<std::string> AnchorTextFaults(const ZBToolBar& bar)
{
    std::vector<std::string> faults;
    std::vector<AnchorLayout> shown;
    for (int id = ZB_ANCHOR_FIRST_USER; id <= bar.LastAnchorId(); ++id) {
        const _ZB_ANCHOR* a = bar.Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE))
            continue;
        const AnchorLayout l = PlacedAnchor(bar, id);
        const std::string name = a->name.toStdString() + " \"" + l.caption.toStdString() + "\"";
        if (l.cut)
            faults.push_back(name + ": text cut");
        if (!l.caption.isEmpty() && !l.anchor.contains(l.text))
            faults.push_back(name + ": text outside its anchor");
        if (!l.icon.isEmpty() && !l.anchor.contains(l.icon))
            faults.push_back(name + ": picture outside its anchor");
        if (!l.icon.isEmpty() && l.icon.intersects(l.text))
            faults.push_back(name + ": text over its picture");
        for (const AnchorLayout& other : shown)
            if (other.anchor.intersects(l.anchor))
                faults.push_back(name + ": overlaps \"" + other.caption.toStdString() + "\"");
        shown.push_back(l);
    }
    return faults;
}

}  // namespace editortest
