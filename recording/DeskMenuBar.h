#pragma once
// CDeskMenuBar: the desktop palette's tool bar of choices (pen kinds, line kinds, text options,
// shapes, line widths, teaching aids), the same popup as the right panel's but for the place of
// the text popup's lists.
#include "WBMenuBar.h"

class CDeskMenuBar : public CWBMenuBar {
public:
    using CWBMenuBar::CWBMenuBar;

protected:
    // The font, size and style labels narrow to 36 pixels; each list goes 30 pixels under where
    // its label stood, 120 pixels wide.
    QRect ListRect(int labelAnchor) override
    {
        RECT label{};
        GetAnchorRect(labelAnchor, &label);
        const QRect list(label.left, label.top + 30, 120, label.Height() + 4);
        Narrow(labelAnchor);
        if (labelAnchor == ANCHOR_SIZE_LABEL) Narrow(ANCHOR_STYLE_LABEL);
        return list;
    }

private:
    void Narrow(int labelAnchor)
    {
        if (_ZB_ANCHOR* a = Anchor(labelAnchor)) a->rect.right = a->rect.left + 36;
    }
};
