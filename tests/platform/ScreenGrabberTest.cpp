// Screen pictures, cursor and buttons from the private X server.
#include "platform/ScreenGrabber.h"

#include <gtest/gtest.h>

#include <vector>

#include "../support/SoundServerLock.h"
#include "../support/XScreen.h"

namespace {

std::uint32_t RgbOf(const std::vector<std::uint8_t>& bgra, int stride, int x, int y) {
    const std::uint8_t* p = &bgra[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4];
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

TEST(ScreenGrabber, GrabsTheRectangleThroughShmAndPlainAlike) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    x.Quadrants(100, 80, 64, 48, colours);

    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shm" : "plain");
        platform::ScreenGrabber g;
        ASSERT_TRUE(g.Open(shm));
        EXPECT_EQ(g.UsesShm(), shm);
        EXPECT_EQ(g.Width(), x.width());
        ASSERT_EQ(g.BitsPerPixel(), 32);
        const int stride = 64 * 4 + 16;  // a padded destination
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
        bool l = !k.left, r = !k.right;
        x.Button(k.button, true);
        ASSERT_TRUE(g.GetButtons(&l, &r));
        EXPECT_EQ(l, k.left);
        EXPECT_EQ(r, k.right);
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
    testsupport::PrivateXvfb server(320, 240, 24, {"-extension", "MIT-SHM", "-extension", "XFIXES"});
    ASSERT_TRUE(server.ok());
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    x.Fill(10, 10, 40, 30, 0x20C040);
    platform::ScreenGrabber g;
    ASSERT_TRUE(g.Open(true));
    EXPECT_FALSE(g.UsesShm());
    EXPECT_EQ(g.GetCursor(), nullptr);
    std::vector<std::uint8_t> buf(40 * 4 * 30);
    ASSERT_TRUE(g.Grab(10, 10, 40, 30, buf.data(), 40 * 4));
    EXPECT_EQ(RgbOf(buf, 40 * 4, 20, 15), 0x20C040u);
    bool left = true, right = true;
    EXPECT_TRUE(g.GetButtons(&left, &right));
}
