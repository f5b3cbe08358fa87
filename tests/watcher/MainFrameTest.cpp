// The watcher's frame against a scripted device: what each poll starts, what reaches the
// device, and when the watchdog restarts.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LaunchProgram.h"
#include "MainFrame.h"

namespace {

using Log = std::vector<std::string>;

// Records every device call; events are handed out in order, 0 when none is left.
struct FakeDevice : CRecordDevice {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::deque<int> events;
    int openResult = 1;
    bool open = false;
    bool goneAfterEvents = false;            // the device goes away once its events are read
    std::function<void(int)> onState;        // runs inside the state call

    int Open() override {
        log->push_back("11");
        open = openResult > 0;
        return openResult;
    }
    void Init(int v) override { log->push_back("13:" + std::to_string(v)); }
    int ReadEvent() override {
        log->push_back("21");
        if (events.empty()) {
            if (goneAfterEvents) open = false;
            return 0;
        }
        const int e = events.front();
        events.pop_front();
        return e;
    }
    void SetRecordState(int s) override {
        log->push_back("18:" + std::to_string(s));
        if (onState) onState(s);
    }
    bool IsOpen() const override { return open; }
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "watcher_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Rig {
    QTemporaryDir dir;
    FakeDevice* device = nullptr;
    std::shared_ptr<Log> log;
    std::vector<QString> launched;
    bool mainRunning = false;
    bool realLaunch = false;  // start the program file for real, not only write it down
    std::uint32_t now = 5000;
    std::vector<int> restarts;
    std::unique_ptr<CMainFrame> frame;

