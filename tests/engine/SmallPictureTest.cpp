// Small and odd picture sizes through every path that converts pictures: decode, play in a
// window with marking and a draw callback, first frame, snapshot, still pictures and
// conversion. Run under ASan: a scaler writing past a buffer fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EngineTestUtil.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;

// The name does triple duty: test name suffix, failure text and part of the generated file's name.
// It must therefore be unique and hold only letters, digits and underscores.
struct SmallCase {
    const char* name;
    int width, height;  // the picture's own size
    std::string args;   // ffmpeg arguments; empty for a blank source
    const char* ext;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

// The extension, not args, decides the kind of source, so ext must never be null: its first
// character is read unconditionally.
std::string Source(const SmallCase& c) {
    if (!c.ext[0]) return Blank(400, c.width, c.height);
    return MediaFixtures::Get().Make(std::string("small_") + c.name + "." + c.ext, c.args);
}

// A rate of 25 for 0.4 seconds gives 10 frames, enough to play while keeping each case short.
std::string Lavfi(int w, int h, const std::string& codec) {
    return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=0.4 " +
           codec;
}

// Counters are atomic because the engine may call back on a thread other than the test's. Width
// and height are plain ints, so they must be set before the run starts and left alone until it
// stops.
struct Marks {
    std::atomic<int> pictures{0};
    std::atomic<int> draws{0};
    std::atomic<int> badSize{0};
    int width = 0, height = 0;
    static void Mark(TarquoInstance, int fmt, uint8_t* data, int len, int w, int h, int, void* user) {
        auto* self = static_cast<Marks*>(user);
        // Touch every byte the callback is given: a short buffer shows under ASan.
        unsigned sum = 0;
        for (int i = 0; i < len; ++i) sum += data[i];
        (void)sum;
        // Mismatches are counted here and asserted by the test after playback. RGB24 takes three
        // bytes a pixel, so a 4x4 picture needs at least 48 bytes.
        if (fmt != TARQUO_PIX_RGB24 || w != self->width || h != self->height || len < w * h * 3) ++self->badSize;
        ++self->pictures;
    }
    static void Draw(TarquoInstance, TarquoCanvas* canvas, int, void* user) {
        auto* self = static_cast<Marks*>(user);
        // Inverting the first byte of each row writes through the whole height of the canvas, so a
        // wrong height or stride reaches outside its memory.
        for (int y = 0; y < canvas->height; ++y) canvas->bits[y * canvas->stride] ^= 0xff;
        ++self->draws;
    }
};

class SmallPictures : public EngineFixture, public ::testing::WithParamInterface<SmallCase> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
};

