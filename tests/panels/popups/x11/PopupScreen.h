#pragma once
// The popup screen tests' steps on the test run's X server: waiting for a state through the
// server's rounds, and a real click.
#include <QElapsedTimer>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <functional>

#include "../../../support/XScreen.h"
#include "../../../support/XSettle.h"
#include "PjWndTip.h"
#include "VirtualTip.h"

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

// The bottom bar's place, and the parameter popups' host in the band above it.
struct BottomBand {
    QWidget bar;
    CPjWndTip host;
    bool ok = false;

    BottomBand() {
        bar.setGeometry(0, 560, 1024, 66);
        bar.setFocusPolicy(Qt::StrongFocus);
        bar.show();
        ok = QTest::qWaitForWindowExposed(&bar) && host.Create(&bar);
    }
    // A popup width pixels wide joins the host.
    bool Add(CVirtualTip& tip, int width, int id) {
        if (!tip.CreateTip(QRect(0, 0, width, 40), &host, id)) return false;
        host.AddTip(&tip);
        return true;
    }
};

}  // namespace popupscreen
