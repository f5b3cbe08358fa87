// Picture conversion: canvas fitting (sizes, placement, fill), frame rules (bottom-up RGB,
// V before U) and the engine's pixel-format numbers. Run under ASan, so a copy outside
// the canvas fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CvtVideoFmt.h"
#include "FencedPicture.h"
#include "PixelFormat.h"
#include "Tarquo.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// A picture in one colour; packed formats get it per pixel, planar ones per plane.
std::vector<uint8_t> Solid(int fmt, int w, int h, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> buf(PictureBytes(fmt, w, h));
    if (fmt == TARQUO_PIX_YUV420P || fmt == TARQUO_PIX_YUVJ420P) {
        const size_t luma = static_cast<size_t>(w) * h;
        const size_t chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
        std::fill(buf.begin(), buf.begin() + luma, pixel[0]);
        std::fill(buf.begin() + luma, buf.begin() + luma + chroma, pixel[1]);
        std::fill(buf.begin() + luma + chroma, buf.end(), pixel[2]);
    } else {
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = pixel[i % pixel.size()];
    }
    return buf;
}

struct FitCase {
    int fmt, w, h, targetW, targetH;
    int canvasW, canvasH;
};

class FitToAspectSizes : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToAspectSizes, CanvasHoldsThePictureCentred) {
    const FitCase c = GetParam();
    const bool planar = c.fmt == TARQUO_PIX_YUV420P;
    const std::vector<uint8_t> pixel = planar ? std::vector<uint8_t>{200, 30, 220} : std::vector<uint8_t>{10, 20, 250};
    std::vector<uint8_t> pic = Solid(c.fmt, c.w, c.h, pixel);
    CCvtVideoFmt cvt;
    uint8_t* data = pic.data();
    int w = c.w, h = c.h;
    ASSERT_EQ(cvt.FitToAspect(c.fmt, c.targetW, c.targetH, &data, &w, &h), 0);
    EXPECT_EQ(w, c.canvasW);
    EXPECT_EQ(h, c.canvasH);
    EXPECT_GE(w, c.w);
    EXPECT_GE(h, c.h);
    if (w == c.w && h == c.h) return;
    ASSERT_NE(data, pic.data());
    // The picture's first and last row sit centred; the first canvas row or column is border.
    const int col = (w - c.w) / 2, row = (h - c.h) / 2;
    if (planar) {
        EXPECT_EQ(data[row * w + col], 200);
        EXPECT_EQ(data[(row + c.h - 1) * w + col + c.w - 1], 200);
        EXPECT_EQ(data[0], 68);
        EXPECT_EQ(data[w * h], 128);  // chroma border
        EXPECT_EQ(data[w * h + (row / 2) * (w / 2) + col / 2], 30);
        EXPECT_EQ(data[w * h * 5 / 4 + (row / 2) * (w / 2) + col / 2], 220);
    } else {
        const uint8_t* first = data + (row * w + col) * 3;
        EXPECT_EQ(first[2], 250);
        EXPECT_EQ(data[((row + c.h - 1) * w + col + c.w - 1) * 3 + 2], 250);
        EXPECT_EQ(data[2], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitToAspectSizes,
    ::testing::Values(
        // 4:3 onto 16:9: the canvas widens to 848 and the picture sits at column 104.
        FitCase{TARQUO_PIX_RGB24, 640, 480, 1280, 720, 848, 480},
        FitCase{TARQUO_PIX_YUV420P, 640, 480, 1280, 720, 848, 480},
        // 16:9 onto 4:3: the canvas grows downwards.
        FitCase{TARQUO_PIX_RGB24, 640, 360, 640, 480, 640, 480},
        // Rounding to the nearest 16 would give a canvas smaller than the picture.
        FitCase{TARQUO_PIX_RGB24, 1284, 722, 1280, 720, 1284, 722},
        FitCase{TARQUO_PIX_YUV420P, 1284, 722, 1280, 720, 1284, 722},
        FitCase{TARQUO_PIX_RGB24, 68, 65, 64, 64, 68, 65},
        FitCase{TARQUO_PIX_YUV420P, 68, 65, 64, 64, 68, 65},
        FitCase{TARQUO_PIX_YUV420P, 1204, 673, 1280, 720, 1204, 673},
        FitCase{TARQUO_PIX_BGRA, 1204, 673, 1280, 720, 1204, 673},
        // Equal aspect: nothing changes.
        FitCase{TARQUO_PIX_RGB24, 320, 180, 1280, 720, 320, 180}),
    [](const ::testing::TestParamInfo<FitCase>& i) {
        const FitCase& c = i.param;
        return "fmt" + std::to_string(c.fmt) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_to_" +
               std::to_string(c.targetW) + "x" + std::to_string(c.targetH);
    });

TEST(CvtVideoFmt, FittingRefusesBadSizes) {
    CCvtVideoFmt cvt;
    std::vector<uint8_t> pic(64 * 48 * 3);
    uint8_t* data = pic.data();
    int w = 64, h = 48;
    EXPECT_EQ(cvt.FitToAspect(TARQUO_PIX_RGB24, 0, 720, &data, &w, &h), TARQUO_ERR_PARAM);
    EXPECT_EQ(cvt.CenterOnCanvas(TARQUO_PIX_RGB24, 32, 48, &data, &w, &h), TARQUO_ERR_PARAM);
    EXPECT_EQ(data, pic.data());
    EXPECT_EQ(w, 64);
}

// A picture smaller than the destination is centred on a dark grey canvas of the destination
// size and passed through the scaler at equal size.
TEST(CvtVideoFmt, SmallPlanarPictureIsCentredWithDarkGreyBorders) {
    std::vector<uint8_t> pic = Solid(TARQUO_PIX_YUV420P, 720, 576, {235, 16, 240});
    CCvtVideoFmt cvt;
    uint8_t* out = nullptr;
    int size = 0;
    ASSERT_EQ(cvt.Convert(TARQUO_PIX_YUV420P, 720, 576, pic.data(), TARQUO_PIX_YUV420P, &out, &size, true, true, 1920,
                          1080, false),
              0);
    ASSERT_EQ(size, 1920 * 1080 * 3 / 2);
    const int row = (1080 - 576) / 2, col = (1920 - 720) / 2;
    EXPECT_EQ(out[0], 68);
    EXPECT_EQ(out[(row - 1) * 1920 + col], 68);
    EXPECT_EQ(out[row * 1920 + col], 235);
    EXPECT_EQ(out[(row + 575) * 1920 + col + 719], 235);
    EXPECT_EQ(out[(row + 576) * 1920 + col], 68);
    const uint8_t* plane1 = out + 1920 * 1080;
    const uint8_t* plane2 = plane1 + 960 * 540;
    EXPECT_EQ(plane1[0], 128);
    EXPECT_EQ(plane2[0], 128);
    // The exchange is made on the source only: the output is in FFmpeg's U,V order.
    EXPECT_EQ(plane1[(row / 2) * 960 + col / 2], 240);
    EXPECT_EQ(plane2[(row / 2) * 960 + col / 2], 16);
}

// A width that is not a multiple of 4 gets no canvas: the picture fills the destination.
TEST(CvtVideoFmt, WidthNotMultipleOfFourIsStretched) {
    std::vector<uint8_t> pic = Solid(TARQUO_PIX_RGB24, 642, 480, {10, 20, 250});
    CCvtVideoFmt cvt;
    uint8_t* out = nullptr;
    ASSERT_EQ(cvt.Convert(TARQUO_PIX_RGB24, 642, 480, pic.data(), TARQUO_PIX_RGB24, &out, nullptr, true, false, 1280,
                          720, false),
              0);
    EXPECT_EQ(out[2], 250);                         // first pixel: picture, not border
    EXPECT_EQ(out[(720 * 1280 - 1) * 3 + 2], 250);  // last pixel
}

TEST(CvtVideoFmt, UnknownFormatsAreRefused) {
    std::vector<uint8_t> pic(64 * 48 * 4);
    CCvtVideoFmt cvt;
    uint8_t* out = nullptr;
    EXPECT_EQ(cvt.Convert(TARQUO_PIX_RGB24, 64, 48, pic.data(), -1, &out, nullptr, true, false, 64, 48, false),
              TARQUO_ERR_PARAM);
    // FFmpeg 5.1 numbers BGRA 28; the engine does not.
    EXPECT_EQ(cvt.Convert(28, 64, 48, pic.data(), TARQUO_PIX_YUV420P, &out, nullptr, true, false, 64, 48, false),
              TARQUO_ERR_PARAM);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ToAvPixelFormat(28), AV_PIX_FMT_NONE);
    for (int fmt : {TARQUO_PIX_YUV420P, TARQUO_PIX_RGB24, TARQUO_PIX_YUVJ420P, TARQUO_PIX_BGRA, TARQUO_PIX_RGB555})
        EXPECT_EQ(FromAvPixelFormat(ToAvPixelFormat(fmt)), fmt);
}

// Colour and orientation rules through the scaler: packed pictures are bottom-up with B,G,R
// (and B,G,R,A) bytes, planar ones hold V before U. A picture whose bottom half is red and
// top half blue must come out as BT.601 red at the bottom (V high) and blue at the top (U high).
struct ColourCase {
    int fmt;
    std::vector<uint8_t> red, blue;
};

class ColourRules : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRules, RedBottomBlueTopSurviveTheRoundTrip) {
    const ColourCase c = GetParam();
    const int w = 64, h = 48;
    std::vector<uint8_t> pic(PictureBytes(c.fmt, w, h));
    const size_t bpp = pic.size() / (w * h);
    for (int y = 0; y < h; ++y)  // buffer row 0 is the bottom row
        for (int x = 0; x < w; ++x)
            for (size_t b = 0; b < bpp; ++b) pic[(y * w + x) * bpp + b] = (y < h / 2 ? c.red : c.blue)[b];

