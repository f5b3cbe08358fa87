// The application object: start-up in order with its failures, settings defaults, command
// dispatch, quitting and closing against a recording that is still being finished, shut-down.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "../support/ConfigDbFile.h"
#include "../support/EngineLibrary.h"
#include "../support/MediaProbe.h"
#include "DesktopPalette.h"
#include "DlgExportProgress.h"
#include "MainFrame.h"
#include "ProgramTestUtil.h"
#include "ScreenRecorder.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "SkinString.h"
#include "SqliteDb.h"
#include "VolumeTip.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowMessage.h"

namespace fs = std::filesystem;
using apptest::TestApp;

namespace {

class AppTest : public apptest::ProgramTest {};

// Records the window messages that reach a window.
class MessageSpy : public QObject {
public:
    std::vector<std::uint32_t> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == platform::WindowMessageEvent::EventType())
            seen.push_back(static_cast<platform::WindowMessageEvent*>(e)->message());
        return false;
    }
};

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST_F(AppTest, StartsWithDefaultsAndReleasesEverything) {
    // A value already stored is kept.
    ASSERT_FALSE(GetSettings().Open().Failed());
    ASSERT_TRUE(GetSettings().Write(setting::NameRule, QStringLiteral("MINE")));
    GetSettings().Close();

    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.boxes.empty());
    EXPECT_EQ(app.SkinResId(), 129u);
    ASSERT_TRUE(app.MainFrame());
    EXPECT_EQ(app.MainWnd(), app.MainFrame());
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_EQ(app.MainFrame()->windowTitle(), GetSkinString("str_title"));
    EXPECT_FALSE(app.MainFrame()->windowTitle().isEmpty());
    EXPECT_GE(app.MainFrame()->minimumWidth(), 800);
    EXPECT_EQ(app.engineStarts, 1);
    EXPECT_TRUE(app.IsReceiverListening());
    EXPECT_TRUE(CSingleInstance::IsInstanceRunning(MainInstanceName()));
    ASSERT_EQ(app.Frames().size(), 4u);
    for (const auto& frame : app.Frames()) EXPECT_TRUE(frame->parts[0]);

    {
        testsupport::ConfigDbFile file;
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Value("SAVE_PATH").toStdString(), (Docs() / "KorvanMorla").string());
        EXPECT_EQ(file.Value("NAME_FMT"), "MINE");
        const int presets[4][4] = {{0, 100, 100, 100}, {1, 120, 140, 140}, {2, 100, 70, 130}, {3, 100, 20, 120}};
        for (const auto& p : presets) {
            const auto preset = file.EffectPreset(p[0]);
            ASSERT_TRUE(preset) << p[0];
            EXPECT_EQ((std::array<int, 3>{p[1], p[2], p[3]}), *preset) << p[0];
        }
    }

    EXPECT_EQ(app.ExitInstance(7), 7);
    EXPECT_FALSE(app.MainFrame());
    EXPECT_FALSE(app.SingleInstance());
    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(MainInstanceName()));
    EXPECT_FALSE(GetSettings().IsOpen());
    EXPECT_TRUE(app.Frames().empty());
    app.ReleaseResources();  // a second release finds nothing to do
    EXPECT_FALSE(testsupport::ConfigDbFile().Value("KVMO", "SEC_VACUUM").isEmpty());
}

