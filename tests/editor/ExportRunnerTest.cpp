// The export runner against the real engine; ffprobe reads back what it wrote.
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include "../engine/MediaFixtures.h"
#include "../support/MediaProbe.h"
#include "../support/FolderMounts.h"
#include "DlgExportProgress.h"
#include "EditorTestEnv.h"

using editortest::Q;
using enginetest::MediaFixtures;
namespace fs = std::filesystem;

namespace {

// The runner with its two boxes replaced by records, and the progress read every 20 ms.
class RecordingRunner : public CDlgExportProgress {
public:
    // Each tick refreshes the bar itself before reading it, so a sample is never a stale value.
    // The connection has no receiver object and ends when the timer is destroyed.
    RecordingRunner() : CDlgExportProgress(editortest::Skin(), nullptr) {
        QObject::connect(&sampler_, &QTimer::timeout, [this] {
            UpdateProgress();
            samples.push_back(ProgressBar()->value());
        });
        // The timer starts here, but ticks arrive only while an event loop runs, which is during
        // DoModal.
        sampler_.start(20);
    }
    std::vector<int> samples;
    // Stays -1 when the result dialog was never opened, which no real percentage can be mistaken
    // for.
    int percentAtResult = -1;
    int resultDialogs = 0;
    std::vector<QString> errors;

protected:
    // Stands in for the box shown after a successful run. The 2 is only this box's answer: the run
    // itself still ends with 1 from DoModal, as the first export test expects.
    int ShowResultDialog() override {
        sampler_.stop();  // what follows the end is not progress
        ++resultDialogs;
        percentAtResult = Percent();
        return 2;
    }
    // Collects the text instead of opening a box, which would wait for a click that never comes.
    void ShowError(const QString& text) override { errors.push_back(text); }

private:
    // Declared after the records it fills, so it is destroyed first and cannot tick into a vector
    // that is already gone.
    QTimer sampler_;
};

// Builds a test picture with a 440 Hz tone, both of the same length, at 25 pictures per second.
// Tests that share a clip name also pass the same size and length; keep it so, or one name would
// stand for two different clips.
std::string Clip(const std::string& name, int w, int h, double seconds) {
    const std::string secs = std::to_string(seconds);
    return MediaFixtures::Get().Make(
        name, "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=" +
                  secs + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + secs +
                  " -ac 2 -c:a aac -c:v libx264 -preset ultrafast -pix_fmt yuv420p -shortest");
}

// An empty answer from the probe becomes -1, so a missing stream fails the comparison with a value
// that no real duration has.
double Seconds(const std::string& s) { return s.empty() ? -1 : std::atof(s.c_str()); }

}  // namespace

TEST(ExportRunnerTest, RoundSideTo16) {
    // Sides go to the nearest multiple of 16, with halves going up: 23 gives 16, 24 gives 32, and
    // 1080 is 67.5 times 16 and so gives 68 * 16 = 1088. A positive side never drops to 0, which
    // is why 7 gives 16. Zero and negative values pass through unchanged.
    const int cases[][2] = {{-5, -5}, {0, 0}, {7, 16}, {8, 16}, {23, 16}, {24, 32}, {1080, 1088}, {1280, 1280},
                            {1918, 1920}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundSideTo16(c[0]), c[1]) << c[0];
}

TEST(ExportRunnerTest, TwoClipsMakeOneMp4WithMonotoneProgress) {
    const std::string a = Clip("runner_a.mp4", 320, 240, 2.0);
    const std::string b = Clip("runner_b.mp4", 320, 240, 2.0);
    // The space and the non-ASCII letter take the name through each path conversion between Qt,
    // the runner and the engine.
    const fs::path out = editortest::TestDir() / "clips ü_merge.mp4";
    RecordingRunner runner;
    // After the path come the file type (1 for .mp4, 0 for .avi), the frame rate, the width and
    // the height. Zeros leave the size as it is in the source, as the probes below show.
    runner.SetFileSources({QString::fromStdString(a), QString::fromStdString(b)}, Q(out), 1, 0, 0, 0, false);
    EXPECT_EQ(runner.DoModal(), 1);
    EXPECT_EQ(runner.resultDialogs, 1);
    EXPECT_EQ(runner.percentAtResult, 100);
    EXPECT_TRUE(runner.errors.empty());
    // Without this check a run that was never sampled would pass the loop below.
    ASSERT_FALSE(runner.samples.empty());
    // Starting from 0 also rejects a negative first sample. Samples may repeat but not fall, and
    // 100 belongs only to the moment the result dialog opens.
    int last = 0;
    for (int v : runner.samples) {
        EXPECT_GE(v, last) << "progress went back";
        EXPECT_LE(v, 99) << "100 before the end";
        last = v;
    }
    const std::string p = out.string();
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=codec_type", ""), "video\naudio");
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=width", "v:0"), "320");
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=height", "v:0"), "240");
    // Two clips of 2 s give 4 s; the tolerance of 0.04 s is one picture at 25 per second.
    EXPECT_NEAR(Seconds(MediaFixtures::Probe(p, "stream=duration", "v:0")), 4.0, 0.04);
}