    CCvtVideoFmt toYuv;
    uint8_t* yuv = nullptr;
    ASSERT_EQ(toYuv.Convert(c.fmt, w, h, pic.data(), TARQUO_PIX_YUV420P, &yuv, nullptr, true, true, w, h, false), 0);
    const uint8_t* v = yuv + w * h;  // V before U
    const uint8_t* u = v + w * h / 4;
    EXPECT_NEAR(yuv[0], 41, 4);                 // top row: blue
    EXPECT_NEAR(u[0], 240, 4);
    EXPECT_NEAR(yuv[(h - 1) * w], 81, 4);       // bottom row: red
    EXPECT_NEAR(v[(h / 2 - 1) * (w / 2)], 240, 4);

    CCvtVideoFmt back;
    std::vector<uint8_t> rgb(PictureBytes(c.fmt, w, h));
    uint8_t* out = rgb.data();
    ASSERT_EQ(back.Convert(TARQUO_PIX_YUV420P, w, h, yuv, c.fmt, &out, nullptr, true, true, w, h, false), 0);
    ASSERT_EQ(out, rgb.data());
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_NEAR(rgb[b], c.red[b], 12) << b;
        EXPECT_NEAR(rgb[(static_cast<size_t>(h - 1) * w) * bpp + b], c.blue[b], 12) << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourRules,
                         ::testing::Values(ColourCase{TARQUO_PIX_RGB24, {0, 0, 255}, {255, 0, 0}},
                                           ColourCase{TARQUO_PIX_BGRA, {0, 0, 255, 255}, {255, 0, 0, 255}}),
                         [](const ::testing::TestParamInfo<ColourCase>& i) {
                             return "fmt" + std::to_string(i.param.fmt);
                         });

