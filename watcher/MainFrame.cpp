#include "MainFrame.h"

#include <QFile>
#include <QFileInfo>

#include <time.h>

std::uint32_t SentrelTick() {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

bool SentrelProcessRuns(qint64 pid) {
    if (pid <= 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // "pid (name) S ...": the state follows the last parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

CMainFrame::CMainFrame(std::unique_ptr<CRecordDevice> device, SentrelHooks hooks)
    : device_(std::move(device)),
      hooks_(std::move(hooks)),
      timers_([this](unsigned id) { OnTimer(id); }, this),
      pollThread_(&CMainFrame::PollEntry, this) {
    if (!hooks_.tick) hooks_.tick = SentrelTick;
    if (!hooks_.processRuns) hooks_.processRuns = SentrelProcessRuns;
}

CMainFrame::~CMainFrame() { Close(); }

void CMainFrame::Create() {
    timers_.SetTimer(SENTREL_WATCHDOG_TIMER, kPollMs);
    pollThread_.Start();
}

void CMainFrame::Close() {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        closing_ = true;
    }
    sleepCv_.notify_all();
    timers_.KillAll();
    pollThread_.Stop();
}

platform::LRESULT_T CMainFrame::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T) {
    if (message == WM_RECORD_STATE) SetPendingState(wParam ? 1 : 0);
    return 0;
}

void CMainFrame::SetPendingState(int state) {
    if (state != 0 && state != 1) return;
    lastState_.store(state);
    pendingState_.store(state);  // a newer state replaces one not yet passed on
}

void CMainFrame::OnTimer(unsigned id) {
    if (id != SENTREL_WATCHDOG_TIMER) return;
    timers_.KillTimer(SENTREL_WATCHDOG_TIMER);
    const std::uint32_t beat = heartbeat_.load();
    // Unsigned difference: a wrap of the tick count between two beats is no hang.
    if (beat != 0 && static_cast<std::uint32_t>(hooks_.tick() - beat) > kHeartbeatLimitMs) {
        if (hooks_.restart) hooks_.restart(lastState_.load());
        return;
    }
    timers_.SetTimer(SENTREL_WATCHDOG_TIMER, kPollMs);
}

void CMainFrame::PollEntry(void* self, int) {
    if (self) static_cast<CMainFrame*>(self)->PollLoop();
}

void CMainFrame::Beat() {
    std::uint32_t t = hooks_.tick();
    heartbeat_.store(t ? t : 1);  // 0 means "not yet"
}

bool CMainFrame::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(sleepMutex_);
    return !sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return closing_; });
}

void CMainFrame::PollLoop() {
    while (!pollThread_.IsStopping()) {
        Beat();
        PollDevice();
        Beat();
        if (!Sleep(kPollMs)) break;
    }
}

void CMainFrame::PollDevice() {
    if (deviceOpen_ <= 0) {
        const int opened = device_->Open();
        if (opened > 0) {
            device_->Init(0);
            device_->ReadEvent();
            deviceOpen_ = opened;
            // A device that comes back learns the state it missed.
            int none = -1;
            pendingState_.compare_exchange_strong(none, lastState_.load());
        }
    }
    QString word;
    if (deviceOpen_ > 0) word = ReadDeviceEvent();
    if (!device_->IsOpen()) deviceOpen_ = 0;
    if (word.isEmpty()) return;

    // "-a" only steers a running main program; the probe takes nothing, so a main program
    // starting at this moment is never turned into a second instance.
    const bool mainRuns = hooks_.isMainRunning();
    // A start of ours that has not yet taken the instance lock is under way: a queue of
    // presses starts the program once, not once per poll.
    if (mainRuns || !hooks_.processRuns(startingPid_)) startingPid_ = 0;
    if ((word != QLatin1String("-a") || mainRuns) && startingPid_ == 0) {
        const QString path = hooks_.programDir + QStringLiteral("/KorvanMorla");
        if (QFileInfo(path).isFile()) {
            const qint64 pid = hooks_.launch(path, word);
            if (!mainRuns) startingPid_ = pid;
        }
    }

    // A held button reports again and again: what comes within the drain is dropped.
    for (int i = 0; i < kDrainReads && deviceOpen_ > 0; ++i) {
        const QString dropped = ReadDeviceEvent();
        if (!device_->IsOpen()) deviceOpen_ = 0;
        if (!dropped.isEmpty()) continue;
        Beat();
        if (!Sleep(kDrainSleepMs)) return;
    }
}

QString CMainFrame::ReadDeviceEvent() {
    const int event = device_->ReadEvent();
    const int state = pendingState_.exchange(-1);
    if (state == 0 || state == 1) device_->SetRecordState(state);
    if (event == 1) return QStringLiteral("-o");
    if (event == 4) return QStringLiteral("-a");
    return QString();
}
