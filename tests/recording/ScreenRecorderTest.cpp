#include "ScreenRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

namespace {

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(ScreenRecorderNaming, FirstFreeNumber) {
    struct Case {
        std::vector<int> present;
        QString expected;
    };
    std::vector<int> all;
    for (int i = 1; i <= 9999; ++i) all.push_back(i);
    const Case cases[] = {{{}, "QX_0001.mp4"}, {{1, 2}, "QX_0003.mp4"}, {{2}, "QX_0001.mp4"}, {all, "QX_10000.mp4"}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        for (int n : c.present) Touch(dir.path() + QStringLiteral("/QX_%1.mp4").arg(n, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(MakeRecordPath(dir.path(), "QX", ".mp4"), dir.path() + "/" + c.expected) << c.present.size();
    }
}

TEST(ScreenRecorderNaming, PrefixCannotLeaveTheFolder) {
    QTemporaryDir dir;
    for (const char* bad : {"../x", "a/b", "..", "/etc/x"}) EXPECT_TRUE(MakeRecordPath(dir.path(), bad, ".mp4").isEmpty()) << bad;
    EXPECT_FALSE(MakeRecordPath(dir.path(), "Lesson.1", ".mp4").isEmpty());
}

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
        std::map<QString, QString> settings;
        int type;
        int micVolume;
        int bitRateHint;
        bool showCursor;
    };
    const QRect area(10, 20, 320, 240);
    const int base = 2 * 320 * 240;
    const Case cases[] = {
        {{}, 1, 100, base, true},
        {{{"RECORD_VOLUME", "0"}, {"RECORD_MOUSE", "0"}}, 1, 0, base, false},
        {{{"RECORD_VOLUME", "40"}, {"QINGXI_INDEX", "2"}}, 1, 40, base, true},
        {{{"QINGXI_INDEX", "-3"}}, 0, 100, base, true},
        {{{"QINGXI_INDEX", "2"}, {"RECORD_MOUSE", "1"}}, 0, 100, 3 * base, true},
    };
    for (const Case& c : cases) {
        const VideoFileParam p = MakeVideoFileParam(
            area, c.type, [&](const QString& k) { return c.settings.count(k) ? c.settings.at(k) : QString(); },
            {true, 3});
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

TEST(ScreenRecorderSettings, MicrophoneTable) {
    const QStringList mixed{"USB PnP Audio Device", "Built-in Audio Analog Stereo"};
    const QStringList usbOnly{"USB PnP Audio Device", "USB Headset"};
    const QStringList builtIn{"Built-in Audio Analog Stereo"};
    struct Case {
        bool hasInput, speaker, phone;
        QStringList mics;
        bool audio;
        int dev;
    };
    const Case cases[] = {
        {false, true, true, mixed, false, -1},   // no input at all
        {true, true, true, mixed, true, -1},     // both on: the default source
        {true, true, false, {}, false, -2},      // speaker alone, nothing listed
        {true, true, false, mixed, true, 1},     // speaker alone: the first built-in one
        {true, true, false, usbOnly, false, -2}, // speaker alone, only USB
        {true, false, true, {}, false, -2},      // microphone alone, nothing listed
        {true, false, true, mixed, true, 0},     // microphone alone: the first USB one
        {true, false, true, builtIn, true, -1},  // microphone alone, no USB: default
        {true, false, false, mixed, false, -2},  // both off
    };
    for (const Case& c : cases) {
        const SoundChoice s = ChooseSound(c.hasInput, c.speaker, c.phone, c.mics);
        EXPECT_EQ(s.recordAudio, c.audio) << c.speaker << c.phone << c.mics.join(",").toStdString();
        EXPECT_EQ(s.micDevice, c.dev) << c.speaker << c.phone << c.mics.join(",").toStdString();
    }
    EXPECT_EQ(VoiceEffectOf("0"), 1);
    EXPECT_EQ(VoiceEffectOf("1"), 2);
    EXPECT_EQ(VoiceEffectOf("2"), 3);
    EXPECT_EQ(VoiceEffectOf(""), 0);
    EXPECT_EQ(VoiceEffectOf("3"), 0);
}

TEST(ScreenRecorderHotKeys, EveryLockVariantIsGrabbed) {
    const std::vector<uint16_t> masks = HotKeyModifierMasks(2, 0x10);
    EXPECT_EQ(masks, (std::vector<uint16_t>{0x4, 0x4 | 0x2, 0x4 | 0x10, 0x4 | 0x2 | 0x10}));
    EXPECT_EQ(HotKeyModifierMasks(1 | 4, 0x10)[0], 0x1 | 0x8);
    ScreenRecorder rec;
    ASSERT_EQ(rec.HotKeys().size(), 4u);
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
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScreenRecorder rec;
    rec.m_watcherPath = script;
    rec.SetSessionActive(true);
    EXPECT_TRUE(rec.SessionActive());
    QThread::msleep(300);
    rec.SetSessionActive(false);
    for (int i = 0; i < 50 && QFile(log).size() < 7; ++i) QThread::msleep(50);
    QFile out(log);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "on\noff\n");
    rec.m_watcherPath = dir.path() + "/missing";
    rec.SetSessionActive(true);  // a missing watcher is no error
    EXPECT_TRUE(rec.SessionActive());
}
