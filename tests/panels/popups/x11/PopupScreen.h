#pragma once
// The popup screen tests' steps on the test run's X server: waiting for a state through the
// server's rounds, and a real click.
#include <QElapsedTimer>
#include <QPoint>
#include <QTest>

#include <functional>

#include "../../../support/XScreen.h"
#include "../../../support/XSettle.h"

namespace popupscreen {

// Rounds through the server until done holds; false at the deadline.
inline bool SettleUntil(testsupport::XScreen& x, const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        testsupport::XSettle::Round(x);
        QTest::qWait(10);
    }
    return true;
}

inline void Click(testsupport::XScreen& x, QPoint at) {
    x.MovePointer(at.x(), at.y());
    x.Button(1, true);
    x.Button(1, false);
}

}  // namespace popupscreen
