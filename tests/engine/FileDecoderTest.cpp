#include "FfmpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "DecoderTestUtil.h"
#include "EngineTestUtil.h"
#include "EngineUtil.h"
#include "MediaFixtures.h"
#include "PlayerClock.h"

namespace {

using enginetest::Delivery;
using enginetest::EngineFixture;
using enginetest::MediaFixtures;

class FileDecoderTest : public EngineFixture {
protected:
    MediaFixtures& media = MediaFixtures::Get();

    DecoderPtr Load(const std::string& path, bool syncIndex = true) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(path.c_str(), syncIndex, nullptr, nullptr, dec), 0) << path;
        return dec;
    }
    static int ProbeMs(const std::string& path) {
        return static_cast<int>(std::atof(MediaFixtures::Probe(path, "format=duration", "").c_str()) * 1000);
    }
};

TEST_F(FileDecoderTest, ProbeDescribesEachKindOfFile) {
    struct Case {
        std::string path;
        bool audioOnly;
        int caps;
        int width, height, frameMs;
        int channels, rate, bits;
    };
    const Case cases[] = {
        {media.Mp4WithBFrames(), false, 3, 320, 240, 40, 2, 44100, 32},
        {media.Avi(), false, 3, 322, 242, 40, 1, 22050, 16},
        // MPEG audio in MPEG-TS is described as the 16-bit sound its decoder makes.
        {media.MpegTs(), false, 3, 320, 240, 40, 1, 48000, 16},
        // A stereo MP3 is described as its first channel; a cover is no picture of the clip.
        {media.Mp3(), true, 1, 0, 0, 0, 1, 44100, 32},
        {media.Mp3WithCover(), true, 1, 0, 0, 0, 1, 44100, 32},
        {media.FlacWithCover(), true, 1, 0, 0, 0, 2, 44100, 16},
        // Full HD pictures are paced at 62 ms whatever the rate.
        {media.Sized(1920, 1080), false, 3, 1920, 1080, 62, 0, 0, 0},
        {media.Sized(1280, 720), false, 3, 1280, 720, 40, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DecoderPtr dec = Load(c.path);
        ASSERT_TRUE(dec);
        const MediaFileInfo& info = *dec->GetInfo();
        EXPECT_EQ(info.kind, MEDIA_KIND_FILE);
        EXPECT_EQ(info.audioOnly, c.audioOnly);
        EXPECT_EQ(info.caps, c.caps);
        EXPECT_EQ(info.pixFmt, c.audioOnly ? -1 : TARQUO_PIX_YUV420P);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frameDurationMs, c.frameMs);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.soundMark, c.channels ? TARQUO_SOUND_MARK : -1);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_TRUE(info.IsIndexFinished());
        // From the container, or from the index for MPEG-TS and MP3 (the last packet's time).
        EXPECT_NEAR(info.durationMs, ProbeMs(c.path), 130);
        if (!c.audioOnly) {
            EXPECT_EQ(info.frameCount, info.durationMs / info.frameDurationMs);
        }
    }
}

TEST_F(FileDecoderTest, UnusableFilesFailWithTheirCodes) {
    Init();
    const struct {
        std::string path;
        int result;
    } cases[] = {
        {media.ZeroBytes(), TARQUO_ERR_MEDIA},
        {media.Noise(), TARQUO_ERR_MEDIA},
        {media.Truncated(), TARQUO_ERR_MEDIA},
        {"/no/such/clip.mp4", TARQUO_ERR_OPEN_FILE},
    };
    for (const auto& c : cases) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(c.path.c_str(), false, nullptr, nullptr, dec), c.result) << c.path;
        EXPECT_FALSE(dec);
    }
}

