/*
 * Checks the steps between the stored settings and a recording: picking a path, container, video
 * parameters and sound device, then preparing the folder and starting. The pure choices run as
 * tables of inputs and expected results on temporary folders. Reading the settings goes through
 * the real store, which keeps its values between tests, so a test that writes there affects what
 * is read later. Tests on a ScreenRecorder swap its members for a script or lambdas, and Start is
 * called only with input it must refuse. The last test builds real video files with ffmpeg and has
 * the interrupted one repaired.
 */
#include "SettingsBusyHolder.h"
#include "ScreenRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

#include "MediaProbe.h"
#include "RecordingTestUtil.h"

namespace {

// Creates an empty file, or empties an existing one. A failed ASSERT here returns from Touch
// alone; the calling test records the failure but runs on.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

// The lowest unused number wins, not the highest plus one: with only 2 present the result is 0001.
// Four digits are a minimum width, so after 9999 the name grows to QX_10000.
TEST(ScreenRecorderNaming, FirstFreeNumber) {
    struct Case {
        std::vector<int> present;
        QString expected;
    };
    std::vector<int> all;
    for (int i = 1; i <= 9999; ++i) all.push_back(i);
    const Case cases[] = {{{}, "QX_0001.mp4"}, {{1, 2}, "QX_0003.mp4"}, {{2}, "QX_0001.mp4"}, {all, "QX_10000.mp4"}};
    for (const Case& c : cases) {
        // A fresh folder for each case, since files left from one would shift the first free
        // number of the next.
        QTemporaryDir dir;
        for (int n : c.present) Touch(dir.path() + QStringLiteral("/QX_%1.mp4").arg(n, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(MakeRecordPath(dir.path(), "QX", ".mp4"), dir.path() + "/" + c.expected) << c.present.size();
    }
}

// A prefix that holds a slash or is ".." gives an empty path, which callers must take as a
// refusal. A dot inside a name, as in "Lesson.1", is allowed.
TEST(ScreenRecorderNaming, PrefixCannotLeaveTheFolder) {
    QTemporaryDir dir;
    for (const char* bad : {"../x", "a/b", "..", "/etc/x"}) EXPECT_TRUE(MakeRecordPath(dir.path(), bad, ".mp4").isEmpty()) << bad;
    EXPECT_FALSE(MakeRecordPath(dir.path(), "Lesson.1", ".mp4").isEmpty());
}

// Formats are matched exactly, case included: ".AVI" is not ".avi" and falls back to .mp4, as do
// an empty and an unlisted format. Only ".avi" gives type 0.
TEST(ScreenRecorderSettings, ContainerTable) {
    struct Case {
        const char* fmt;
        const char* ext;
        int type;
    };
    for (const Case& c : {Case{".avi", ".avi", 0}, Case{".wmv", ".wmv", 1}, Case{".flv", ".flv", 1},
                          Case{".AVI", ".mp4", 1}, Case{"", ".mp4", 1}, Case{".mkv", ".mp4", 1}}) {
        const RecordContainer r = ChooseRecordContainer(c.fmt);
        EXPECT_EQ(r.ext, c.ext) << c.fmt;
        EXPECT_EQ(r.type, c.type) << c.fmt;
    }
}

TEST(ScreenRecorderSettings, ParameterTable) {
    struct Case {
        int volume;           // stored volume (100 stands for unset)
        QString pictureSize;  // as stored
        bool mouse;
        int type;
        int micVolume;
        int bitRateHint;
        bool showCursor;
    };
    const QRect area(10, 20, 320, 240);
    // The base hint is two per pixel, here 2 * 320 * 240 = 153600. The picture size changes it
    // only for type 0: "2" then gives three times the base, 460800, while the same "2" with type 1
    // leaves it alone. A negative size such as "-3" also stays at the base.
    const int base = 2 * 320 * 240;
    const Case cases[] = {
        {100, "", true, 1, 100, base, true},
        {0, "", false, 1, 0, base, false},
        {40, "2", true, 1, 40, base, true},
        {100, "-3", true, 0, 100, base, true},
        {100, "2", true, 0, 100, 3 * base, true},
    };
    for (const Case& c : cases) {
        RecordSettings s;
        s.micVolume = c.volume;
        s.pictureSize = c.pictureSize;
        s.mouse = c.mouse;
        // The 3 is the chosen sound device and must come out unchanged as micDevice. The area
        // supplies both the position and the output size.
        const VideoFileParam p = MakeVideoFileParam(area, c.type, s, {true, 3});
        EXPECT_EQ(p.micVolume, c.micVolume);
        EXPECT_EQ(p.bitRateHint, c.bitRateHint);
        EXPECT_EQ(p.showCursor, c.showCursor);
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.y, 20);
        EXPECT_EQ(p.outWidth, 320);
        EXPECT_EQ(p.outHeight, 240);
        EXPECT_EQ(p.frameRate, 15);
        EXPECT_EQ(p.cursorColor, 0x1000000u);
        EXPECT_EQ(p.micDevice, 3);
    }
}

// What a recording reads comes from the stored settings at once; with the database busy the
// whole read is refused with its cause, never half defaults.
TEST(ScreenRecorderSettings, ReadAllAtOnceOrRefusedWithTheCause) {
    QTemporaryDir dir;
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, dir.path()).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordMouse, false).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".avi")).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordVolume, 40).Stored());
    const SettingRead<RecordSettings> read = ReadRecordSettings();
    ASSERT_TRUE(read.Readable());
    EXPECT_EQ(read->saveFolder, dir.path());
    // The name rule and the speaker switch are not written by this test, so these values hold only
    // while nothing else has stored others.
    EXPECT_EQ(read->nameRule, QStringLiteral("QX"));
    EXPECT_EQ(read->format, QStringLiteral(".avi"));
    EXPECT_FALSE(read->mouse);
    EXPECT_TRUE(read->speaker);
    EXPECT_EQ(read->micVolume, 40);
    {
        // Keeps the database busy for this block only. It has to be let go before the writes
        // below, which must succeed.
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        const SettingRead<RecordSettings> busy = ReadRecordSettings();
        EXPECT_FALSE(busy.Readable());
        EXPECT_EQ(busy.Error().Fault(), SettingsFault::Busy);
    }
    // Written back so that .avi and the hidden mouse do not stay in the store for later readers.
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".mp4")).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordMouse, true).Stored());
}