    explicit Rig(bool withMainProgram = true) {
        App();
        auto d = std::make_unique<FakeDevice>();
        device = d.get();
        log = d->log;
        if (withMainProgram) {
            QFile f(dir.filePath(QStringLiteral("KorvanMorla")));
            f.open(QIODevice::WriteOnly);
        }
        SentrelHooks h;
        h.programDir = dir.path();
        h.isMainRunning = [this] { return mainRunning; };
        h.launch = [this](const QString& path, const QString& word) -> qint64 {
            launched.push_back(QDir(dir.path()).relativeFilePath(path) + QLatin1Char(' ') + word);
            if (!realLaunch) return 0;
            qint64 pid = 0;
            LaunchProgram(path, word, &pid);
            return pid;
        };
        h.restart = [this](int last) { restarts.push_back(last); };
        h.tick = [this] { return now; };
        frame = std::make_unique<CMainFrame>(std::move(d), std::move(h));
    }
    // Device calls since the last look.
    Log Take() {
        Log out = *log;
        log->clear();
        return out;
    }
};

TEST(SentrelFrame, ButtonsStartTheMainProgramByTheirRules) {
    struct Case {
        const char* name;
        int event;
        bool mainRunning;
        bool mainPresent;
        std::vector<QString> launched;
    };
    const Case cases[] = {
        {"start button", 1, false, true, {QStringLiteral("KorvanMorla -o")}},
        {"start button, main runs", 1, true, true, {QStringLiteral("KorvanMorla -o")}},
        {"camera button, main runs", 4, true, true, {QStringLiteral("KorvanMorla -a")}},
        {"camera button, main absent", 4, false, true, {}},
        {"start button, no main program file", 1, false, false, {}},
        {"unknown event", 7, true, true, {}},
    };
    for (const Case& c : cases) {
        Rig rig(c.mainPresent);
        rig.mainRunning = c.mainRunning;
        rig.device->events = {0, c.event};  // the reading right after opening is dropped
        rig.frame->Close();                 // the drain then ends at its first empty reading
        rig.frame->PollDevice();
        EXPECT_EQ(rig.launched, c.launched) << c.name;
        const Log calls = rig.Take();
        ASSERT_GE(calls.size(), 4u) << c.name;
        EXPECT_EQ(Log(calls.begin(), calls.begin() + 4), (Log{"11", "13:0", "21", "21"})) << c.name;
    }
}

TEST(SentrelFrame, AHeldButtonActsOnceAndTheNextTenReadingsAreDropped) {
    Rig rig;
    rig.device->events = {0};
    for (int i = 0; i < 12; ++i) rig.device->events.push_back(1);
    rig.frame->PollDevice();  // no sleeps: every drained reading has an event
    EXPECT_EQ(rig.launched.size(), 1u);
    EXPECT_EQ(rig.device->events.size(), 1u);  // 1 acted on, 10 drained
    rig.frame->Close();
    rig.frame->PollDevice();  // after the drain the held button counts again
    EXPECT_EQ(rig.launched.size(), 2u);
}

// A thousand presses queued while the main program starts: it is started once. A start that
// ended without taking the instance lock is no longer under way, and the next press starts again.
TEST(SentrelFrame, AQueueOfPressesStartsTheMainProgramOnce) {
    Rig rig;
    rig.realLaunch = true;
    const QString starts = rig.dir.filePath(QStringLiteral("starts"));
    const QString go = rig.dir.filePath(QStringLiteral("go"));
    {
        QFile script(rig.dir.filePath(QStringLiteral("KorvanMorla")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes down its start, then stays starting (no instance lock) until told to end.
        script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\n")
                         .arg(starts, go)
                         .toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto startCount = [&] {
        QFile f(starts);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    auto waitStarts = [&](qsizetype n) {
        QElapsedTimer t;
        t.start();
        while (startCount() < n && t.elapsed() < 20000) QThread::msleep(20);
        return startCount();
    };
    rig.device->events = {0};
    for (int i = 0; i < 1000; ++i) rig.device->events.push_back(1);
    rig.frame->Close();  // no sleeps in the drains
    while (!rig.device->events.empty()) rig.frame->PollDevice();
    EXPECT_EQ(waitStarts(1), 1);
    EXPECT_EQ(rig.launched.size(), 1u);

    // The start ends without ever running the program: the next press starts it again.
    QFile(go).open(QIODevice::WriteOnly);
    QElapsedTimer t;
    t.start();
    bool pressed = false;
    while (!pressed && t.elapsed() < 20000) {
        rig.device->events = {1};
        rig.frame->PollDevice();
        pressed = rig.launched.size() == 2;
        if (!pressed) QThread::msleep(20);
    }
    EXPECT_TRUE(pressed);
    EXPECT_EQ(waitStarts(2), 2);
}

TEST(SentrelFrame, OnlyTheNewestStateReachesTheDevice) {
    Rig rig;
    rig.frame->Close();
    rig.frame->PollDevice();
    rig.Take();
    rig.frame->OnWindowMessage(WM_RECORD_STATE, 1, 0);
    rig.frame->OnWindowMessage(WM_RECORD_STATE, 0, 0);
    rig.frame->ReadDeviceEvent();
    rig.frame->ReadDeviceEvent();
    EXPECT_EQ(rig.Take(), (Log{"21", "18:0", "21"}));
}

TEST(SentrelFrame, AStateArrivingWhileThePreviousIsPassedOnIsKept) {
    Rig rig;
    rig.frame->Close();
    rig.frame->PollDevice();
    bool once = true;
    rig.device->onState = [&](int) {
        if (once) rig.frame->SetPendingState(0);  // the UI thread, during the device call
        once = false;
    };
    rig.frame->SetPendingState(1);
    rig.Take();
    rig.frame->ReadDeviceEvent();
    rig.frame->ReadDeviceEvent();
    EXPECT_EQ(rig.Take(), (Log{"21", "18:1", "21", "18:0"}));
}

TEST(SentrelFrame, AStateWaitsForTheDeviceAndReachesItAgainWhenItComesBack) {
    Rig rig;
    rig.frame->Close();
    rig.device->openResult = 0;
    rig.frame->SetPendingState(1);
    rig.frame->PollDevice();
    rig.frame->PollDevice();
    EXPECT_EQ(rig.Take(), (Log{"11", "11"}));  // absent: tried on every poll, nothing else

    rig.device->openResult = 3;
    rig.device->goneAfterEvents = true;  // unplugged right after this poll's readings
    rig.frame->PollDevice();
    EXPECT_EQ(rig.Take(), (Log{"11", "13:0", "21", "21", "18:1"}));

    rig.device->goneAfterEvents = false;
    rig.frame->PollDevice();  // back: opened again and told the state it missed
    EXPECT_EQ(rig.Take(), (Log{"11", "13:0", "21", "21", "18:1"}));
    rig.frame->PollDevice();
    EXPECT_EQ(rig.Take(), (Log{"21"}));
}

TEST(SentrelFrame, TheWatchdogRestartsOnlyAfterMoreThanASecondWithoutABeat) {
    struct Case {
        std::uint32_t beat, now;
        bool restart;
    };
    const Case cases[] = {
        {0, 900000, false},             // the poll thread has not run yet
        {5000, 6000, false},
        {5000, 6001, true},
        {0xFFFFFF00u, 0x100u, false},   // the tick count wrapped: 512 ms
        {0xFFFFFC00u, 0x20u, true},     // wrapped: 1056 ms
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.frame->SetPendingState(1);
        rig.frame->SetHeartbeat(c.beat);
        rig.now = c.now;
        rig.frame->OnTimer(SENTREL_WATCHDOG_TIMER);
        EXPECT_EQ(rig.restarts, c.restart ? std::vector<int>{1} : std::vector<int>{}) << c.beat << " " << c.now;
    }
}

}  // namespace