TEST_F(FileDecoderTest, EveryPictureOfAFileWithBFramesArrives) {
    const std::string path = media.ShortBFrames();
    const int expected = std::atoi(MediaFixtures::Probe(path, "stream=nb_read_frames", "v:0", true).c_str());
    ASSERT_EQ(expected, 50);
    for (bool queues : {false, true}) {
        SCOPED_TRACE(queues ? "queue mode" : "hook mode");
        DecoderPtr dec = Load(path);
        ASSERT_TRUE(dec);
        Delivery got;
        if (queues)
            enginetest::DecodeWithQueues(*dec, got);
        else
            enginetest::DecodeWithHook(*dec, got);
        ASSERT_EQ(static_cast<int>(got.pictures.size()), expected);
        for (int i = 0; i < expected; ++i) {
            EXPECT_EQ(got.pictures[i].ptsMs, i * 40);
            EXPECT_EQ(got.pictures[i].frameNo, i);
            EXPECT_EQ(got.pictures[i].durationMs, 40);
            EXPECT_EQ(got.pictures[i].pixFmt, TARQUO_PIX_YUV420P);
        }
        EXPECT_EQ(got.endError, 0);
        if (!queues) {
            EXPECT_EQ(got.endCalls, 1);
        }
    }
}

TEST_F(FileDecoderTest, PicturesAreRoundedToFourWithVBeforeU) {
    const std::string red =
        media.Make("red.mp4", "-f lavfi -i color=c=red:size=322x242:rate=25:duration=0.4 -c:v libx264 -pix_fmt yuv420p");
    DecoderPtr dec = Load(red);
    ASSERT_TRUE(dec);
    Delivery got;
    enginetest::DecodeWithHook(*dec, got);
    ASSERT_FALSE(got.pictures.empty());
    EXPECT_EQ(got.pictures[0].width, 324);
    EXPECT_EQ(got.pictures[0].height, 244);
    const int luma = 324 * 244;
    ASSERT_EQ(static_cast<int>(got.firstPicture.size()), luma * 3 / 2);
    // Red in BT.601: Y 81, U 90, V 240. The first chroma plane is V.
    EXPECT_NEAR(got.firstPicture[luma / 2], 81, 6);
    EXPECT_NEAR(got.firstPicture[luma + 100], 240, 6);
    EXPECT_NEAR(got.firstPicture[luma + luma / 4 + 100], 90, 6);
}

TEST_F(FileDecoderTest, SoundAndPicturesAgreeInThePlayersFormat) {
    DecoderPtr dec = Load(media.Mp4WithBFrames());
    ASSERT_TRUE(dec);
    dec->SetSoundOutFormat(AV_SAMPLE_FMT_S16, 44100, 2, 1152);
    MediaFrameInfo audio{};
    ASSERT_EQ(dec->GetAudioInfo(&audio), 0);
    EXPECT_EQ(audio.pixFmt, TARQUO_SOUND_MARK);
    EXPECT_EQ(audio.width, 2);
    EXPECT_EQ(audio.height, 16);
    EXPECT_EQ(audio.reserved, 44100);
    Delivery got;
    enginetest::DecodeWithHook(*dec, got);
    ASSERT_EQ(got.pictures.size(), 250u);
    ASSERT_GT(got.sounds.size(), 300u);
    const int block = 1152 * 1000 / 44100;
    for (const auto& s : got.sounds) {
        // The last block is what is left at the sound's end.
        if (&s == &got.sounds.back())
            ASSERT_LE(s.durationMs, block);
        else
            ASSERT_EQ(s.durationMs, block);
        ASSERT_EQ(s.frameNo, AV_SAMPLE_FMT_S16);
        ASSERT_EQ(s.width, 2);
        ASSERT_EQ(s.reserved, 44100);
    }
    EXPECT_LE(std::abs(got.sounds.front().ptsMs - got.pictures.front().ptsMs), block);
    const auto& lastPic = got.pictures.back();
    const auto& lastSound = got.sounds.back();
    EXPECT_LE(std::abs((lastSound.ptsMs + lastSound.durationMs) - (lastPic.ptsMs + lastPic.durationMs)), block + 40);
}

TEST_F(FileDecoderTest, OpeningLaterStartsAtTheRequestedPicture) {
    struct Case {
        std::string path;
        int startMs;
    };
    // MP4 seeks back from the start by time (no index); MPEG-TS through its index; below 2 s it
    // reads from the start.
    const Case cases[] = {{media.Mp4WithBFrames(), 7300}, {media.MpegTs(), 3300}, {media.Mp4WithBFrames(), 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.startMs));
        DecoderPtr dec = Load(c.path);
        ASSERT_TRUE(dec);
        Delivery got;
        enginetest::DecodeWithHook(*dec, got, c.startMs);
        ASSERT_FALSE(got.pictures.empty());
        EXPECT_GE(got.pictures.front().ptsMs, c.startMs);
        EXPECT_LT(got.pictures.front().ptsMs, c.startMs + 40);
        EXPECT_EQ(got.pictures.front().frameNo, got.pictures.front().ptsMs / 40);
        ASSERT_FALSE(got.sounds.empty());
        EXPECT_GE(got.sounds.front().ptsMs, c.startMs);
        EXPECT_LT(got.sounds.front().ptsMs, c.startMs + 60);
    }
}

