// The timeline's preview as the editor hands it to the engine: three coloured lessons with
// sound, black stretches between them and two fades, played into an in-memory window with the
// sound going to a null sink of the test's own. What the window got (the centre of every
// picture, with the time it came) and what the sink heard are read back beside each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../engine/PlayerTestUtil.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
#include "DialogTestSupport.h"
#include "TimelineMaterials.h"
#include "TimelineModel.h"
#include "TimelineRender.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 256, kH = 144;
constexpr int kClipMs = 4000;
// Where the three lessons stand on the video track, and the timeline's end.
constexpr int kRedAt = 700, kGreenAt = 7600, kBlueAt = 15600, kEndMs = kBlueAt + kClipMs;

CTimelineSnapshot Lessons()
{
    std::vector<std::unique_ptr<CMaterial>> ms;
    const std::pair<const char*, int> lessons[] = {{"red", kRedAt}, {"green", kGreenAt}, {"blue", kBlueAt}};
    for (const auto& [colour, at] : lessons) {
        const std::string clip = dialogtest::ColourClip("tl_" + std::string(colour) + "_256.mp4", colour, kW, kH, 4.0);
        ms.push_back(editortest::Video(clip, at, 0, kClipMs, kW, kH));
    }
    for (int at : {kRedAt, kGreenAt}) ms.push_back(editortest::Transition(MATERIAL_FADE, at, 2000));
    return editortest::Timeline(std::move(ms));
}

// The centre of a shown picture, with when it came (ms after Run).
struct Shown {
    double ms;
    int r, g, b;
    // Which lesson it shows: 0 red, 1 green, 2 blue, -1 black (or too dark to tell).
    int Lesson() const
    {
        const int top = std::max({r, g, b});
        if (top < 12) return -1;
        return top == r ? 0 : top == g ? 1 : 2;
    }
    int Level() const { return std::max({r, g, b}); }
};

// One play of the timeline from 0 to its end.
struct Play {
    std::vector<Shown> shown;
    double endMs = -1;  // when the play end came after Run
    // When the sink heard the tone (ms after Run): runs of 10 ms windows with sound in them.
    std::vector<std::pair<double, double>> heard;
};

// One player with its window and its sink for a test.
class TimelinePreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sink.Ok());
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &m_inst), 0);
    }
    void TearDown() override { Tarquo_FreeInstance(m_inst); }

    // Loads the timeline as the editor's preview does and plays it from 0 to its end, or only
    // until the red lesson shows.
    Play PlayOnce(bool untilRed = false, int recordLatencyMs = 20)
    {
        TarquoInstance inst = m_inst;
        enginetest::MemoryTarget& target = m_target;
        Play play;
        enginetest::PlayEnds ends;
        EXPECT_EQ(Tarquo_SetPlayWnd(inst, target.Handle()), 0);
        EXPECT_EQ(Tarquo_RegisterPlayEndCallBack(inst, &enginetest::PlayEnds::Callback, &ends, nullptr), 0);
        EXPECT_EQ(m_render.LoadTimeline(inst, false, 1, Lessons()), 0);
        const std::size_t before = target.Count();
        testsupport::PrivateSink::Recording rec(m_sink.Name(), untilRed ? 1.0 : kEndMs / 1000.0 + 2, recordLatencyMs);
        const auto run = Clock::now();
        EXPECT_EQ(Tarquo_Run(inst, nullptr, true, 0, false, true), 0);
        if (untilRed) {
            const auto deadline = run + std::chrono::seconds(60);
            const auto redShown = [&] {
                const auto frames = target.Frames();
                for (std::size_t i = before; i < frames.size(); ++i) {
                    const std::uint8_t* p = frames[i].bgra.data() + (std::size_t(kH / 2) * kW + kW / 2) * 4;
                    if (p[2] > 100 && p[1] < 30 && p[0] < 30) return true;
                }
                return false;
            };
            while (!redShown() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            EXPECT_TRUE(ends.WaitFor(1, 90000)) << "the play end";
        }
        play.endMs = std::chrono::duration<double, std::milli>(Clock::now() - run).count();
        const auto& samples = rec.Wait();
        Tarquo_Stop(inst);
        const auto frames = target.Frames();
        for (std::size_t i = before; i < frames.size(); ++i) {
            const std::uint8_t* p = frames[i].bgra.data() + (std::size_t(kH / 2) * kW + kW / 2) * 4;
            play.shown.push_back(
                {std::chrono::duration<double, std::milli>(frames[i].at - run).count(), p[2], p[1], p[0]});
        }
        constexpr std::size_t kWindow = 441;
        for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
            double sum = 0;
            for (std::size_t i = at; i < at + kWindow; ++i) sum += double(samples[i]) * samples[i];
            if (std::sqrt(sum / kWindow) < 300) continue;
            const double ms = std::chrono::duration<double, std::milli>(rec.TimeOf(at) - run).count();
            if (!play.heard.empty() && ms - play.heard.back().second < 25) play.heard.back().second = ms + 10;
            else play.heard.push_back({ms, ms + 10});
        }
        return play;
    }

    testsupport::SoundServerLock m_soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink m_sink;
    enginetest::MemoryTarget m_target{kW, kH};
    TarquoInstance m_inst = nullptr;
    CTimelineRender m_render;
};

