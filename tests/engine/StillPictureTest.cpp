// Still pictures: the JPEG and BMP images are read back by the ffmpeg CLI, an independent
// decoder, and checked for size and colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "Tarquo.h"

namespace {

using enginetest::MediaFixtures;
using enginetest::RunCommand;

// Builds two-colour frames in the engine's own memory layouts, has Tarquo_CvtToPicture turn them
// into JPEG or BMP, and looks at the result from outside. The fixture writes the bytes to a folder
// of its own, lets ffmpeg turn them into plain RGB, and the tests compare single pixels well
// inside each half. Wrong plane order, swapped red and blue or a flipped picture therefore show up
// as a wrong colour. The last test covers refused input, where the output arguments must stay as
// they were.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};

// Limited-range BT.601 values of a colour.
void ToYuv(Rgb c, uint8_t& y, uint8_t& u, uint8_t& v) {
    // The casts drop the fraction: pure red gives Y 81, U 90 and V 239.
    y = static_cast<uint8_t>(16 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256);
    u = static_cast<uint8_t>(128 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256);
    v = static_cast<uint8_t>(128 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256);
}

// An engine planar frame (Y, then V, then U): the left half `left`, the right half `right`.
std::vector<uint8_t> PlanarHalves(int w, int h, Rgb left, Rgb right) {
    // Odd sizes round up, so that the last column or row still has a chroma sample.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // For 64 x 48 this is 3072 luma bytes and 2 x 768 of chroma, 4608 in all.
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h + 2 * cw * ch);
    uint8_t* yPlane = buf.data();
    uint8_t* vPlane = yPlane + static_cast<size_t>(w) * h;
    uint8_t* uPlane = vPlane + cw * ch;
    uint8_t yl, ul, vl, yr, ur, vr;
    ToYuv(left, yl, ul, vl);
    ToYuv(right, yr, ur, vr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) yPlane[y * w + x] = x < w / 2 ? yl : yr;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // At a width of 642 the luma changes at column 321 but the chroma at sample 160, which
            // is luma column 320. The checks stay clear of the middle for such reasons.
            const bool l = x < cw / 2;
            vPlane[y * cw + x] = l ? vl : vr;
            uPlane[y * cw + x] = l ? ul : ur;
        }
    return buf;
}

// An engine RGB24 frame (B,G,R bytes, bottom row first): the upper half `top`, the lower `bottom`.
std::vector<uint8_t> RgbHalves(int w, int h, Rgb top, Rgb bottom) {
    // Rows are packed without padding: 642 pixels take 1926 bytes, where a BMP row takes 1928.
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
        // With a height of 240, stored row 0 is screen row 239 and so gets the bottom colour.
        const int screenRow = h - 1 - row;  // stored bottom-up
        const Rgb c = screenRow < h / 2 ? top : bottom;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &buf[(static_cast<size_t>(row) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
    }
    return buf;
}

// A picture file as an independent decoder sees it: size and top-down R,G,B pixels.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // No bounds check: callers first assert the decoded size, which also stops them when decoding
    // failed and rgb is empty.
    Rgb At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

class StillPicture : public ::testing::Test {
protected:
    void SetUp() override {
        MediaFixtures::Get();  // the folder for the files below
        // The process id and the test name keep tests that run in parallel from overwriting or
        // deleting each other's files.
        dir_ = std::filesystem::path(KM_BINARY_DIR) / "test_media" /
               ("still_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    Decoded Decode(const uint8_t* bytes, int len, const std::string& ext) {
        const std::string in = (dir_ / ("pic." + ext)).string();
        const std::string raw = (dir_ / "pic.rgb").string();
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before ffmpeg reads them.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes), len);
        Decoded d;
        const std::string size = MediaFixtures::Probe(in, "stream=width,height", "v:0");
        // If the probe gives no two numbers, rgb stays empty and the caller's size assertions
        // report the failure.
        if (std::sscanf(size.c_str(), "%d\n%d", &d.width, &d.height) != 2) return d;
        int status = -1;
        // The raw output has no header, just three bytes a pixel from the top row down, as At()
        // expects. -y lets a second Decode in the same test replace the first one's file.
        RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + in + "' -f rawvideo -pix_fmt rgb24 '" + raw + "' 2>&1",
                   &status);
        EXPECT_EQ(status, 0);
        std::ifstream r(raw, std::ios::binary);
        d.rgb.assign(std::istreambuf_iterator<char>(r), {});
        EXPECT_EQ(d.rgb.size(), static_cast<size_t>(d.width) * d.height * 3);
        return d;
    }

    std::filesystem::path dir_;
};