TEST(ScreenRecorderSettings, MicrophoneTable) {
    // The order matters: the expected device numbers are positions in these lists. In this one USB
    // is 0 and built-in is 1.
    const QStringList mixed{"USB PnP Audio Device", "Built-in Audio Analog Stereo"};
    const QStringList usbOnly{"USB PnP Audio Device", "USB Headset"};
    const QStringList builtIn{"Built-in Audio Analog Stereo"};
    using enum MicrophoneScan;
    struct Case {
        MicrophoneScan scan;
        bool speaker, phone;
        QStringList mics;
        bool audio;
        // A position in mics, -1 for the default source or -2 for no device. NoInput also gives -1
        // but with audio false, so the number alone does not tell whether sound is recorded.
        int dev;
    };
    const Case cases[] = {
        {NoInput, true, true, mixed, false, -1},   // no input at all
        {Listed, true, true, mixed, true, -1},     // both on: the default source
        {Listed, true, false, {}, false, -2},      // speaker alone, nothing listed
        {Listed, true, false, mixed, true, 1},     // speaker alone: the first built-in one
        {Listed, true, false, usbOnly, false, -2}, // speaker alone, only USB
        {Listed, false, true, {}, false, -2},      // microphone alone, nothing listed
        {Listed, false, true, mixed, true, 0},     // microphone alone: the first USB one
        {Listed, false, true, builtIn, true, -1},  // microphone alone, no USB: default
        {Listed, false, false, mixed, false, -2},  // both off
        // No sound server to ask: the default source, once one comes; none when none is wanted.
        {NoServer, true, true, {}, true, -1},
        {NoServer, true, false, {}, true, -1},
        {NoServer, false, true, {}, true, -1},
        {NoServer, false, false, {}, false, -2},
    };
    for (const Case& c : cases) {
        const SoundChoice s = ChooseSound(c.scan, c.speaker, c.phone, c.mics);
        EXPECT_EQ(s.recordAudio, c.audio) << int(c.scan) << c.speaker << c.phone << c.mics.join(",").toStdString();
        EXPECT_EQ(s.micDevice, c.dev) << int(c.scan) << c.speaker << c.phone << c.mics.join(",").toStdString();
        // SoundUnavailable reads the switches from the settings, so they must match those given to
        // ChooseSound. Speaker alone with only USB devices is reported; both switches off is not,
        // since no sound was wanted.
        RecordSettings settings;
        settings.speaker = c.speaker;
        settings.phone = c.phone;
        // Told before the countdown: sound wanted that cannot be had.
        EXPECT_EQ(SoundUnavailable(settings, s), (c.speaker || c.phone) && !c.audio);
    }
    // The stored choice is shifted up by one, which leaves 0 for an empty or unknown value.
    EXPECT_EQ(VoiceEffectOf("0"), 1);
    EXPECT_EQ(VoiceEffectOf("1"), 2);
    EXPECT_EQ(VoiceEffectOf("2"), 3);
    EXPECT_EQ(VoiceEffectOf(""), 0);
    EXPECT_EQ(VoiceEffectOf("3"), 0);
}

