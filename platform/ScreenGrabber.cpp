/*
 * Copies rectangles of the X root window into a caller's buffer, and reads the cursor image and
 * the pointer buttons, all over one xcb connection. Open picks the screen, records its pixel
 * layout and learns which extensions the server has; without a connection the grabbing and reading
 * calls return false or null. Grab clips the rectangle, then takes the pixels through a shared
 * memory segment, or through the socket once that way has failed. Close drops the segment, the
 * connection and what was learned, and Open runs it first, so one object can be opened again.
 */
#include "platform/ScreenGrabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/Pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// xcb hands out replies from malloc, so they go back through free, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> MakeReply(T* p) {
    return Reply<T>(p, &std::free);
}

// Intersects (x, y, w, h) with the screen; false when nothing is left.
bool ClipToScreen(int sw, int sh, int& x, int& y, int& w, int& h, int& dx, int& dy) {
    // How far the rectangle sticks out to the left and top, taken before x and y are overwritten.
    // With x = -10 and w = 100, dx is 10, x becomes 0 and w becomes 90.
    dx = x < 0 ? -x : 0;
    dy = y < 0 ? -y : 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, sw), y1 = std::min(y + h, sh);
    if (x1 <= x0 || y1 <= y0) return false;
    x = x0;
    y = y0;
    w = x1 - x0;
    h = y1 - y0;
    return true;
}

// Copies row by row because the two strides differ, and writes only rowBytes of each row, so
// padding in dst stays as it was. The ptrdiff_t offsets let a negative dstStride fill upwards from
// dst.
void CopyRows(const std::uint8_t* src, int srcStride, int rows, int rowBytes, std::uint8_t* dst, int dstStride) {
    for (int r = 0; r < rows; ++r) std::memcpy(dst + std::ptrdiff_t(r) * dstStride, src + std::ptrdiff_t(r) * srcStride, std::size_t(rowBytes));
}

}  // namespace

void ScreenGrabber::ConnectionFree::operator()(xcb_connection_t* c) const { xcb_disconnect(c); }

ScreenGrabber::ScreenGrabber() = default;

ScreenGrabber::~ScreenGrabber() { Close(); }

bool ScreenGrabber::Open(bool allowShm) {
    Close();
    int screenNo = 0;
    conn_.reset(xcb_connect(nullptr, &screenNo));
    // xcb_connect reports failure through an object in an error state, not through null, and that
    // object needs xcb_disconnect too.
    if (!conn_ || xcb_connection_has_error(conn_.get())) {
        conn_.reset();
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn_.get());
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The display name gives the screen's number, but xcb offers the screens only as a list to
    // step through.
    for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
    if (!it.data) {
        conn_.reset();
        return false;
    }
    root_ = it.data->root;
    width_ = it.data->width_in_pixels;
    height_ = it.data->height_in_pixels;
    depth_ = it.data->root_depth;
    bpp_ = 0;
    // Depth is not the size of a pixel in memory: depth 24 usually takes 32 bits. If no format
    // matches the depth, bpp_ stays 0 and Grab refuses to run.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth_) {
            bpp_ = f.data->bits_per_pixel;
            pad_ = f.data->scanline_pad;
        }
    // xcb leaves image data in the server's byte order, so the colour masks make sense only
    // together with this flag.
    lsbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // The masks stay 0 when the root visual is not true colour.
    redMask_ = greenMask_ = blueMask_ = 0;
    for (auto d = xcb_screen_allowed_depths_iterator(it.data); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == it.data->root_visual && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                redMask_ = v.data->red_mask;
                greenMask_ = v.data->green_mask;
                blueMask_ = v.data->blue_mask;
            }

    // A request of an extension the server lacks closes the connection: ask which are
    // there first (both questions in one round trip), then their versions.
    if (allowShm) xcb_prefetch_extension_data(conn_.get(), &xcb_shm_id);
    xcb_prefetch_extension_data(conn_.get(), &xcb_xfixes_id);
    const auto present = [&](xcb_extension_t* ext) {
        // This reply belongs to the connection's cache and must not be freed, so it is not wrapped
        // in a Reply.
        const xcb_query_extension_reply_t* r = xcb_get_extension_data(conn_.get(), ext);
        return r && r->present;
    };
    const bool hasShm = allowShm && present(&xcb_shm_id);
    const bool hasFixes = present(&xcb_xfixes_id);
    xcb_shm_query_version_cookie_t shmCk{};
    xcb_xfixes_query_version_cookie_t fixCk{};
    // Both questions go out before either answer is awaited, which saves a round trip. XFixes also
    // requires the version exchange before it accepts its other requests.
    if (hasShm) shmCk = xcb_shm_query_version(conn_.get());
    if (hasFixes) fixCk = xcb_xfixes_query_version(conn_.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
    if (hasShm) shmAvailable_ = MakeReply(xcb_shm_query_version_reply(conn_.get(), shmCk, nullptr)) != nullptr;
    if (hasFixes) {
        auto fix = MakeReply(xcb_xfixes_query_version_reply(conn_.get(), fixCk, nullptr));
        xfixes_ = fix && fix->major_version >= 1;
    }
    return true;
}