// The tolerance of 40 takes in the losses of JPEG and of the YUV conversion, yet the pure colours
// differ by 255 in two channels and cannot be confused.
void ExpectColour(const Decoded& d, int x, int y, Rgb want, const char* what) {
    const Rgb got = d.At(x, y);
    EXPECT_NEAR(got.r, want.r, 40) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 40) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 40) << what << " at " << x << "," << y;
}

// The values are given by position, so they depend on the order of the fields in MediaFrameInfo.
MediaFrameInfo Info(int fmt, int w, int h) { return MediaFrameInfo{fmt, 0, 40, 0, w, h, 0}; }

TEST_F(StillPicture, PlanarJpegSizesAndColours) {
    struct Case {
        // A target of -1 x -1 keeps the source size, apart from the rounding of the JPEG width.
        // Otherwise the picture is centred on a canvas of the target's shape: 480 x 1280 / 720 is
        // 853, rounded to 848, which leaves (848 - 640) / 2 = 104 columns on each side. The sample
        // points then come to x = 398 and x = 881.
        int w, h, tw, th, outW, outH;
        int leftX, rightX;  // where the two halves land in the output
    } cases[] = {
        {640, 480, -1, -1, 640, 480, 160, 480},
        {642, 480, -1, -1, 640, 480, 160, 480},  // (642 + 8) / 16 x 16
        // An 848 x 480 canvas (picture at column 104) stretched to 1280 x 720.
        {640, 480, 1280, 720, 1280, 720, (104 + 160) * 1280 / 848, (104 + 480) * 1280 / 848},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.tw));
        const auto frame = PlanarHalves(c.w, c.h, kRed, kBlue);
        const MediaFrameInfo info = Info(TARQUO_PIX_YUV420P, c.w, c.h);
        uint8_t* jpeg = nullptr;
        int len = 0;
        ASSERT_EQ(Tarquo_CvtToPicture(&info, frame.data(), static_cast<int>(frame.size()), TARQUO_PIC_JPEG, &jpeg,
                                      &len, c.tw, c.th),
                  0);
        ASSERT_GT(len, 4);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        const Decoded d = Decode(jpeg, len, "jpg");
        // The engine allocated the buffer, so it goes back through the engine's own call, and only
        // after Decode has read it.
        Tarquo_FreeBuf(jpeg);
        ASSERT_EQ(d.width, c.outW);
        ASSERT_EQ(d.height, c.outH);
        ExpectColour(d, c.leftX, c.outH / 2, kRed, "left half");
        ExpectColour(d, c.rightX, c.outH / 2, kBlue, "right half");
        // The bar is about 157 pixels wide after stretching (104 x 1280 / 848), so column 10 is
        // well within it.
        if (c.tw > 0) ExpectColour(d, 10, c.outH / 2, Rgb{60, 60, 60}, "dark grey side bar");
    }
}

TEST_F(StillPicture, RgbJpegKeepsOrientationAndColours) {
    const auto frame = RgbHalves(320, 240, kGreen, kBlue);
    const MediaFrameInfo info = Info(TARQUO_PIX_RGB24, 320, 240);
    uint8_t* jpeg = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_CvtToPicture(&info, frame.data(), static_cast<int>(frame.size()), TARQUO_PIC_JPEG, &jpeg, &len,
                                  -1, -1),
              0);
    const Decoded d = Decode(jpeg, len, "jpg");
    Tarquo_FreeBuf(jpeg);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    // Green on top shows that the bottom-up rows were turned over, and blue below that B and R
    // were not swapped, which green alone could not tell.
    ExpectColour(d, 160, 40, kGreen, "top");
    ExpectColour(d, 160, 200, kBlue, "bottom");
}

