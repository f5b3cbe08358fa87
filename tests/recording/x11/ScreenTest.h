#pragma once
// Shared by the screen tests of the recording views: each test program runs on an X server of
// its own (ScreenTestMain.cpp), and waits for the server to show what was drawn.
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

}  // namespace screentest
