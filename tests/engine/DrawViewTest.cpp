#include "DrawView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "FencedPicture.h"
#include "PicturePipeline.h"
#include "platform/VideoTarget.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A video target that records every presented picture, as the play window would show it.
class RecordingTarget {
public:
    struct Frame {
        int width, height;
        Bytes bgra;  // top-down, width x 4 bytes a row
        const std::uint8_t* Pixel(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
    };

    RecordingTarget(int clientWidth, int clientHeight) : m_width(clientWidth), m_height(clientHeight) {
        platform::VideoTarget t;
        t.user = this;
        t.clientSize = [](void* u, int* w, int* h) {
            auto* self = static_cast<RecordingTarget*>(u);
            *w = self->m_width;
            *h = self->m_height;
            return true;
        };
        t.present = [](void* u, const std::uint8_t* bits, int w, int h, int stride) {
            auto* self = static_cast<RecordingTarget*>(u);
            Frame f{w, h, Bytes(std::size_t(w) * h * 4)};
            for (int y = 0; y < h; ++y) std::copy_n(bits + std::size_t(y) * stride, w * 4, &f.bgra[std::size_t(y) * w * 4]);
            std::lock_guard lock(self->m_mutex);
            self->m_frames.push_back(std::move(f));
        };
        t.alive = [](void* u) { return static_cast<RecordingTarget*>(u)->m_alive; };
        m_handle = platform::RegisterVideoTarget(t);
    }
    ~RecordingTarget() { Unregister(); }

    TarquoWindow Handle() const { return m_handle; }
    void Unregister() {
        if (m_handle) platform::UnregisterVideoTarget(m_handle);
    }
    void SetAlive(bool alive) { m_alive = alive; }
    std::vector<Frame> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    int m_width, m_height;
    bool m_alive = true;
    TarquoWindow m_handle = 0;
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

// A bottom-up RGB24 frame whose pixel at (x, y), y counted from the top, is rgb(x, y).
template <typename F>
Bytes MakeRgb24(int w, int h, F rgb) {
    Bytes out(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [r, g, b] = rgb(x, y);
            std::uint8_t* p = &out[(std::size_t(h - 1 - y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(r);
        }
    return out;
}

struct Rgb {
    int r, g, b;
};

void ExpectColour(const std::uint8_t* bgra, Rgb want, int tolerance, const char* what) {
    EXPECT_NEAR(bgra[2], want.r, tolerance) << what << " red";
    EXPECT_NEAR(bgra[1], want.g, tolerance) << what << " green";
    EXPECT_NEAR(bgra[0], want.b, tolerance) << what << " blue";
}

// A presenter set up the way its renderer does: reset, surfaces for the frame size, window.
std::unique_ptr<CDrawView> MakeView(const RecordingTarget& target, int w, int h) {
    auto view = std::make_unique<CDrawView>();
    view->Reset();
    EXPECT_TRUE(view->CreateSurfaces(target.Handle(), w, h));
    view->SetWindow(target.Handle());
    return view;
}

}  // namespace

// Planar frames carry V before U: a picture red on the left and blue on the right (BT.601
// limited range) must show as such, not with the two chroma planes mixed up.
TEST(DrawView, PlanarFrameShowsItsColoursAtTheClientSize) {
    const int w = 64, h = 32;
    Bytes frame(PlanarPictureSize(w, h));
    std::uint8_t* luma = frame.data();
    std::uint8_t* v = luma + w * h;
    std::uint8_t* u = v + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) luma[y * w + x] = x < w / 2 ? 81 : 41;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const bool red = x < w / 4;
            v[y * (w / 2) + x] = red ? 240 : 110;
            u[y * (w / 2) + x] = red ? 90 : 240;
        }

    RecordingTarget target(w, h);
    auto view = MakeView(target, w, h);
    view->Draw(TARQUO_PIX_YUV420P, w, h, frame.data(), int(frame.size()), true);
    const auto frames = target.Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].width, w);
    ASSERT_EQ(frames[0].height, h);
    ExpectColour(frames[0].Pixel(8, 8), {255, 0, 0}, 12, "left");
    ExpectColour(frames[0].Pixel(56, 24), {0, 0, 255}, 12, "right");
}

