/*
 * Loads generated sources from "BlankSource:" texts, which carry a duration, a size and optionally
 * a bitmap handle, and checks what the decoder makes of them. A source without a bitmap is plain
 * grey; one with a bitmap shows it fitted between black bars. Pictures are 40 ms apart and reach
 * the tests in two ways: through a hook that fills a Delivery, or by popping them from the
 * decoder's queue. Loading already fills in the file information and the picture, so several tests
 * never open the decoder. The last test goes to the limits of int in the source text.
 */
#include "BlankDecoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "EngineTestUtil.h"
#include "platform/Bitmap.h"

namespace {

using enginetest::Delivery;
using enginetest::EngineFixture;

class BlankDecoderTest : public EngineFixture {
protected:
    static std::string Text(int durationMs, int w, int h) {
        return "BlankSource:" + std::to_string(durationMs) + ":" + std::to_string(w) + ":" + std::to_string(h);
    }
    // The handle travels as text: %p prints its value as a pointer and the loader reads the number
    // back. The bitmap must therefore still exist when the text is loaded.
    static std::string TextWithBitmap(int durationMs, int w, int h, platform::Handle bmp) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "BlankSource:%d:%d:%d:%p", durationMs, w, h, reinterpret_cast<void*>(bmp));
        return buf;
    }
    // A failed load is only recorded here, and the pointer may come back empty. Callers check it
    // with ASSERT_TRUE before they use it.
    static DecoderPtr Load(const std::string& text) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(text.c_str(), false, nullptr, nullptr, dec), 0) << text;
        return dec;
    }
    // BGRA, top-down: the upper half one colour, the lower half another.
    static platform::Handle TwoColourBitmap(int w, int h, std::uint32_t top, std::uint32_t bottom) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With an odd height the middle row gets the bottom colour, as h / 2 rounds down.
                const std::uint32_t c = y < h / 2 ? top : bottom;  // 0xRRGGBB
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
                p[3] = 0xFF;
            }
        return platform::CreateBitmap(w, h, px.data(), w * 4);
    }
};

// A picture starts at each multiple of 40 ms below the duration, so 1010 ms gives 26 pictures, the
// last at 1000. From 920 of 1000 ms two are left, 920 and 960. A start at or past the end still
// gives one picture, stamped with the start itself, and a negative start counts as 0.
TEST_F(BlankDecoderTest, FrameCountsAndTimes) {
    const struct {
        int duration, start;
        int frames, firstPts, lastPts;
    } cases[] = {
        {1000, 0, 25, 0, 960},   {1010, 0, 26, 0, 1000}, {1000, 920, 2, 920, 960},
        {1000, 1000, 1, 1000, 1000}, {1000, 4000, 1, 4000, 4000}, {200, -300, 5, 0, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " from " + std::to_string(c.start));
        DecoderPtr dec = Load(Text(c.duration, 64, 48));
        ASSERT_TRUE(dec);
        Delivery got;
        enginetest::DecodeWithHook(*dec, got, c.start);
        ASSERT_EQ(static_cast<int>(got.pictures.size()), c.frames);
        EXPECT_EQ(got.pictures.front().ptsMs, c.firstPts);
        EXPECT_EQ(got.pictures.back().ptsMs, c.lastPts);
        for (const auto& p : got.pictures) {
            EXPECT_EQ(p.durationMs, 40);
            // Numbers count from the start of the source, not from where decoding began: the
            // picture at 920 ms is number 23 even when it comes first.
            EXPECT_EQ(p.frameNo, p.ptsMs / 40);
            EXPECT_EQ(p.width, 64);
            EXPECT_EQ(p.height, 48);
        }
        EXPECT_EQ(got.endCalls, 1);
        EXPECT_EQ(got.endError, 0);
        EXPECT_TRUE(got.sounds.empty());
    }
}

