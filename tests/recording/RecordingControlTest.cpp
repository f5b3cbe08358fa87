#include "RecordingControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KorvanMorlaApp.h"
#include "MainEditWnd.h"
#include "SkinMessageBox.h"
#include "MediaProbe.h"
#include "OwnSoundServer.h"
#include "RecordingSkin.h"
#include "ScreenRecorder.h"
#include "SeekerWnd.h"
#include "SettingsBusyHolder.h"
#include "SettingsLockHolder.h"
#include "SkinString.h"
#include "FolderMounts.h"
#include "SoundServerLock.h"
#include "Tarquo.h"
#include "XScreen.h"
#include "platform/qt/WindowNotify.h"

namespace {

std::string RunText(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    char buf[4096];
    std::size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

}  // namespace

TEST(RecordingFinish, SizeRules) {
    struct Case {
        std::deque<int64_t> sizes;  // what successive reads report
        FinishResult result;
        int waits;
    };
    const Case cases[] = {
        {{1000}, FinishResult::Deleted, 0},
        {{0, 70000}, FinishResult::Kept, 1},
        {{0, 0}, FinishResult::Deleted, 1},
        {{65536}, FinishResult::Kept, 0},
        {{65535}, FinishResult::Deleted, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/QX_0001.mp4";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        std::deque<int64_t> sizes = c.sizes;
        int waits = 0;
        const FinishResult r = CheckRecordedFile(
            path,
            [&](const QString&) {
                const int64_t s = sizes.front();
                if (sizes.size() > 1) sizes.pop_front();
                return s;
            },
            [&] { ++waits; });
        EXPECT_EQ(r, c.result) << c.sizes.front();
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(QFileInfo::exists(path), r == FinishResult::Kept);
    }
    EXPECT_EQ(CheckRecordedFile(QString(), [](const QString&) { return int64_t(1); }, [] {}), FinishResult::Missing);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

QString SkinText(const char* key, const QString& arg) {
    return GetSkinString(QString::fromLatin1(key)).replace(QLatin1String("%s"), arg);
}

// What the causes of a failed start tell the teacher: the recorder's own codes and the
// engine's.
TEST(RecordingFailure, StartFailureTexts) {
    SetSkinStringLoader(&RecordingSkin());
    const QString folder = QStringLiteral("/media/stick/Video");
    const struct {
        int code;
        QString text;
    } cases[] = {
        {REC_ERR_BAD_PATH, SkinText("str_msg_record_folder", folder)},
        {TARQUO_ERR_OPEN_FILE, SkinText("str_msg_record_folder", folder)},
        {REC_ERR_NAME_TOO_LONG, SkinText("str_msg_record_name_long", folder)},
        {TARQUO_ERR_DISK_FULL, SkinText("str_msg_record_disk_full_start", folder)},
        {TARQUO_ERR_SCREEN, GetSkinString(QStringLiteral("str_msg_record_screen"))},
        {TARQUO_ERR_WAVE_OPEN, GetSkinString(QStringLiteral("str_msg_record_fail"))},
        {TARQUO_ERR_WAVE_START, GetSkinString(QStringLiteral("str_msg_record_fail"))},
        {TARQUO_ERR_THREAD, QStringLiteral("The recording cannot start (error 8).")},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordStartFailureText(c.code, folder), c.text) << c.code;
    const QString file = folder + QStringLiteral("/QX_0001.mp4");
    EXPECT_EQ(RecordStoppedText(TARQUO_ERR_DISK_FULL, false, file), SkinText("str_msg_record_disk_full", file));
    EXPECT_EQ(RecordStoppedText(TARQUO_ERR_WRITE, true, file), SkinText("str_msg_record_too_large", file));
    EXPECT_EQ(RecordStoppedText(TARQUO_ERR_WRITE, false, file), SkinText("str_msg_record_write_fail", file));
    EXPECT_EQ(RecordStoppedText(TARQUO_ERR_OPEN_FILE, false, file), SkinText("str_msg_record_folder_gone", file));
    EXPECT_TRUE(SkinText("str_msg_record_disk_full", file).contains(file));
    SetSkinStringLoader(nullptr);
}

// The program's message boxes, kept instead of shown.
class MessageApp : public CKorvanMorlaApp {
public:
    MessageApp() : CKorvanMorlaApp(QString(), QStringLiteral("KmRecordFailureTest")) {}
    int MessageBox(const QString& text, unsigned) override {
        texts << text;
        return 0;
    }
    QStringList texts;
};

// A recorder without the program's environment or its watcher, saving into `folder` under
// `nameRule` (the default rule where empty), without the pointer; sound as the settings'
// default, or none wanted; in the settings' container `format` (the default where empty).
void QuietRecorder(ScreenRecorder& recorder, const QString& folder, const QString& nameRule = {}, bool sound = true,
                   const QString& format = {}) {
    recorder.m_environment.reset();
    recorder.m_watcherPath.clear();
    recorder.m_setting = [folder, nameRule, sound, format] {
        RecordSettings s;
        s.saveFolder = folder;
        s.format = format;
        if (!nameRule.isEmpty()) s.nameRule = nameRule;
        s.mouse = false;
        s.speaker = s.phone = sound;
        return SettingRead<RecordSettings>::Stored(s);
    };
}

// A recording whose disk fills up (a small file system, or the file-size limit of the
// process where no file system may be mounted) stops within a second of the failed write:
// the teacher is told why, naming the file, and the file is kept, listed and plays. An AVI
// stops while the room for its index is still there (no write fails): it is finished with
// its index, and other players read its length.
TEST(RecordingFailure, AFullDiskStopsTheRecordingAndKeepsWhatWasRecorded) {
    testsupport::ScreenLock screenLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    // A start applies the system volume setting to the sound server.
    testsupport::SoundServerLock soundLock;
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir dir;
    // Tiles whose colours change all the time: the file grows fast.
    const QRect area(0, 0, 1280, 720);
    testsupport::ChangingTiles tiles(x, area.x(), area.y(), area.width(), area.height(), 80, 4711);
    constexpr long kLimit = 400000;
    signal(SIGXFSZ, SIG_IGN);

    const struct {
        const char* name;
        bool mount;
        QString format;
    } cases[] = {{"full file system", true, {}}, {"full file system, AVI", true, QStringLiteral(".avi")},
                 {"file-size limit", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool mount = c.mount, avi = !c.format.isEmpty();
        const QString savePath = dir.path() + QLatin1Char('/') + QString::number(&c - cases);
        std::optional<testsupport::SmallDisk> fs;
        if (mount) {
            fs.emplace(savePath.toStdString(), 400 << 10);
            if (!fs->Mounted()) {
                std::printf("%s: the file-size limit stands in\n", fs->Why().c_str());
                continue;
            }
        }
        MessageApp app;
        ScreenRecorder recorder;
        QuietRecorder(recorder, savePath, QStringLiteral("QX"), false, c.format);
        recorder.m_listMicrophones = [](QStringList&) { return MicrophoneScan::NoInput; };
        CSeekerWnd seeker;
        CRecordingControl control(app, recorder, seeker);
        control.m_captureArea = [&] { return area; };
        QStringList listed;
        control.m_listFile = [&](const QString& path) { listed << path; };

        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (!mount) {
            const rlimit limit{kLimit, old.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        control.StartRecording();
        for (int i = 0; i < 10 && recorder.State() != RECORDER_RECORDING; ++i) seeker.OnTick();
        ASSERT_EQ(recorder.State(), RECORDER_RECORDING);
        const QString file = recorder.OutputPath();
        Clock::time_point full{}, stopped{};
        for (const auto end = Clock::now() + 60s; Clock::now() < end && recorder.SessionActive();) {
            tiles.Shuffle();
            QCoreApplication::processEvents();
            if (full == Clock::time_point{} && (mount ? fs->Full() : QFileInfo(file).size() >= kLimit))
                full = Clock::now();
            std::this_thread::sleep_for(20ms);
        }
        stopped = Clock::now();
        control.JoinFinisher();
        const rlimit restore = old;
        setrlimit(RLIMIT_FSIZE, &restore);
        for (const auto end = Clock::now() + 10s; Clock::now() < end && (app.texts.isEmpty() || listed.isEmpty());)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        ASSERT_FALSE(recorder.SessionActive()) << "the recording went on";
        if (!avi) {
            ASSERT_NE(full, Clock::time_point{});
            EXPECT_LT(stopped - full, 1s);
        }
        EXPECT_EQ(app.texts, QStringList{SkinText(mount ? "str_msg_record_disk_full" : "str_msg_record_too_large",
                                                  file)});
        EXPECT_EQ(listed, QStringList{file});
        // What was recorded before the disk was full plays.
        const double end = testsupport::PacketsEnd(file.toStdString(), "v");
        EXPECT_GT(end, 0.4);
        if (avi) {
            const double length =
                std::atof(RunText("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.toStdString() + "'").c_str());
            EXPECT_NEAR(length, end, 0.2) << "the file's length, as its index tells it";
        }
        const QString errors = QString::fromStdString(
            RunText("ffmpeg -v error -i '" + file.toStdString() + "' -f null - 2>&1"));
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
    SetSkinStringLoader(nullptr);
}

}  // namespace

namespace {

// The library page with its boxes kept, every question answered "Yes".
class YesLibrary : public CMainEditWnd {
public:
    YesLibrary() : CMainEditWnd(&RecordingSkin()) { Create(QRect(0, 0, 3 * 310 + 40, 55 + 2 * 264), nullptr, 11001); }
    QStringList texts;

protected:
    int ShowMessage(unsigned, const QString& text) override {
        texts << text;
        return IDYES;
    }
};

}  // namespace

// The lesson being recorded, ticked in the library with another file and deleted: the other goes,
// the lesson stays and the teacher is told why, and the recording goes on into its file, which
// ends whole.
TEST(RecordingFileKept, DeletingTheLessonBeingRecordedKeepsItWhole) {
    testsupport::ScreenLock screenLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    testsupport::SoundServerLock soundLock;
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir dir;
    // Tiles of changing colours: the file grows past the size of a recording kept.
    const QRect area(0, 0, 1280, 720);
    testsupport::ChangingTiles tiles(x, area.x(), area.y(), area.width(), area.height(), 80, 4711);
    const auto pumpUntil = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            tiles.Shuffle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    const QString other = dir.path() + QStringLiteral("/Video/older lesson.mp4");
    QDir().mkpath(dir.path() + QStringLiteral("/Video"));
    QFile(other).open(QIODevice::WriteOnly);
    MessageApp app;
    ScreenRecorder recorder;
    QuietRecorder(recorder, dir.path(), QStringLiteral("QX"), false);
    recorder.m_listMicrophones = [](QStringList&) { return MicrophoneScan::NoInput; };
    CSeekerWnd seeker;
    CRecordingControl control(app, recorder, seeker);
    control.m_captureArea = [&] { return area; };
    control.StartRecording();
    for (int i = 0; i < 10 && recorder.State() != RECORDER_RECORDING; ++i) seeker.OnTick();
    ASSERT_EQ(recorder.State(), RECORDER_RECORDING);
    const QString file = recorder.OutputPath();
    const auto started = Clock::now();
    pumpUntil(started + 2s);

    YesLibrary library;
    library.List()->LoadFolder(dir.path() + QStringLiteral("/Video"));
    ASSERT_EQ(library.List()->VisibleItems().size(), 2u);
    for (int i = 0; i < 2; ++i)
        platform::SendNotify(library.List()->Window(i), library.List()->Window(i)->ToolBar(),
                             CVideoInfoWnd::ANCHOR_SELECT);
    library.OnCommand(CMainEditWnd::CMD_DELETE);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(library.texts.size(), 2);
    EXPECT_EQ(library.texts[1], SkinText("str_msg_in_use_recording", QFileInfo(file).fileName()));

    pumpUntil(started + 5s);
    EXPECT_TRUE(recorder.SessionActive());
    control.StopRecording(true);
    control.JoinFinisher();
    const auto stopped = Clock::now();
    for (const auto end = Clock::now() + 2s; Clock::now() < end;) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(app.texts.isEmpty()) << app.texts.join('|').toStdString();
    // Every second of it, before the delete and after.
    const double seconds = std::chrono::duration<double>(stopped - started).count();
    EXPECT_GT(testsupport::PacketsEnd(file.toStdString(), "v"), seconds - 1.0);
    const QString errors =
        QString::fromStdString(RunText("ffmpeg -v error -i '" + file.toStdString() + "' -f null - 2>&1"));
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    SetSkinStringLoader(nullptr);
}

// A save folder that cannot take the file is refused at once: no countdown, no frame, no
// session, and the teacher is told which folder.
TEST(RecordingFailure, AnUnwritableFolderIsRefusedBeforeTheCountdown) {
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir dir;
    // A plain file where the save folder should be: no user, root included, can write under it.
    const QString savePath = dir.path() + QStringLiteral("/not-a-folder");
    QFile plain(savePath);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    MessageApp app;
    ScreenRecorder recorder;
    QuietRecorder(recorder, savePath);
    CSeekerWnd seeker;
    CRecordingControl control(app, recorder, seeker);
    control.m_captureArea = [] { return QRect(0, 0, 320, 240); };
    std::vector<int> states;
    control.m_setRecordState = [&](int state) { states.push_back(state); };
    control.StartRecording();
    EXPECT_EQ(app.texts, QStringList{SkinText("str_msg_record_folder", savePath + "/Video")});
    EXPECT_FALSE(seeker.isVisible());
    EXPECT_EQ(seeker.Countdown(), -2) << "no countdown ran";
    EXPECT_FALSE(recorder.SessionActive());
    EXPECT_TRUE(states.empty()) << "the record button never showed a recording";
    EXPECT_EQ(control.m_nButtonState, RECORD_BUTTON_STOPPED);
    SetSkinStringLoader(nullptr);
}

namespace {

struct RecordingSkinScope {
    RecordingSkinScope() { SetSkinStringLoader(&RecordingSkin()); }
    ~RecordingSkinScope() { SetSkinStringLoader(nullptr); }
};

// A recording control over the program's own settings, for starts the settings refuse. At its
// end it checks that no folder "/Video" was made at the root of the disk (read as unset, the
// save folder would put it there).
struct RefusedStart : RecordingSkinScope {
    RefusedStart() {
        recorder.m_environment.reset();
        recorder.m_watcherPath.clear();
        control.m_captureArea = [] { return QRect(0, 0, 320, 240); };
    }
    ~RefusedStart() {
        const bool made = !rootVideoBefore && QFileInfo::exists(QStringLiteral("/Video"));
        if (made) QDir(QStringLiteral("/Video")).removeRecursively();
        EXPECT_FALSE(made) << "a folder /Video was made";
        control.StopRecording(false);
        control.JoinFinisher();
    }
    const bool rootVideoBefore = QFileInfo::exists(QStringLiteral("/Video"));
    MessageApp app;
    ScreenRecorder recorder;  // reads the program's settings
    CSeekerWnd seeker;
    CRecordingControl control{app, recorder, seeker};
};

}  // namespace

// Another connection holds the database in an exclusive transaction (a copy of the program on
// another computer sharing the home folder, which shares no lock file with this one): a read of
// the save folder is "busy", never unset. The start is refused with the box that names the cause,
// and no folder is made at the root.
TEST(RecordingFailure, ABusyDatabaseRefusesTheStartWithItsCause) {
    RefusedStart r;
    testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
    ASSERT_TRUE(holder.Held());
    r.control.StartRecording();
    EXPECT_EQ(r.app.texts, QStringList{testsupport::SettingsBusyText()});
    EXPECT_FALSE(r.recorder.SessionActive());
    EXPECT_EQ(r.seeker.Countdown(), -2) << "no countdown ran";
    EXPECT_EQ(r.recorder.Start(QRect(0, 0, 64, 64), 0, nullptr), REC_ERR_SETTINGS_LOCKED);
    EXPECT_EQ(r.recorder.SettingsFailure().Fault(), SettingsFault::Busy);
    EXPECT_TRUE(r.recorder.OutputPath().isEmpty());
}

// While another process keeps the settings, the save folder cannot be read: read as unset it
// would be "/Video" at the root of the disk. The start is refused with the skin's words, no
// folder is made, and a start that loses the settings during the countdown stops likewise.
TEST(RecordingFailure, AStartWithoutTheSettingsIsRefusedAndWritesNothing) {
    RefusedStart r;
    std::vector<int> states;
    r.control.m_setRecordState = [&](int state) { states.push_back(state); };
    testsupport::ShortSettingsWait wait(300);
    testsupport::SettingsLockHolder holder;
    ASSERT_TRUE(holder.Held());
    r.control.StartRecording();
    EXPECT_EQ(r.app.texts, QStringList{testsupport::SettingsLockedText(300)});
    EXPECT_FALSE(r.recorder.SessionActive());
    EXPECT_EQ(r.seeker.Countdown(), -2) << "no countdown ran";
    EXPECT_TRUE(states.empty());
    // The check passed, then the settings went before the countdown ran out.
    EXPECT_EQ(r.recorder.Start(QRect(0, 0, 64, 64), 0, nullptr), REC_ERR_SETTINGS_LOCKED);
    EXPECT_EQ(r.recorder.State(), RECORDER_STOPPED);
    EXPECT_TRUE(r.recorder.OutputPath().isEmpty());
}

// The sound server goes away during a recording, or is away when it starts. While the recording
// runs the teacher is told at once in the recording bar, which lies outside the recorded area,
// and no box is shown (it would be recorded and take the keyboard); at the stop one box names
// every stretch without the voice, or the file silent from where the voice went to its end. A
// server away only while the recording is paused leaves no gap and nothing is said.
TEST(RecordingSoundGap, TheTeacherIsToldWhereTheVoiceIsMissing) {
    testsupport::ScreenLock screenLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir dir;
    // Tiles of changing colours: the file grows past the size of a recording kept.
    const QRect area(0, 0, 640, 480);
    testsupport::ChangingTiles tiles(x, area.x(), area.y(), area.width(), area.height(), 80, 4711);
    const auto pumpUntil = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            tiles.Shuffle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    enum class Away { Back, NeverBack, AtTheStart, WhilePaused };
    const struct {
        const char* name;
        Away away;
    } cases[] = {
        {"back after 1 s", Away::Back},
        {"never back", Away::NeverBack},
        {"away at the start, back after 2 s", Away::AtTheStart},
        {"away and back while paused", Away::WhilePaused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OwnSoundServer server;
        ASSERT_TRUE(server.Ok());
        if (c.away == Away::AtTheStart) server.End();
        MessageApp app;
        ScreenRecorder recorder;
        QuietRecorder(recorder, dir.path(), QStringLiteral("QV"));
        CSeekerWnd seeker;
        CRecordingControl control(app, recorder, seeker);
        control.m_captureArea = [&] { return area; };
        control.StartRecording();
        EXPECT_TRUE(app.texts.isEmpty()) << "before the countdown: " << app.texts.join('|').toStdString();
        for (int i = 0; i < 10 && recorder.State() != RECORDER_RECORDING; ++i) seeker.OnTick();
        ASSERT_EQ(recorder.State(), RECORDER_RECORDING);
        const QString file = recorder.OutputPath();
        const auto started = Clock::now();
        pumpUntil(started + 2s);
        if (c.away == Away::WhilePaused) control.TogglePauseRecording();
        if (c.away != Away::AtTheStart) server.End();
        pumpUntil(started + 3s);
        if (c.away != Away::NeverBack) {
            ASSERT_TRUE(server.Start());
        }
        // The server answers: the voice joins within the next tries (a quarter second apart).
        const int answeredMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        pumpUntil(started + 4500ms);
        if (c.away == Away::WhilePaused) control.TogglePauseRecording();
        pumpUntil(started + 7s);
        const QStringList duringRecording = app.texts;
        const QString note = seeker.Note();
        const QRect bar = seeker.BarOnScreen();
        control.StopRecording(true);
        control.JoinFinisher();
        for (const auto end = Clock::now() + 5s; Clock::now() < end && app.texts.size() <= duringRecording.size();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        EXPECT_TRUE(duringRecording.isEmpty()) << "a box while recording: " << duringRecording.join('|').toStdString();
        ASSERT_TRUE(QFileInfo(file).isFile());
        EXPECT_EQ(RunText("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" +
                          file.toStdString() + "'"),
                  "aac\n")
            << "no sound track";
        const std::vector<SoundGap> gaps = recorder.SoundGaps();
        if (c.away == Away::WhilePaused) {
            for (const SoundGap& g : gaps) EXPECT_EQ(g.toMs, g.fromMs) << "a gap told from " << g.fromMs;
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
            EXPECT_TRUE(app.texts.isEmpty()) << app.texts.join('|').toStdString();
            QFile::remove(file);
            continue;
        }
        ASSERT_EQ(gaps.size(), 1u);
        if (c.away == Away::AtTheStart) {
            EXPECT_EQ(gaps[0].fromMs, 0);
            EXPECT_GE(gaps[0].toMs, 2900);
            EXPECT_LE(gaps[0].toMs, answeredMs + 1500);
        } else {
            EXPECT_NEAR(gaps[0].fromMs, 2000, 400);
            if (c.away == Away::Back) {
                EXPECT_GE(gaps[0].toMs, 2900);
                EXPECT_LE(gaps[0].toMs, answeredMs + 1500);
            } else {
                EXPECT_EQ(gaps[0].toMs, -1);
            }
        }
        // Said at once, in the bar, outside what is recorded.
        EXPECT_EQ(note.toStdString(), SoundGapNote(gaps[0].fromMs, gaps[0].toMs).toStdString());
        EXPECT_FALSE(bar.isEmpty());
        EXPECT_FALSE(bar.intersects(area));
        // And the whole of it at the stop.
        EXPECT_EQ(app.texts.join('|').toStdString(), SoundGapsText(gaps, file).toStdString());
        EXPECT_TRUE(app.texts.join('|').contains(file));
        QFile::remove(file);
    }
    SetSkinStringLoader(nullptr);
}

// A recording that cannot have sound (the sound server has no microphone) is told so before the
// countdown; one whose settings want no sound is not.
TEST(RecordingSoundGap, NoMicrophoneIsToldBeforeTheCountdown) {
    RecordingSkinScope skin;
    QTemporaryDir dir;
    for (const bool wantsSound : {true, false}) {
        SCOPED_TRACE(wantsSound ? "sound wanted" : "no sound wanted");
        MessageApp app;
        ScreenRecorder recorder;
        QuietRecorder(recorder, dir.path());
        recorder.m_listMicrophones = [](QStringList&) { return MicrophoneScan::NoInput; };
        recorder.m_setting = [&] {
            RecordSettings s;
            s.saveFolder = dir.path();
            s.speaker = s.phone = wantsSound;
            return SettingRead<RecordSettings>::Stored(s);
        };
        CSeekerWnd seeker;
        CRecordingControl control(app, recorder, seeker);
        control.m_captureArea = [] { return QRect(0, 0, 320, 240); };
        control.StartRecording();
        EXPECT_EQ(seeker.Countdown(), 6) << "the countdown is under way";
        EXPECT_EQ(app.texts, wantsSound ? QStringList{GetSkinString(QStringLiteral("str_msg_record_no_voice"))}
                                        : QStringList());
        control.StopRecording(false);
        control.JoinFinisher();
    }
}

// The texts name the times as the teacher reads them: whole seconds that cover the silence
// (its start rounded down, its end up), every stretch of the file, none of no length.
TEST(RecordingSoundGap, TimesAndTexts) {
    EXPECT_EQ(RecordTimeText(0), "0:00");
    EXPECT_EQ(RecordTimeText(4999), "0:04");
    EXPECT_EQ(RecordTimeText(754000), "12:34");
    EXPECT_EQ(RecordTimeText(3723000), "1:02:03");
    EXPECT_EQ(RecordTimeText(6240, true), "0:07");
    EXPECT_EQ(RecordTimeText(6000, true), "0:06");
    EXPECT_EQ(RecordTimeText(3599001, true), "1:00:00");
    const QString path = QStringLiteral("/home/t/Video/QX_0001.mp4");
    {
        ZBSkinLoader zh;
        zh.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kChineseSkin);
        SetSkinStringLoader(&zh);
        EXPECT_EQ(SoundSpanText(5990, 6240).toStdString(), "\u4ece 0:05 \u5230 0:07");
        const QString text = SoundGapsText({{5990, 6240}}, path);
        EXPECT_TRUE(text.contains(QString::fromUtf8("\u4ece 0:05 \u5230 0:07"))) << text.toStdString();
        SetSkinStringLoader(nullptr);
    }
    RecordingSkinScope skin;
    // A stretch of no length (within a pause) is no gap; one still open at the stop ends the file.
    EXPECT_TRUE(SoundGapsText({{3000, 3000}}, path).isEmpty());
    EXPECT_TRUE(SoundGapsText({}, path).isEmpty());
    const QString text = SoundGapsText({{1500, 2100}, {3000, 3000}, {5990, 6240}, {12400, -1}}, path);
    EXPECT_TRUE(text.contains("The recording " + path + " has no microphone sound from 0:01 to 0:03, from 0:05 to 0:07,"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("0:03 to 0:03")) << text.toStdString();
    EXPECT_TRUE(text.contains("went missing at 0:12")) << text.toStdString();
    EXPECT_TRUE(text.contains(path + " is silent from there to its end")) << text.toStdString();
    EXPECT_EQ(SoundGapNote(2500, -1), "No microphone sound since 0:02");
    EXPECT_EQ(SoundGapNote(5990, 6240), "No microphone sound from 0:05 to 0:07");
}