TEST(CvtVideoFmt, Rgb555IsLittleEndianXRGB) {
    const int w = 16, h = 16;
    std::vector<uint8_t> pic(PictureBytes(TARQUO_PIX_RGB555, w, h));
    for (size_t i = 0; i < pic.size(); i += 2) {  // 0x7C00: red
        pic[i] = 0x00;
        pic[i + 1] = 0x7C;
    }
    CCvtVideoFmt cvt;
    uint8_t* yuv = nullptr;
    ASSERT_EQ(cvt.Convert(TARQUO_PIX_RGB555, w, h, pic.data(), TARQUO_PIX_YUV420P, &yuv, nullptr, true, true, w, h,
                          false),
              0);
    EXPECT_NEAR(yuv[0], 81, 6);
    EXPECT_NEAR(yuv[w * h], 240, 6);  // V
}

// Packed pictures whose buffers end where the memory ends, as an exact-size buffer of whole
// pages does (1280 x 720 x 3 bytes are 675 pages): the scaler loads a 24-bit pixel as 32 bits.
// Each conversion is checked against FFmpeg's own conversion of a copy with room after it.
struct EdgeCase {
    const char* what;
    int fmt, w, h, dstFmt, dstW, dstH;
    bool own;   // the own-frame conversion, else the general one into the converter's buffer
    bool flip;  // rows read upwards (always so for the own-frame conversion)
};

