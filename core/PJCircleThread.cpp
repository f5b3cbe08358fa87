/*
 * Runs a callback on a worker thread and ends that worker on demand, if wanted while the caller's
 * window stays alive. Start either makes a worker or sets again_ and the semaphore for the one
 * running; the worker clears again_ before each further run and, with nothing left to do, marks
 * itself ended under mutex_. Stop sets the stop flag, takes the thread object and waits through
 * WaitThreadWithPump, whose event filter holds close and quit events back until the wait is over.
 */
#include "PJCircleThread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/qt/WindowMessage.h"

namespace {

constexpr std::uint32_t kWmNull = 0x0000, kWmClose = 0x0010, kWmQuit = 0x0012;

bool IsUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

// Watches the events of the waiting thread for the pump window's close and the application's
// quit, and drops user input to the window when asked.
class PumpFilter : public QObject {
public:
    PumpFilter(QObject* window, bool limit) : window_(window), limit_(limit) {}

    // Returning true stops delivery. Close and quit events are tested before user input, so they
    // are kept for Repost in both modes; only without limit_ do they also end the wait.
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (std::unique_ptr<QEvent> copy = EndingCopy(obj, e)) {
            held_.push_back({obj == window_ ? window_ : QCoreApplication::instance(), std::move(copy)});
            if (!limit_) aborted_ = true;
            return true;
        }
        if (limit_ && IsUserInput(e->type()) && Targets(obj)) return true;
        return false;
    }

    bool aborted() const { return aborted_; }

    // Delivers the held events again, in their order.
    void Repost() {
        for (auto& h : held_) QCoreApplication::postEvent(h.receiver, h.event.release());
        held_.clear();
    }

private:
    // The filter cannot keep the event itself, which is destroyed after delivery, so a new one
    // with the same content is made.
    std::unique_ptr<QEvent> EndingCopy(QObject* obj, QEvent* e) const {
        if (obj == QCoreApplication::instance() && e->type() == QEvent::Quit) return std::make_unique<QEvent>(QEvent::Quit);
        if (obj != window_) return nullptr;
        if (e->type() == QEvent::Close) return std::make_unique<QCloseEvent>();
        if (e->type() == platform::WindowMessageEvent::EventType()) {
            auto* m = static_cast<platform::WindowMessageEvent*>(e);
            if (m->message() == kWmNull || m->message() == kWmClose || m->message() == kWmQuit)
                return std::make_unique<platform::WindowMessageEvent>(m->message(), m->wParam(), m->lParam());
        }
        return nullptr;
    }

    // isAncestorOf stays within one window, so input to a separate dialog still gets through. If
    // the pump object is no widget, only events sent directly to it match.
    bool Targets(QObject* obj) const {
        if (obj == window_) return true;
        auto* w = qobject_cast<QWidget*>(obj);
        auto* top = qobject_cast<QWidget*>(window_);
        return w && top && top->isAncestorOf(w);
    }

    struct Held {
        QObject* receiver;
        std::unique_ptr<QEvent> event;
    };
    QObject* window_;
    bool limit_;
    bool aborted_ = false;
    std::vector<Held> held_;
};

}  // namespace

// The worker must set finished just before it returns, since the join that follows blocks until
// then. After -1 the thread is still joinable and the caller has to join it.
int WaitThreadWithPump(std::thread& thread, const std::atomic<bool>& finished, QObject* pumpWindow, int /*reserved*/,
                       bool limitPump) {
    if (!thread.joinable()) return 0;
    QCoreApplication* app = QCoreApplication::instance();
    // An object's events can be processed only in the thread it lives in; in other cases this is a
    // plain blocking join.
    if (!pumpWindow || !app || pumpWindow->thread() != QThread::currentThread()) {
        thread.join();
        return 0;
    }
    PumpFilter filter(pumpWindow, limitPump);
    app->installEventFilter(&filter);
    int result = 0;
    while (!finished.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (filter.aborted()) {
            result = -1;
            break;
        }
        // processEvents returns once the queue is empty, so without this pause the loop would keep
        // a core busy.
        if (!finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app->removeEventFilter(&filter);
    if (result == 0) thread.join();
    // Nothing that asked the program to close or quit is lost.
    filter.Repost();
    return result;
}

CPJCircleThread::CPJCircleThread(Callback callback, void* userData) : callback_(callback), userData_(userData) {}

// Destroying a joinable std::thread terminates the program, so the worker is joined here first.
CPJCircleThread::~CPJCircleThread() {
    Stop(nullptr, false);
    callback_ = nullptr;
}

bool CPJCircleThread::IsRunning() {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_;
}

void CPJCircleThread::ReleaseSemaphore() {
    {
        std::lock_guard<std::mutex> guard(semMutex_);
        semSignalled_ = true;
    }
    semCv_.notify_one();
}

bool CPJCircleThread::WaitSemaphore(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(semMutex_);
    if (!semCv_.wait_for(lock, timeout, [this] { return semSignalled_; })) return false;
    semSignalled_ = false;
    return true;
}

// Requests are merged: three calls during one run set again_ three times but ask for one further
// run. False means that no thread could be created.
bool CPJCircleThread::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) {
        again_ = 1;
        ReleaseSemaphore();
        return true;
    }
    // A worker that decided to end only returns now; it no longer needs the mutex.
    if (thread_.joinable()) thread_.join();
    again_ = 0;  // the new worker's first run serves every request so far
    workerDone_ = false;
    try {
        thread_ = std::thread(&CPJCircleThread::ThreadProc, this);
    } catch (const std::system_error&) {
        workerDone_ = true;
        return false;
    }
    // The worker may already be in its callback, but it needs mutex_ to end, so this cannot
    // overwrite its false.
    running_ = true;
    return true;
}

void CPJCircleThread::RunCallback() {
    // The parameter is read when the run begins: if it went from 1 to 3 during the last run, this
    // one gets 3.
    if (callback_) callback_(userData_, param_.load());
}

void CPJCircleThread::ThreadProc() {
    if (!again_) RunCallback();
    for (;;) {
        while (again_ && !stop_) {
            // Cleared before the run, so that a request arriving during the callback sets it again
            // and is not lost.
            again_ = 0;
            RunCallback();
        }
        if (!stop_) WaitSemaphore(idle_);
        // Decide to end under the mutex, so a request cannot slip in between.
        std::lock_guard<std::mutex> guard(mutex_);
        if (again_ && !stop_) continue;
        running_ = false;
        workerDone_ = true;  // nothing below touches the object
        break;
    }
}

// The thread is moved out because the worker needs mutex_ to end; waiting with the mutex held
// would deadlock. The semaphore wakes a worker that is idle, so it need not sit out its timeout.
int CPJCircleThread::Stop(QObject* pumpWindow, bool limitPump) {
    stop_ = 1;
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        worker = std::move(thread_);
    }
    ReleaseSemaphore();
    if (!worker.joinable()) return 0;
    const int result = WaitThreadWithPump(worker, workerDone_, pumpWindow, 0, limitPump);
    if (worker.joinable()) {
        // The wait was ended early: keep the worker to be joined later.
        std::lock_guard<std::mutex> guard(mutex_);
        if (thread_.joinable()) {
            worker.join();  // a newer worker exists, so this one has already decided to end
        } else {
            thread_ = std::move(worker);
        }
    }
    return result;
}
