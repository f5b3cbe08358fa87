#include "PicturePipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A planar picture whose planes are filled by the given functions of (x, y).
template <typename L, typename V, typename U>
Bytes MakePlanar(int w, int h, L luma, V v, U u) {
    Bytes pic(PlanarPictureSize(w, h));
    const int cw = w / 2, ch = h / 2;
    std::uint8_t* p = pic.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *p++ = static_cast<std::uint8_t>(luma(x, y));
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) *p++ = static_cast<std::uint8_t>(v(x, y));
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) *p++ = static_cast<std::uint8_t>(u(x, y));
    return pic;
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(gen());
    return b;
}

}  // namespace

// Colour values on a 5 x 3 picture (odd sizes: chroma planes of 2 x 1) held in a buffer of
// exactly the frame's size, so an overrun past the second chroma plane is caught.
TEST(PicturePipeline, ColourValuesByNumbers) {
    struct Case {
        const char* what;
        int brightness, contrast, saturation;
        int lumaIn, chromaIn;
        int lumaOut, chromaOut;
    };
    const Case cases[] = {
        {"contrast -100 flattens luma", 0, -100, 0, 3, 77, 127, 77},
        {"contrast -100 from white", 0, -100, 0, 255, 77, 127, 77},
        {"saturation -100 greys chroma", 0, 0, -100, 90, 240, 90, 128},
        {"saturation -100 from low chroma", 0, 0, -100, 90, 16, 90, 128},
        {"brightness 100 on 200 clamps", 100, 0, 0, 200, 60, 255, 60},
        {"brightness -50 on 30 clamps", -50, 0, 0, 30, 60, 0, 60},
        {"contrast +100 doubles the distance from 127", 0, 100, 0, 100, 60, 73, 60},
        {"contrast +100 clamps", 0, 100, 0, 200, 60, 255, 60},
        {"saturation +50", 0, 0, 50, 40, 200, 40, 236},
        {"brightness before contrast", 100, -100, 0, 10, 60, 127, 60},
        {"all zero leaves the picture", 0, 0, 0, 17, 201, 17, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pic = MakePlanar(5, 3, [&](int, int) { return c.lumaIn; }, [&](int, int) { return c.chromaIn; },
                               [&](int, int) { return c.chromaIn; });
        ASSERT_EQ(pic.size(), 19u);
        AdjustColours(c.brightness, c.contrast, c.saturation, pic.data(), 5, 3);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(pic[i], c.lumaOut) << "luma " << i;
        for (int i = 15; i < 19; ++i) EXPECT_EQ(pic[i], c.chromaOut) << "chroma " << i;
    }
}

TEST(PicturePipeline, SepiaByNumbers) {
    struct Case { std::uint8_t in[3]; std::uint8_t out[3]; };
    const Case cases[] = {
        {{255, 255, 255}, {238, 255, 255}},  // b0 = 238.935 truncated, the others limited
        {{0, 0, 0}, {0, 0, 0}},
        {{100, 0, 0}, {13, 16, 18}},   // blue byte only
        {{0, 0, 100}, {27, 34, 39}},   // red byte only
    };
    Bytes rgb;
    for (const Case& c : cases) rgb.insert(rgb.end(), c.in, c.in + 3);
    SepiaFilter(rgb.data(), static_cast<int>(std::size(cases)), 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[3 * i + k], cases[i].out[k]) << "pixel " << i << " byte " << k;
}

TEST(PicturePipeline, MirrorReversesRowsAndTwiceIsIdentity) {
    for (auto [w, h] : {std::pair{6, 4}, std::pair{5, 3}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Bytes original = RandomBytes(PlanarPictureSize(w, h), 7);
        Bytes pic = original;
        MirrorPicture(pic.data(), w, h);
        const int cw = w / 2, ch = h / 2;
        const std::size_t luma = std::size_t(w) * h, chroma = std::size_t(cw) * ch;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(pic[y * w + x], original[y * w + (w - 1 - x)]);
        for (std::size_t plane = 0; plane < 2; ++plane)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    const std::size_t base = luma + plane * chroma + std::size_t(y) * cw;
                    ASSERT_EQ(pic[base + x], original[base + (cw - 1 - x)]);
                }
        MirrorPicture(pic.data(), w, h);
        EXPECT_EQ(pic, original);
    }
}

// Labelled pictures: luma y * w + x, first chroma plane 100 + i, second 200 + i.
TEST(PicturePipeline, QuarterTurnsOfLabelledPictures) {
    struct Case {
        int w, h, index;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {4, 4, 1, {12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3, /*V*/ 102, 100, 103, 101,
                   /*U*/ 202, 200, 203, 201}},
        {4, 4, 3, {3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, /*V*/ 101, 103, 100, 102,
                   /*U*/ 201, 203, 200, 202}},
        {4, 4, 2, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, /*V*/ 103, 102, 101, 100,
                   /*U*/ 203, 202, 201, 200}},
        // 5 x 3: the chroma planes are 2 x 1 (integer halves) and turn into 1 x 2.
        {5, 3, 1, {10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, /*V*/ 100, 101, /*U*/ 200, 201}},
        {5, 3, 3, {4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11, 0, 5, 10, /*V*/ 101, 100, /*U*/ 201, 200}},
        {5, 3, 2, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, /*V*/ 101, 100, /*U*/ 201, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " index " << c.index);
        const int cw = c.w / 2;
        const Bytes src = MakePlanar(
            c.w, c.h, [&](int x, int y) { return y * c.w + x; }, [&](int x, int y) { return 100 + y * cw + x; },
            [&](int x, int y) { return 200 + y * cw + x; });
        Bytes dst(src.size(), 0xEE);
        ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), dst.data(), c.w, c.h, c.index));
        EXPECT_EQ(dst, c.expected);
    }
}

