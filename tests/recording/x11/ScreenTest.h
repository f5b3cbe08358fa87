#pragma once
// Shared by the screen tests of the recording views: each test program runs on an X server of
// its own (ScreenTestMain.cpp), and waits for the server to show what was drawn.
#include <QElapsedTimer>
#include <QTest>

#include "../../support/XSettle.h"
#include "ScreenRecorder.h"

namespace screentest {

// Lets the program catch up with the input sent so far: rounds of a marker through the server
// and the program's event loop (a click that opens a window needs a second round for its mapping).
inline void Settle(testsupport::XScreen& x, int rounds = 3) {
    for (int i = 0; i < rounds; ++i) testsupport::XSettle::Round(x);
}

// Settles until `done` holds or the deadline passes, leaving time for timers and other threads
// between rounds; whether it holds.
template <typename Pred>
bool SettleUntil(testsupport::XScreen& x, Pred done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        testsupport::XSettle::Round(x);
        if (!done()) QTest::qWait(10);
    }
    return true;
}

// A recorder that records into `folder` with no sound, no cursor, no watcher and the machine's
// settings left alone, whatever the settings database holds.
inline void QuietRecorder(ScreenRecorder& recorder, const QString& folder) {
    recorder.m_environment.reset();
    recorder.m_watcherPath.clear();
    recorder.m_listMicrophones = [](QStringList&) { return MicrophoneScan::NoInput; };
    recorder.m_setting = [folder] {
        RecordSettings s;
        s.saveFolder = folder;
        s.nameRule = QStringLiteral("QX");
        s.format = QStringLiteral(".mp4");
        s.mouse = s.speaker = s.phone = false;
        s.micVolume = 0;
        s.pictureSize = s.voiceIndex = QStringLiteral("0");
        return SettingRead<RecordSettings>::Stored(s);
    };
}

}  // namespace screentest
