#pragma once
// Shared by the screen tests of the recording views: each test program runs on an X server of
// its own (ScreenTestMain.cpp), and waits for the server to show what was drawn.
#include <QElapsedTimer>
#include <QTest>

#include "../../support/XScreen.h"

namespace screentest {

// Lets the server and the event loop catch up: rounds of a server round trip and 20 ms.
inline void Settle(testsupport::XScreen& x, int rounds = 10) {
    for (int i = 0; i < rounds; ++i) {
        x.Sync();
        QTest::qWait(20);
    }
}

// Settles round after round until `done` holds or the deadline passes; whether it holds.
template <typename Pred>
bool SettleUntil(testsupport::XScreen& x, Pred done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        Settle(x, 1);
    }
    return true;
}

}  // namespace screentest