TEST_F(FileDecoderTest, RangeShiftsTimesAndStopsAfterItsEnd) {
    // A slow consumer of sound leaves the sound thread far behind the pictures: the pictures
    // reaching the end first must not cut the sound short.
    for (int soundHookMs : {0, 10}) {
        SCOPED_TRACE(soundHookMs);
        DecoderPtr dec = Load(media.Mp4WithBFrames());
        ASSERT_TRUE(dec);
        dec->SetRange(2000, 5000);
        Delivery got;
        got.soundHookMs = soundHookMs;
        enginetest::DecodeWithHook(*dec, got, 2000);
        ASSERT_FALSE(got.pictures.empty());
        EXPECT_EQ(got.pictures.front().ptsMs, 0);
        EXPECT_EQ(got.pictures.front().frameNo, 0);
        // The end is the next range's start: the picture there is not this range's.
        EXPECT_EQ(got.pictures.back().ptsMs, 2960);
        EXPECT_EQ(got.pictures.size(), 75u);
        ASSERT_FALSE(got.sounds.empty());
        EXPECT_EQ(got.sounds.front().ptsMs, 0);
        EXPECT_GE(got.sounds.back().ptsMs + got.sounds.back().durationMs, 2998);
        EXPECT_LE(got.sounds.back().ptsMs + got.sounds.back().durationMs, 3000);
        EXPECT_EQ(got.endCalls, 1);
        EXPECT_EQ(got.endError, 0);
    }
}

// A player behind its clock: the decoder neither queues nor converts the pictures behind the
// clock's mark (counted, as the delivered times, from the range start), and a mark without an
// anchor, or one given before the open, leaves out nothing.
TEST_F(FileDecoderTest, PicturesBehindThePlayersClockAreLeftOut) {
    const std::int64_t nowUs = EngineMicroClock();
    // The player stood behind its clock at 1500 ms and paused there: the mark stands still.
    CPlayerClock behind;
    behind.Start();
    behind.Presented(nowUs, 1500, 1.0f);
    behind.MarkBehind(nowUs, 1.0f);
    behind.Pause(nowUs);
    CPlayerClock unanchored;
    unanchored.Start();
    struct Row {
        const char* name;
        const CPlayerClock* clock;
        bool beforeOpen;
        bool skips;
    };
    const Row rows[] = {
        {"no clock", nullptr, false, false},
        {"a clock never behind", &unanchored, false, false},
        {"behind, paused at 1500", &behind, false, true},
        {"given before the open", &behind, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DecoderPtr dec = Load(media.Mp4WithBFrames());
        ASSERT_TRUE(dec);
        dec->SetRange(2000, 5000);
        if (r.beforeOpen) dec->SetClock(r.clock);
        ASSERT_EQ(dec->Open(2000, true), 0);
        if (!r.beforeOpen) dec->SetClock(r.clock);
        Delivery got;
        EXPECT_TRUE(enginetest::PopPictures(*dec, got));
        dec->Close();
        std::vector<int> times;
        for (const auto& p : got.pictures) times.push_back(p.ptsMs);
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.back(), 2960);
        // Every picture from half a second past the mark on comes, one per 40 ms (until the
        // decoding has caught up, some of those just past it are left out as well).
        const auto from = std::find(times.begin(), times.end(), 2000);
        ASSERT_NE(from, times.end());
        EXPECT_EQ(times.end() - from, 25) << ::testing::PrintToString(times);
        // Before it, at most what the queue took before the mark was given.
        const long early = std::count_if(times.begin(), times.end(), [](int t) { return t < 1500; });
        if (r.skips) {
            EXPECT_LE(early, 12);
        } else {
            EXPECT_EQ(times.size(), 75u);
            EXPECT_EQ(early, 38);
        }
    }
}