TEST(ExportRunnerTest, FrameRateAndSizeReachTheFile) {
    const std::string a = Clip("runner_c.mp4", 320, 240, 1.0);
    const fs::path out = editortest::TestDir() / "sized.avi";
    RecordingRunner runner;
    // 630 / 16 is 39.4 and gives 39 * 16 = 624; 470 / 16 is 29.4 and gives 29 * 16 = 464. Both
    // sides go down here, unlike 1080 in the rounding test.
    runner.SetFileSources({QString::fromStdString(a)}, Q(out), 0, 15, 630, 470, false);
    ASSERT_EQ(runner.DoModal(), 1);
    const std::string p = out.string();
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=width", "v:0"), "624");  // 630 and 470 rounded to 16
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=height", "v:0"), "464");
    // The video stream of the AVI counts time in whole pictures, so its time base is the inverse
    // of the requested rate of 15.
    EXPECT_EQ(MediaFixtures::Probe(p, "stream=time_base", "v:0"), "1/15");
}

TEST(ExportRunnerTest, ABadSourceFailsWithItsNameAndLeavesNoOutput) {
    const std::string good = Clip("runner_a.mp4", 320, 240, 2.0);
    const fs::path dir = editortest::TestDir();
    const fs::path bad = dir / "broken ü.mp4";
    // The file exists and has content but holds no media, so it fails when it is opened as a
    // source, not because it is missing.
    std::ofstream(bad) << std::string(70000, 'x');
    struct Case {
        const char* what;
        std::vector<QString> sources;
        QString named;
    } cases[] = {
        {"bad second", {QString::fromStdString(good), Q(bad)}, Q(bad)},
        {"missing first", {Q(dir / "gone.mp4"), QString::fromStdString(good)}, Q(dir / "gone.mp4")},
    };
    // The broken source stands once behind a good one and once in front of it, so the failure must
    // be noticed at either place. Both cases use the same output name, so the first must leave
    // nothing behind for the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "out.mp4";
        RecordingRunner runner;
        runner.SetFileSources(c.sources, Q(out), 1, 0, 0, 0, false);
        EXPECT_EQ(runner.DoModal(), 2);
        EXPECT_EQ(runner.resultDialogs, 0);
        ASSERT_EQ(runner.errors.size(), 1u);
        // The box has to name the source at fault by its full path, not just report a failure.
        EXPECT_TRUE(runner.errors[0].contains(c.named)) << runner.errors[0].toStdString();
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(ExportRunnerTest, RunFailureAndEmptyListReportSaveFailed) {
    const std::string good = Clip("runner_a.mp4", 320, 240, 2.0);
    const fs::path dir = editortest::TestDir();
    struct Case {
        const char* what;
        std::vector<QString> sources;
        fs::path out;
    } cases[] = {
        {"empty list", {}, dir / "empty.mp4"},
        {"output folder missing", {QString::fromStdString(good)}, dir / "no such folder" / "x.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRunner runner;
        // In the second case the source is good, so only the missing output folder can make the
        // run fail. No source is to blame in either case, and the text is the general one.
        runner.SetFileSources(c.sources, Q(c.out), 1, 0, 0, 0, false);
        EXPECT_EQ(runner.DoModal(), 2);
        ASSERT_EQ(runner.errors.size(), 1u);
        EXPECT_EQ(runner.errors[0], QStringLiteral("Save failed!"));
        EXPECT_FALSE(fs::exists(c.out));
    }
}

// A Stop keeps the file as far as it was written and says how much that is, against the pictures
// read back; a Stop before anything was written leaves no file and says so.
TEST(ExportRunnerTest, AStopKeepsWhatWasWrittenAndSaysHowMuch) {
    const std::string longClip = Clip("runner_long.mp4", 640, 480, 20.0);
    // Captures the seconds kept, the length of the whole run and the path. The path part is greedy
    // and only the last dot is the end of the sentence, so "kept in /x/stopped10.avi." gives
    // "/x/stopped10.avi".
    const QRegularExpression kept(QStringLiteral("([0-9.]+) s of ([0-9.]+) s are kept in (.+)\\.$"));
    // {percent of the run reached before the Stop (-1: at once), extension}
    const std::pair<int, const char*> cases[] = {{-1, ".mp4"}, {10, ".avi"}, {10, ".mp4"}};
    for (const auto& [percent, ext] : cases) {
        SCOPED_TRACE(std::to_string(percent) + ext);
        // TestDir() empties the folder on each round, so a file found later was written by this
        // round.
        const fs::path out = editortest::TestDir() / ("stopped" + std::to_string(percent) + ext);
        RecordingRunner runner;
        runner.SetFileSources({QString::fromStdString(longClip)}, Q(out), ext[1] == 'a' ? 0 : 1, 0, 0, 0, false);
        QTimer stopper;
        // Runs inside the event loop of DoModal and plays the user's Stop. The timer is stopped
        // before reject(), so the Stop is sent only once even if reject() handles further events.
        // With -1 the condition already holds at the first tick.
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (runner.Percent() >= percent) {
                stopper.stop();
                runner.reject();
            }
        });
        // An interval of 0 fires as soon as the event loop of DoModal gets to it, which makes the
        // Stop at once.
        stopper.start(percent < 0 ? 0 : 20);
        EXPECT_EQ(runner.DoModal(), 2);
        EXPECT_EQ(runner.resultDialogs, 0);
        ASSERT_EQ(runner.errors.size(), 1u);
        const QString text = runner.errors[0];
        EXPECT_TRUE(text.startsWith(GetSkinStringForTest("str_msg_export_stopped"))) << text.toStdString();
        const QRegularExpressionMatch m = kept.match(text);
        // Only the Stop at once may end with nothing kept. For the two cases at 10 percent this
        // branch fails on the last check, since 10 is not below 0.
        if (!m.hasMatch()) {
            EXPECT_TRUE(text.endsWith(GetSkinStringForTest("str_msg_export_kept_none")))
                << text.toStdString();
            EXPECT_FALSE(fs::exists(out));
            EXPECT_LT(percent, 0) << "nothing kept of a tenth of the run";
            continue;
        }
        EXPECT_EQ(m.captured(3), Q(out));
        EXPECT_EQ(m.captured(2), QStringLiteral("20.0"));
        const double told = m.captured(1).toDouble();
        // Well below the 20 s of the source, so the run was really cut short and not merely
        // reported as stopped.
        EXPECT_LT(told, 19.0);
        // Compares the seconds named in the box with the end of the last video packet in the file,
        // so the message cannot promise more than was kept.
        EXPECT_NEAR(told, testsupport::PacketsEnd(out.string(), "v:0"), 0.5) << "the pictures kept";
    }
}