// Each base mask comes back four times, once for every combination of the bits 0x2 and 0x10, the
// plain one first: 0x4, 0x6, 0x14, 0x16.
TEST(ScreenRecorderHotKeys, EveryLockVariantIsGrabbed) {
    const std::vector<uint16_t> masks = HotKeyModifierMasks(2, 0x10);
    EXPECT_EQ(masks, (std::vector<uint16_t>{0x4, 0x4 | 0x2, 0x4 | 0x10, 0x4 | 0x2 | 0x10}));
    EXPECT_EQ(HotKeyModifierMasks(1 | 4, 0x10)[0], 0x1 | 0x8);
    ScreenRecorder rec;
    ASSERT_EQ(rec.HotKeys().size(), 4u);
    // The ids are not in ascending order, and the check is by position, so reordering the keys
    // breaks it.
    const unsigned ids[] = {1, 4, 2, 16};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rec.HotKeys()[i].id, ids[i]);
}

TEST(ScreenRecorderWatcher, TellsTheWatcherOnAndOff) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/log";
    const QString script = dir.path() + "/Sentrel";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
    // Closed before it is run: the text must be written out, and Linux refuses to execute a file
    // still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScreenRecorder rec;
    rec.m_watcherPath = script;
    rec.SetSessionActive(true);
    EXPECT_TRUE(rec.SessionActive());
    // Gives the first script time to write "on" before the second starts; otherwise the two lines
    // could land in either order.
    QThread::msleep(300);
    rec.SetSessionActive(false);
    // Waits up to 2.5 seconds for the 7 bytes of "on\noff\n" rather than for a fixed time.
    for (int i = 0; i < 50 && QFile(log).size() < 7; ++i) QThread::msleep(50);
    QFile out(log);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "on\noff\n");
    rec.m_watcherPath = dir.path() + "/missing";
    rec.SetSessionActive(true);  // a missing watcher is no error
    EXPECT_TRUE(rec.SessionActive());
}