TEST_F(FileDecoderTest, WithoutSoundNothingButPictures) {
    DecoderPtr dec = Load(media.Avi());
    ASSERT_TRUE(dec);
    dec->SetWithAudio(false);
    EXPECT_EQ(dec->GetAudioInfo(nullptr), TARQUO_ERR_UNSUPPORTED);
    Delivery got;
    enginetest::DecodeWithQueues(*dec, got);
    EXPECT_EQ(got.pictures.size(), 50u);
    EXPECT_TRUE(got.sounds.empty());
    EXPECT_EQ(dec->PopAudioFrame(nullptr, nullptr, nullptr, nullptr), TARQUO_ERR_NO_OBJECT);
}

TEST_F(FileDecoderTest, Mp3PlaysAsSoundOnlyThroughTheQueue) {
    for (const std::string& path : {media.Mp3(), media.Mp3WithCover()}) {
        SCOPED_TRACE(path);
        DecoderPtr dec = Load(path);
        ASSERT_TRUE(dec);
        dec->SetSoundOutFormat(AV_SAMPLE_FMT_S16, 44100, 2, 1152);
        Delivery got;
        enginetest::DecodeAudioWithQueues(*dec, got);
        ASSERT_GT(got.sounds.size(), 10u);
        int total = 0;
        for (const auto& s : got.sounds) {
            EXPECT_EQ(s.width, 2);
            EXPECT_EQ(s.durationMs, 26);
            total += s.durationMs;
        }
        EXPECT_NEAR(total, 3000, 100);
        // MP3 starts after its encoder delay, within its first frame.
        EXPECT_LE(got.sounds.front().ptsMs, 27);
        EXPECT_EQ(got.endError, 0);
        // The queue is drained and the decoder has ended: a pop that must not wait says so.
        EXPECT_EQ(dec->PopAudioFrame(nullptr, nullptr, nullptr, nullptr), TARQUO_ERR_NO_OBJECT);
    }
}

TEST_F(FileDecoderTest, CustomInputReportsEndAndFailedSeeks) {
    const std::string path = media.ZeroBytes();
    CMediaStream empty;
    ASSERT_EQ(empty.LoadMediaStream(path.c_str()), 0);
    std::uint8_t buf[16];
    EXPECT_EQ(MediaStreamRead(&empty, buf, sizeof buf), AVERROR_EOF);

    CMediaStream s;
    ASSERT_EQ(s.LoadMediaStream(media.Avi().c_str()), 0);
    const std::int64_t size = s.GetSize();
    EXPECT_EQ(MediaStreamSeek(&s, 0, AVSEEK_SIZE), size);
    EXPECT_EQ(MediaStreamSeek(&s, 100, SEEK_SET), 100);
    EXPECT_EQ(MediaStreamSeek(&s, 20, SEEK_CUR), 120);
    EXPECT_EQ(MediaStreamSeek(&s, -10, SEEK_END), size - 10);
    EXPECT_EQ(MediaStreamRead(&s, buf, sizeof buf), 10);
    EXPECT_EQ(MediaStreamRead(&s, buf, sizeof buf), AVERROR_EOF);
    // A seek that cannot happen is an error, and the position stays where it was.
    EXPECT_LT(MediaStreamSeek(&s, size + 1, SEEK_SET), 0);
    EXPECT_LT(MediaStreamSeek(&s, -5, SEEK_SET), 0);
    EXPECT_EQ(s.Tell(), size);
}

// An export takes the end as the clip's last word: sound that outlasts the pictures must all
// have arrived by then (DecodeWithHook checks that nothing comes after it).
TEST_F(FileDecoderTest, TheEndComesAfterTheLastSoundInHookMode) {
    DecoderPtr dec = Load(media.LongSound());
    ASSERT_TRUE(dec);
    Delivery got;
    got.soundHookMs = 3;  // the sound thread lags well behind the pictures
    enginetest::DecodeWithHook(*dec, got);
    EXPECT_EQ(got.pictures.size(), 25u);
    ASSERT_EQ(got.endCalls, 1);
    ASSERT_FALSE(got.sounds.empty());
    const auto& last = got.sounds[got.soundsAtEnd - 1];
    EXPECT_GE(last.ptsMs + last.durationMs, 3900);
}

