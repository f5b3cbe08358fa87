// Screen pictures, cursor and buttons from the private X server.
#include "platform/ScreenGrabber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/PackedPixelDisplay.h"
#include "../support/SoundServerLock.h"
#include "../support/XScreen.h"

namespace {

// Reads one pixel as 0xRRGGBB. The bytes lie in the order blue, green, red, and the fourth is
// ignored.
std::uint32_t RgbOf(const std::vector<std::uint8_t>& bgra, int stride, int x, int y) {
    const std::uint8_t* p = &bgra[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4];
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

TEST(ScreenGrabber, GrabsTheRectangleThroughShmAndPlainAlike) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    // The colours go to the top left, top right, bottom left and bottom right quarter, each 32 by
    // 24 pixels. The four samples below take one pixel from each, the last being the very corner
    // of the rectangle.
    x.Quadrants(100, 80, 64, 48, colours);

    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shm" : "plain");
        platform::ScreenGrabber g;
        ASSERT_TRUE(g.Open(shm));
        EXPECT_EQ(g.UsesShm(), shm);
        EXPECT_EQ(g.Width(), x.width());
        ASSERT_EQ(g.BitsPerPixel(), 32);
        const int stride = 64 * 4 + 16;  // a padded destination
        // The filler value makes any write outside the pixels visible: a row has 256 bytes of
        // pixels, so byte 256 is the first of its padding.
        std::vector<std::uint8_t> buf(std::size_t(stride) * 48, 0xAB);
        ASSERT_TRUE(g.Grab(100, 80, 64, 48, buf.data(), stride));
        EXPECT_EQ(RgbOf(buf, stride, 5, 5), 0xFF0000u);
        EXPECT_EQ(RgbOf(buf, stride, 40, 5), 0x00FF00u);
        EXPECT_EQ(RgbOf(buf, stride, 5, 40), 0x0000FFu);
        EXPECT_EQ(RgbOf(buf, stride, 63, 47), 0xFFFF00u);
        EXPECT_EQ(buf[64 * 4], 0xAB) << "the padding of a row is not written";
    }
}

TEST(ScreenGrabber, KeepsTheOffScreenPartOfARectangleUntouched) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    x.Fill(0, 0, 16, 16, 0x123456);
    platform::ScreenGrabber g;
    ASSERT_TRUE(g.Open());
    // 8 pixels left of and above the screen.
    std::vector<std::uint8_t> buf(24 * 24 * 4, 0);
    // Buffer pixel (8, 8) is screen pixel (0, 0). So (2, 2) lies off the screen and keeps its
    // zero, (10, 10) shows screen pixel (2, 2), and (23, 23) shows (15, 15), the last one filled.
    ASSERT_TRUE(g.Grab(-8, -8, 24, 24, buf.data(), 24 * 4));
    EXPECT_EQ(RgbOf(buf, 24 * 4, 2, 2), 0u);
    EXPECT_EQ(RgbOf(buf, 24 * 4, 10, 10), 0x123456u);
    EXPECT_EQ(RgbOf(buf, 24 * 4, 23, 23), 0x123456u);
    // Wholly off the screen: nothing to copy, not a failure.
    EXPECT_TRUE(g.Grab(-100, -100, 10, 10, buf.data(), 40));
}

TEST(ScreenGrabber, ReportsCursorPositionAndButtons) {
    testsupport::PointerLock pointerLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    platform::ScreenGrabber g;
    ASSERT_TRUE(g.Open());
    x.MovePointer(321, 234);
    const platform::CursorImage* c = g.GetCursor();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 321);
    EXPECT_EQ(c->y, 234);
    EXPECT_GT(c->width, 0);
    EXPECT_EQ(c->argb.size(), std::size_t(c->width) * std::size_t(c->height));

    struct Case {
        int button;
        bool left, right;
    };
    for (const Case& k : {Case{1, true, false}, Case{3, false, true}}) {
        // Both start as the opposite of what is expected, so a call that succeeds without writing
        // them is noticed.
        bool l = !k.left, r = !k.right;
        x.Button(k.button, true);
        ASSERT_TRUE(g.GetButtons(&l, &r));
        EXPECT_EQ(l, k.left);
        EXPECT_EQ(r, k.right);
        // Released before the next case, which expects its own button alone to be down.
        x.Button(k.button, false);
        ASSERT_TRUE(g.GetButtons(&l, &r));
        EXPECT_FALSE(l);
        EXPECT_FALSE(r);
    }
    int w = 0, h = 0;
    ASSERT_TRUE(platform::GetDesktopSize(&w, &h));
    EXPECT_EQ(w, x.width());
    EXPECT_EQ(h, x.height());
}

