#pragma once
// Input without pixels on X11. Without a compositor a window cannot be both see-through and take
// the mouse: an input-only window can. It lies over a screen rectangle, shows nothing and reports
// the left button and pointer moves in its own coordinates. A press gives it the keyboard, as a
// click activates a window, and it reports the Delete and Escape keys. Where the server speaks
// XInput 2 it also reports the pressure of a pen, before the press or move that carries it.
#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace platform {

// The X connection of the application; null off X11.
xcb_connection_t* X11Connection();
// Whether a compositing manager runs on the display of the application (false off X11).
bool X11CompositorActive();
// The shape of a window without a compositor: only its pixels inside the shape show. Sets the
// whole shape, or replaces the part of it inside `area` by `region` (which lies in `area`), so
// that a small change costs a small request.
void X11SetShape(std::uint32_t window, const QRegion& region);
void X11ReshapeArea(std::uint32_t window, const QRect& area, const QRegion& region);

class X11PenPressure;

class X11InputWindow : public QAbstractNativeEventFilter {
public:
    enum class Event { Press, Move, Release, Delete, Escape };
    using Handler = std::function<void(Event, QPoint)>;
    // A pen's pressure 0..1 at a screen position.
    using PressureHandler = std::function<void(QPointF, double)>;

    explicit X11InputWindow(Handler handler);
    ~X11InputWindow() override;
    X11InputWindow(const X11InputWindow&) = delete;
    X11InputWindow& operator=(const X11InputWindow&) = delete;

    // False off X11 or when the server refuses the window.
    bool Create(const QRect& screenRect);
    void SetGeometry(const QRect& screenRect);
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    std::uint32_t WindowId() const { return m_window; }
    void SetPressureHandler(PressureHandler handler) { m_pressureHandler = std::move(handler); }
    // Whether the pointer comes through XInput 2 (else core events, without pressure).
    bool UsesXInput2() const { return m_xiOpcode != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool SelectXInput2();
    bool HandleXInput2(const void* event);
    void Pressed(std::uint32_t button, QPoint at, std::uint32_t time);

    Handler m_handler;
    PressureHandler m_pressureHandler;
    std::uint32_t m_window = 0;
    std::uint8_t m_xiOpcode = 0;  // the XInput extension's opcode once its events are selected
    std::unique_ptr<X11PenPressure> m_pressure;
    bool m_visible = false;
    std::vector<std::uint8_t> m_deleteKeys;  // the key codes of Delete and keypad Delete
    std::vector<std::uint8_t> m_escapeKeys;
};

}  // namespace platform
