#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

#include "platform/qt/WindowTimers.h"

namespace {

int argc = 1;
char arg0[] = "platformqt_tests";
char* argv[] = {arg0, nullptr};

std::unique_ptr<QCoreApplication> EnsureApp() {
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

void SpinFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(WindowTimers, RestartReplacesTheRunningTimerAndKillStopsIt) {
    auto app = EnsureApp();
    std::vector<unsigned> ticks;
    platform::WindowTimerSet timers([&](unsigned id) { ticks.push_back(id); });

    EXPECT_EQ(timers.SetTimer(0, 10), 0u);
    EXPECT_FALSE(timers.IsRunning(0));

    // A restart takes the new interval: the minute-long start never ticks.
    timers.SetTimer(123, 60000);
    timers.SetTimer(123, 20);
    QElapsedTimer t;
    t.start();
    while (ticks.empty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(ticks, std::vector<unsigned>{123});

    // And the short one is gone once restarted with a long interval again: one timer per id.
    timers.SetTimer(123, 60000);
    SpinFor(150);
    EXPECT_EQ(ticks.size(), 1u);
    EXPECT_TRUE(timers.IsRunning(123));
    EXPECT_TRUE(timers.KillTimer(123));
    EXPECT_FALSE(timers.KillTimer(123));
    EXPECT_FALSE(timers.IsRunning(123));
}

TEST(WindowTimers, CallbackMayKillItsOwnTimer) {
    auto app = EnsureApp();
    int count = 0;
    std::unique_ptr<platform::WindowTimerSet> timers;
    timers = std::make_unique<platform::WindowTimerSet>([&](unsigned id) {
        ++count;
        timers->KillTimer(id);  // the auto-close pattern: a one-shot kept by id
    });
    timers->SetTimer(100, 5);
    timers->SetTimer(7, 5);
    SpinFor(80);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(timers->IsRunning(100));
    EXPECT_FALSE(timers->IsRunning(7));
}
