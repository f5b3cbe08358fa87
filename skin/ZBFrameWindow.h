#pragma once
// What the skinned dialogs and the skinned main frame share: the frame's own hit test (which
// drives system moves and resizes of the frameless window), the hot, pressed and down states
// of the caption buttons and user anchors, clicks turned into system commands or notifications
// to the window itself, window shape, transparency, tool tips and painting.
#include <QCursor>
#include <QRegion>

#include <optional>
#include <vector>

#include "ZBFrameSkin.h"

class QEvent;
class QWidget;

// Hit-test codes of a frame.
enum : unsigned {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTCLOSE = 20,
    HTHELP = 21,
};

// The frame's hit test for a point in window coordinates (origin at the window's top-left
// corner) of a window of `size`: caption buttons by their hot spots, then the sizing zones when
// `sizable` and not maximized, then the caption band, else the client area. The zones are those
// of the skin's last CalcFrameLayout.
unsigned FrameHitTest(const ZBFrameSkin& skin, const QPoint& pt, const QSize& size, bool sizable, bool maximized);
// The edges a sizing hit code moves; none for other codes.
Qt::Edges HitEdges(unsigned hit);

class ZBFrameWindow : public ZBFrameSkin {
public:
    ~ZBFrameWindow() override;

    // The window the frame belongs to.
    virtual QWidget* FrameWidget() = 0;

    virtual unsigned HitTest(int x, int y);  // screen coordinates
    virtual bool OnFrameLButtonDown(unsigned hit, int x, int y);
    virtual bool OnFrameLButtonUp(unsigned hit, int x, int y);
    virtual void OnFrameMouseMove(unsigned hit, int x, int y, bool client);
    virtual void OnFrameMouseLeave(bool client);
    virtual bool OnClientLButtonDown(unsigned flags, int x, int y);  // client coordinates
    virtual bool OnClientLButtonUp(unsigned flags, int x, int y);
    virtual void OnClientMouseMove(unsigned flags, int x, int y);
    virtual void OnClientMouseLeave();

    void Invalidate(const RECT* rc) override;
    int SetTransparency(int value);
    void UpdateWindowRegion();
    void UpdateToolTips();
    void InvalidateCaptionButtons();
    int AnchorFromPoint(int x, int y);  // screen coordinates
    void PaintFrame(QPainter& dc);
    // The anchor id a hit code stands for.
    int AnchorOfHit(unsigned hit, int x, int y);

    // Whether the window offers sizing borders (a thick frame); dialogs also size with a
    // "Resizing" border of their skin.
    bool thickFrame = false;
    const QCursor* AnchorCursor() const { return m_cursor ? &*m_cursor : nullptr; }
    struct Tool {
        int id;
        QRect rect;  // window coordinates
        QString tip;
    };
    const std::vector<Tool>& Tools() const { return m_tools; }
    bool HasToolTips() const { return m_toolTips; }

protected:
    explicit ZBFrameWindow(bool dialog) : m_dialog(dialog) {}

    // The window's event glue: true when the event was taken.
    bool HandleFrameEvent(QEvent* e);
    // WM_SYSCOMMAND and WM_SKIN_INVALIDATE sent or posted to the window.
    bool HandleFrameMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                            platform::LRESULT_T* result);
    // Applies the skin's size limits and content margins to the window.
    void ApplyFrameGeometry();
    virtual void ShowSystemMenu(const QPoint& globalPos);
    virtual void OnContextHelp();
    // The region the window keeps: the whole window minus what the skin cuts away.
    QRegion FrameRegion(const QSize& size) const;

    std::optional<QCursor> m_cursor;
    bool m_ncTracking = false;
    bool m_clientTracking = false;
    bool m_toolTips = false;
    std::vector<Tool> m_tools;
    bool m_dialog;
    bool m_inSystemMenu = false;
};