// Shut-down goes step by step: the recording stops while everything is up, the single instance
// goes before the desktop palette, and the palette before the engine, the skin and the database.
TEST_F(AppTest, ReleasesInItsOrder) {
    struct State {
        std::string step;
        bool instance, palette, engine, skin, db;
    };
    std::vector<State> seen;
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    auto snapshot = [&app, &seen](const std::string& step) {
        TarquoInstance inst{};
        const bool engine = Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst) == TARQUO_OK;
        if (engine) Tarquo_FreeInstance(inst);
        seen.push_back({step, bool(app.SingleInstance()), bool(app.DesktopPalette()), engine,
                        !GetSkinString("str_title").isEmpty(), GetSettings().IsOpen()});
    };
    class Palette : public IDesktopPalette {
    public:
        explicit Palette(std::function<void()> gone) : gone_(std::move(gone)) {}
        ~Palette() override { gone_(); }
        QWidget* Window() override { return nullptr; }
        bool HasWindow() const override { return false; }
        bool CreatePalette() override { return false; }
        void ShowPalette(bool) override {}

    private:
        std::function<void()> gone_;
    };
    app.SetDesktopPalette(std::make_unique<Palette>([&snapshot] { snapshot("palette"); }));
    app.RecordingCommands().stopForExit = [&snapshot] { snapshot("stop"); };
    app.ExitInstance(0);
    snapshot("end");
    ASSERT_EQ(seen.size(), 3u);
    const std::vector<std::vector<bool>> want{
        {true, true, true, true, true},     // recording stopped with everything up
        {false, false, true, true, true},   // palette going after the instance: engine, skin and db still up
        {false, false, false, false, false},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        const State& s = seen[i];
        EXPECT_EQ((std::vector<bool>{s.instance, s.palette, s.engine, s.skin, s.db}), want[i]) << s.step;
    }
}

TEST_F(AppTest, StartFailures) {
    {
        TestApp app;
        app.SetSkinInstance(QString::fromStdString((root_ / "no-skin").string()));
        EXPECT_FALSE(app.InitInstance());
        ASSERT_EQ(app.boxes.size(), 1u);
        EXPECT_EQ(app.boxes[0].first, QString::fromUtf8("Error！"));
        EXPECT_EQ(app.boxes[0].second, 0x10u);
        EXPECT_EQ(app.ExitCode(), 1);
        EXPECT_FALSE(GetSettings().IsOpen());
        EXPECT_EQ(app.engineStarts, 0);
        // The engine is ended at exit even though this start never reached it.
        ASSERT_EQ(Tarquo_InitLib(), TARQUO_OK);
        app.ExitInstance(app.ExitCode());
        TarquoInstance inst{};
        EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst), TARQUO_ERR_NOT_READY);
    }
    {
        // Another process holds the database in an exclusive transaction.
        ASSERT_FALSE(GetSettings().Open().Failed());
        GetSettings().Close();
        const std::string db = GetConfigDbPath().toStdString();
        FILE* sqlite = popen(("sqlite3 '" + db + "' >/dev/null 2>&1").c_str(), "w");
        ASSERT_TRUE(sqlite);
        std::fputs("BEGIN EXCLUSIVE; INSERT INTO ConfigInfo VALUES('X','Y','Z');\n", sqlite);
        std::fflush(sqlite);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TestApp app;
        EXPECT_FALSE(app.InitInstance());
        ASSERT_EQ(app.boxes.size(), 1u);
        // The start's own words, then the cause.
        EXPECT_TRUE(app.boxes[0].first.startsWith(QString::fromUtf8("Open DB Failed！\n"))) << app.boxes[0].first.toStdString();
        EXPECT_TRUE(app.boxes[0].first.endsWith(GetSkinString("str_msg_settings_busy").replace("%d", "2")))
            << app.boxes[0].first.toStdString();
        EXPECT_FALSE(app.MainFrame());
        app.ExitInstance(app.ExitCode());
        std::fputs("ROLLBACK;\n.quit\n", sqlite);
        pclose(sqlite);
    }
    {
        // The engine's start is logged, not fatal; the engine is still ended once at exit.
        TestApp app;
        app.engineResult = TARQUO_ERR_NOT_READY;
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(app.boxes.empty());
        app.ExitInstance(0);
        TarquoInstance inst{};
        EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst), TARQUO_ERR_NOT_READY);
    }
}

