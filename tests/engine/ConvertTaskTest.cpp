// Exports through the converter's exports, checked with ffprobe on the files written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/MediaProbe.h"
#include "EngineTestUtil.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;

// Empty text, which a probe gives for a missing entry, becomes -1, so a missing duration fails the
// comparisons instead of passing for a length of 0.
double ToDouble(const std::string& s) { return s.empty() ? -1 : std::atof(s.c_str()); }

// The play end with what a reader of the file saw at that moment.
struct EndProbe {
    // Guards the fields the callback writes. The path is outside it: Export sets it before the
    // callback is registered, and the callback reads it unlocked.
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    // This and the non-null extra below start at values the tests do not expect, so a callback
    // that failed to set them cannot pass for one that gave 0 and null.
    int result = -100;
    TarquoInstance instance = nullptr;
    void* extra = reinterpret_cast<void*>(1);
    std::string path;
    std::string framesAtEnd;  // decoded to its end inside the callback
    static void Callback(TarquoInstance inst, int result, void* user, void* extra) {
        auto* self = static_cast<EndProbe*>(user);
        // Decoding the whole file takes a while, so it is done before the lock is taken. The count
        // is stored together with the call, so a waiter that sees the end also sees the frames.
        const std::string frames = MediaFixtures::Probe(self->path, "stream=nb_read_frames", "v:0", true);
        std::lock_guard g(self->m);
        ++self->calls;
        self->result = result;
        self->instance = inst;
        self->extra = extra;
        self->framesAtEnd = frames;
        self->cv.notify_all();
    }
    // The predicate looks at the count of calls, so an end that came before the wait is not lost.
    // False means the time ran out.
    bool Wait(int ms) {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return calls > 0; });
    }
};

// Gives each test a converter instance of its own and the steps of an export in their working
// order. Passes within one test share the instance, so what one pass sets stays for the next
// unless it is reset.
class ConvertTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv_), 0);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, and then there may be no instance to free.
        if (conv_) Tarquo_FreeInstance(conv_);
        EngineFixture::TearDown();
    }
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // gives back a handle.
    TarquoFile Add(const std::string& source) {
        TarquoFile f = nullptr;
        EXPECT_EQ(Tarquo_AddVideoFile(conv_, source.c_str(), &f, true, false, false), 0) << source;
        return f;
    }
    std::string Out(const std::string& name) { return (stateDir_ / name).string(); }
    // Runs the whole list into path and waits for the end.
    void Export(const std::string& path, int type, const VideoFileParam* param, EndProbe& end) {
        // Everything is set before Run: the probe's path, the callback, the type, the file and the
        // parameters. An ASSERT here leaves only this function, so callers check the probe's
        // result themselves.
        end.path = path;
        // The 7 is there to be distinguishable: the callback's extra value is expected to be null
        // even though something else was registered.
        ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(conv_, &EndProbe::Callback, &end, reinterpret_cast<void*>(7)), 0);
        ASSERT_EQ(Tarquo_SetOutputType(conv_, type), 0);
        ASSERT_EQ(Tarquo_SetOutputFile(conv_, path.c_str()), 0);
        // Null sends no parameters, which leaves the size and rate to the converter's own rules.
        if (param) {
            ASSERT_EQ(Tarquo_SetVideoFileParam(conv_, param), 0);
        }
        ASSERT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), 0);
        ASSERT_TRUE(end.Wait(120000)) << "no end of export";
        EXPECT_EQ(Tarquo_Stop(conv_), 0);
    }
    // Leaves off the last argument, with which the other probes ask for frames to be counted by
    // decoding.
    static std::string Probe(const std::string& path, const std::string& entry, const std::string& streams = "") {
        return MediaFixtures::Probe(path, entry, streams);
    }

    TarquoInstance conv_ = nullptr;
};

