/*
 * Carries window messages between QObjects as Qt events. PostWindowMessage queues an event for the
 * receiver, and DeliverWindowMessage unpacks it again and calls the handler; SendWindowMessage
 * skips the queue and calls the handler directly, on the receiver's own thread only. In
 * ThreadSanitizer builds, release and acquire marks tell the checker about the ordering between
 * sender and receiver.
 */
#include "platform/qt/WindowMessage.h"

#include <QThread>

namespace platform {

namespace {

bool Post(QObject* receiver, WindowMessageEvent* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);  // see WindowMessageEvent::Received
#endif
    // postEvent takes ownership of the event.
    QCoreApplication::postEvent(receiver, event);
    return true;
}

}  // namespace

// Registered on first use; a local static is initialised once even when several threads post at
// the same time, so they all get the same type.
QEvent::Type WindowMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowMessageEvent::WindowMessageEvent(std::uint32_t message, WPARAM_T wParam, LPARAM_T lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

WindowMessageEvent::WindowMessageEvent(std::uint32_t message, WPARAM_T wParam, MessageObject object)
    : QEvent(EventType()), message_(message), wParam_(wParam), object_(object) {}

#if defined(__SANITIZE_THREAD__)
namespace {
// The one queue the checker is told of: every receiving thread of the program's posted calls.
char postedCalls;
}  // namespace
#endif

void PostedCallSent() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&postedCalls);
#endif
}

void PostedCallReceived() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&postedCalls);
#endif
}

// True when the event was a window message, whatever the handler answered: nobody waits for the
// result of a posted message.
bool DeliverWindowMessage(QEvent* event, WindowMessageHandler* handler) {
    if (!event || !handler || event->type() != WindowMessageEvent::EventType()) return false;
    auto* m = static_cast<WindowMessageEvent*>(event);
    handler->OnWindowMessage(m->message(), m->wParam(), m->lParam());
    return true;
}

bool PostWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, LPARAM_T lParam) {
    if (!receiver) return false;
    return Post(receiver, new WindowMessageEvent(message, wParam, lParam));
}

bool PostWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, MessageObject object) {
    if (!receiver) return false;
    return Post(receiver, new WindowMessageEvent(message, wParam, object));
}

// A result of 0 can also mean that nothing was called: the receiver is null, lives on another
// thread or is no WindowMessageHandler.
LRESULT_T SendWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, LPARAM_T lParam) {
    if (!receiver || receiver->thread() != QThread::currentThread()) return 0;
    auto* handler = dynamic_cast<WindowMessageHandler*>(receiver);
    return handler ? handler->OnWindowMessage(message, wParam, lParam) : 0;
}

}  // namespace platform