// The segment goes first, since detaching it needs the connection. Clearing shmFailed_ gives
// shared memory a new chance after the next Open, and emptying cursor_ keeps an old serial from
// matching a cursor of the new connection.
void ScreenGrabber::Close() {
    FreeShm();
    conn_.reset();
    shmAvailable_ = false;
    shmFailed_ = false;
    xfixes_ = false;
    cursor_ = CursorImage{};
}

// Makes sure a segment of at least this many bytes is attached on both sides. It is replaced only
// when too small, so smaller grabs reuse it: 1920x1080 at 32 bits needs 8294400 bytes.
bool ScreenGrabber::EnsureShm(std::size_t bytes) {
    if (shmAddr_ && shmSize_ >= bytes) return true;
    FreeShm();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    // The server's first image then lands in pages that exist, rather than making each.
    PrefaultPages(addr, bytes);
    const std::uint32_t seg = xcb_generate_id(conn_.get());
    // The checked request waits for the server's verdict. A server on another machine cannot
    // attach the segment and answers with an error, and the wait also puts the attach before the
    // removal below.
    auto err = MakeReply(xcb_request_check(conn_.get(), xcb_shm_attach_checked(conn_.get(), seg, std::uint32_t(id), 0)));
    // The segment goes away with its last user; the server holds it from here on.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        shmdt(addr);
        return false;
    }
    // Set only after both sides are attached: a non-null shmAddr_ means a usable segment, which is
    // what FreeShm tests.
    shmSeg_ = seg;
    shmAddr_ = addr;
    shmSize_ = bytes;
    return true;
}

void ScreenGrabber::FreeShm() {
    if (!shmAddr_) return;
    if (conn_) xcb_shm_detach(conn_.get(), shmSeg_);
    shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmSize_ = 0;
}

// True with dst untouched when the rectangle lies wholly off screen. When part of it does, only
// the visible pixels are written, so the caller must prepare the rest of dst.
bool ScreenGrabber::Grab(int x, int y, int w, int h, std::uint8_t* dst, int dstStride) {
    if (!conn_ || !dst || w <= 0 || h <= 0 || (bpp_ != 32 && bpp_ != 24 && bpp_ != 16)) return false;
    int dx = 0, dy = 0;
    if (!ClipToScreen(width_, height_, x, y, w, h, dx, dy)) return true;  // nothing on screen
    // Keeps visible pixels at their place in the requested rectangle: with dx = 10, dy = 5, a
    // stride of 400 and 32 bits per pixel, the copy starts 5 * 400 + 10 * 4 = 2040 bytes in.
    std::uint8_t* out = dst + std::ptrdiff_t(dy) * dstStride + std::ptrdiff_t(dx) * (bpp_ / 8);
    if (shmAvailable_ && !shmFailed_) {
        if (GrabShm(x, y, w, h, out, dstStride)) return true;
        shmFailed_ = true;  // from now on the plain path
        FreeShm();
    }
    return GrabPlain(x, y, w, h, out, dstStride);
}