// Every pixel where a turn puts it: clockwise (x, y) of a W x H plane goes to (H - 1 - y, x),
// counter-clockwise to (y, W - 1 - x). The sizes span several of the turn's tiles, with part
// tiles at two edges, in the luma and the chroma planes.
TEST(PicturePipeline, QuarterTurnsPutEveryPixelWhereItBelongs) {
    for (const auto& [w, h] : {std::pair{130, 66}, std::pair{66, 130}}) {
        const Bytes src = RandomBytes(PlanarPictureSize(w, h), 7);
        for (const int index : {1, 3}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " index " << index);
            Bytes expected(src.size()), dst(src.size(), 0xEE);
            std::size_t at = 0;
            for (const auto& [pw, ph] : {std::pair{w, h}, std::pair{w / 2, h / 2}, std::pair{w / 2, h / 2}}) {
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x) {
                        const int tx = index == 1 ? ph - 1 - y : y, ty = index == 1 ? x : pw - 1 - x;
                        expected[at + std::size_t(ty) * ph + tx] = src[at + std::size_t(y) * pw + x];
                    }
                at += std::size_t(pw) * ph;
            }
            ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), dst.data(), w, h, index));
            EXPECT_TRUE(dst == expected);
        }
    }
}

TEST(PicturePipeline, QuarterTurnsComposeAndRefuseWhatTheyCannotTurn) {
    // The larger pictures span several of the turn's tiles, with part tiles at two edges.
    for (const auto [w, h] : {std::pair{8, 6}, std::pair{70, 46}, std::pair{46, 100}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Bytes src = RandomBytes(PlanarPictureSize(w, h), 3);
        Bytes once(src.size()), back(src.size()), twice(src.size()), half(src.size());
        ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), once.data(), w, h, 1));
        ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, once.data(), back.data(), h, w, 3));
        EXPECT_EQ(back, src) << "clockwise then counter-clockwise";
        ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, once.data(), twice.data(), h, w, 1));
        ASSERT_TRUE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), half.data(), w, h, 2));
        EXPECT_EQ(twice, half) << "two quarter turns make half a turn";
    }

    const int w = 8, h = 6;
    const Bytes src = RandomBytes(PlanarPictureSize(w, h), 3);
    Bytes dst(src.size());
    EXPECT_FALSE(RotateQuarter(TARQUO_PIX_RGB24, src.data(), dst.data(), w, h, 1));
    EXPECT_FALSE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), nullptr, w, h, 1));
    EXPECT_FALSE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), dst.data(), 0, h, 1));
    EXPECT_FALSE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), dst.data(), w, -2, 1));
    EXPECT_FALSE(RotateQuarter(TARQUO_PIX_YUV420P, src.data(), dst.data(), w, h, 4));
}