// A server without the shared-memory and cursor extensions: asking one of them for its
// version would close the connection, so the grabber checks first and takes the plain path.
TEST(ScreenGrabber, WorksOnAServerWithoutItsExtensions) {
    // Declared before the screen and the grabber, so the server is running when they connect and
    // outlives them at the end of the test.
    testsupport::PrivateXvfb server(320, 240, 24, {"-extension", "MIT-SHM", "-extension", "XFIXES"});
    ASSERT_TRUE(server.ok());
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    x.Fill(10, 10, 40, 30, 0x20C040);
    platform::ScreenGrabber g;
    // Asking for shared memory is a wish, not a condition: opening succeeds and the grabber
    // reports the plain path.
    ASSERT_TRUE(g.Open(true));
    EXPECT_FALSE(g.UsesShm());
    // Without the cursor extension there is no cursor picture, which is told by null, while the
    // buttons below can still be read.
    EXPECT_EQ(g.GetCursor(), nullptr);
    std::vector<std::uint8_t> buf(40 * 4 * 30);
    ASSERT_TRUE(g.Grab(10, 10, 40, 30, buf.data(), 40 * 4));
    EXPECT_EQ(RgbOf(buf, 40 * 4, 20, 15), 0x20C040u);
    bool left = true, right = true;
    EXPECT_TRUE(g.GetButtons(&left, &right));
}

// The server pads each row of an image to 32 bits, in shared memory as in a plain reply: an
// odd width of a 16-bit screen keeps the shared-memory path, and 24-bit rows come back whole.
TEST(ScreenGrabber, GrabsOddWidthsOfPaddedRows) {
    testsupport::PrivateXvfb server(320, 240, 16);
    ASSERT_TRUE(server.ok());
    testsupport::XScreen x16;
    ASSERT_TRUE(x16.ok());
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    x16.Quadrants(0, 0, 320, 240, colours);
    // A row is 66 bytes, which the server pads to 68, while the destination takes 66. The two
    // extra bytes must be dropped from each row. With the left edge at x 144, column 15 is the
    // last red one and column 16, at x 160, the first green one.
    constexpr int w = 33, h = 40;  // across the border at x 160, at every row
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "16 bits, shm" : "16 bits, plain");
        platform::ScreenGrabber g;
        ASSERT_TRUE(g.Open(shm));
        ASSERT_EQ(g.UsesShm(), shm);
        ASSERT_EQ(g.BitsPerPixel(), 16);
        std::vector<std::uint8_t> buf(std::size_t(w) * 2 * h);
        ASSERT_TRUE(g.Grab(144, 20, w, h, buf.data(), w * 2));
        EXPECT_EQ(g.UsesShm(), shm) << "an image the shared segment cannot hold falls back to the slow path";
        const auto at = [&](int px, int py) {
            // Pixels of 16 bits are stored low byte first.
            const std::size_t i = std::size_t(py * w + px) * 2;
            return unsigned(buf[i + 1]) << 8 | buf[i];
        };
        // Padding left in would shift the picture by one pixel per row: row 0 would still look
        // right, row 1 would be off by one and the last row by 39.
        for (int row : {0, 1, h - 1}) {
            EXPECT_EQ(at(15, row), 0xF800u) << row;  // RGB565 red
            EXPECT_EQ(at(16, row), 0x07E0u) << row;  // green
            EXPECT_EQ(at(w - 1, row), 0x07E0u) << row;
        }
    }

    testsupport::PrivateXvfb deep(320, 240, 24);
    ASSERT_TRUE(deep.ok());
    testsupport::XScreen x24;
    ASSERT_TRUE(x24.ok());
    x24.Quadrants(0, 0, 320, 240, colours);
    testsupport::PackedPixelDisplay packed;
    ASSERT_TRUE(packed.ok());
    // Copied into a string, since the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string real = std::getenv("DISPLAY");
    setenv("DISPLAY", packed.Display().c_str(), 1);
    platform::ScreenGrabber g;
    const bool opened = g.Open(true);
    // Needed only while the grabber connects. It is put back before the assertion, so that a
    // failed open does not leave the variable changed for later tests.
    setenv("DISPLAY", real.c_str(), 1);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(g.UsesShm());
    ASSERT_EQ(g.BitsPerPixel(), 24);
    // A row has 99 bytes of pixels, the server pads it to 100 and the destination is 104 wide, so
    // copying with either stride for both sides would skew the picture.
    const int stride = w * 3 + 5;  // a destination of its own padding
    std::vector<std::uint8_t> buf(std::size_t(stride) * h, 0xAB);
    ASSERT_TRUE(g.Grab(144, 100, w, h, buf.data(), stride));
    const auto at = [&](int px, int py) {
        const std::uint8_t* p = &buf[std::size_t(py) * std::size_t(stride) + std::size_t(px) * 3];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    for (int row : {0, 1, 19, 20, h - 1}) {
        // The grab starts at y 100 and the colours change at y 120, so row 19 is the last of the
        // upper half and row 20 the first of the lower.
        const bool top = 100 + row < 120;
        EXPECT_EQ(at(15, row), top ? 0xFF0000u : 0x0000FFu) << row;
        EXPECT_EQ(at(16, row), top ? 0x00FF00u : 0xFFFFFFu) << row;
        EXPECT_EQ(at(w - 1, row), top ? 0x00FF00u : 0xFFFFFFu) << row;
        EXPECT_EQ(buf[std::size_t(row) * std::size_t(stride) + w * 3], 0xAB) << "the destination's padding is not written";
    }
    // Shows that images really passed through the packed display, so the checks above did not run
    // on ordinary 32-bit pixels.
    EXPECT_GT(packed.Repacked(), 0);
}