// The lesson's pictures on screen: from its first to its last.
std::pair<double, double> OnScreen(const Play& play, int lesson)
{
    double first = -1, last = -1;
    for (const Shown& s : play.shown)
        if (s.Lesson() == lesson) {
            if (first < 0) first = s.ms;
            last = s.ms;
        }
    return {first, last};
}

std::string Describe(const Play& play)
{
    std::string out;
    for (const Shown& s : play.shown)
        out += std::to_string(int(s.ms)) + ":" + std::to_string(s.r) + "," + std::to_string(s.g) + "," +
               std::to_string(s.b) + " ";
    out += "\nheard:";
    for (const auto& [from, to] : play.heard) out += " " + std::to_string(int(from)) + "-" + std::to_string(int(to));
    return out;
}

// A sink plays as soon as the most hurried of its readers wants: the recorder at 20 ms makes it
// quick, at 1000 ms it leaves the sink at the player's own pace, as on a desktop.
class TimelinePreviewPaceTest : public TimelinePreviewTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimelinePreviewPaceTest, FadesStartFromBlackAndEveryLessonKeepsItsTime)
{
    const Play play = PlayOnce(false, GetParam());
    ASSERT_FALSE(play.shown.empty());
    const std::string trace = Describe(play);

    // A fade comes out of black: the first picture of the faded lesson that shows any colour
    // is a dark one, and the colour grows from there (no picture at full colour before it).
    for (int lesson : {0, 1}) {
        SCOPED_TRACE(lesson);
        std::size_t i = 0;
        while (i < play.shown.size() && play.shown[i].Lesson() != lesson) ++i;
        ASSERT_LT(i, play.shown.size()) << trace;
        EXPECT_LT(play.shown[i].Level(), 80) << "the fade's first picture at " << play.shown[i].ms << " ms\n" << trace;
        for (std::size_t j = i + 1; j < play.shown.size() && play.shown[j].Lesson() == lesson; ++j)
            EXPECT_GE(play.shown[j].Level(), play.shown[j - 1].Level() - 16) << "at " << play.shown[j].ms << " ms";
    }

    // Each lesson is on screen for its length, within a tenth of it, where the timeline places
    // it, and the play ends with the timeline, within a twentieth of it. A fade's first pictures
    // are black, so the faded ones begin a little late.
    const double starts[] = {kRedAt, kGreenAt, kBlueAt};
    double firstShown = play.shown.front().ms;
    for (int lesson : {0, 1, 2}) {
        SCOPED_TRACE(lesson);
        const auto [first, last] = OnScreen(play, lesson);
        EXPECT_NEAR(last - first, kClipMs - (lesson < 2 ? 100 : 40), kClipMs / 10) << trace;
        EXPECT_NEAR(first - firstShown, starts[lesson] + (lesson < 2 ? 60 : 0), 600) << trace;
    }
    EXPECT_NEAR(play.endMs, kEndMs, kEndMs / 20) << trace;

    // The sound goes with the pictures: each lesson's tone is heard whole while it is on screen.
    for (int lesson : {0, 1, 2}) {
        SCOPED_TRACE(lesson);
        const auto [first, last] = OnScreen(play, lesson);
        double heard = 0;
        for (const auto& [from, to] : play.heard) heard += std::max(0.0, std::min(to, last + 300) - std::max(from, first - 300));
        EXPECT_GT(heard, kClipMs - 400) << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(RecorderLatency, TimelinePreviewPaceTest, ::testing::Values(20, 1000),
                         [](const ::testing::TestParamInfo<int>& p) { return "Read" + std::to_string(p.param) + "ms"; });

// A play after one that ran to the end begins with the timeline's own start, the black before
// the red lesson, never with a picture of the run before.
TEST_F(TimelinePreviewTest, ASecondPlayShowsNoPictureOfTheFirst)
{
    const Play first = PlayOnce();
    ASSERT_FALSE(first.shown.empty());
    EXPECT_EQ(first.shown.back().Lesson(), 2);
    const Play second = PlayOnce(true);
    ASSERT_FALSE(second.shown.empty());
    for (const Shown& s : second.shown) {
        if (s.Lesson() == 0) break;
        EXPECT_EQ(s.Lesson(), -1) << "at " << s.ms << " ms\n" << Describe(second);
    }
}

}  // namespace