TEST_F(StillPicture, RgbBmpHasHeaderAndPaddedRows) {
    // 640 needs no padding (1920 bytes a row), 642 needs two bytes. The BMP also keeps the width
    // of 642, where the JPEG rounds it to 640.
    for (const int w : {640, 642}) {
        SCOPED_TRACE(w);
        const int h = 100;
        const auto frame = RgbHalves(w, h, kRed, kBlue);
        const MediaFrameInfo info = Info(TARQUO_PIX_RGB24, w, h);
        uint8_t* bmp = nullptr;
        int len = 0;
        ASSERT_EQ(Tarquo_CvtToPicture(&info, frame.data(), static_cast<int>(frame.size()), TARQUO_PIC_BMP, &bmp,
                                      &len, -1, -1),
                  0);
        // Rounded up to a multiple of four: 1926 becomes 1928, and the whole file 192854 bytes.
        const int stride = (w * 3 + 3) / 4 * 4;
        ASSERT_EQ(len, stride * h + 54);
        if (w % 4 == 0) {
            EXPECT_EQ(len, static_cast<int>(frame.size()) + 54);
        }
        auto u32 = [&](int off) {
            return static_cast<uint32_t>(bmp[off] | bmp[off + 1] << 8 | bmp[off + 2] << 16 | bmp[off + 3] << 24);
        };
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(u32(2), static_cast<uint32_t>(len));
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(14), 40u);
        EXPECT_EQ(u32(18), static_cast<uint32_t>(w));
        // A positive height marks the rows as stored bottom-up, the same order as in the engine's
        // frame.
        EXPECT_EQ(u32(22), static_cast<uint32_t>(h));
        EXPECT_EQ(bmp[28], 24);
        EXPECT_EQ(u32(34), static_cast<uint32_t>(stride * h));
        // The second stored row starts at the padded offset with the bottom colour (blue: B first).
        EXPECT_EQ(bmp[54 + stride], 255);
        // Without the padding, at a width of 642, the byte at the stride would be the red one of a
        // blue pixel, 0 and not 255.
        EXPECT_EQ(bmp[54 + stride + 2], 0);
        const Decoded d = Decode(bmp, len, "bmp");
        Tarquo_FreeBuf(bmp);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        // The last column of a row near the top would show the wrong colour or a shift if the rows
        // slipped against each other.
        ExpectColour(d, w - 1, 10, kRed, "top");
        ExpectColour(d, 0, h - 10, kBlue, "bottom");
    }
}

TEST_F(StillPicture, PlanarBmpWritesBlueGreenRed) {
    const auto frame = PlanarHalves(640, 480, kRed, kBlue);
    const MediaFrameInfo info = Info(TARQUO_PIX_YUV420P, 640, 480);
    uint8_t* bmp = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_CvtToPicture(&info, frame.data(), static_cast<int>(frame.size()), TARQUO_PIC_BMP, &bmp, &len,
                                  -1, -1),
              0);
    EXPECT_EQ(len, 640 * 480 * 3 + 54);
    const Decoded d = Decode(bmp, len, "bmp");
    Tarquo_FreeBuf(bmp);
    ASSERT_EQ(d.width, 640);
    ASSERT_EQ(d.height, 480);
    // The planar source has V before U and the file wants B before R; a swap in either would spoil
    // the red or the blue.
    ExpectColour(d, 100, 20, kRed, "left, top row");
    ExpectColour(d, 540, 460, kBlue, "right, bottom row");
}

TEST_F(StillPicture, RefusalsLeaveTheOutputAlone) {
    const auto planar = PlanarHalves(64, 48, kRed, kBlue);
    const int full = static_cast<int>(planar.size());
    struct Case {
        const char* what;
        MediaFrameInfo info;
        // Most cases share one buffer of 4608 bytes. It is more than the 1024 that 16 x 16 BGRA
        // needs, so that case fails on its format, and less than the 9216 of 64 x 48 RGB, so that
        // one fails on its length.
        const uint8_t* src;
        int len, kind;
    } cases[] = {
        {"kind 2", Info(TARQUO_PIX_YUV420P, 64, 48), planar.data(), full, 2},
        {"kind -1", Info(TARQUO_PIX_YUV420P, 64, 48), planar.data(), full, -1},
        {"pixel format 28", Info(28, 64, 48), planar.data(), full, 0},
        {"BGRA is not taken", Info(TARQUO_PIX_BGRA, 16, 16), planar.data(), full, 1},
        {"null source", Info(TARQUO_PIX_YUV420P, 64, 48), nullptr, full, 0},
        {"planar one byte short", Info(TARQUO_PIX_YUV420P, 64, 48), planar.data(), full - 1, 0},
        {"RGB shorter than its rows", Info(TARQUO_PIX_RGB24, 64, 48), planar.data(), full, 1},
        {"zero width", Info(TARQUO_PIX_YUV420P, 0, 48), planar.data(), full, 0},
        {"negative height", Info(TARQUO_PIX_RGB24, 64, -48), planar.data(), full, 1},
    };
    for (const Case& c : cases) {
        uint8_t sentinel = 0;
        // A real address and an unlikely length, so that even writing null or 0 on refusal would
        // be noticed.
        uint8_t* out = &sentinel;
        int outLen = -7;
        EXPECT_EQ(Tarquo_CvtToPicture(&c.info, c.src, c.len, c.kind, &out, &outLen, -1, -1), TARQUO_ERR_PARAM)
            << c.what;
        EXPECT_EQ(out, &sentinel) << c.what;
        EXPECT_EQ(outLen, -7) << c.what;
    }
    uint8_t* out = nullptr;
    int outLen = 0;
    // Kept apart from the table, whose cases always pass the address of a real info.
    EXPECT_EQ(Tarquo_CvtToPicture(nullptr, planar.data(), full, 0, &out, &outLen, -1, -1), TARQUO_ERR_PARAM);
}

}  // namespace
