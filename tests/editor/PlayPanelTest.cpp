// The editor's preview panel with the real engine: a lesson double-clicked in the materials
// after the timeline played shows its own pictures and is heard from its start. The
// lessons' sound counts up (sample n is floor(n / 8) + 1), so every sample heard at the test's
// own sink tells its place in the lesson.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
#include "AdvanceEditWnd.h"
#include "DialogTestSupport.h"
#include "PlayCtrlWnd.h"

namespace {

// A 4 s lesson of one colour (lossless) whose sound counts up, or down below zero: the
// timeline's sound still heard at the file's start is not the file's.
std::string CountingLesson(const std::string& name, const std::string& colour, int sign)
{
    const std::string v = "(" + std::to_string(sign) + "*(floor(n/8)+1)/32768)";
    return enginetest::MediaFixtures::Get().Make(
        name, "-f lavfi -i color=c=" + colour + ":size=320x240:rate=25:duration=4,format=yuv420p -f lavfi -i \"aevalsrc='" +
                  v + "|" + v + "':s=44100:d=4\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -f mov");
}

// Samples per block of the player's sound output.
constexpr int kSoundBlockSamples = 1152;

struct Centre {
    int r = 0, g = 0, b = 0;
    bool operator!=(const Centre& o) const { return r != o.r || g != o.g || b != o.b; }
};

Centre CentreOf(const QImage& image)
{
    if (image.isNull()) return {};
    const QRgb c = image.pixel(image.width() / 2, image.height() / 2);
    return {qRed(c), qGreen(c), qBlue(c)};
}

std::string Describe(const std::vector<Centre>& seen)
{
    std::string out;
    for (const Centre& c : seen)
        out += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
    return out;
}

// How the timeline's play ended before the lesson is opened, and how it is opened: double-clicked
// in the materials or dropped on the preview.
enum class TimelineEnd { Stopped, PlayedToItsEnd };
enum class Opened { DoubleClicked, Dropped };
struct AfterTimeline {
    TimelineEnd end;
    Opened opened;
};

class PlayPanelTest : public ::testing::TestWithParam<AfterTimeline> {};

void DropFile(QWidget& view, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = view.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
}

// The red lesson at 0.7 s with a 2 s fade on its start, played and stopped 3 s in (or played to
// its end); then the blue lesson double-clicked (or dropped on the preview): no picture of the timeline on screen, blue at
// full colour from its first picture past the fade's time, and its sound from its first block.
TEST_P(PlayPanelTest, ALessonAfterTheTimelineIsShownAndHeardAsItsFileHoldsIt)
{
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    const std::string red = CountingLesson("pp_red_down.mov", "red", -1),
                      blue = CountingLesson("pp_blue_up.mov", "blue", 1);
    CAdvanceEditWnd editor(editortest::Skin());
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    CLayerWnd& layers = editor.Layers();
    layers.SetDropTime(700);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(QString::fromStdString(red), 4000, 320, 240));
    ASSERT_TRUE(layers.Track(LAYER_TRANSITION)
                    ->Place(std::make_unique<CZhuanChangMaterial>(MATERIAL_FADE, QStringLiteral("drdc.mp4"))));

    CPlayPanel& play = editor.PlayPanel();
    play.OnPlay();
    ASSERT_TRUE(play.ShowsTimeline());
    const TarquoInstance inst = play.Picture().Instance();
    const auto now = [&] {
        int ms = -1;
        Tarquo_GetCurTime(inst, &ms);
        return ms;
    };
    if (GetParam().end == TimelineEnd::Stopped) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return now() > 3000; }, 30000));
        play.OnStop();
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !play.Picture().IsStreamOpen(); }, 30000));
    }
    CPlayCtrlWnd* window = play.Picture().RenderWnd();
    ASSERT_NE(window, nullptr);
    const Centre last = CentreOf(window->LastFrame());
    ASSERT_GT(last.r, 200) << "the timeline's red is on screen before the lesson";

    // The sink read as a desktop leaves it (the recorder does not hurry it).
    testsupport::PrivateSink::Recording rec(sink.Name(), 5.0, 1000);
    if (GetParam().opened == Opened::DoubleClicked)
        play.PlayFile(QString::fromStdString(blue));
    else
        DropFile(play.View(), QString::fromStdString(blue));
    ASSERT_TRUE(play.Picture().IsStreamOpen());
    std::vector<Centre> seen{CentreOf(window->LastFrame())};
    // Past the fade's time on the lesson's own clock (0.7-2.7 s), read as it plays.
    const bool played = QTest::qWaitFor(
        [&] {
            const Centre c = CentreOf(window->LastFrame());
            if (c != seen.back()) seen.push_back(c);
            return now() >= 3000 || !play.Picture().IsStreamOpen();
        },
        30000);
    ASSERT_TRUE(played) << Describe(seen);
    const auto& got = rec.Wait();

    // Before the lesson's first picture the picture is black, never the timeline's; from it on
    // every picture is the lesson's full blue.
    std::size_t first = 0;
    while (first < seen.size() && seen[first].b < 200) ++first;
    ASSERT_LT(first, seen.size()) << "the lesson never showed: " << Describe(seen);
    for (std::size_t i = 0; i < first; ++i)
        EXPECT_LT(std::max({seen[i].r, seen[i].g, seen[i].b}), 16) << "before the lesson: " << Describe(seen);
    for (std::size_t i = first; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].b >= 200 && seen[i].r < 40 && seen[i].g < 40) << "a picture not the file's: " << Describe(seen);

    // The lesson is heard from its first block on. The player writes whole blocks; the null
    // sink mixes a new stream in by going back over what it has rendered already, and its
    // monitor may have handed part of that to the recorder (up to a thousand samples on a busy
    // machine): a lost first block, or more, is the player's.
    std::size_t heard = 0;
    while (heard < got.size() && got[heard] <= 0) ++heard;
    ASSERT_LT(heard, got.size()) << "the lesson was not heard";
    EXPECT_LT(8 * (got[heard] - 1), kSoundBlockSamples) << "the lesson's sound began at sample " << 8 * (got[heard] - 1);
    play.OnStop();
}

INSTANTIATE_TEST_SUITE_P(AfterTheTimeline, PlayPanelTest,
                         ::testing::Values(AfterTimeline{TimelineEnd::Stopped, Opened::DoubleClicked},
                                           AfterTimeline{TimelineEnd::PlayedToItsEnd, Opened::DoubleClicked},
                                           AfterTimeline{TimelineEnd::Stopped, Opened::Dropped}),
                         [](const ::testing::TestParamInfo<AfterTimeline>& p) {
                             return std::string(p.param.end == TimelineEnd::Stopped ? "Stopped" : "PlayedToItsEnd") +
                                    (p.param.opened == Opened::DoubleClicked ? "ThenDoubleClicked" : "ThenDropped");
                         });

}  // namespace
