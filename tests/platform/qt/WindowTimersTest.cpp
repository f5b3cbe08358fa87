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

    // Restarting 123 keeps one timer whose interval counts from the restart.
    timers.SetTimer(123, 150);
    SpinFor(100);
    timers.SetTimer(123, 150);
    SpinFor(100);
    EXPECT_TRUE(ticks.empty()) << "the first start should have been replaced";
    SpinFor(120);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], 123u);

    EXPECT_TRUE(timers.KillTimer(123));
    EXPECT_FALSE(timers.KillTimer(123));
    const auto before = ticks.size();
    SpinFor(200);
    EXPECT_EQ(ticks.size(), before);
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
