#pragma once
// CPjWndTip: the borderless host of the bottom bar's parameter popups. It shows one registered
// popup at a time in a band above the bar, framed by 2 pixels of its own colour, and hides by
// itself once the cursor and the focus have left it and the shown popup lets it.
#include <QRect>

#include <vector>

#include "AutoHidePopup.h"

class CVirtualTip;

// The host's rectangle for a popup of tipWidth (-1: no popup) centred on centreX in area: as
// wide as the popup plus the frame, never starting left of the area, the area when it does not
// fit.
QRect TipHostRect(const QRect& area, int centreX, int tipWidth);
// The 44-pixel band above a button in which its popup opens: the bar's width less 2 pixels on
// each side, from 50 to 6 pixels above the button's top (screen coordinates).
QRect TipBandAbove(const QRect& bar, const QRect& button);

class CPjWndTip : public CAutoHidePopup {
public:
    CPjWndTip();
    ~CPjWndTip() override;

    // Makes the host's window, owned by owner's top-level window.
    bool Create(QWidget* owner) { return EnsureWindow(owner); }
    // Registers a created popup (a child of this host) and hides it; null is ignored.
    void AddTip(CVirtualTip* tip);
    // Shows the popup with control id tipId centred on centreX in area (screen coordinates);
    // false when the host has no window yet.
    bool ShowTip(int centreX, int tipId, const QRect& area);
    // ShowTip for a button: centred on it, in the band above it inside the bar.
    bool ShowTipAbove(int tipId, const QRect& buttonOnScreen, const QRect& barOnScreen);
    // Hides the host and every popup when the host is shown.
    void HideTip();
    CVirtualTip* FindTip(int tipId) const;
    int CurrentTipId() const { return m_currentTipId; }

protected:
    bool CanHideNow() const override;
    void OnAutoHide() override { HideTip(); }
    bool DrawBackground(QPainter& dc) override;
    void resizeEvent(QResizeEvent* e) override;
    // The shown popup resized (fitted to texts it got as it showed): placed again as asked.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The shown popup inside a 2-pixel frame.
    void LayoutTip();

    std::vector<CVirtualTip*> m_tips;  // not owned
    int m_currentTipId = -1;
    // Where the shown popup was asked for.
    int m_centreX = 0;
    QRect m_area;
};
