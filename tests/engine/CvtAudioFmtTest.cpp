// Sound conversion: block sizes, block layout, the output clock and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CvtAudioFmt.h"
#include "EngineTestUtil.h"

namespace {

std::vector<int16_t> Sine(int rate, int samples, double hz, int offset = 0) {
    std::vector<int16_t> s(samples);
    for (int i = 0; i < samples; ++i)
        s[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * hz * (i + offset) / rate)));
    return s;
}

TEST(CvtAudioFmt, FirstCallSetsTheBlockSize) {
    CCvtAudioFmt cvt;
    ASSERT_EQ(cvt.StartCvt(1, 44100, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_FLTP), 0);
    uint8_t* data = nullptr;
    int bytes = 0, pts = -1, dur = 0;
    EXPECT_FALSE(cvt.GetFrame(&data, &bytes, &pts, &dur));
    const auto in = Sine(44100, 441, 1000);
    ASSERT_EQ(cvt.ConvertSamples(reinterpret_cast<const uint8_t*>(in.data()), 441, 0), 0);
    EXPECT_EQ(cvt.BlockBytes(), 480 * 4);
    // The resampler's filter delay holds a few samples back until the next block.
    ASSERT_EQ(cvt.ConvertSamples(reinterpret_cast<const uint8_t*>(in.data()), 441, 10), 0);
    ASSERT_TRUE(cvt.GetFrame(&data, &bytes, &pts, &dur));
    EXPECT_EQ(bytes, 480 * 4);
    EXPECT_EQ(dur, 10);
    EXPECT_LE(pts, 1);  // the held-back samples may move the clock by under a millisecond
}

// One second of a 1 kHz tone in 10 ms blocks at 44.1 kHz comes out as one second at 48 kHz,
// without clicks at the block joins: no step between samples larger than the tone allows.
TEST(CvtAudioFmt, ResampledToneIsContinuousAcrossBlocks) {
    CCvtAudioFmt cvt;
    ASSERT_EQ(cvt.StartCvt(1, 44100, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_FLT), 0);
    ASSERT_EQ(cvt.SetFrameSamples(480, false), 0);
    std::vector<float> out;
    for (int b = 0; b < 100; ++b) {
        const auto in = Sine(44100, 441, 1000, b * 441);
        ASSERT_EQ(cvt.ConvertBytes(reinterpret_cast<const uint8_t*>(in.data()), 441 * 2, b * 10), 0);
        uint8_t* data;
        int bytes, pts, dur;
        while (cvt.GetFrame(&data, &bytes, &pts, &dur)) {
            ASSERT_EQ(bytes, 480 * 4);
            const float* f = reinterpret_cast<const float*>(data);
            out.insert(out.end(), f, f + 480);
            cvt.PopFrame();
        }
    }
    EXPECT_NEAR(static_cast<double>(out.size()), 48000, 480);
    const double amp = 10000.0 / 32768.0;
    const double maxStep = amp * 2 * M_PI * 1000 / 48000 * 1.2;
    double worst = 0;
    size_t at = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if (std::fabs(out[i] - out[i - 1]) > worst) worst = std::fabs(out[i] - out[i - 1]), at = i;
    EXPECT_LT(worst, maxStep) << "at sample " << at;
}

// Planar output is handed out plane after plane; the blocks wait until a whole one is there.
TEST(CvtAudioFmt, PlanarBlocksArePlaneAfterPlane) {
    CCvtAudioFmt cvt;
    ASSERT_EQ(cvt.StartCvt(2, 48000, AV_SAMPLE_FMT_S16, 2, 48000, AV_SAMPLE_FMT_FLTP), 0);
    ASSERT_EQ(cvt.SetFrameSamples(1024, false), 0);
    std::vector<int16_t> in(2 * 441);
    for (size_t i = 0; i < in.size(); i += 2) in[i] = 16384, in[i + 1] = -16384;
    uint8_t* data;
    int bytes, pts, dur;
    ASSERT_EQ(cvt.ConvertSamples(reinterpret_cast<const uint8_t*>(in.data()), 441, 0), 0);
    ASSERT_EQ(cvt.ConvertSamples(reinterpret_cast<const uint8_t*>(in.data()), 441, 9), 0);
    EXPECT_FALSE(cvt.GetFrame(&data, &bytes, &pts, &dur));
    ASSERT_EQ(cvt.ConvertSamples(reinterpret_cast<const uint8_t*>(in.data()), 441, 18), 0);
    ASSERT_TRUE(cvt.GetFrame(&data, &bytes, &pts, &dur));
    EXPECT_EQ(bytes, 2 * 1024 * 4);
    EXPECT_EQ(dur, 21);
    const float* f = reinterpret_cast<const float*>(data);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1023], 0.5f);
    EXPECT_FLOAT_EQ(f[1024], -0.5f);
    EXPECT_FLOAT_EQ(f[2047], -0.5f);
    EXPECT_EQ(cvt.BufferedMs(), 1323 * 1000 / 48000);
}

// The clock jumps forward over a gap in the input and never goes back.
TEST(CvtAudioFmt, OutputClockFollowsGapsButNeverGoesBack) {
    CCvtAudioFmt cvt;
    ASSERT_EQ(cvt.StartCvt(1, 48000, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16), 0);
    std::vector<int16_t> in(480, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
    auto nextPts = [&] {
        uint8_t* d;
        int n, pts = -1, dur;
        EXPECT_TRUE(cvt.GetFrame(&d, &n, &pts, &dur));
        cvt.PopFrame();
        return pts;
    };
    ASSERT_EQ(cvt.ConvertSamples(bytes, 480, 0), 0);
    ASSERT_EQ(cvt.ConvertSamples(bytes, 480, 10), 0);
    EXPECT_EQ(nextPts(), 0);
    EXPECT_EQ(nextPts(), 10);
    ASSERT_EQ(cvt.ConvertSamples(bytes, 480, 100), 0);  // 80 ms gap
    EXPECT_EQ(nextPts(), 100);
    ASSERT_EQ(cvt.ConvertSamples(bytes, 480, 50), 0);   // late block: appended at the clock
    EXPECT_EQ(nextPts(), 110);
    EXPECT_EQ(cvt.BufferedMs(), 0);
}

class CvtAudioFmtLog : public enginetest::EngineFixture {};

TEST_F(CvtAudioFmtLog, RefusedFormatsAndEmptyInput) {
    Init();
    CCvtAudioFmt cvt;
    EXPECT_EQ(cvt.StartCvt(0, 44100, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_FLTP), TARQUO_ERR_PARAM);
    EXPECT_NE(LogText().find("[Tarquo]:Error-swr_init error. source audio format(1,0,44100), dest audio "
                             "format(8,1,48000).\r\n"),
              std::string::npos)
        << LogText();
    EXPECT_EQ(cvt.OutputFormat(), -1);
    ASSERT_EQ(cvt.StartCvt(2, 44100, AV_SAMPLE_FMT_S16, 1, 44100, AV_SAMPLE_FMT_S16), 0);
    const uint8_t three[3] = {};
    EXPECT_EQ(cvt.ConvertBytes(three, 3, 0), TARQUO_ERR_NO_OBJECT);  // less than one stereo sample
    uint8_t* d;
    int n, pts, dur;
    EXPECT_FALSE(cvt.GetFrame(&d, &n, &pts, &dur));
}

}  // namespace