TEST(CvtVideoFmt, PackedPicturesEndingAtTheirBuffersEndAreNotReadPast) {
    const EdgeCase cases[] = {
        {"presenter: RGB24 to BGRA", TARQUO_PIX_RGB24, 1280, 720, TARQUO_PIX_BGRA, 1280, 720, true, true},
        {"encoder: RGB24 to 4:2:0", TARQUO_PIX_RGB24, 1280, 720, TARQUO_PIX_YUV420P, 1280, 720, true, true},
        {"encoder: RGB24 scaled", TARQUO_PIX_RGB24, 1280, 720, TARQUO_PIX_YUV420P, 640, 352, true, true},
        {"odd sizes", TARQUO_PIX_RGB24, 37, 21, TARQUO_PIX_BGRA, 37, 21, true, true},
        {"one row", TARQUO_PIX_RGB24, 64, 1, TARQUO_PIX_BGRA, 64, 1, true, true},
        {"BGRA to 4:2:0", TARQUO_PIX_BGRA, 320, 240, TARQUO_PIX_YUV420P, 320, 240, true, true},
        {"general, read upwards", TARQUO_PIX_RGB24, 1280, 720, TARQUO_PIX_YUV420P, 1280, 720, false, true},
        {"general, top-down", TARQUO_PIX_RGB24, 1280, 720, TARQUO_PIX_YUV420P, 1280, 720, false, false},
        {"general, top-down, odd height", TARQUO_PIX_RGB24, 37, 21, TARQUO_PIX_BGRA, 37, 21, false, false},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int len = PictureBytes(c.fmt, c.w, c.h);
        std::vector<uint8_t> pic(std::size_t(len) + 64);
        for (int i = 0; i < len; ++i) pic[std::size_t(i)] = uint8_t(i * 7 + i / 4093);
        const enginetest::FencedPicture fenced(pic.data(), std::size_t(len));
        ASSERT_NE(fenced.Data(), nullptr);

        // What FFmpeg makes of the same rows with room after them.
        const AVPixelFormat src = ToAvPixelFormat(c.fmt), dst = ToAvPixelFormat(c.dstFmt);
        SwsContext* sws = sws_getContext(c.w, c.h, src, c.dstW, c.dstH, dst, SWS_POINT, nullptr, nullptr, nullptr);
        ASSERT_NE(sws, nullptr);
        const int rowBytes = len / c.h;
        const uint8_t* srcRows[4] = {pic.data() + (c.flip ? std::size_t(c.h - 1) * rowBytes : 0)};
        const int srcStrides[4] = {c.flip ? -rowBytes : rowBytes};
        std::vector<uint8_t> want(std::size_t(PictureBytes(dst, c.dstW, c.dstH)) + 64);
        uint8_t* wantPlanes[4] = {};
        int wantStrides[4] = {};
        av_image_fill_arrays(wantPlanes, wantStrides, want.data(), dst, c.dstW, c.dstH, 1);
        sws_scale(sws, srcRows, srcStrides, 0, c.h, wantPlanes, wantStrides);
        sws_freeContext(sws);
        want.resize(want.size() - 64);

        CCvtVideoFmt cvt;
        std::vector<uint8_t> got(want.size());
        if (c.own) {
            ASSERT_EQ(cvt.ConvertToOwnFrame(c.fmt, c.w, c.h, fenced.Data(), len, c.dstFmt, c.dstW, c.dstH, false), 0);
            const AVFrame* f = cvt.ScaledPicture();
            uint8_t* gotPlanes[4] = {};
            int gotStrides[4] = {};
            av_image_fill_arrays(gotPlanes, gotStrides, got.data(), dst, c.dstW, c.dstH, 1);
            av_image_copy(gotPlanes, gotStrides, const_cast<const uint8_t**>(f->data), f->linesize, dst, c.dstW,
                          c.dstH);
        } else {
            uint8_t* out = got.data();
            ASSERT_EQ(cvt.Convert(c.fmt, c.w, c.h, fenced.Data(), c.dstFmt, &out, nullptr, c.flip, false, c.dstW,
                                  c.dstH, false),
                      0);
        }
        EXPECT_TRUE(got == want);
    }
}

TEST(CvtVideoFmt, PicturesShorterThanTheirSizeAreRefused) {
    const int w = 16, h = 8;
    for (int fmt : {TARQUO_PIX_RGB24, TARQUO_PIX_BGRA, TARQUO_PIX_YUV420P}) {
        SCOPED_TRACE(fmt);
        const int len = PictureBytes(fmt, w, h);
        const std::vector<uint8_t> pic(std::size_t(len), 100);
        CCvtVideoFmt cvt;
        EXPECT_EQ(cvt.ConvertToOwnFrame(fmt, w, h, pic.data(), len - 1, TARQUO_PIX_BGRA, w, h, true), TARQUO_ERR_PARAM);
        EXPECT_EQ(cvt.ConvertToOwnFrame(fmt, w, h, nullptr, len, TARQUO_PIX_BGRA, w, h, true), TARQUO_ERR_PARAM);
        EXPECT_EQ(cvt.ConvertToOwnFrame(fmt, w, h, pic.data(), len, TARQUO_PIX_BGRA, w, h, true), TARQUO_OK);
    }
}

}  // namespace
