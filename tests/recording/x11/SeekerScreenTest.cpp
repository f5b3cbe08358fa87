// The recording frame on the test run's X server: what it leaves on the screen during the
// countdown and the first steps of a recording, read back pixel by pixel.
#include <QApplication>

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "ScreenTest.h"
#include "SeekerWnd.h"

namespace {

using screentest::SettleUntil;

constexpr std::uint32_t kBackdrop = 0x208040;
constexpr std::uint32_t kFrame = 0x00A1E9;

std::uint32_t Rgb(testsupport::XScreen& x, QPoint p) { return x.Pixel(p.x(), p.y()) & 0xFFFFFF; }

// Pixels of `box` in each colour, read in one request: [backdrop, frame colour, anything else].
std::array<int, 3> Census(testsupport::XScreen& x, const QRect& box) {
    std::array<int, 3> n{};
    xcb_connection_t* c = x.conn();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(box.x()),
                                          std::int16_t(box.y()), std::uint16_t(box.width()),
                                          std::uint16_t(box.height()), ~0u),
                            nullptr),
        &std::free);
    if (!r || xcb_get_image_data_length(r.get()) < box.width() * box.height() * 4) return {0, 0, -1};
    const std::uint8_t* p = xcb_get_image_data(r.get());
    for (int i = 0; i < box.width() * box.height(); ++i, p += 4) {
        const std::uint32_t rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        ++n[rgb == kBackdrop ? 0 : rgb == kFrame ? 1 : 2];
    }
    return n;
}

TEST(SeekerScreen, DigitStandsOnNothingAndMarksBlinkAway) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    x.Fill(0, 0, 900, 700, kBackdrop);
    ASSERT_TRUE(SettleUntil(x, [&] { return Rgb(x, QPoint(450, 350)) == kBackdrop; }));

    CSeekerWnd w;
    int64_t now = 1000;
    int starts = 0;
    w.m_clock = [&] { return now; };
    w.m_start = [&] { ++starts; return 0; };
    w.m_paused = [] { return false; };
    const QRect area(200, 150, 400, 300);
    w.Open(area, true);
    const QRect middle(area.center() - QPoint(40, 40), QSize(80, 80));
    const QPoint mark(area.left() - 2, area.top() + 10);  // the top-left corner's upright bar

    // The first step shows "3": strokes in the frame colour, the backdrop between them, no box.
    w.OnTick();
    EXPECT_TRUE(SettleUntil(x, [&] { return Census(x, middle)[1] > 20; }, 10000));
    std::array<int, 3> n = Census(x, middle);
    EXPECT_GT(n[0], n[1]) << "the digit's box is not drawn";
    EXPECT_LT(n[2], n[1]) << "nothing but the backdrop and the digit (and the digit's edges)";
    EXPECT_EQ(Rgb(x, mark), kFrame);
    // The step after shows no digit at all.
    w.OnTick();
    EXPECT_TRUE(SettleUntil(x, [&] { return Census(x, middle)[0] == 6400; }, 10000)) << Census(x, middle)[1];

    for (int tick = 3; tick <= 8; ++tick) w.OnTick();
    ASSERT_EQ(starts, 1);
    // From the start on the marks blink: away on the engine's first step (the backdrop shows
    // through, not white), drawn on the next, and so on.
    EXPECT_TRUE(SettleUntil(x, [&] { return Rgb(x, mark) == kBackdrop; }, 10000)) << std::hex << Rgb(x, mark);
    for (int step = 0; step < 4; ++step) {
        now += 1;
        w.OnTick();
        const std::uint32_t want = step % 2 == 0 ? kFrame : kBackdrop;
        EXPECT_TRUE(SettleUntil(x, [&] { return Rgb(x, mark) == want; }, 10000))
            << step << " " << std::hex << Rgb(x, mark);
        EXPECT_EQ(Census(x, middle)[0], 6400) << "nothing of the frame inside the recorded area";
    }
    w.Close();
}

}  // namespace
