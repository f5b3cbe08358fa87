#pragma once
// CSizingSeeker: the region that desktop mode records. With a custom region it is a shaped
// top-level showing only its handles (corner marks, mid-edge bars and a centre mark), moved and
// resized with the mouse or, while it is shown, the global arrow keys; never off the primary
// screen and never below 150 x 150. The mask window CRecordMaskWnd dims everything else. With the
// full-screen choice the region is the whole screen and nothing shows.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "platform/qt/WindowMessage.h"

enum : std::uint32_t { WM_SEEKER_CANCEL = 0x8078, WM_SEEKER_REGION_CHANGED = 0x8079 };

constexpr int kMinRegionSide = 150;
constexpr std::uint32_t kSeekerFrameColor = 0xE9A100;

// Hit-test answers and the sides a drag sizes (side = hit - 9).
enum SeekerHit {
    SEEKER_HT_CAPTION = 2,
    SEEKER_HT_LEFT = 10,
    SEEKER_HT_RIGHT = 11,
    SEEKER_HT_TOP = 12,
    SEEKER_HT_TOPLEFT = 13,
    SEEKER_HT_TOPRIGHT = 14,
    SEEKER_HT_BOTTOM = 15,
    SEEKER_HT_BOTTOMLEFT = 16,
    SEEKER_HT_BOTTOMRIGHT = 17,
};

// Ids of the selector's hot keys.
enum : int {
    SEEKER_KEY_ESC = 255,
    SEEKER_KEY_LEFT = 256,
    SEEKER_KEY_RIGHT,
    SEEKER_KEY_UP,
    SEEKER_KEY_DOWN,
    SEEKER_KEY_SHIFT_LEFT,
    SEEKER_KEY_SHIFT_RIGHT,
    SEEKER_KEY_SHIFT_UP,
    SEEKER_KEY_SHIFT_DOWN,
};

// What a point of a region of `size` (client coordinates) is: one of the eight 2-pixel sizing zones
// along the edge, else the caption (dragging moves the region).
int SeekerHitTest(QSize size, QPoint p);
// The rectangle after dragging the edges of hit code `hit` to `cursor`; `current` itself when the
// result would leave the screen or be 149 pixels or less on a side.
QRect ConstrainSizing(const QRect& current, int hit, QPoint cursor, QSize screen);
// A moved rectangle shifted back inside the screen, its size unchanged.
QRect ClampMove(const QRect& proposed, QSize screen);
// The rectangle after hot key `id` (256..263); `current` when the result would leave the screen or
// be smaller than 150 x 150.
QRect ArrowKeyRect(const QRect& current, int id, QSize screen);
// The handles of a region of `size`, in client coordinates.
QRegion SeekerShape(QSize size);
// The dimmed part of the screen: all of it but the hole.
QRegion MaskShape(const QRect& screen, const QRect& hole);
// The size of the primary screen, which the region and the palette keep to; empty without one.
QSize PrimaryScreenSize();

// Full-screen, click-through, 150/255 black over everything but the region. Alpha needs a
// compositor: without one the window would hide the desktop, so it is not made.
class CRecordMaskWnd : public QWidget {
public:
    CRecordMaskWnd();
    // False when dimming cannot be shown on this display.
    bool Create();
    void UpdateMaskRegion(const QRect& hole);
    const QRegion& Shape() const { return m_shape; }

private:
    QRegion m_shape;
};

class CSizingSeeker : public platform::WindowMessageTarget<QWidget>, public QAbstractNativeEventFilter {
public:
    CSizingSeeker();
    ~CSizingSeeker() override;

    // Opens the region at `rect` (screen coordinates); notifications go to `owner`. A custom region
    // shows its handles, the mask and takes the arrow keys and Esc; the full-screen choice shows
    // nothing. False when the rectangle is empty.
    bool Open(QObject* owner, const QRect& rect, bool customRegion);
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsCustomRegion() const { return m_customRegion; }
    // The region on screen; empty while closed.
    QRect GetRegionRect() const { return m_open ? m_rect : QRect(); }
    void UpdateRegion();
    // Hot key `id` as if pressed; true when the region changed.
    bool OnHotKey(int id);
    // Global keys held: one bit per key from 255 on.
    unsigned GrabbedKeys() const { return m_grabbed; }
    CRecordMaskWnd* Mask() const { return m_mask.get(); }
    const QRegion& Shape() const { return m_shape; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T) override { return 0; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Apply(const QRect& rect);
    void UpdateMask();
    void GrabKeys(bool grab);

    QPointer<QObject> m_owner;
    QRect m_rect;
    QRegion m_shape;
    bool m_open = false;
    bool m_customRegion = false;
    unsigned m_grabbed = 0;
    int m_dragHit = 0;
    QPoint m_pressGlobal;
    QRect m_pressRect;
    std::unique_ptr<CRecordMaskWnd> m_mask;
};
