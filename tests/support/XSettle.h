#pragma once
// Waits until the program's side of the X server has caught up with the test's input: a marker
// event sent after the input reaches the program after every event that input caused, so once the
// program has seen it, those were handled; posted work (repaints) is then run and pushed to the server.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "XScreen.h"

namespace testsupport {

class XSettle : public QAbstractNativeEventFilter {
public:
    // One marker round; false when the marker did not come back within limitMs.
    static bool Round(XScreen& x, int limitMs = 10000) { return Instance(x).RoundTrip(x, limitMs); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* cm = static_cast<const xcb_client_message_event_t*>(message);
        if (cm->type != atom_) return false;
        seen_ = cm->data.data32[0];
        return true;
    }

private:
    static XSettle& Instance(XScreen& x) {
        static std::unique_ptr<XSettle> instance;
        if (!instance) {
            instance.reset(new XSettle(x));
            QCoreApplication::instance()->installNativeEventFilter(instance.get());
            // Its window goes with the application, not after it.
            qAddPostRoutine([] { instance.reset(); });
        }
        return *instance;
    }

    explicit XSettle(XScreen& x) {
        static const char name[] = "KM_TEST_SETTLE";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(x.conn(), xcb_intern_atom(x.conn(), 0, sizeof name - 1, name), nullptr), &std::free);
        atom_ = r ? r->atom : XCB_NONE;
        window_.create();
    }

    bool RoundTrip(XScreen& x, int limitMs) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = xcb_window_t(window_.winId());
        ev.type = atom_;
        ev.data.data32[0] = ++sent_;
        // No event mask: the event goes to the client that made the window, behind what the input caused.
        xcb_send_event(x.conn(), 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        x.Sync();
        QElapsedTimer timer;
        timer.start();
        while (seen_ != sent_) {
            if (timer.elapsed() > limitMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The program's own requests (what it painted) reach the server before the test reads it.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t* c = x11->connection();
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        return true;
    }

    xcb_atom_t atom_ = XCB_NONE;
    QWindow window_;
    std::uint32_t sent_ = 0, seen_ = 0;
};

}  // namespace testsupport
