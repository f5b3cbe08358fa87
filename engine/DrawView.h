#pragma once
// The video presenter: puts one decoded frame at a time into a play window (a video target
// of the platform layer). Each frame is converted to BGRA, the display region of it is
// scaled to the target's client size (smoothed only when it shrinks), the paint callback
// may draw on the result, and the picture is handed to the target.
//
// Used only by its renderer, under the renderer's lock, on the draw thread or on the
// thread of a redraw; the paint callback runs on that thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "MappedBuffer.h"
#include "Tarquo.h"

class CCvtVideoFmt;

class CDrawView {
public:
    // Called with the finished picture before it is presented; it may draw on it in place.
    using PaintCallback = void (*)(TarquoCanvas* canvas, void* user);

    // Part of the frame that is shown, in frame pixels; empty means the whole frame.
    struct Region {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool Empty() const { return right <= left || bottom <= top; }
    };

    CDrawView();
    ~CDrawView();
    CDrawView(const CDrawView&) = delete;
    CDrawView& operator=(const CDrawView&) = delete;

    // Takes the frame size for the window (the converter makes the frame-size picture with the
    // first frame). False when the window is gone or the size is not positive.
    bool CreateSurfaces(TarquoWindow window, int width, int height);
    void ReleaseSurfaces();
    // Releases the surfaces, forgets the window and deletes the converter.
    void Reset();

    // Shows one frame. present false holds the frame back, except when a paint callback is
    // set or use GDI is on (the renderer's first-frames rule). Nothing happens for a frame
    // without data, a short buffer, or a window that is gone.
    void Draw(int pixelFormat, int width, int height, const std::uint8_t* data, int len, bool present);

    void SetWindow(TarquoWindow window) { m_window = window; }
    TarquoWindow Window() const { return m_window; }
    // A callback switches the presenter to its RGB mode; null switches it back.
    void SetPaintCallback(PaintCallback callback, void* user);
    void SetDisplayRegion(const Region& region) { m_region = region; }
    Region DisplayRegion() const { return m_region; }
    void SetUseGdi(bool useGdi) { m_useGdi = useGdi; }
    bool UseGdi() const { return m_useGdi; }
    bool RgbMode() const { return m_rgbMode; }
    int SurfaceWidth() const { return m_surfaceWidth; }
    int SurfaceHeight() const { return m_surfaceHeight; }

private:
    // Scales the region of the BGRA frame picture (rows pictureStride bytes apart) into the
    // canvas; false when the canvas cannot be had.
    bool Stretch(const std::uint8_t* picture, int pictureStride, const Region& region, int clientWidth,
                 int clientHeight);

    PaintCallback m_paint = nullptr;
    void* m_paintUser = nullptr;
    TarquoWindow m_window = 0;
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
    std::unique_ptr<CCvtVideoFmt> m_rgbCvt;   // frame to BGRA, made on first use
    CMappedBuffer m_canvas;  // the shown picture, BGRA, top-down, client size
    std::vector<std::uint32_t> m_rowSums;  // one output row's source rows summed, when shrinking
    Region m_region;
    bool m_useGdi = false;  // stored for the player; every frame takes the one path
    bool m_rgbMode = false;
};
