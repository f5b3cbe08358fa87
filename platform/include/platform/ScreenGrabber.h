#pragma once
// Pictures of the X screen for the recorder: a root rectangle through MIT-SHM (plain
// get_image when the extension is missing), the cursor image and position through XFixes,
// and the pointer's button state. One grabber per thread: it owns its own connection.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Export.h"

struct xcb_connection_t;

namespace platform {

struct CursorImage {
    int x = 0, y = 0;        // pointer position on the screen
    int xhot = 0, yhot = 0;  // hot spot inside the image
    int width = 0, height = 0;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> argb;  // premultiplied ARGB, rows top-down
};

class PLATFORM_API ScreenGrabber {
public:
    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Connects to $DISPLAY; allowShm false forces the plain get_image path.
    bool Open(bool allowShm = true);
    void Close();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Depth() const { return depth_; }
    // Bits per pixel of grabbed pictures, the server's for its depth (depth 15 and 16 take
    // 16, depth 24 takes 24 or 32, depth 30 takes 32); Grab copies 16, 24 and 32 only. What
    // the bits mean is the root visual's: its colour masks below, pixels in the server's byte
    // order.
    int BitsPerPixel() const { return bpp_; }
    // The root visual's colour masks; all 0 unless it is a true-colour visual (a depth-8
    // screen's colour map has none).
    std::uint32_t RedMask() const { return redMask_; }
    std::uint32_t GreenMask() const { return greenMask_; }
    std::uint32_t BlueMask() const { return blueMask_; }
    bool LeastSignificantByteFirst() const { return lsbFirst_; }
    bool UsesShm() const { return shmAvailable_ && !shmFailed_; }

    // Copies the part of (x, y, w, h) that lies on the screen into dst (rows dstStride
    // bytes apart, top-down), at the place it has inside the rectangle; the rest of dst is
    // left alone. False when the server refuses or the depth is not supported.
    bool Grab(int x, int y, int w, int h, std::uint8_t* dst, int dstStride);

    // The current cursor, valid until the next call; null when there is none. The image
    // is copied again only when the cursor changed.
    const CursorImage* GetCursor();
    bool GetButtons(bool* left, bool* right);

private:
    bool GrabShm(int x, int y, int w, int h, std::uint8_t* dst, int dstStride);
    bool GrabPlain(int x, int y, int w, int h, std::uint8_t* dst, int dstStride);
    bool EnsureShm(std::size_t bytes);
    void FreeShm();

    struct ConnectionFree {
        void operator()(xcb_connection_t* c) const;
    };
    std::unique_ptr<xcb_connection_t, ConnectionFree> conn_;
    std::uint32_t root_ = 0;
    int width_ = 0, height_ = 0, depth_ = 0, bpp_ = 0;
    int pad_ = 0;  // bits each image row is padded to
    std::uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
    bool lsbFirst_ = true;
    bool shmAvailable_ = false;
    bool shmFailed_ = false;
    bool xfixes_ = false;
    std::uint32_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
    std::size_t shmSize_ = 0;
    CursorImage cursor_;
};

// The size of the X screen; false without a display.
PLATFORM_API bool GetDesktopSize(int* width, int* height);

}  // namespace platform