// Without a sound server the system volume cannot be set; the program starts anyway.
TEST_F(AppTest, VolumeSettings) {
    for (const auto& [text, want] : std::vector<std::pair<QString, int>>{
             {"", 65}, {"0", 65}, {"-3", 65}, {"70", 70}, {"70x", 70}, {" 42 %", 42}, {"x70", 65}})
        EXPECT_EQ(RecordVolumeSetting(text), want) << text.toStdString();
    for (const auto& [text, want] :
         std::vector<std::pair<QString, int>>{
             {"", 50}, {"0", 50}, {"100", 85}, {"40", 40}, {"85", 85}, {"40%", 40}, {"+60.5", 60}, {"abc", 50}})
        EXPECT_EQ(SystemVolumeSetting(text), want) << text.toStdString();

    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_FALSE(app.ApplySystemVolumeSetting());
    app.ExitInstance(0);
}

// The sound server's connections wait for the window's first paint, and are made then.
TEST_F(AppTest, StartVolumesFollowTheFirstPaint) {
    class VolumeApp : public TestApp {
    public:
        std::function<void()> onVolume;
        bool ApplySystemVolumeSetting() override {
            if (onVolume) onVolume();
            return TestApp::ApplySystemVolumeSetting();
        }
    };
    class PaintSpy : public QObject {
    public:
        int paints = 0;

    protected:
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    VolumeApp app;
    PaintSpy spy;
    int calls = 0, paintsBefore = -1;
    app.onVolume = [&] {
        ++calls;
        paintsBefore = spy.paints;
    };
    ASSERT_TRUE(app.InitInstance());
    app.MainFrame()->installEventFilter(&spy);
    EXPECT_EQ(calls, 0);
    QElapsedTimer t;
    t.start();
    while (calls == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Pump(50);
    EXPECT_EQ(calls, 1);
    EXPECT_GE(paintsBefore, 1);
    app.ExitInstance(0);
}

// The window is made without the media engine's libraries, which take longer to load than the
// window to show; the first use after the paint loads them and finds the engine started.
TEST_F(AppTest, TheEngineLoadsAfterTheWindowIsUp) {
    if (testsupport::EngineLibraryLoaded()) GTEST_SKIP() << "an earlier test of this process loaded the engine";
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.engineStarts, 1);
    EXPECT_FALSE(testsupport::EngineLibraryLoaded());
    QElapsedTimer t;
    t.start();
    while (!testsupport::EngineLibraryLoaded() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(testsupport::EngineLibraryLoaded());
    TarquoInstance player = nullptr;
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), TARQUO_OK);
    EXPECT_EQ(Tarquo_FreeInstance(player), TARQUO_OK);
    app.ExitInstance(0);
}

