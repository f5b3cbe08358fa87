#pragma once
// CWBColorBar: the colour popup of a tool box, sixteen cells (anchors 7..22) built in code and
// painted in their colours; a click hands the cell's colour to the owner.
#include "ToolPopup.h"
#include "ZBToolBar.h"

class ZBSkinLoader;

class CWBColorBar : public ZBToolBar, public IToolPopupReflect {
public:
    CWBColorBar(ZBSkinLoader* loader, IToolPopupOwner* owner);

    bool CreatePopup();
    CToolPopupCloser* Closer() const override { return m_closer; }

    bool DrawAnchor(QPainter& dc, _ZB_ANCHOR* anchor, const RECT* owner, unsigned drawState, const QFont* font,
                    COLORREF colour, unsigned textAlign, unsigned align) override;
    void OnReflectedNotify(const platform::NotifyHeader* header) override;

private:
    IToolPopupOwner* m_owner;
    CToolPopupCloser* m_closer = nullptr;
};