// Why a recording cannot start, found by the recorder before the engine runs: a save folder
// that cannot be made or written, a name too long for the file system.
TEST(ScreenRecorderStart, CausesOfAFailedStart) {
    QTemporaryDir dir;
    Touch(dir.path() + "/plain");  // SAVE_PATH names a file
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/saves"));
    Touch(dir.path() + "/saves/Video");  // the save folder itself is a file
    // Names of 300 characters exceed the usual Linux limit of 255 bytes. The long name is tried
    // both as a folder and as a prefix, and both must give the name error, not the path error.
    const struct {
        QString savePath;
        QString prefix;
        int code;
    } cases[] = {
        {dir.path() + "/plain", "QX", REC_ERR_BAD_PATH},
        {dir.path() + "/saves", "QX", REC_ERR_BAD_PATH},
        {dir.path() + "/" + QString(300, 'a'), "QX", REC_ERR_NAME_TOO_LONG},
        {dir.path() + "/fine", QString(300, 'b'), REC_ERR_NAME_TOO_LONG},
    };
    ScreenRecorder rec;
    rec.m_environment.reset();
    // Reports no input, so the result does not depend on the sound devices of the machine.
    rec.m_listMicrophones = [](QStringList&) { return MicrophoneScan::NoInput; };
    for (const auto& c : cases) {
        // Captures the loop's case by reference, so it is set anew for each case before Start
        // reads it.
        rec.m_setting = [&] {
            RecordSettings s;
            s.saveFolder = c.savePath;
            s.nameRule = c.prefix;
            return SettingRead<RecordSettings>::Stored(s);
        };
        EXPECT_EQ(rec.Start(QRect(0, 0, 64, 64), 0, nullptr), c.code) << c.savePath.left(80).toStdString();
        // A refused start must leave the recorder stopped; the same one is used for the next case.
        EXPECT_EQ(rec.State(), RECORDER_STOPPED);
    }
    EXPECT_TRUE(QFileInfo(dir.path() + "/plain").isFile());
    EXPECT_EQ(PrepareRecordFolder(dir.path() + "/fine/Video"), 0);
    EXPECT_TRUE(QFileInfo(dir.path() + "/fine/Video").isDir());
}

// At start-up, recordings a killed program left fragmented are finished as a stop finishes
// them (index in front, no fragments); finished files and other kinds stay as they are.
TEST(ScreenRecorderStart, InterruptedRecordingsAreFinishedAtStartUp) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Video";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto ffmpeg = [&](const QString& name, const QStringList& args) {
        return RunTool("ffmpeg", QStringList{"-v", "error", "-f", "lavfi", "-i", "testsrc=d=3:s=160x120:r=15"} + args +
                                     QStringList{folder + "/" + name}) == 0;
    };
    // Imitates a killed recording. Three seconds at 15 frames make 45 frames, and a key frame at
    // least every 8 starts a new fragment, so there are several "moof" boxes to remove.
    ASSERT_TRUE(ffmpeg("QX_0001.mp4", {"-c:v", "libx264", "-g", "8", "-movflags", "frag_keyframe+empty_moov"}));
    ASSERT_TRUE(ffmpeg("QX_0002.mp4", {"-c:v", "libx264", "-movflags", "faststart"}));
    ASSERT_TRUE(ffmpeg("QX_0003.avi", {}));
    const std::string fragmented = (folder + "/QX_0001.mp4").toStdString();
    ASSERT_GT(testsupport::TopLevelBoxes(fragmented).count("moof"), 0u);
    // Measured before the repair, because the file is replaced under the same name.
    const double length = testsupport::PacketsEnd(fragmented, "v");
    const QDateTime clean = QFileInfo(folder + "/QX_0002.mp4").lastModified();
    const qint64 aviSize = QFileInfo(folder + "/QX_0003.avi").size();

    FinishInterruptedRecordings(folder);

    const auto boxes = testsupport::TopLevelBoxes(fragmented);
    EXPECT_EQ(boxes.count("moof"), 0u);
    // Must come before the at() calls below, which throw when a box is absent.
    ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
    EXPECT_LT(boxes.at("moov"), boxes.at("mdat"));
    // The tolerance is well under one frame, about 0.067 seconds at this rate, so losing the last
    // frame would show.
    EXPECT_NEAR(testsupport::PacketsEnd(fragmented, "v"), length, 0.01);
    // An unchanged time shows that the finished file was not even rewritten with equal content.
    EXPECT_EQ(QFileInfo(folder + "/QX_0002.mp4").lastModified(), clean);
    EXPECT_EQ(QFileInfo(folder + "/QX_0003.avi").size(), aviSize);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);  // no temporary file left
}