// Packed RGB frames are bottom-up in memory and are shown upright.
TEST(DrawView, PackedFramesAreShownUpright) {
    const int w = 8, h = 4;
    const Bytes rgb24 = MakeRgb24(w, h, [](int x, int y) { return Rgb{y == 0 ? 250 : 10, x * 20, 30}; });
    Bytes bgra(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        std::copy_n(&rgb24[3 * i], 3, &bgra[4 * i]);
        bgra[4 * i + 3] = 255;
    }
    struct Case { const char* what; int format; const Bytes& data; };
    for (const Case& c : {Case{"RGB24", TARQUO_PIX_RGB24, rgb24}, Case{"BGRA", TARQUO_PIX_BGRA, bgra}}) {
        SCOPED_TRACE(c.what);
        RecordingTarget target(w, h);
        auto view = MakeView(target, w, h);
        // The frame ends where its memory ends: nothing past its last byte is read.
        const enginetest::FencedPicture frame(c.data.data(), c.data.size());
        view->Draw(c.format, w, h, frame.Data(), frame.Len(), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        for (int x = 0; x < w; ++x) {
            ExpectColour(frames[0].Pixel(x, 0), {250, x * 20, 30}, 0, "top row");
            ExpectColour(frames[0].Pixel(x, h - 1), {10, x * 20, 30}, 0, "bottom row");
        }
    }
}

// A one-pixel checkerboard: enlarged it stays black and white, made narrower it is
// smoothed into grey.
TEST(DrawView, SmoothsOnlyWhenShrinking) {
    const int w = 640, h = 360;
    const Bytes board = MakeRgb24(w, h, [](int x, int y) {
        const int c = (x + y) % 2 ? 255 : 0;
        return Rgb{c, c, c};
    });
    struct Case { int clientWidth, clientHeight; bool smoothed; };
    for (const Case& c : {Case{1280, 720, false}, Case{320, 180, true}}) {
        SCOPED_TRACE(testing::Message() << c.clientWidth << "x" << c.clientHeight);
        RecordingTarget target(c.clientWidth, c.clientHeight);
        auto view = MakeView(target, w, h);
        view->Draw(TARQUO_PIX_RGB24, w, h, board.data(), int(board.size()), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].width, c.clientWidth);
        ASSERT_EQ(frames[0].height, c.clientHeight);
        int extremes = 0, greys = 0;
        for (int y = 0; y < c.clientHeight; y += 7)
            for (int x = 0; x < c.clientWidth; x += 5) {
                const int g = frames[0].Pixel(x, y)[1];
                if (g == 0 || g == 255) ++extremes;
                if (g > 100 && g < 156) ++greys;
            }
        if (c.smoothed) {
            EXPECT_EQ(extremes, 0);
        } else {
            EXPECT_EQ(greys, 0);
        }
    }
}

// The display region (100, 50, 300, 150) fills the whole client area.
TEST(DrawView, DisplayRegionFillsTheClientArea) {
    const int w = 640, h = 360;
    // Blue and red carry x, green carries y.
    const Bytes frame = MakeRgb24(w, h, [](int x, int y) { return Rgb{(x / 256) * 100, y % 256, x % 256}; });
    // Counts presented pixels that are not frame pixel (fx, fy); reports the first.
    int mismatches = 0;
    auto expectAt = [&mismatches](const RecordingTarget::Frame& f, int px, int py, int fx, int fy) {
        const std::uint8_t* p = f.Pixel(px, py);
        if (p[0] == fx % 256 && p[2] == (fx / 256) * 100 && p[1] == fy) return;
        if (mismatches++ == 0)
            ADD_FAILURE() << "client " << px << "," << py << " is not frame " << fx << "," << fy << " (bgr " << int(p[0])
                          << " " << int(p[1]) << " " << int(p[2]) << ")";
    };

    {  // same size as the region: copied pixel for pixel
        RecordingTarget target(200, 100);
        auto view = MakeView(target, w, h);
        view->SetDisplayRegion({100, 50, 300, 150});
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        for (int py = 0; py < 100; ++py)
            for (int px = 0; px < 200; ++px) expectAt(frames[0], px, py, 100 + px, 50 + py);
    }
    {  // twice the region: every frame pixel becomes a 2 x 2 block
        RecordingTarget target(400, 200);
        auto view = MakeView(target, w, h);
        view->SetDisplayRegion({100, 50, 300, 150});
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        for (int py = 0; py < 200; py += 3)
            for (int px = 0; px < 400; px += 3) expectAt(frames[0], px, py, 100 + px / 2, 50 + py / 2);
    }
    {  // half the region: each client pixel averages a 2 x 2 block of the region
        RecordingTarget target(100, 50);
        auto view = MakeView(target, w, h);
        view->SetDisplayRegion({100, 50, 300, 150});
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        for (int py = 0; py < 50; ++py)
            for (int px = 0; px < 100; ++px) {
                const int fy = 50 + 2 * py;
                const int g = frames[0].Pixel(px, py)[1];
                if (g != fy && g != fy + 1 && mismatches++ == 0) ADD_FAILURE() << px << "," << py << ": " << g;
            }
    }
    {  // a region outside the frame shows the whole frame
        RecordingTarget target(w, h);
        auto view = MakeView(target, w, h);
        view->SetDisplayRegion({700, 400, 800, 500});
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), true);
        const auto frames = target.Frames();
        ASSERT_EQ(frames.size(), 1u);
        expectAt(frames[0], 0, 0, 0, 0);
        expectAt(frames[0], 639, 359, 639, 359 % 256);
    }
    EXPECT_EQ(mismatches, 0);
}