// 30 degrees on 640 x 360: a 640 x 368 canvas. Pixels well inside the turned picture carry
// the source's 8 x 8 block values (checked against the mapping worked out in doubles);
// pixels well outside carry the fill colour, V in the first chroma plane and U in the second.
TEST(PicturePipeline, ThirtyDegreesOntoARoundedCanvasWithTheFillOutside) {
    const int w = 640, h = 360;
    auto block = [](int x, int y) { return 30 + ((x / 8 + (y / 8) * 7) % 20) * 10; };
    const Bytes src = MakePlanar(w, h, block, [](int, int) { return 60; }, [](int, int) { return 170; });

    const double angle = 30 * std::numbers::pi / 180;
    const double s = std::sin(angle), c = std::cos(angle);
    RotateCanvas canvas;
    canvas.SetAngle(s, c, 0x0000FF);  // red
    ASSERT_TRUE(RotateAnyAngle(canvas, src.data(), w, h));
    ASSERT_EQ(canvas.Width(), 640);
    ASSERT_EQ(canvas.Height(), 368);
    ASSERT_EQ(canvas.Size(), PlanarPictureSize(640, 368));

    // BT.601 red: Y 81, V (Cr) 239, U (Cb) 90.
    const std::uint8_t fillY = 81, fillV = 239, fillU = 90;
    const std::uint8_t* out = canvas.Data();
    const int CW = 640, CH = 368;
    int inside = 0, outside = 0;
    for (int y = 0; y < CH; ++y) {
        for (int x = 0; x < CW; ++x) {
            const double sx = 320 + c * (x - 320) - s * (y - 184);
            const double sy = 180 + s * (x - 320) + c * (y - 184);
            const bool clearlyOut = sx < -1 || sx > w + 1 || sy < -1 || sy > h + 1;
            const double fx = sx - std::floor(sx / 8) * 8, fy = sy - std::floor(sy / 8) * 8;
            const bool clearlyIn = sx > 1 && sx < w - 1 && sy > 1 && sy < h - 1 && fx > 0.5 && fx < 7.5 &&
                                   fy > 0.5 && fy < 7.5;
            const std::uint8_t v = out[y * CW + x];
            if (clearlyOut) {
                ++outside;
                ASSERT_EQ(v, fillY) << x << "," << y;
            } else if (clearlyIn) {
                ++inside;
                ASSERT_EQ(v, block(static_cast<int>(sx), static_cast<int>(sy))) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, 100000);
    EXPECT_GT(outside, 20000);

    const std::uint8_t* planeV = out + CW * CH;
    const std::uint8_t* planeU = planeV + (CW / 2) * (CH / 2);
    EXPECT_EQ(planeV[0], fillV) << "corner of the first chroma plane";
    EXPECT_EQ(planeU[0], fillU) << "corner of the second chroma plane";
    const std::size_t middle = (CH / 4) * (CW / 2) + CW / 4;
    EXPECT_EQ(planeV[middle], 60);
    EXPECT_EQ(planeU[middle], 170);

    // A frame of another size rebuilds the canvas; the uncovered pixels take the fill again.
    const Bytes small = MakePlanar(100, 50, [](int, int) { return 200; }, [](int, int) { return 10; },
                                   [](int, int) { return 20; });
    ASSERT_TRUE(RotateAnyAngle(canvas, small.data(), 100, 50));
    EXPECT_EQ(canvas.Width(), 112);
    EXPECT_EQ(canvas.Height(), 64);
    EXPECT_EQ(canvas.Data()[0], fillY);
    EXPECT_EQ(canvas.Data()[32 * 112 + 56], 200);

    EXPECT_FALSE(RotateAnyAngle(canvas, nullptr, 100, 50));
    EXPECT_FALSE(RotateAnyAngle(canvas, small.data(), 0, 50));
}

// The filter is edge-preserving per channel: only neighbours within 15 of the centre count.
TEST(PicturePipeline, SmoothingWorksOnEveryChannel) {
    const int w = 30, h = 25;
    // Values 16 apart: every pixel only averages neighbours equal to itself.
    Bytes spaced = RandomBytes(std::size_t(w) * h * 3, 11);
    for (auto& v : spaced) v &= 0xF0;
    Bytes pic = spaced;
    SmoothFilter(pic.data(), pic.data(), w, h);
    EXPECT_EQ(pic, spaced);

    // A flat picture with small outliers in each channel, the last ones in the final row:
    // all of them are averaged away, in place and into a separate buffer.
    Bytes flat(std::size_t(w) * h * 3, 100);
    const std::size_t outliers[] = {0, 3 * 40 + 1, 3 * 100 + 2, 3 * (w * (h - 1) + 7) + 0,
                                    3 * (w * (h - 1) + 8) + 1, 3 * (w * h - 1) + 2};
    for (std::size_t at : outliers) flat[at] = 110;
    Bytes separate(flat.size(), 0);
    SmoothFilter(flat.data(), separate.data(), w, h);
    SmoothFilter(flat.data(), flat.data(), w, h);
    const Bytes expected(flat.size(), 100);
    EXPECT_EQ(separate, expected);
    EXPECT_EQ(flat, expected);
}

TEST(PicturePipeline, GlowBrightensAroundBrightAreasOnly) {
    const int w = 32, h = 32;
    Bytes black(std::size_t(w) * h * 3, 0);
    Bytes pic = black;
    GlowFilter(pic.data(), w, h);
    EXPECT_EQ(pic, black);

    // Mid grey with a white square in the middle.
    Bytes rgb(std::size_t(w) * h * 3, 90);
    auto at = [&](Bytes& b, int x, int y, int k) -> std::uint8_t& { return b[3 * (std::size_t(y) * w + x) + k]; };
    for (int y = 12; y < 20; ++y)
        for (int x = 12; x < 20; ++x)
            for (int k = 0; k < 3; ++k) at(rgb, x, y, k) = 255;
    GlowFilter(rgb.data(), w, h);
    EXPECT_EQ(at(rgb, 15, 15, 0), 255) << "white stays white";
    EXPECT_GT(at(rgb, 11, 15, 0), 90) << "left of the square";
    EXPECT_GT(at(rgb, 20, 15, 2), 90) << "right of the square";
    EXPECT_GT(at(rgb, 15, 11, 1), 90) << "above the square";
    EXPECT_EQ(at(rgb, 2, 2, 0), 90) << "far from the square";
    EXPECT_EQ(at(rgb, 29, 29, 2), 90) << "far from the square";

    // The blur has no direction: a mirrored picture glows into the mirror of the glow.
    const Bytes random = RandomBytes(std::size_t(w) * h * 3, 5);
    auto mirror = [&](const Bytes& b) {
        Bytes m(b.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) m[3 * (std::size_t(y) * w + x) + k] = b[3 * (std::size_t(y) * w + w - 1 - x) + k];
        return m;
    };
    Bytes a = random, b = mirror(random);
    GlowFilter(a.data(), w, h);
    GlowFilter(b.data(), w, h);
    const Bytes am = mirror(a);
    int worst = 0;
    for (std::size_t i = 0; i < am.size(); ++i) worst = std::max(worst, std::abs(int(am[i]) - int(b[i])));
    EXPECT_LE(worst, 1);
}