// A full disk stops the export: what was written before stays and the box says so, or, when
// nothing could be kept, the file goes and the box says that.
TEST(ExportRunnerTest, AFullDiskKeepsWhatWasWrittenAndSaysSo) {
    const std::string longClip = Clip("runner_long.mp4", 640, 480, 20.0);
    const fs::path dir = editortest::TestDir() / "small disk";
    // 1 << 20 is 1048576 bytes, far too little for 20 s of 640 x 480 pictures.
    testsupport::SmallDisk disk(dir, 1 << 20);
    // Where the small disk cannot be mounted the test is skipped with the reason, since a run on a
    // normal disk would not fill up.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const QRegularExpression kept(QStringLiteral("([0-9.]+) s of ([0-9.]+) s are kept in (.+)\\.$"));
    for (const auto& [ext, type] : {std::pair{".avi", 0}, std::pair{".mp4", 1}}) {
        SCOPED_TRACE(ext);
        const fs::path out = dir / (std::string("full") + ext);
        RecordingRunner runner;
        runner.SetFileSources({QString::fromStdString(longClip)}, Q(out), type, 0, 0, 0, false);
        EXPECT_EQ(runner.DoModal(), 2);
        EXPECT_EQ(runner.resultDialogs, 0);
        ASSERT_EQ(runner.errors.size(), 1u);
        const QString text = runner.errors[0];
        EXPECT_TRUE(text.startsWith(GetSkinStringForTest("str_msg_export_disk_full"))) << text.toStdString();
        const QRegularExpressionMatch m = kept.match(text);
        // Either outcome is accepted for both formats, but text and folder must agree: a kept file
        // of the length named, or no file at all.
        if (m.hasMatch()) {
            EXPECT_EQ(m.captured(3), Q(out));
            const double told = m.captured(1).toDouble();
            EXPECT_LT(told, 19.0);
            EXPECT_NEAR(told, testsupport::PacketsEnd(out.string(), "v:0"), 0.5) << "the pictures kept";
        } else {
            EXPECT_TRUE(text.endsWith(GetSkinStringForTest("str_msg_export_kept_none"))) << text.toStdString();
            EXPECT_FALSE(fs::exists(out));
        }
        // Frees the space for the next format, which would otherwise start on a disk that is
        // already full. Removing a file that does not exist is no error.
        fs::remove(out);
    }
}