bool ScreenGrabber::GrabShm(int x, int y, int w, int h, std::uint8_t* dst, int dstStride) {
    const int rowBytes = w * (bpp_ / 8);
    // The server pads each row of the image to its scanline unit.
    const int pad = pad_ > 0 ? pad_ : 32;
    // Rounds the row up to whole pad units. Five pixels of 24 bits with a pad of 32 are 120 bits,
    // rounded to 128: a stride of 16 bytes, of which 15 are pixels.
    const int stride = (w * bpp_ + pad - 1) / pad * pad / 8;
    if (!EnsureShm(std::size_t(stride) * std::size_t(h))) return false;
    // The reply carries no pixels; its arrival says the server has finished writing them to the
    // segment, so the copy has to follow it.
    auto reply = MakeReply(xcb_shm_get_image_reply(
        conn_.get(),
        xcb_shm_get_image(conn_.get(), root_, std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
        nullptr));
    if (!reply) return false;
    CopyRows(static_cast<const std::uint8_t*>(shmAddr_), stride, h, rowBytes, dst, dstStride);
    return true;
}

bool ScreenGrabber::GrabPlain(int x, int y, int w, int h, std::uint8_t* dst, int dstStride) {
    auto reply = MakeReply(xcb_get_image_reply(
        conn_.get(),
        xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                      std::uint16_t(h), ~0u),
        nullptr));
    if (!reply) return false;
    const int rowBytes = w * (bpp_ / 8);
    const int len = xcb_get_image_data_length(reply.get());
    // A reply too short for the pixels is refused before anything is read from it. Otherwise the
    // stride comes from its length, and h is above 0 after clipping.
    if (len < rowBytes * h) return false;
    // Rows are padded to the server's scanline unit.
    CopyRows(xcb_get_image_data(reply.get()), len / h, h, rowBytes, dst, dstStride);
    return true;
}

// The position is refreshed on each successful query, the shape only when its serial changes or
// none is held yet. The result points into this object: the next call may change it and Close
// empties it.
const CursorImage* ScreenGrabber::GetCursor() {
    if (!conn_ || !xfixes_) return nullptr;
    auto reply = MakeReply(xcb_xfixes_get_cursor_image_reply(conn_.get(), xcb_xfixes_get_cursor_image(conn_.get()), nullptr));
    if (!reply) return nullptr;
    cursor_.x = reply->x;
    cursor_.y = reply->y;
    if (reply->cursor_serial != cursor_.serial || cursor_.argb.empty()) {
        cursor_.serial = reply->cursor_serial;
        cursor_.xhot = reply->xhot;
        cursor_.yhot = reply->yhot;
        cursor_.width = reply->width;
        cursor_.height = reply->height;
        const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        const int n = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
        cursor_.argb.assign(px, px + std::max(n, 0));
        // Fewer pixels than the size promises would send a reader past the end, so the size
        // becomes 0 and the caller gets null.
        if (int(cursor_.argb.size()) < cursor_.width * cursor_.height) cursor_.width = cursor_.height = 0;
    }
    return cursor_.width > 0 && cursor_.height > 0 ? &cursor_ : nullptr;
}

// Asks for the state at this moment, so a click between two calls goes unnoticed. On failure the
// outputs keep their values.
bool ScreenGrabber::GetButtons(bool* left, bool* right) {
    if (!conn_) return false;
    auto reply = MakeReply(xcb_query_pointer_reply(conn_.get(), xcb_query_pointer(conn_.get(), root_), nullptr));
    if (!reply) return false;
    if (left) *left = (reply->mask & XCB_BUTTON_MASK_1) != 0;
    if (right) *right = (reply->mask & XCB_BUTTON_MASK_3) != 0;
    return true;
}

// Uses a connection of its own just for the size, so shared memory is not asked about.
bool GetDesktopSize(int* width, int* height) {
    ScreenGrabber g;
    if (!g.Open(false)) return false;
    if (width) *width = g.Width();
    if (height) *height = g.Height();
    return true;
}

}  // namespace platform