TEST_F(BlankDecoderTest, GreyPictureDescriptionAndIndex) {
    DecoderPtr dec = Load(Text(2500, 64, 48));
    ASSERT_TRUE(dec);
    const MediaFileInfo& info = *dec->GetInfo();
    EXPECT_EQ(info.kind, MEDIA_KIND_BLANK);
    EXPECT_EQ(info.caps, MEDIA_CAP_SEEKABLE | MEDIA_CAP_VIDEO);
    EXPECT_EQ(info.pixFmt, TARQUO_PIX_YUV420P);
    EXPECT_EQ(info.durationMs, 2500);
    // The count told is rounded down, 2500 / 40 = 62, while decoding delivers 63 pictures because
    // the one at 2480 ms is cut off by the end. Code that sizes anything by frameCount has to
    // allow for that extra picture.
    EXPECT_EQ(info.frameCount, 62);
    EXPECT_EQ(info.frameDurationMs, 40);
    EXPECT_EQ(info.soundMark, -1);
    const auto index = info.IndexSnapshot();
    // The index has one entry for each second begun: 0, 1000 and 2000 ms, at pictures 0, 25 and
    // 50. There is no file behind it, so each position is 0.
    ASSERT_EQ(index.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(index[i].timeMs, i * 1000);
        EXPECT_EQ(index[i].frameNo, i * 25);
        EXPECT_EQ(index[i].pos, 0);
    }
    EXPECT_EQ(dec->GetAudioInfo(nullptr), TARQUO_ERR_UNSUPPORTED);

    // Through the queue, as the renderer takes it.
    Delivery got;
    enginetest::DecodeWithQueues(*dec, got);
    ASSERT_EQ(got.pictures.size(), 63u);
    ASSERT_EQ(got.firstPicture.size(), 64u * 48 * 3 / 2);
    // The first 64 * 48 = 3072 bytes are luma, all 68. The other 1536 are the two chroma planes at
    // 128, which means no colour.
    for (std::size_t i = 0; i < got.firstPicture.size(); ++i)
        ASSERT_EQ(got.firstPicture[i], i < 64u * 48 ? 68 : 128) << "byte " << i;

    DecoderPtr clone;
    EXPECT_EQ(dec->Clone(clone), TARQUO_ERR_UNSUPPORTED);
}

// The canvas has the output's 16:9 shape at the bitmap's own height, and (848 - 640) / 2 gives the
// 104 columns at each side. Sampling both halves shows that the rows are not turned upside down on
// the way to YUV.
TEST_F(BlankDecoderTest, BitmapIsFittedWithBarsUpright) {
    // 640x480 into 1280x720: a 848x480 canvas with the picture from column 104, scaled up.
    const platform::Handle bmp = TwoColourBitmap(640, 480, 0xFF0000, 0x0000FF);
    ASSERT_NE(bmp, 0u);
    DecoderPtr dec = Load(TextWithBitmap(1000, 1280, 720, bmp));
    ASSERT_TRUE(dec);
    // The pixels were copied while the source was added.
    platform::DeleteBitmap(bmp);
    const auto& pic = dec->GetInfo()->picture;
    ASSERT_EQ(pic.size(), 1280u * 720 * 3 / 2);
    const int W = 1280, H = 720, luma = W * H;
    auto Y = [&](int x, int y) { return pic[static_cast<std::size_t>(y) * W + x]; };
    // Each chroma plane has half the width and half the height, a quarter of the luma bytes. The
    // first one starts right after the luma, the second at luma * 5 / 4.
    auto V = [&](int x, int y) { return pic[luma + static_cast<std::size_t>(y / 2) * (W / 2) + x / 2]; };
    auto U = [&](int x, int y) { return pic[luma * 5 / 4 + static_cast<std::size_t>(y / 2) * (W / 2) + x / 2]; };
    // Black bars left and right (104 / 848 of the width, about 157 columns).
    EXPECT_NEAR(Y(20, 360), 16, 3);
    EXPECT_NEAR(Y(1260, 360), 16, 3);
    // Columns 150 and 170 lie on either side of the bar's edge at about 157, so this check and the
    // last one pin down where the picture begins.
    EXPECT_NEAR(Y(150, 100), 16, 3);
    // Red above, blue below; the first chroma plane is V.
    EXPECT_NEAR(Y(640, 100), 81, 4);
    EXPECT_NEAR(V(640, 100), 240, 4);
    EXPECT_NEAR(U(640, 100), 90, 4);
    EXPECT_NEAR(Y(640, 620), 41, 4);
    EXPECT_NEAR(U(640, 620), 240, 4);
    EXPECT_NEAR(Y(170, 100), 81, 4);
}