// The name carries size, length and sound, so different clips do not share a fixture: 320x240 for
// 2 s with sound is conv_320x240_2.000000_a.mp4.
std::string Clip(int w, int h, double seconds, bool sound) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string secs = std::to_string(seconds);
    std::string args = "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + secs;
    if (sound) args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + secs + " -ac 2 -c:a aac";
    args += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -shortest";
    return MediaFixtures::Get().Make("conv_" + size + "_" + secs + (sound ? "_a" : "") + ".mp4", args);
}

TEST_F(ConvertTest, TwoClipsOfDifferentSizesToMp4AndAvi) {
    struct Case {
        int type;
        const char* name;
        // The MP4 takes the larger clip's 400x300 with the height raised to 304, which is 19 * 16.
        // The first clip's 240 is 15 * 16 already and stands.
        int width, height;  // the size rule: largest for MP4, the first clip's for AVI without a size
    } cases[] = {{1, "two.mp4", 400, 304}, {0, "two.avi", 320, 240}};
    const std::string a = Clip(320, 240, 2.0, true);
    const std::string b = Clip(400, 300, 1.6, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same instance, so the clips of the first must go before the second
        // adds its own.
        ASSERT_EQ(Tarquo_RemoveAllVideoFile(conv_), 0);
        TarquoFile fa = Add(a);
        Add(b);
        ASSERT_EQ(Tarquo_SetVideoFileRange(conv_, fa, 500, 2000, 0), 0);  // 1.5 s of the first
        // A fresh probe for each pass starts its count of calls at 0.
        EndProbe end;
        const std::string path = Out(c.name);
        Export(path, c.type, nullptr, end);
        EXPECT_EQ(end.calls, 1);
        EXPECT_EQ(end.result, 0);
        EXPECT_EQ(end.instance, conv_);
        EXPECT_EQ(end.extra, nullptr) << "a converter passes no extra value";
        EXPECT_EQ(Probe(path, "stream=width", "v:0"), std::to_string(c.width));
        EXPECT_EQ(Probe(path, "stream=height", "v:0"), std::to_string(c.height));
        EXPECT_EQ(Probe(path, "stream=avg_frame_rate", "v:0"), "25/1");
        EXPECT_EQ(Probe(path, "stream=codec_type", "a:0"), "audio");
        // 1.5 s + 1.6 s, within a frame.
        EXPECT_NEAR(ToDouble(Probe(path, "stream=duration", "v:0")), 3.1, 0.045);
        // 3.1 s at 25 pictures a second are 77.5, hence 78 with 2 to spare. The count was taken
        // inside the callback, so a file finished only later would fall short.
        const int frames = std::atoi(end.framesAtEnd.c_str());
        EXPECT_NEAR(frames, 78, 2) << "the file was complete when the end was told";
        // Leaves time for a second, unwanted end to arrive before the count is looked at again.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(end.calls, 1) << "one end only";
    }
}

// The encoder places its own key frames, one in 12 pictures: the frame types of a source
// with a key frame in every 5 give it no orders on their way through.
TEST_F(ConvertTest, TheSourcesKeyFramesAreNotTheExports) {
    // Reads one line of flags for each video packet. A key frame's begins with K, so nothing needs
    // decoding.
    const auto keyFrames = [](const std::string& path) {
        std::istringstream lines(Probe(path, "packet=flags", "v:0"));
        int keys = 0;
        for (std::string line; std::getline(lines, line);) keys += !line.empty() && line[0] == 'K';
        return keys;
    };
    const std::string source = MediaFixtures::Get().Make(
        "conv_keyint5.mp4", "-f lavfi -i testsrc2=size=640x480:rate=25:duration=2 -c:v libx264 -preset ultrafast "
                            "-pix_fmt yuv420p -x264-params keyint=5:min-keyint=5:scenecut=0");
    // Proves the source before it is used: 50 pictures with a key frame in every 5 make 10.
    // Without them the export's count would say nothing.
    ASSERT_EQ(keyFrames(source), 10);
    Add(source);
    EndProbe end;
    const std::string path = Out("keys.mp4");
    Export(path, 1, nullptr, end);
    ASSERT_EQ(end.result, 0);
    // With all 50 pictures kept, one key frame in 12 gives 5, while key frames taken over from the
    // source would give at least 10.
    EXPECT_EQ(std::atoi(end.framesAtEnd.c_str()), 50);
    EXPECT_EQ(keyFrames(path), 5) << "pictures 0, 12, 24, 36 and 48";
}

