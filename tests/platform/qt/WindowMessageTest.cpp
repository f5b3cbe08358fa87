/*
 * Checks how window messages reach a QObject: posted ones wait in the receiver's event queue, sent
 * ones run inside the call, and objects travel through the l parameter with their type. Handlers
 * record what they get, and the tests compare the records afterwards. Each test builds its own
 * QCoreApplication, since posted messages arrive only when processEvents runs on the test's
 * thread, and declares it before the receiver so that it outlives it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <thread>
#include <vector>

#include "platform/qt/WindowMessage.h"

using platform::LRESULT_T;
using platform::WindowMessageTarget;

namespace {

struct Seen {
    std::uint32_t msg;
    platform::WPARAM_T w;
    platform::LPARAM_T l;
    bool onOwnThread;
};

// Answers msg + l, so a sender can tell that the handler's own result came back: 0x81CB with l = 5
// gives 0x81CB + 5. The list has no lock; it relies on the handler running on the thread that
// reads it.
class Receiver : public WindowMessageTarget<QObject> {
public:
    LRESULT_T OnWindowMessage(std::uint32_t msg, platform::WPARAM_T w, platform::LPARAM_T l) override {
        seen.push_back({msg, w, l, QThread::currentThread() == thread()});
        return static_cast<LRESULT_T>(msg) + l;
    }
    std::vector<Seen> seen;
};

// QCoreApplication keeps references to these, so they must outlive every instance; static storage
// sees to that.
int argc = 1;
char arg0[] = "platformqt_tests";
char* argv[] = {arg0, nullptr};

}  // namespace

TEST(WindowMessage, PostedFromAnotherThreadArrivesInOrderOnTheReceiversThread) {
    QCoreApplication app(argc, argv);
    Receiver r;
    std::thread t([&r] {
        for (int i = 0; i < 50; ++i) platform::PostWindowMessage(&r, 0xA766, static_cast<platform::WPARAM_T>(i), -i);
    });
    // Joined before any event is processed, so all 50 messages are already queued and an empty
    // list proves that none ran early.
    t.join();
    EXPECT_TRUE(r.seen.empty());  // queued, not run on the poster's thread
    QCoreApplication::processEvents();
    ASSERT_EQ(r.seen.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.seen[i].msg, 0xA766u);
        EXPECT_EQ(r.seen[i].w, static_cast<platform::WPARAM_T>(i));
        EXPECT_EQ(r.seen[i].l, -i);
        EXPECT_TRUE(r.seen[i].onOwnThread);
    }
    EXPECT_FALSE(platform::PostWindowMessage(nullptr, 1));
}

TEST(WindowMessage, SendRunsAtOnceOnlyOnTheReceiversThread) {
    QCoreApplication app(argc, argv);
    Receiver r;
    EXPECT_EQ(platform::SendWindowMessage(&r, 0x81CB, 0, 5), 0x81CB + 5);
    ASSERT_EQ(r.seen.size(), 1u);

    // Starts at -1 because a send from a foreign thread returns 0; the 0 below therefore comes
    // from the call.
    LRESULT_T fromOther = -1;
    std::thread t([&] { fromOther = platform::SendWindowMessage(&r, 7, 0, 0); });
    t.join();
    EXPECT_EQ(fromOther, 0);
    EXPECT_EQ(r.seen.size(), 1u);

    QObject plain;  // not a handler: nothing runs
    EXPECT_EQ(platform::SendWindowMessage(&plain, 7), 0);
    platform::PostWindowMessage(&plain, 7);
    QCoreApplication::processEvents();
}

TEST(WindowMessage, AnObjectArrivesAsTheTypeItWasSentAs) {
    QCoreApplication app(argc, argv);
    struct Typed : WindowMessageTarget<QObject> {
        LRESULT_T OnWindowMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T l) override {
            // Asks for both types on every message; a mismatch gives null and records the
            // fallback. The sent QString yields "Fractions" and -1, the posted int "(none)" and
            // 12.
            const QString* text = platform::ParamObject<QString>(l);
            texts.push_back(text ? *text : QStringLiteral("(none)"));
            numbers.push_back(platform::ParamObject<int>(l) ? *platform::ParamObject<int>(l) : -1);
            return 0;
        }
        std::vector<QString> texts;
        std::vector<int> numbers;
    } r;
    const QString text = QStringLiteral("Fractions");
    const int number = 12;
    platform::SendObjectMessage(&r, 0x826, 0, &text);
    std::thread t([&] { platform::PostObjectMessage(&r, 0x827, 0, &number); });
    t.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0], text);
    EXPECT_EQ(r.numbers[0], -1);
    EXPECT_EQ(r.texts[1], QStringLiteral("(none)"));
    EXPECT_EQ(r.numbers[1], 12);
}

TEST(WindowMessage, PendingMessagesOfADestroyedReceiverAreDropped) {
    QCoreApplication app(argc, argv);
    auto r = std::make_unique<Receiver>();
    platform::PostWindowMessage(r.get(), 1);
    // Destroyed while its message is still queued; Qt removes the pending events of a destroyed
    // object, so the next processEvents has nothing to deliver.
    r.reset();
    QCoreApplication::processEvents();  // must not touch the freed receiver
    SUCCEED();
}