// The paint callback sees the finished picture at the client size, once per frame, and
// what it draws is in the presented picture.
TEST(DrawView, PaintCallbackDrawsIntoThePresentedPicture) {
    const int w = 32, h = 16;
    const Bytes frame = MakeRgb24(w, h, [](int, int) { return Rgb{20, 40, 60}; });
    struct Seen {
        int calls = 0;
        int width = 0, height = 0;
        int firstBlue = -1;
    } seen;
    RecordingTarget target(64, 32);
    auto view = MakeView(target, w, h);
    view->SetPaintCallback(
        [](TarquoCanvas* canvas, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->calls;
            s->width = canvas->width;
            s->height = canvas->height;
            s->firstBlue = canvas->bits[0];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    std::uint8_t* p = canvas->bits + y * canvas->stride + x * 4;
                    p[0] = p[1] = p[2] = 255;
                }
        },
        &seen);
    EXPECT_TRUE(view->RgbMode());
    view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), true);
    view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), int(frame.size()), false);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.width, 64);
    EXPECT_EQ(seen.height, 32);
    EXPECT_EQ(seen.firstBlue, 60) << "the canvas holds the frame before the callback draws";
    const auto frames = target.Frames();
    ASSERT_EQ(frames.size(), 2u) << "in RGB mode every frame is shown";
    ExpectColour(frames[1].Pixel(3, 3), {255, 255, 255}, 0, "drawn square");
    ExpectColour(frames[1].Pixel(10, 10), {20, 40, 60}, 0, "frame");
}

// Frames the renderer holds back are not shown on the default path; the GDI switch shows
// them. A window that is gone, a short buffer or a missing frame show nothing.
TEST(DrawView, WhatIsNotShown) {
    const int w = 16, h = 8;
    const Bytes frame = MakeRgb24(w, h, [](int, int) { return Rgb{1, 2, 3}; });
    const int len = int(frame.size());
    int calls = 0;
    auto countCalls = [](TarquoCanvas*, void* user) { ++*static_cast<int*>(user); };

    {
        RecordingTarget target(w, h);
        auto view = MakeView(target, w, h);
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), len, false);
        EXPECT_EQ(target.Frames().size(), 0u) << "held back";
        view->SetUseGdi(true);
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), len, false);
        EXPECT_EQ(target.Frames().size(), 1u) << "GDI switch shows every frame";

        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), len - 1, true);
        view->Draw(TARQUO_PIX_RGB24, w, h, nullptr, len, true);
        view->Draw(-1, w, h, frame.data(), len, true);
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), 0, true);
        EXPECT_EQ(target.Frames().size(), 1u) << "unusable frames";
    }
    {
        RecordingTarget target(w, h);
        auto view = MakeView(target, w, h);
        view->SetPaintCallback(countCalls, &calls);
        target.SetAlive(false);
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), len, true);
        EXPECT_FALSE(view->CreateSurfaces(target.Handle(), w, h));
        target.SetAlive(true);
        target.Unregister();
        view->Draw(TARQUO_PIX_RGB24, w, h, frame.data(), len, true);
        EXPECT_FALSE(view->CreateSurfaces(target.Handle(), w, h));
        EXPECT_EQ(target.Frames().size(), 0u) << "window gone";
        EXPECT_EQ(calls, 0) << "no painting for a gone window";
    }
}

// A frame of another size remakes the surfaces and shows at the client size.
TEST(DrawView, FollowsFrameSizeChanges) {
    RecordingTarget target(40, 20);
    auto view = MakeView(target, 40, 20);
    EXPECT_EQ(view->SurfaceWidth(), 40);
    const Bytes big = MakeRgb24(40, 20, [](int, int) { return Rgb{200, 0, 0}; });
    const Bytes small = MakeRgb24(20, 10, [](int, int) { return Rgb{0, 200, 0}; });
    view->Draw(TARQUO_PIX_RGB24, 40, 20, big.data(), int(big.size()), true);
    view->Draw(TARQUO_PIX_RGB24, 20, 10, small.data(), int(small.size()), true);
    EXPECT_EQ(view->SurfaceWidth(), 20);
    EXPECT_EQ(view->SurfaceHeight(), 10);
    const auto frames = target.Frames();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[1].width, 40);
    ExpectColour(frames[1].Pixel(39, 19), {0, 200, 0}, 0, "second frame");

    view->Reset();
    EXPECT_EQ(view->Window(), 0u);
    EXPECT_EQ(view->SurfaceWidth(), 0);
}