// A range's end cuts the sound of a clip with pictures where it cuts the pictures.
TEST_F(ConvertTest, RangeEndCutsPictureAndSoundAlike) {
    const TarquoFile f = Add(Clip(320, 240, 3.0, true));
    ASSERT_EQ(Tarquo_SetVideoFileRange(conv_, f, 0, 2000, 0), 0);
    EndProbe end;
    const std::string path = Out("range.mp4");
    Export(path, 1, nullptr, end);
    EXPECT_EQ(end.result, 0);
    // The clip is 3 s long and the range 2 s, so sound left uncut would end about a second after
    // the pictures.
    const double video = testsupport::PacketsEnd(path, "v"), audio = testsupport::PacketsEnd(path, "a");
    EXPECT_NEAR(video, 2.0, 0.045);
    // 1024 samples are one AAC frame, 23 ms at 44.1 kHz, since sound can end only on a whole
    // frame. With the 30 ms added, the two ends may differ by about 53 ms.
    EXPECT_NEAR(audio, video, 1024 / 44100.0 + 0.03);
}

TEST_F(ConvertTest, RateRules) {
    const std::string clip = Clip(320, 240, 2.0, false);
    // 2 s frames: a duration above 1000 ms leaves the default rate, which the largest
    // picture of the list decides.
    const std::string slow = MediaFixtures::Get().Make(
        "slow_320.mp4", "-f lavfi -i testsrc2=size=320x240:rate=0.5:duration=4 -c:v libx264 -preset ultrafast");
    struct Case {
        const char* what;
        std::vector<std::string> sources;
        int frameRate, outW, outH;
        const char* timeBase;  // the AVI stream's: one frame
        // At 15 a second a picture is due every 66.7 ms. The source's picture at 40 ms is too
        // early and the one at 80 ms is taken, so 25 of the 50 remain and not 30.
        int minFrames, maxFrames;
    } cases[] = {
        {"no rate: the sources' 40 ms", {clip}, 0, 0, 0, "1/25", 49, 50},
        {"15 over 40 ms frames keeps every second", {clip}, 15, 0, 0, "1/15", 25, 25},
        {"slow frames up to 1920x1080", {slow, MediaFixtures::Get().Sized(1920, 1080)}, 0, 1920, 1080, "1/25", 2, 10},
        {"slow frames above 1920x1080", {slow, MediaFixtures::Get().Sized(1920, 1088)}, 0, 1920, 1088, "1/15", 2, 10},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Tarquo_RemoveAllVideoFile(conv_), 0);
        for (const std::string& s : c.sources) Add(s);
        VideoFileParam p;
        p.frameRate = c.frameRate;
        p.outWidth = c.outW;
        p.outHeight = c.outH;
        // The parameters ask for no sound, and the empty answer to the audio probe below shows
        // that no such stream was made.
        p.recordAudio = false;
        EndProbe end;
        const std::string path = Out("rate" + std::to_string(i++) + ".avi");
        Export(path, 0, &p, end);
        EXPECT_EQ(end.result, 0);
        // The time base shows the chosen rate even where few pictures are written: the slow source
        // has only 2 in its 4 s, too few to tell 25 from 15 by counting.
        EXPECT_EQ(Probe(path, "stream=time_base", "v:0"), c.timeBase);
        const int frames = std::atoi(end.framesAtEnd.c_str());
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        EXPECT_EQ(Probe(path, "stream=codec_type", "a:0"), "") << "no sound asked for";
    }
}