// Ending the threads keeps the input; a seek moves it and the restart goes on from there. After
// a natural end, a seek to 0 rewinds the input that has been read to its end.
// A taker waiting for a picture that will not come (the threads were ended without an end)
// sleeps until the renderer marks the decoder as stopping, and then gives up at once.
TEST_F(FileDecoderTest, AWaitingTakerWakesWhenTheDecoderStops) {
    DecoderPtr dec = Load(media.Mp4WithBFrames());
    ASSERT_TRUE(dec);
    ASSERT_EQ(dec->Open(0, true), 0);
    Delivery first;
    EXPECT_FALSE(enginetest::PopPictures(*dec, first, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The full queue holds the picture thread; ending it must not wait for room.
    ASSERT_EQ(dec->EndThreads(), 0);
    // What was queued is taken; then the taker waits.
    Delivery rest;
    std::atomic<bool> done{false}, endedSeen{false};
    std::thread taker([&] {
        endedSeen = enginetest::PopPictures(*dec, rest);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done) << "nothing more to take: the taker waits";
    const auto t0 = std::chrono::steady_clock::now();
    dec->SetStopping();
    taker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(endedSeen);
    EXPECT_EQ(rest.endError, 0);
}

TEST_F(FileDecoderTest, EndedThreadsRestartWhereTheSeekPutThem) {
    DecoderPtr dec = Load(media.Mp4WithBFrames());
    ASSERT_TRUE(dec);
    Delivery ends;
    dec->SetEndCallBack(Delivery::End, &ends);
    // Nothing open yet.
    EXPECT_EQ(dec->Seek(1000), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->ReopenCodec(), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->EndThreads(), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->RestartThreads(), TARQUO_ERR_NOT_READY);

    ASSERT_EQ(dec->Open(0, true), 0);
    Delivery got;
    EXPECT_FALSE(enginetest::PopPictures(*dec, got, 5));
    // Running threads own the input and the codecs.
    EXPECT_EQ(dec->Seek(7300), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->ReopenCodec(), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->RestartThreads(), TARQUO_ERR_NOT_READY);
    // The queues are full by now: ending must not wait for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dec->EndThreads(), 0);
    EXPECT_FALSE(dec->IsEnded());
    EXPECT_EQ(ends.EndCalls(), 0) << "ending the threads is no end of the clip";
    EXPECT_EQ(dec->Seek(7300), 0);
    EXPECT_EQ(dec->RestartThreads(), 0);
    EXPECT_TRUE(enginetest::PopPictures(*dec, got));
    // The end is marked before the callback runs.
    EXPECT_TRUE(enginetest::WaitFor([&] { return ends.EndCalls() == 1; }));

    // What was queued before comes first, then the run goes on from 7300 to the end.
    std::vector<int> times;
    for (const auto& p : got.pictures) times.push_back(p.ptsMs);
    const auto jump = std::find_if(times.begin(), times.end(), [](int t) { return t >= 1000; });
    ASSERT_NE(jump, times.end());
    EXPECT_GE(*jump, 7300);
    EXPECT_LT(*jump, 7340);
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times.begin() + static_cast<long>(i) != jump) {
            EXPECT_EQ(times[i] - times[i - 1], 40) << i;
        }
    EXPECT_EQ(times.back(), 9960);

    got.pictures.clear();
    // The threads finish just after the end's callback; until then the seek is refused.
    EXPECT_TRUE(enginetest::WaitFor([&] { return dec->Seek(0) == 0; }));
    EXPECT_EQ(dec->RestartThreads(), 0);
    EXPECT_TRUE(enginetest::PopPictures(*dec, got));
    ASSERT_EQ(got.pictures.size(), 250u);
    EXPECT_EQ(got.pictures.front().ptsMs, 0);
    EXPECT_EQ(got.pictures.back().ptsMs, 9960);
    EXPECT_TRUE(enginetest::WaitFor([&] { return ends.EndCalls() == 2; }));
    dec->Close();
    EXPECT_EQ(dec->RestartThreads(), TARQUO_ERR_NOT_READY) << "closed";
}

// A first picture (a thumbnail) is decoded on the caller's thread without a queue: it is the
// very picture the queue would have handed out, with the same description, and FFmpeg's own
// decoding of that picture. Directly copied and converted pictures, a start later in the file
// (by time and through an index), a range, and a file shorter than the count.
TEST_F(FileDecoderTest, AGrabbedPictureIsTheOneTheQueueHandsOut) {
    const std::string red =
        media.Make("red.mp4", "-f lavfi -i color=c=red:size=322x242:rate=25:duration=0.4 -c:v libx264 -pix_fmt yuv420p");
    const std::string bt709 = media.Make(
        "grab709.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 -vf scale=out_color_matrix=bt709 "
                       "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx264 -pix_fmt yuv420p");
    const std::string three =
        media.Make("three.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264");
    struct Case {
        std::string path;
        int startMs, nth, rangeStart, rangeEnd;
        int ffmpegPicture;  // the picture FFmpeg decodes there, -1: not asked
    } cases[] = {
        {media.Mp4WithBFrames(), 0, 5, 0, 0, 4},  {media.Mp4WithBFrames(), 7300, 1, 0, 0, 183},
        {media.MpegTs(), 3300, 1, 0, 0, -1},      {media.Mp4WithBFrames(), 2000, 5, 2000, 5000, 54},
        {red, 0, 5, 0, 0, -1},                    {bt709, 0, 5, 0, 0, -1},
        {three, 0, 5, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.startMs));
        DecoderPtr dec = Load(c.path);
        ASSERT_TRUE(dec);
        dec->SetWithAudio(false);
        dec->SetRange(c.rangeStart, c.rangeEnd);
        // What the queue hands out: the nth picture taken, or the last before the end.
        ASSERT_EQ(dec->Open(c.startMs, true), 0);
        MediaFrameInfo want{};
        std::vector<std::uint8_t> wantBytes;
        for (int i = 0; i < c.nth; ++i) {
            MediaFrameInfo* fi = nullptr;
            std::uint8_t* data = nullptr;
            int n = 0;
            bool ended = false;
            if (dec->PopVideoFrame(&fi, &data, &n, &ended) != 0 || ended) break;
            want = *fi;
            wantBytes.assign(data, data + n);
            dec->ReleaseVideoFrame();
        }
        dec->Close();
        ASSERT_FALSE(wantBytes.empty());

        MediaFrameInfo got{};
        std::uint8_t* picture = nullptr;
        int len = 0;
        ASSERT_EQ(dec->GrabPicture(c.startMs, c.nth, &got, &picture, &len), 0);
        const std::vector<std::uint8_t> gotBytes(picture, picture + len);
        delete[] picture;
        EXPECT_EQ(got.pixFmt, want.pixFmt);
        EXPECT_EQ(got.ptsMs, want.ptsMs);
        EXPECT_EQ(got.durationMs, want.durationMs);
        EXPECT_EQ(got.frameNo, want.frameNo);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.reserved, want.reserved);
        EXPECT_TRUE(gotBytes == wantBytes) << "the pictures differ";
        if (c.ffmpegPicture < 0) continue;
        // FFmpeg's picture in its own order of planes (Y, U, V); the engine's is Y, V, U.
        int status = -1;
        const std::string raw = enginetest::RunCommand(
            "ffmpeg -nostdin -v error -i '" + c.path + "' -vf 'select=eq(n\\," + std::to_string(c.ffmpegPicture) +
                ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
            &status);
        ASSERT_EQ(status, 0);
        const std::size_t luma = std::size_t(got.width) * std::size_t(got.height), chroma = luma / 4;
        ASSERT_EQ(raw.size(), gotBytes.size());
        std::string engine(gotBytes.begin(), gotBytes.end());
        EXPECT_TRUE(raw.compare(0, luma, engine, 0, luma) == 0) << "luma";
        EXPECT_TRUE(raw.compare(luma, chroma, engine, luma + chroma, chroma) == 0) << "U";
        EXPECT_TRUE(raw.compare(luma + chroma, chroma, engine, luma, chroma) == 0) << "V";
    }

    // A file without pictures has none to give, and says so at once.
    DecoderPtr mp3 = Load(media.Mp3());
    ASSERT_TRUE(mp3);
    MediaFrameInfo info{};
    std::uint8_t* picture = nullptr;
    int len = 0;
    EXPECT_EQ(mp3->GrabPicture(0, 5, &info, &picture, &len), TARQUO_ERR_NO_OBJECT);
    EXPECT_EQ(picture, nullptr);
}

}  // namespace