TEST_F(BlankDecoderTest, BitmapHandlesAreLookedUpNeverDereferenced) {
    const platform::Handle bmp = TwoColourBitmap(16, 16, 0x00FF00, 0x00FF00);
    ASSERT_NE(bmp, 0u);
    // The five-field form is accepted too.
    char five[128];
    std::snprintf(five, sizeof five, "BlankSource:1000:32:32:%p:7", reinterpret_cast<void*>(bmp));
    DecoderPtr dec = Load(five);
    ASSERT_TRUE(dec);
    EXPECT_NEAR(dec->GetInfo()->picture[0], 145, 5) << "green";
    platform::DeleteBitmap(bmp);

    // One handle was valid until just now and two are made-up numbers. Each has to fail the load
    // with an error instead of crashing or falling back to grey.
    for (const std::string& text : {TextWithBitmap(1000, 32, 32, bmp), std::string("BlankSource:1000:32:32:0x12345678"),
                                    std::string("BlankSource:1000:32:32:0xdeadbeef:1")}) {
        DecoderPtr none;
        EXPECT_EQ(IDecoder::LoadMediaByFile(text.c_str(), false, nullptr, nullptr, none), TARQUO_ERR_MEDIA) << text;
    }
    // No handle: grey.
    DecoderPtr grey = Load("BlankSource:1000:32:32:0");
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->GetInfo()->picture[0], 68);
}

TEST_F(BlankDecoderTest, SeekMovesTheRunningPicturesTime) {
    DecoderPtr dec = Load(Text(10000, 64, 48));
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->ReopenCodec(), 0);
    ASSERT_EQ(dec->Open(0, true), 0);
    // Its one thread only ever ends.
    EXPECT_EQ(dec->EndThreads(), TARQUO_ERR_UNSUPPORTED);
    EXPECT_EQ(dec->RestartThreads(), TARQUO_ERR_UNSUPPORTED);
    std::vector<int> times;
    // The end flag is looked at before the return code, so the pop that reports the end may return
    // any code. The time is copied out before the picture is released, as info belongs to the
    // queue.
    for (;;) {
        MediaFrameInfo* info = nullptr;
        std::uint8_t* data = nullptr;
        int len = 0;
        bool ended = false;
        const int rc = dec->PopVideoFrame(&info, &data, &len, &ended);
        if (ended) break;
        ASSERT_EQ(rc, 0);
        times.push_back(info->ptsMs);
        dec->ReleaseVideoFrame();
        // Seeking after the first pop catches the decoder while it is running with pictures
        // already queued. Those keep their old times, and only later ones start from 8000.
        if (times.size() == 1) {
            EXPECT_EQ(dec->Seek(8000), 0);
        }
    }
    dec->Close();
    // The 25 queued pictures, then 8000 onwards to the end.
    const auto jump = std::find(times.begin(), times.end(), 8000);
    ASSERT_NE(jump, times.end());
    // Room for the popped picture, the 25 queued and one more made before the seek took effect.
    EXPECT_LE(jump - times.begin(), 27);
    EXPECT_EQ(times.back(), 9960);
    // From 8000 to 9960 in steps of 40 there are 50 pictures.
    EXPECT_EQ(times.end() - jump, 50);
}

// The longest duration an int holds loads at once and plays its last pictures up to it
// without wrapping; longer ones, and sizes past an int, are refused.
TEST_F(BlankDecoderTest, LimitsOfTheDuration) {
    DecoderPtr dec = Load(Text(INT_MAX, 16, 16));
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->GetInfo()->durationMs, INT_MAX);
    EXPECT_EQ(dec->GetInfo()->frameCount, INT_MAX / 40);
    EXPECT_EQ(dec->GetInfo()->IndexSize(), static_cast<std::size_t>(INT_MAX / 1000 + 1));
    Delivery got;
    // INT_MAX / 40 * 40 is 2147483640, so decoding starts at 2147483560 and gives three pictures.
    // One more step of 40 would pass INT_MAX, so the decoder has to stop without computing a
    // wrapped time.
    const int start = INT_MAX / 40 * 40 - 80;
    enginetest::DecodeWithHook(*dec, got, start);
    ASSERT_EQ(got.pictures.size(), 3u);
    EXPECT_EQ(got.pictures.back().ptsMs, INT_MAX / 40 * 40);
    EXPECT_EQ(got.pictures.back().frameNo, INT_MAX / 40);
    EXPECT_EQ(got.endCalls, 1);

    // Some of these would look valid if cut to 32 bits: 4294967296 would become 0 and -2147483649
    // would become INT_MAX. The 20-digit number does not even fit in 64 bits.
    for (const char* text : {"BlankSource:2147483648:16:16", "BlankSource:99999999999999999999:16:16",
                             "BlankSource:1000:4294967296:16", "BlankSource:-2147483649:16:16",
                             "BlankSource:-1:16:16", "BlankSource:1000:-16:16", "BlankSource:1000:16:-16"}) {
        DecoderPtr none;
        EXPECT_EQ(IDecoder::LoadMediaByFile(text, false, nullptr, nullptr, none), TARQUO_ERR_MEDIA) << text;
    }
}

}  // namespace