TEST_F(ConvertTest, PauseHoldsTheExportAndStopEndsIt) {
    // Long enough that the export should still be under way when it is paused 300 ms after the
    // start.
    Add(Clip(320, 240, 20.0, true));
    const std::string path = Out("paused.mp4");
    ASSERT_EQ(Tarquo_SetOutputType(conv_, 1), 0);
    ASSERT_EQ(Tarquo_SetOutputFile(conv_, path.c_str()), 0);
    ASSERT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Tarquo_Pause(conv_, true), 0);
    // Lets work already begun when the pause came settle before the first reading of the time.
    std::this_thread::sleep_for(300ms);
    int t1 = 0, t2 = 0;
    ASSERT_EQ(Tarquo_GetCurTime(conv_, &t1), 0);
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(Tarquo_GetCurTime(conv_, &t2), 0);
    EXPECT_EQ(t1, t2) << "a paused export stands still";
    // Equal times would also be read from an export that had already finished, so the time must
    // lie short of the clip's 20 s.
    EXPECT_LT(t2, 20000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Tarquo_Stop(conv_), 0);
    // Stop is called while the export is paused and must neither hang on the pause nor work
    // through the rest of the clip.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    // What was written is a complete file.
    int status = -1;
    // Decodes the whole file and throws the pictures away. With -xerror an error makes ffmpeg
    // fail, and the status starts at -1 so that 0 has to come from the command.
    RunCommand("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(std::atoi(MediaFixtures::Probe(path, "stream=nb_read_frames", "v:0", true).c_str()), 0);
}

TEST_F(ConvertTest, SoundOnlyListWritesASoundOnlyFile) {
    Add(MediaFixtures::Get().Mp3());
    EndProbe end;
    const std::string path = Out("sound.mp4");
    Export(path, 1, nullptr, end);
    EXPECT_EQ(end.result, 0);
    // No stream is selected, so the types of all streams are listed, and a lone "audio" means
    // there is no video stream.
    EXPECT_EQ(Probe(path, "stream=codec_type"), "audio");
    EXPECT_NEAR(ToDouble(Probe(path, "format=duration")), 3.0, 0.1);
}