// One player serves the first frame, the snapshot and then playback; a second instance converts
// the same source. ASSERT guards the steps that later ones depend on.
TEST_P(SmallPictures, EveryConvertingPathKeepsToItsBuffers) {
    const SmallCase c = GetParam();
    const std::string src = Source(c);
    TarquoInstance player = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), 0);
    PlayEnds ends;
    ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(player, &PlayEnds::Callback, &ends, nullptr), 0);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(player, src.c_str(), &f, true, false, true), 0);

    // First frame and snapshot: planar 4:2:0 at the size rounded to a multiple of 4.
    MediaFrameInfo info{};
    uint8_t* pic = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(player, f, &info, &pic, &len), 0);
    // Rounds to the nearest multiple of 4, with ties going up: 2 and 3 give 4, 6 gives 8, 10 gives
    // 12, 17 gives 16 and 33 gives 32. A side of 1 would give 0, so cases start at 2.
    const int w4 = (c.width + 2) / 4 * 4, h4 = (c.height + 2) / 4 * 4;
    EXPECT_EQ(info.width, w4);
    EXPECT_EQ(info.height, h4);
    // Full-size luma plus two quarter-size chroma planes make 3/2 bytes a pixel: a 2x2 source,
    // rounded to 4x4, needs 24.
    ASSERT_GE(len, w4 * h4 * 3 / 2);
    // Still pictures of that frame, at its size and enlarged.
    for (int kind : {TARQUO_PIC_JPEG, TARQUO_PIC_BMP}) {
        // The odd 37 is used for both sides, so it also changes the aspect ratio; in the 6x480
        // case it shrinks the height.
        for (int size : {-1, 37}) {
            uint8_t* still = nullptr;
            int stillLen = 0;
            EXPECT_EQ(Tarquo_CvtToPicture(&info, pic, len, kind, &still, &stillLen, size, size), 0) << kind;
            EXPECT_GT(stillLen, 0);
            Tarquo_FreeBuf(still);
        }
    }
    // Released before the snapshot call below stores a new buffer in the same pointer.
    Tarquo_FreeBuf(pic);
    ASSERT_EQ(Tarquo_CapPicture(player, &info, &pic, &len, 0), 0);
    Tarquo_FreeBuf(pic);

    // Played into a window with marking and a draw callback.
    Marks marks;
    // Marking is expected to see the rounded size, not the source's own: 17x9 arrives as 16x8.
    marks.width = w4;
    marks.height = h4;
    // The odd window size matches none of the rounded picture sizes.
    MemoryTarget target(23, 17);
    ASSERT_EQ(Tarquo_SetPlayWnd(player, target.Handle()), 0);
    ASSERT_EQ(Tarquo_RegisterMarkingCallBack(player, &Marks::Mark, &marks), 0);
    ASSERT_EQ(Tarquo_EnableMarking(player, true), 0);
    ASSERT_EQ(Tarquo_RegisterDrawCallBack(player, &Marks::Draw, &marks), 0);
    ASSERT_EQ(Tarquo_Run(player, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(ends.WaitFor(1, 20000));
    // Comparing the whole list demands exactly one end notice, with result 0.
    EXPECT_EQ(ends.Results(), std::vector<int>{0});
    // Stopping comes before the counters are read, and the player is freed while marks, target and
    // ends, whose addresses or handle it was given, are still in scope.
    Tarquo_Stop(player);
    EXPECT_GT(marks.pictures.load(), 0);
    EXPECT_EQ(marks.badSize.load(), 0);
    EXPECT_GT(marks.draws.load(), 0);
    EXPECT_GT(target.Count(), 0u);
    Tarquo_FreeInstance(player);

    // Converted to MP4: the file holds pictures of the rounded size.
    TarquoInstance conv = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv), 0);
    ASSERT_EQ(Tarquo_AddVideoFile(conv, src.c_str(), &f, true, false, false), 0);
    PlayEnds convEnd;
    ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(conv, &PlayEnds::Callback, &convEnd, nullptr), 0);
    const std::string out = (stateDir_ / "small.mp4").string();
    ASSERT_EQ(Tarquo_SetOutputType(conv, 1), 0);
    ASSERT_EQ(Tarquo_SetOutputFile(conv, out.c_str()), 0);
    ASSERT_EQ(Tarquo_Run(conv, nullptr, false, 0, false, false), 0);
    ASSERT_TRUE(convEnd.WaitFor(1, 60000));
    EXPECT_EQ(convEnd.Results(), std::vector<int>{0});
    Tarquo_Stop(conv);
    Tarquo_FreeInstance(conv);
    // Probed once the converter is stopped and freed. atoi yields 0 for text that isn't a number,
    // so an empty probe result fails too.
    EXPECT_GT(std::atoi(MediaFixtures::Probe(out, "stream=nb_read_frames", "v:0", true).c_str()), 0);
}

// Odd sizes use yuv444p because 4:2:0 H.264 encoding needs even sides. The png case supplies a
// single frame, unlike the test-pattern clips.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallPictures,
    ::testing::Values(
        SmallCase{"h264_2x2", 2, 2, Lavfi(2, 2, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"), "mp4"},
        SmallCase{"h264_3x3", 3, 3, Lavfi(3, 3, "-c:v libx264 -preset ultrafast -pix_fmt yuv444p"), "mp4"},
        SmallCase{"h264_6x6", 6, 6, Lavfi(6, 6, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"), "mp4"},
        SmallCase{"h264_8x8", 8, 8, Lavfi(8, 8, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"), "mp4"},
        SmallCase{"h264_10x10", 10, 10, Lavfi(10, 10, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"), "mp4"},
        SmallCase{"h264_6x480", 6, 480, Lavfi(6, 480, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"), "mp4"},
        SmallCase{"h264_17x9", 17, 9, Lavfi(17, 9, "-c:v libx264 -preset ultrafast -pix_fmt yuv444p"), "mp4"},
        SmallCase{"h264_33x17", 33, 17, Lavfi(33, 17, "-c:v libx264 -preset ultrafast -pix_fmt yuv444p"), "mp4"},
        SmallCase{"mpeg4_2x2", 2, 2, Lavfi(2, 2, "-c:v mpeg4"), "avi"},
        SmallCase{"png_2x2", 2, 2, "-f lavfi -i color=c=red:size=2x2 -frames:v 1", "png"},
        SmallCase{"blank_8x8", 8, 8, "", ""}),
    [](const ::testing::TestParamInfo<SmallCase>& i) { return std::string(i.param.name); });

}  // namespace
