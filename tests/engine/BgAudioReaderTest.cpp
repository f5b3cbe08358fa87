// The background reader over two clips with a gap between them.
#include "BgAudioReader.h"

#include <gtest/gtest.h>

#include "ClipItem.h"
#include "FfmpegPtr.h"
#include "MediaFixtures.h"

namespace {

// std::to_string writes the duration with six decimals, so 5 goes into the ffmpeg arguments as
// 5.000000.
std::string Tone(double seconds) {
    return enginetest::MediaFixtures::Get().Make(
        "bgtone.mov", "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                          " -ac 2 -ar 44100 -c:a pcm_s16le");
}

}  // namespace

TEST(BgAudioReader, GapsOpeningCallsAndBlocks) {
    CClipItem first, second;
    ASSERT_EQ(first.Load(Tone(5).c_str(), true), 0);
    ASSERT_EQ(second.Load(Tone(5).c_str(), true), 0);
    // Range 0 to 0 keeps the whole clip and only the place moves. The first clip covers 0 to 5000
    // ms and this one starts at 10000, which leaves the gap that is read at 7000.
    ASSERT_EQ(second.SetRange(0, 0, 10000), 0);
    CBgAudioReader reader({&first, &second});
    reader.SetFormat(AV_SAMPLE_FMT_S16, 2, 44100, 1152);
    // 1152 samples of 2 channels at 2 bytes each make 4608 bytes.
    EXPECT_EQ(reader.BlockBytes(), 4608);
    MediaFrameInfo info{};
    std::uint8_t* data = nullptr;
    int len = 0;
    EXPECT_FALSE(reader.Read(0, &info, &data, &len));  // opens the first clip
    ASSERT_TRUE(reader.Read(0, &info, &data, &len));
    EXPECT_EQ(len, 4608);
    EXPECT_EQ(info.ptsMs, 0);
    // A block lasts 1152 / 44100 s, about 26.1 ms, so 100 ms falls in the fourth one, from about
    // 78 to 104 ms.
    ASSERT_TRUE(reader.Read(100, &info, &data, &len));  // skips to the block that covers 100 ms
    EXPECT_LE(info.ptsMs, 100);
    EXPECT_GT(info.ptsMs + info.durationMs, 100);
    EXPECT_FALSE(reader.Read(7000, &info, &data, &len));  // the gap
    // The second read tells a gap from an opening call, which would have succeeded by now.
    EXPECT_FALSE(reader.Read(7000, &info, &data, &len));
    EXPECT_FALSE(reader.Read(10000, &info, &data, &len));  // opens the second clip
    ASSERT_TRUE(reader.Read(10000, &info, &data, &len));
    EXPECT_EQ(info.ptsMs, 10000);  // timeline time
}

TEST(BgAudioReader, ClipWithPictures) {
    const std::string path = enginetest::MediaFixtures::Get().Make(
        "bgtone_video.mov", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.5 -f lavfi -i sine=frequency=1000:duration=1.5 -ac 2 -ar 44100 -c:v libx264 -preset ultrafast -c:a pcm_s16le -shortest");
    CClipItem clip;
    ASSERT_EQ(clip.Load(path.c_str(), true), 0);
    CBgAudioReader reader({&clip});
    reader.SetFormat(AV_SAMPLE_FMT_FLTP, 2, 44100, 1024);
    MediaFrameInfo info{};
    std::uint8_t* data = nullptr;
    int len = 0;
    EXPECT_FALSE(reader.Read(0, &info, &data, &len));
    int blocks = 0;
    // The step of 23 ms is just under the 23.2 ms of a 1024-sample block. The loop makes 60 reads,
    // each adding 1 or 0, and up to nine may come back empty.
    for (int t = 23; t < 1400; t += 23) blocks += reader.Read(t, &info, &data, &len);
    EXPECT_GT(blocks, 50);
}
