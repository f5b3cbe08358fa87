#pragma once
// CPJCircleThread: runs one callback on a worker thread whenever its owner asks, reusing the
// thread for requests that come while it is busy or shortly after; the thread ends by itself
// after 5 s without a request. Every request made before the worker ends leads to a run.
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CPJCircleThread {
public:
    using Callback = void (*)(void* userData, int parameter);

    CPJCircleThread(Callback callback, void* userData);
    virtual ~CPJCircleThread();
    CPJCircleThread(const CPJCircleThread&) = delete;
    CPJCircleThread& operator=(const CPJCircleThread&) = delete;

    // Asks for one more run of the callback; true when a worker exists afterwards.
    bool Start();
    // Ends the worker and waits for it; with a pump window (an object of the calling thread) its
    // events are processed meanwhile (see WaitThreadWithPump). The stop flag stays set: a later
    // Start runs the callback exactly once on a new worker. Returns the wait's result.
    int Stop(QObject* pumpWindow = nullptr, bool limitPump = false);

    // The callback's second argument; owners may use it as a request counter.
    std::atomic<int>& param() { return param_; }
    // Set by Stop; callbacks that run long poll it.
    bool IsStopping() const { return stop_.load() != 0; }
    bool IsRunning();

    // How long an idle worker waits for a request before it ends (5000 ms).
    void SetIdleTimeout(std::chrono::milliseconds t) { idle_ = t; }
    std::chrono::milliseconds IdleTimeout() const { return idle_; }

private:
    void ThreadProc();
    void RunCallback();
    void ReleaseSemaphore();
    bool WaitSemaphore(std::chrono::milliseconds timeout);

    std::mutex mutex_;       // guards thread_ and running_
    std::thread thread_;
    bool running_ = false;   // a worker exists and has not decided to end
    std::atomic<bool> workerDone_{true};
    std::atomic<int> param_{0};
    std::atomic<int> stop_{0};
    std::atomic<int> again_{0};
    // Binary semaphore, initially signalled.
    std::mutex semMutex_;
    std::condition_variable semCv_;
    bool semSignalled_ = true;
    Callback callback_;
    void* userData_;
    std::chrono::milliseconds idle_{5000};
};

// Waits for a worker to finish while processing the events of the calling thread when a pump
// window is given. A close of the window, a window message WM_NULL, WM_CLOSE or WM_QUIT to it,
// or a quit of the application ends the wait with -1 (the worker keeps running; the event is
// delivered again afterwards) unless limitPump is set; with limitPump those events are held and
// delivered again after the worker ended, and user input to the window is dropped meanwhile.
// 0 when the worker ended (and was joined).
int WaitThreadWithPump(std::thread& thread, const std::atomic<bool>& finished, QObject* pumpWindow, int reserved,
                       bool limitPump);
