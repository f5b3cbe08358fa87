#include <gtest/gtest.h>

#include <QCoreApplication>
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

class Receiver : public WindowMessageTarget<QObject> {
public:
    LRESULT_T OnWindowMessage(std::uint32_t msg, platform::WPARAM_T w, platform::LPARAM_T l) override {
        seen.push_back({msg, w, l, QThread::currentThread() == thread()});
        return static_cast<LRESULT_T>(msg) + l;
    }
    std::vector<Seen> seen;
};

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

TEST(WindowMessage, PendingMessagesOfADestroyedReceiverAreDropped) {
    QCoreApplication app(argc, argv);
    auto r = std::make_unique<Receiver>();
    platform::PostWindowMessage(r.get(), 1);
    r.reset();
    QCoreApplication::processEvents();  // must not touch the freed receiver
    SUCCEED();
}