// Every start looks at the save folder for recordings a killed copy left, beside the window
// being made: with nothing to repair there (no recording, only finished ones, other files) it
// loads no engine; a killed recording is work, and is finished.
TEST_F(AppTest, AStartWithNothingToRepairLoadsNoEngine) {
    if (testsupport::EngineLibraryLoaded()) GTEST_SKIP() << "an earlier test of this process loaded the engine";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path videos = dir.path().toStdString();
    FinishInterruptedRecordings(dir.path());
    EXPECT_FALSE(testsupport::EngineLibraryLoaded()) << "an empty save folder";

    const auto ffmpeg = [&](const std::string& args, const std::string& name) {
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=15:duration=2 " + args +
                                " '" + (videos / name).string() + "'";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(ffmpeg("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags faststart", "QX_0001.mp4"));
    ASSERT_TRUE(ffmpeg("-c:v mpeg4", "QX_0002.avi"));
    std::ofstream(videos / "QX_0003.mp4") << "not a recording";
    std::ofstream(videos / "notes.txt") << "the teacher's";
    FinishInterruptedRecordings(dir.path());
    EXPECT_FALSE(testsupport::EngineLibraryLoaded()) << "only finished recordings";

    ASSERT_TRUE(ffmpeg("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 8 -movflags frag_keyframe+empty_moov",
                       "QX_0004.mp4"));
    fs::resize_file(videos / "QX_0004.mp4", fs::file_size(videos / "QX_0004.mp4") - 100);
    FinishInterruptedRecordings(dir.path());
    EXPECT_TRUE(testsupport::EngineLibraryLoaded());
    EXPECT_EQ(testsupport::TopLevelBoxes((videos / "QX_0004.mp4").string()).count("moof"), 0u) << "not finished";
}

// The forwarding itself is seen end to end in MainProgramRunTest.
TEST_F(AppTest, SecondCopyOfTheSameUserEndsWithoutAWindow) {
    apptest::Child first({"instance", MainInstanceName().toStdString()});
    ASSERT_EQ(first.ReadLine(), "first");
    TestApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_FALSE(app.SkinLoader());
    EXPECT_TRUE(app.boxes.empty());
    app.ExitInstance(0);
}

TEST_F(AppTest, ChannelCommandsReachTheMainFrame) {
    TestApp app;
    // A line that comes before the main window waits for it.
    app.Receive("-x");
    Pump(50);
    ASSERT_TRUE(app.InitInstance());
    MessageSpy spy;
    app.MainFrame()->installEventFilter(&spy);

    apptest::Child sender({"send", app.ProgramPrefix().toStdString(), "-a", "-d 3", "-a -x"});
    ASSERT_EQ(sender.ReadLine(), std::to_string(CMD_SEND_WRITTEN));
    ASSERT_EQ(sender.ReadLine(), std::to_string(CMD_SEND_WRITTEN));
    ASSERT_EQ(sender.ReadLine(), std::to_string(CMD_SEND_WRITTEN));
    // The program ends through the loop: first for the early "-x", then for "-a -x".
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    Pump(200);
    const std::vector<std::uint32_t> want = {WM_QUIT, WM_TOGGLE_HEAD_CAMERA, WM_QUIT};
    std::vector<std::uint32_t> got;
    for (auto m : spy.seen)
        if (m == WM_QUIT || m == WM_TOGGLE_HEAD_CAMERA) got.push_back(m);
    EXPECT_EQ(got, want);
    app.ExitInstance(0);
}

TEST_F(AppTest, QuitAndCloseWaitForTheFinishingRecording) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    app.SetRecordFinishWait(std::chrono::milliseconds(3000));

    // A finisher that completes within the wait: quit goes ahead after it, with no box.
    app.RecordFinishLock().BeginFinishing();
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app.RecordFinishLock().EndFinishing();
    });
    QElapsedTimer t;
    t.start();
    bool quitNow = false;
    QTimer::singleShot(0, qApp, [&] { quitNow = app.QuitWhenFinished(); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    finisher.join();
    EXPECT_TRUE(quitNow);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_TRUE(app.boxes.empty());

    // A finisher that does not complete in time: the program stays and says why.
    app.SetRecordFinishWait(std::chrono::milliseconds(200));
    app.RecordFinishLock().BeginFinishing();
    EXPECT_FALSE(app.QuitWhenFinished());
    EXPECT_FALSE(app.MainFrame()->close());
    ASSERT_EQ(app.boxes.size(), 2u);
    EXPECT_EQ(app.boxes[0].first, GetSkinString("str_no_recordsuccess"));
    EXPECT_EQ(app.boxes[1].first, GetSkinString("str_no_recordsuccess"));
    EXPECT_EQ(app.boxes[0].second, 0x40010u);
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_TRUE(app.SingleInstance());

    // Once it is done the window closes and gives the instance up at once.
    app.RecordFinishLock().EndFinishing();
    EXPECT_TRUE(app.MainFrame()->close());
    EXPECT_FALSE(app.SingleInstance());
    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(MainInstanceName()));
    app.MainFrame()->close();  // a second close finds nothing to do
    EXPECT_EQ(app.boxes.size(), 2u);
    app.ExitInstance(0);
}