TEST_F(ConvertTest, RunRefusalsAndForwarding) {
    // No output file is set yet either, so this also shows that the empty list is reported ahead
    // of the missing path.
    EXPECT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), TARQUO_ERR_NOT_READY) << "empty list";
    TarquoFile f = Add(Blank(400, 64, 48));
    ASSERT_EQ(Tarquo_SetOutputFile(conv_, "/no/such/folder/out.avi"), 0);
    EXPECT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), TARQUO_ERR_OPEN_FILE);
    // The setter accepts a null or empty path and Run refuses it. Each call replaces the path
    // before it.
    ASSERT_EQ(Tarquo_SetOutputFile(conv_, nullptr), 0);
    EXPECT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), TARQUO_ERR_OPEN_FILE) << "no path";
    ASSERT_EQ(Tarquo_SetOutputFile(conv_, ""), 0);
    EXPECT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), TARQUO_ERR_OPEN_FILE) << "an empty path";
    // Stop succeeds even though every Run was refused.
    EXPECT_EQ(Tarquo_Stop(conv_), 0);
    // The clip exports reach the inner player.
    int count = 0, w = 0, h = 0;
    EXPECT_EQ(Tarquo_GetFileCount(conv_, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Tarquo_GetVideoFileResolution(conv_, f, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(Tarquo_GetVideoFileFirstFrame(conv_, f, nullptr, nullptr, nullptr), TARQUO_ERR_UNSUPPORTED);
}

// A picture of a file as RGB24 at its centre, decoded with the matrix the file is tagged with
// (FFmpeg's default) or with the one given.
std::vector<int> CentreColour(const std::string& file, int width, int height, const std::string& matrix = "") {
    // Half a second in is the middle of the one-second colour clips. Without a matrix no filter is
    // added and ffmpeg goes by the file's tags.
    const std::string cmd = "ffmpeg -v error -ss 0.5 -i '" + file + "'" +
                            (matrix.empty() ? "" : " -vf scale=in_color_matrix=" + matrix) +
                            " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    std::string raw;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[65536];
    for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) raw.append(buf, n);
    // Three bytes a pixel, row by row: for 640x480 the centre is pixel 240 * 640 + 320 = 153920,
    // at byte 461760.
    const std::size_t at = (std::size_t(height / 2) * std::size_t(width) + std::size_t(width / 2)) * 3;
    // Too little output, as from a failed command, gives an empty vector, so callers check for 3
    // values before they index it.
    if (raw.size() < at + 3) return {};
    return {uint8_t(raw[at]), uint8_t(raw[at + 1]), uint8_t(raw[at + 2])};
}

// Exports say which colour matrix, range, primaries and curve they were made with, and the
// colours of their sources (an untagged BT.601 file; a BT.709 one, as an HD recording is)
// come back within 3 levels under those tags and under the size rule of players (BT.709 for
// HD, BT.601 below), also when the pictures are drawn on in RGB (a watermark) on their way.
TEST_F(ConvertTest, ExportsTagTheirColoursAndKeepThem) {
    struct Case {
        int width, height;
        bool source709;
        const char* matrix;  // the export's
        bool marking;
    } cases[] = {
        {640, 480, false, "smpte170m", false},
        {1280, 720, false, "bt709", false},
        {1280, 720, true, "bt709", false},
        {640, 480, true, "smpte170m", false},
        {1280, 720, true, "bt709", true},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size + (c.source709 ? " from BT.709" : " from BT.601") + (c.marking ? ", drawn on" : ""));
        // Set on every pass, also to false, because the instance is shared and the marking would
        // otherwise carry over.
        ASSERT_EQ(Tarquo_EnableMarking(conv_, c.marking), 0);
        // The callback leaves the pictures untouched, so a change in colour can only come from the
        // way through RGB. The plus turns the lambda into a function pointer, which the
        // conditional needs beside nullptr.
        ASSERT_EQ(Tarquo_RegisterMarkingCallBack(
                      conv_, c.marking ? +[](TarquoInstance, int, uint8_t*, int, int, int, int, void*) {} : nullptr,
                      nullptr),
                  0);
        // The marking is not part of the name because it does not change the source: the two
        // 1280x720 BT.709 cases use the same one.
        const std::string source = MediaFixtures::Get().Make(
            "colour_" + size + (c.source709 ? "_709" : "_601") + ".mp4",
            "-f lavfi -i color=c=0x3366CC:size=" + size + ":rate=25:duration=1 " +
                (c.source709 ? "-vf format=rgb24,scale=out_color_matrix=bt709,format=yuv420p -colorspace bt709 "
                               "-color_primaries bt709 -color_trc bt709 "
                             : "") +
                "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
        ASSERT_EQ(Tarquo_RemoveAllVideoFile(conv_), 0);
        Add(source);
        EndProbe end;
        const std::string path = Out("colour.mp4");
        Export(path, 1, nullptr, end);
        ASSERT_EQ(end.result, 0);
        // Only the matrix differs between the cases. The range, the sRGB curve and the BT.709
        // primaries are the same at both sizes.
        EXPECT_EQ(Probe(path, "stream=color_range,color_space,color_transfer,color_primaries", "v:0"),
                  std::string("tv\n") + c.matrix + "\niec61966-2-1\nbt709");
        // The export is compared with the source as decoded, not with the nominal colour, so the
        // source's own rounding does not count against it.
        const std::vector<int> want = CentreColour(source, c.width, c.height);
        ASSERT_EQ(want.size(), 3u);
        // Makes sure the source itself shows the intended red before the export is measured
        // against it.
        EXPECT_NEAR(want[0], 0x33, 4);
        const std::string bySize = c.width >= 1280 ? "bt709" : "bt601";
        // The empty matrix decodes by the file's tags, the other by the picture's size as a player
        // that ignores tags would. Both must give the source's colour.
        for (const std::string& matrix : {std::string(), bySize}) {
            SCOPED_TRACE(matrix);
            const std::vector<int> got = CentreColour(path, c.width, c.height, matrix);
            ASSERT_EQ(got.size(), 3u);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], 3) << i;
        }
    }
}

}  // namespace
