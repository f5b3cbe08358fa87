#pragma once
// The watcher's hidden frame: polls the recording device on a worker thread, starts the main
// program for its buttons, passes the recording state on to the device, and restarts the
// watcher when the poll thread stops beating.
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "PJCircleThread.h"
#include "RecordDevice.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

// wParam 1 recording on, 0 off.
constexpr std::uint32_t WM_RECORD_STATE = 0x85B3;
constexpr unsigned SENTREL_WATCHDOG_TIMER = 1;

// What the frame does outside itself; the program passes the real ones, tests fakes.
struct SentrelHooks {
    QString programDir;                                        // where "KorvanMorla" lies
    std::function<bool()> isMainRunning;                       // must not take anything
    // path, argument word; the started process's id, 0 when none is known.
    std::function<qint64(const QString&, const QString&)> launch;
    std::function<bool(qint64 pid)> processRuns;               // a process neither gone nor a zombie
    std::function<void(int lastState)> restart;               // does not return in the program
    std::function<std::uint32_t()> tick;                       // 32-bit milliseconds
};

// 32-bit milliseconds of the monotonic clock (wraps like a tick count).
std::uint32_t SentrelTick();
// Whether the process runs: it exists and is no zombie.
bool SentrelProcessRuns(qint64 pid);

class CMainFrame : public platform::WindowMessageTarget<QObject> {
public:
    static constexpr int kPollMs = 500;
    static constexpr int kDrainReads = 10;
    static constexpr int kDrainSleepMs = 200;
    static constexpr std::uint32_t kHeartbeatLimitMs = 1000;

    CMainFrame(std::unique_ptr<CRecordDevice> device, SentrelHooks hooks);
    ~CMainFrame() override;

    // Arms the watchdog and starts the poll thread.
    void Create();
    // Stops the poll thread; safe to call twice.
    void Close();

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    void OnTimer(unsigned id);

    // One poll and one reading, on the poll thread (tests call them directly).
    void PollDevice();
    QString ReadDeviceEvent();

    // A state that waits for the device (-1 none), e.g. the one a restarted watcher had.
    void SetPendingState(int state);
    int PendingState() const { return pendingState_.load(); }
    int LastState() const { return lastState_.load(); }
    std::uint32_t Heartbeat() const { return heartbeat_.load(); }
    void SetHeartbeat(std::uint32_t t) { heartbeat_.store(t); }

private:
    static void PollEntry(void* self, int);
    void PollLoop();
    void Beat();
    // Sleeps unless the frame is closing; false when it is.
    bool Sleep(int ms);

    std::unique_ptr<CRecordDevice> device_;
    SentrelHooks hooks_;
    int deviceOpen_ = 0;  // poll thread only
    // The main program this watcher started while none ran, until it takes its instance lock
    // or ends: a press meanwhile starts no second one. Poll thread only.
    qint64 startingPid_ = 0;
    // Written by the UI thread, taken by the poll thread with one exchange, so a state that
    // arrives while the previous one is passed on waits for the next reading.
    std::atomic<int> pendingState_{-1};
    std::atomic<int> lastState_{-1};  // the newest state received, for a device that comes back
    std::atomic<std::uint32_t> heartbeat_{0};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
    bool closing_ = false;  // guarded by sleepMutex_
    platform::WindowTimerSet timers_;
    CPJCircleThread pollThread_;  // last: joins before the state it uses goes
};