// "-x" from a second start while an export runs: the export stops at once and keeps what it
// wrote, the teacher is told how much of it that is, and the program then quits.
TEST_F(AppTest, AQuitDuringAnExportSaysWhatItKept) {
    const fs::path lesson = root_ / "lesson.mp4";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=30 "
                           "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -ac 2 -c:a aac "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -shortest '" +
                           lesson.string() + "'")
                              .c_str()),
              0);
    TestApp app;
    ASSERT_TRUE(app.InitInstance());

    class Runner : public CDlgExportProgress {
    public:
        using CDlgExportProgress::CDlgExportProgress;
        std::vector<QString> boxes;
        int resultDialogs = 0;

    protected:
        int ShowResultDialog() override { return ++resultDialogs, 2; }
        void ShowError(const QString& text) override { boxes.push_back(text); }
    } runner(app.SkinLoader(), nullptr);
    const fs::path out = root_ / "lesson_cut.avi";
    runner.SetFileSources({QString::fromStdString(lesson.string())}, QString::fromStdString(out.string()), 0, 0, 0, 0,
                          false);
    // The quit comes a tenth into the run, through the command channel as from a second start.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        runner.UpdateProgress();
        if (runner.Percent() >= 10) {
            poll.stop();
            app.Receive("-x");
        }
    });
    int result = -1;
    QTimer::singleShot(0, qApp, [&] {
        poll.start(20);
        result = runner.DoModal();
    });
    QTimer::singleShot(120000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit went on";
    EXPECT_EQ(result, 2);
    EXPECT_EQ(runner.resultDialogs, 0);
    ASSERT_EQ(runner.boxes.size(), 1u);
    const QString text = runner.boxes[0];
    EXPECT_TRUE(text.startsWith(GetSkinString(QStringLiteral("str_msg_export_stopped")))) << text.toStdString();
    // The kept length as told (the lengths come first in both languages), against the pictures in the file.
    const QStringList pieces =
        GetSkinString(QStringLiteral("str_msg_export_kept")).split(QRegularExpression(QStringLiteral("%\\.1f|%s")));
    ASSERT_EQ(pieces.size(), 4);
    const QString number = QStringLiteral("([0-9.]+)");
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(pieces[0]) + number + QRegularExpression::escape(pieces[1]) +
                           number +
                           QRegularExpression::escape(pieces[2] + QString::fromStdString(out.string()) + pieces[3]) +
                           QLatin1Char('$'))
            .match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(2), QStringLiteral("30.0"));
    const double kept = m.captured(1).toDouble();
    EXPECT_GT(kept, 2.0);
    EXPECT_LT(kept, 29.0);
    EXPECT_NEAR(kept, testsupport::PacketsEnd(out.string(), "v:0"), 0.5);
    app.ExitInstance(0);
}

TEST_F(AppTest, VacuumWhenDue) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    struct Case {
        int storedDaysAgo;  // -1: nothing stored
        bool deleted;
        bool compacted;
        bool renewed;
    };
    // Cases without a delete first: the settings object remembers a delete until the process ends.
    const Case cases[] = {{-1, false, false, true}, {40, false, false, true}, {-1, true, true, true},
                          {10, true, false, false}, {40, true, true, true}};
    for (const Case& c : cases) {
        const fs::path file = GetConfigDbPath().toStdString();
        fs::remove(file);
        CSqliteDb db;  // a fresh object: no delete has run on it yet
        ASSERT_TRUE(db.Open());
        // The due date of a day 31 days later is the date of the day itself.
        const QString stored = c.storedDaysAgo < 0
                                   ? QString()
                                   : GetVacuumDueDateString(now + hours(24 * (31 - c.storedDaysAgo)));
        if (!stored.isEmpty()) ASSERT_TRUE(db.SetConfigValue("SEC_VACUUM", "KVMO", stored, false, false));
        db.Execute("begin transaction");
        for (int i = 0; i < 3000; ++i)
            db.Execute("INSERT INTO ConfigInfo VALUES('BULK', ?, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx')",
                       {QString::number(i)});
        db.Execute("commit transaction");
        // Only an upper-case DELETE counts as one.
        db.Execute(c.deleted ? "DELETE FROM ConfigInfo WHERE SEC='BULK'" : "delete from ConfigInfo where SEC='BULK'");
        db.Close();
        const auto before = fs::file_size(file);

        ASSERT_FALSE(GetSettings().Open().Failed());
        // A delete the program ran (of nothing) since its start.
        if (c.deleted) ASSERT_TRUE(GetSettings().DeleteFileAttributes(QStringLiteral("/none")));
        TestApp app;
        app.VacuumConfigDbIfDue(now);
        GetSettings().Close();
        const QString after = testsupport::ConfigDbFile().Value("KVMO", "SEC_VACUUM");
        EXPECT_EQ(fs::file_size(file) < before, c.compacted) << c.storedDaysAgo << " " << c.deleted;
        EXPECT_EQ(after != stored, c.renewed) << c.storedDaysAgo << " " << c.deleted;
    }
}

