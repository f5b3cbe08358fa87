#pragma once
// One convention for the program's window messages: a message id with two parameters, posted
// into the receiver's event queue (or delivered at once by a send) and handled in one virtual
// of the receiver. Message ids keep the values the program defines for them.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <typeinfo>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform {

using WPARAM_T = std::uintptr_t;
using LPARAM_T = std::intptr_t;
using LRESULT_T = std::intptr_t;

// An object a message carries travels with its type: while the message is handled, lParam points
// at this parcel, and ParamObject gives the object back only as the type it was sent as.
struct MessageObject {
    const std::type_info* type = nullptr;
    const void* object = nullptr;
};

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t message, WPARAM_T wParam, LPARAM_T lParam);
    WindowMessageEvent(std::uint32_t message, WPARAM_T wParam, MessageObject object);

    // The one event type of every window message, registered on first use.
    static QEvent::Type EventType();

    std::uint32_t message() const {
        Received();
        return message_;
    }
    WPARAM_T wParam() const {
        Received();
        return wParam_;
    }
    // The parcel's address when the message carries an object.
    LPARAM_T lParam() const {
        Received();
        return object_.type ? reinterpret_cast<LPARAM_T>(&object_) : lParam_;
    }

private:
    // Qt hands a posted event to the receiver's thread under its own futex locks, which the
    // thread checker cannot see: the poster's release (PostWindowMessage) and this acquire show
    // it the hand-over, and with it whatever the poster wrote before the post.
    void Received() const {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(const_cast<WindowMessageEvent*>(this));
#endif
    }

    std::uint32_t message_;
    WPARAM_T wParam_;
    LPARAM_T lParam_ = 0;
    MessageObject object_;
};

// What a receiver of window messages implements. The receiver must also be a QObject; its
// event() hands WindowMessageEvent to DeliverWindowMessage (WindowMessageTarget does that).
class WindowMessageHandler {
public:
    virtual ~WindowMessageHandler() = default;
    virtual LRESULT_T OnWindowMessage(std::uint32_t message, WPARAM_T wParam, LPARAM_T lParam) = 0;
};

// For event() overrides: true when the event was a window message and the handler ran.
bool DeliverWindowMessage(QEvent* event, WindowMessageHandler* handler);

// Queues the message for the receiver's thread; safe from any thread. False when there is no
// receiver. The receiver must outlive the call, not the delivery: Qt drops events of a
// destroyed object.
bool PostWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam = 0, LPARAM_T lParam = 0);

// Runs the receiver's handler at once and returns its result. Only for receivers that live on
// the calling thread (a send never waits for another thread); otherwise, or for a receiver that
// does not handle window messages, nothing runs and the result is 0.
LRESULT_T SendWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam = 0, LPARAM_T lParam = 0);

// A message that carries an object: the object must outlive a send; a posted one must outlive
// the delivery.
bool PostWindowMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, MessageObject object);

template <class T>
LRESULT_T SendObjectMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, const T* object) {
    const MessageObject parcel{&typeid(T), object};
    return SendWindowMessage(receiver, message, wParam, reinterpret_cast<LPARAM_T>(&parcel));
}
template <class T>
bool PostObjectMessage(QObject* receiver, std::uint32_t message, WPARAM_T wParam, const T* object) {
    return PostWindowMessage(receiver, message, wParam, MessageObject{&typeid(T), object});
}

// The object of a message that carries one, or null when it was sent as another type. Only for
// the message ids that carry objects: the one place a parameter turns back into an address.
template <class T>
const T* ParamObject(LPARAM_T lParam) {
    const auto* parcel = reinterpret_cast<const MessageObject*>(lParam);
    if (!parcel || !parcel->type || *parcel->type != typeid(T)) return nullptr;
    return static_cast<const T*>(parcel->object);
}

// Bracket a hand-over through Qt's posted-event queue for the thread checker (no-ops otherwise):
// Qt takes the queue's lock with futexes it cannot see. As with that lock, whatever a thread wrote
// before a post is seen by the receiving thread after it takes a posted call.
void PostedCallSent();
void PostedCallReceived();

namespace detail {
// A posted call's function. Qt moves it into the slot object it queues: the last move is the
// caller's last write to that object, so each move ends by telling the checker of the hand-over,
// and the receiving thread takes it before it reads the function.
template <class F>
class PostedCall {
public:
    explicit PostedCall(F fn) : fn_(std::move(fn)) {}
    PostedCall(PostedCall&& other) : fn_(std::move(other.fn_)) { PostedCallSent(); }
    PostedCall(const PostedCall& other) : fn_(other.fn_) { PostedCallSent(); }
    PostedCall& operator=(const PostedCall&) = delete;
    void operator()() {
        PostedCallReceived();
        fn_();
    }

private:
    F fn_;
};
}  // namespace detail

// Runs fn later on context's thread, from its event loop (a queued call: dropped when context
// is destroyed first); safe from any thread.
template <class F>
void PostCall(QObject* context, F fn) {
    QMetaObject::invokeMethod(context, detail::PostedCall<F>(std::move(fn)), Qt::QueuedConnection);
}

// Base<QObject-derived> plus the handler: posted messages reach OnWindowMessage.
template <class Base>
class WindowMessageTarget : public Base, public WindowMessageHandler {
public:
    using Base::Base;

protected:
    bool event(QEvent* e) override {
        if (DeliverWindowMessage(e, this)) return true;
        return Base::event(e);
    }
};

}  // namespace platform
