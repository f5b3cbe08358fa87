/*
 * Checks when a worker thread runs its function, when it ends by itself and how a stop waits for
 * it. `Owner` supplies the function: a request is counted and then starts the worker, and the run
 * notes how many requests it found, so a test can tell whether one was lost. A closed gate holds a
 * run open while requests pile up, and a hold after the stop keeps the worker busy while the
 * stopping thread pumps messages for `Window`. Each test sets the owner's worker pointer before
 * the first request and declares the owner before the thread, so that it outlives it.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <condition_variable>
#include <mutex>

#include "AppTestUtil.h"
#include "PJCircleThread.h"
#include "platform/qt/WindowMessage.h"

using namespace std::chrono_literals;

namespace {

// Counts runs and the requests each run serves; a run can be held at a gate.
struct Owner {
    // Guards the gate, the run flag and the counters the worker writes. The request counter is
    // atomic instead, as it is raised without the lock.
    std::mutex m;
    std::condition_variable cv;
    int runs = 0;
    int requestsSeen = 0;  // requests made before the latest run began
    std::atomic<int> requests{0};
    bool gateOpen = true;
    bool inRun = false;
    CPJCircleThread* worker = nullptr;
    std::chrono::milliseconds holdAfterStop{0};

    static void Run(void* user, int) {
        auto* o = static_cast<Owner*>(user);
        std::unique_lock<std::mutex> lock(o->m);
        // Whatever was counted up to here is served by this run; a request counted later needs
        // another one.
        o->requestsSeen = o->requests.load();
        o->inRun = true;
        o->cv.notify_all();
        o->cv.wait(lock, [o] { return o->gateOpen; });
        // The lock is let go for the hold, so that a test can read the counters while the worker
        // is still busy.
        lock.unlock();
        if (o->holdAfterStop.count()) {
            while (!o->worker->IsStopping()) std::this_thread::sleep_for(1ms);
            // The hold begins only once a stop was asked for, so the stop has to wait at least
            // this long.
            std::this_thread::sleep_for(o->holdAfterStop);
        }
        lock.lock();
        o->inRun = false;
        ++o->runs;
        o->cv.notify_all();
    }
    void Request() {
        // Counting comes first: the run this start leads to must already find the request in the
        // counter.
        requests.fetch_add(1);
        worker->Start();
    }
    bool WaitRuns(int n, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, t, [&] { return runs >= n; });
    }
    bool WaitInRun(std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lock(m);
        // True only while a run is under way. A short run could be over before anyone looks, so
        // the tests use this with the gate closed or a hold set.
        return cv.wait_for(lock, t, [&] { return inRun; });
    }
    void SetGate(bool open) {
        std::lock_guard<std::mutex> lock(m);
        gateOpen = open;
        cv.notify_all();
    }
};

bool WaitUntilIdle(CPJCircleThread& t, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The end of the thread is not signalled through the owner, so it is polled.
    while (t.IsRunning())
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::sleep_for(2ms);
    return true;
}

class Window : public platform::WindowMessageTarget<QObject> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t msg, platform::WPARAM_T, platform::LPARAM_T) override {
        seen.push_back(msg);
        return 0;
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++keys;
        return WindowMessageTarget<QObject>::event(e);
    }
    std::vector<std::uint32_t> seen;
    int keys = 0;
};

// QCoreApplication keeps references to these, so they must live as long as it does.
int qargc = 1;
char qarg0[] = "core_tests";
char* qargv[] = {qarg0, nullptr};

}  // namespace

TEST(PJCircleThread, FirstWorkerEndsAfterItsRunLaterWorkersWaitForRequests) {
    Owner o;
    CPJCircleThread t(&Owner::Run, &o);
    o.worker = &t;
    EXPECT_EQ(t.IdleTimeout(), 5000ms);
    t.SetIdleTimeout(1500ms);
    o.Request();
    ASSERT_TRUE(o.WaitRuns(1));
    EXPECT_TRUE(WaitUntilIdle(t, 2s));  // the semaphore starts signalled: no idle wait

    o.Request();
    ASSERT_TRUE(o.WaitRuns(2));
    EXPECT_TRUE(t.IsRunning());  // idle, waiting for more
    o.Request();                 // served by the same thread
    ASSERT_TRUE(o.WaitRuns(3));
    EXPECT_TRUE(WaitUntilIdle(t, 10s));
}

TEST(PJCircleThread, DefaultIdleEndIsFiveSeconds) {
    Owner o;
    CPJCircleThread t(&Owner::Run, &o);
    o.worker = &t;
    o.Request();
    ASSERT_TRUE(o.WaitRuns(1));
    // The first worker ends without an idle wait; it has to be gone so that the second one is
    // timed.
    ASSERT_TRUE(WaitUntilIdle(t, 1s));
    o.Request();
    ASSERT_TRUE(o.WaitRuns(2));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(WaitUntilIdle(t, 20s));
    // The timer starts a little after the run was counted, so 500 ms of the five seconds are
    // allowed for.
    EXPECT_GE(timer.elapsed(), 4500);
}

TEST(PJCircleThread, TenRequestsDuringARunCauseOneMoreRun) {
    Owner o;
    CPJCircleThread t(&Owner::Run, &o);
    o.worker = &t;
    t.SetIdleTimeout(300ms);
    // Closed before the first request, so that the ten that follow all fall into the first run.
    o.SetGate(false);
    o.Request();
    ASSERT_TRUE(o.WaitInRun());
    for (int i = 0; i < 10; ++i) o.Request();
    o.SetGate(true);
    ASSERT_TRUE(o.WaitRuns(2));
    EXPECT_TRUE(WaitUntilIdle(t, 3s));
    EXPECT_EQ(o.runs, 2);
    // The first request and the ten made during its run: the second run finds all 11.
    EXPECT_EQ(o.requestsSeen, 11);
}

TEST(PJCircleThread, EveryRequestLeadsToALaterRunEvenWhenItRacesTheIdleEnd) {
    Owner o;
    CPJCircleThread t(&Owner::Run, &o);
    o.worker = &t;
    t.SetIdleTimeout(1ms);  // the worker keeps deciding to end
    for (int i = 1; i <= 1500; ++i) {
        o.Request();
        std::unique_lock<std::mutex> lock(o.m);
        // Waits for a run that found request i and has finished. A lost request would leave the
        // count at i - 1 until the time is up.
        ASSERT_TRUE(o.cv.wait_for(lock, 2s, [&] { return o.requestsSeen >= i && !o.inRun; })) << "request " << i << " lost";
        if (i % 7 == 0) {
            lock.unlock();
            // Pauses of 0, 500 or 1000 microseconds (i = 21, 7, 14) lie around the idle time of 1
            // ms, so some requests come just as the worker ends. The lock is released first, as
            // the worker needs it to begin a run.
            std::this_thread::sleep_for(std::chrono::microseconds(i % 3 * 500));
        }
    }
}

TEST(PJCircleThread, AfterStopAStartRunsExactlyOnce) {
    Owner o;
    CPJCircleThread t(&Owner::Run, &o);
    o.worker = &t;
    t.SetIdleTimeout(300ms);
    o.Request();
    ASSERT_TRUE(o.WaitRuns(1));
    EXPECT_EQ(t.Stop(), 0);
    EXPECT_FALSE(t.IsRunning());
    o.SetGate(false);
    o.Request();
    ASSERT_TRUE(o.WaitInRun());
    // These two come during the run but lead to no third one, unlike requests made during a run of
    // a worker that was not stopped before.
    o.Request();
    o.Request();
    o.SetGate(true);
    ASSERT_TRUE(o.WaitRuns(2));
    EXPECT_TRUE(WaitUntilIdle(t, 5s));
    EXPECT_EQ(o.runs, 2);  // the worker has ended: nothing runs after this
}

TEST(PJCircleThread, StopPumpsTheWindowAndACloseEndsTheWaitUnlessLimited) {
    QCoreApplication app(qargc, qargv);
    Window w;
    constexpr std::uint32_t kUser = 0x8086;

    {  // Without limit: the window's messages are handled while waiting.
        Owner o;
        CPJCircleThread t(&Owner::Run, &o);
        o.worker = &t;
        o.holdAfterStop = 300ms;
        o.Request();
        ASSERT_TRUE(o.WaitInRun());
        // Posted before the stop and never pumped by the test itself, so only the wait inside the
        // stop can deliver it.
        platform::PostWindowMessage(&w, kUser);
        EXPECT_EQ(t.Stop(&w, false), 0);
        EXPECT_EQ(w.seen, std::vector<std::uint32_t>{kUser});
        EXPECT_EQ(o.runs, 1);
    }
    w.seen.clear();
    {  // Without limit: WM_CLOSE ends the wait early and is still delivered afterwards.
        Owner o;
        CPJCircleThread t(&Owner::Run, &o);
        o.worker = &t;
        o.holdAfterStop = 800ms;
        o.Request();
        ASSERT_TRUE(o.WaitInRun());
        platform::PostWindowMessage(&w, 0x0010);
        // Returns while the worker is still in its 800 ms hold, which leaves time to see that no
        // run has been counted.
        EXPECT_EQ(t.Stop(&w, false), -1);
        {
            std::lock_guard<std::mutex> lock(o.m);
            EXPECT_EQ(o.runs, 0);  // the worker still runs
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(w.seen, std::vector<std::uint32_t>{0x0010});
    }  // the destructor waits for the worker
    w.seen.clear();
    {  // With limit: input is dropped, WM_QUIT is held until the worker ended, then delivered.
        Owner o;
        CPJCircleThread t(&Owner::Run, &o);
        o.worker = &t;
        o.holdAfterStop = 300ms;
        o.Request();
        ASSERT_TRUE(o.WaitInRun());
        // Posted first yet delivered last: the stop lets the user message through, and this one
        // arrives only with the next processing of events.
        platform::PostWindowMessage(&w, 0x0012);
        QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
        platform::PostWindowMessage(&w, kUser);
        EXPECT_EQ(t.Stop(&w, true), 0);
        EXPECT_EQ(o.runs, 1);
        EXPECT_EQ(w.keys, 0);
        EXPECT_EQ(w.seen, std::vector<std::uint32_t>{kUser});
        QCoreApplication::processEvents();
        EXPECT_EQ(w.seen, (std::vector<std::uint32_t>{kUser, 0x0012}));
    }
}