TEST(AppProcesses, KillProcessesByNameEndsOnlyThatProgramOfTheFolder) {
    const fs::path dir = fs::temp_directory_path() / ("km_kill_" + std::to_string(getpid()));
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string name = "kmprobe" + std::to_string(getpid());
    // The same name in another folder: another program of the user, never ended.
    for (const fs::path& d : {dir, elsewhere})
        fs::copy_file("/bin/sleep", d / name, fs::copy_options::overwrite_existing);
    const auto spawn = [](const fs::path& path) {
        pid_t pid = 0;
        std::string exe = path.string(), arg = "60";
        char* argv[] = {exe.data(), arg.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        return pid;
    };
    // Each runs its executable once exec is done.
    const auto running = [](pid_t pid, const fs::path& exe) {
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const pid_t replaced = spawn(dir / name), other = spawn(elsewhere / name);
    ASSERT_TRUE(running(replaced, dir / name));
    ASSERT_TRUE(running(other, elsewhere / name));
    // The file of a running copy is replaced on disk, as an update does: that copy still counts.
    fs::copy_file("/bin/sleep", dir / (name + ".new"));
    fs::rename(dir / (name + ".new"), dir / name);
    ASSERT_TRUE(running(replaced, (dir / name).string() + " (deleted)"));
    const pid_t ours = spawn(dir / name);
    ASSERT_TRUE(running(ours, dir / name));

    const QString folder = QString::fromStdString(dir.string());
    EXPECT_EQ(KillProcessesByName(QString::fromStdString(name + "x"), folder), 0);
    const pid_t last = KillProcessesByName(QString::fromStdString(name), folder);
    EXPECT_TRUE(last == ours || last == replaced) << last;
    for (const pid_t pid : {ours, replaced}) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << pid;
        EXPECT_EQ(WTERMSIG(status), SIGTERM) << pid;
    }
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "a program of the same name elsewhere was ended";
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
    fs::remove_all(dir);
}

// A skin whose load fails after its strings were read: the "Error！" box still speaks the skin,
// its title and its button texts from those strings.
TEST_F(AppTest, SkinErrorBoxTakesTheStringsReadBeforeTheFailure) {
    const fs::path dir = root_ / "broken-skin";
    fs::create_directories(dir);
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ZBSkin><Public>\n"
        "  <Strings><String Name=\"str_title\" Value=\"Lesson Studio\"/><String Name=\"str_msg_ok\" Value=\"Fine\"/></Strings>\n"
        "  <Colors><Color Name=\"no_value\"/></Colors>\n"
        "</Public></ZBSkin>\n";
    for (const char* name : {"129.xml", "332.xml"}) {
        std::ofstream out(dir / name, std::ios::binary);
        out << doc;
    }
    class BoxApp : public TestApp {
    public:
        QString title, okText;
        int MessageBox(const QString& text, unsigned type) override {
            title = GetSkinString("str_title");
            okText = SkinLoader() ? SkinLoader()->GetString("str_msg_ok") : QString();
            return TestApp::MessageBox(text, type);
        }
    };
    BoxApp app;
    app.SetSkinInstance(QString::fromStdString(dir.string()));
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].first, QString::fromUtf8("Error！"));
    EXPECT_EQ(app.title, "Lesson Studio");
    EXPECT_EQ(app.okText, "Fine");
    // The box gone, so are the loader and its strings.
    EXPECT_FALSE(app.SkinLoader());
    EXPECT_TRUE(GetSkinString("str_title").isEmpty());
    app.ExitInstance(app.ExitCode());
}
