#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <cstring>

#include "AppTestUtil.h"

namespace fs = std::filesystem;
#include "CmdBase.h"
#include "CmdInfo.h"
#include "NamedLock.h"
#include "RuntimeNames.h"
#include "SingleInstance.h"
#include "platform/qt/WindowMessage.h"

namespace {

class QueuedCounter : public platform::WindowMessageTarget<QObject> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t msg, platform::WPARAM_T, platform::LPARAM_T) override {
        if (msg == WM_CMD_QUEUED) ++queued;
        return 0;
    }
    int queued = 0;
};

int qargc = 1;
char qarg0[] = "core_tests";
char* qargv[] = {qarg0, nullptr};

class CmdChannelTest : public apptest::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        prefix_ = "KMTEST" + std::to_string(getpid());
    }
    QString Prefix() const { return QString::fromStdString(prefix_); }

    // Runs the event loop until the target saw n messages or the time is up.
    static bool PumpUntil(QueuedCounter& t, int n, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (t.queued < n && timer.elapsed() < ms) {
            QCoreApplication::processEvents();
            usleep(5000);
        }
        return t.queued >= n;
    }

    std::string prefix_;
};

}  // namespace

TEST_F(CmdChannelTest, SecondProcessForwardsLinesThatArriveInOrder) {
    QCoreApplication app(qargc, qargv);
    QueuedCounter target;
    CCmdAAAA receiver(Prefix());
    receiver.SetNotifyTarget(&target);
    ASSERT_EQ(receiver.StartListening(), 0);

    apptest::Child sender({"send", prefix_, "-a -x", "-o", QString::fromUtf8("课 third").toStdString()});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sender.ReadLine(), "4108") << i;
    ASSERT_TRUE(PumpUntil(target, 3));
    EXPECT_EQ(receiver.PopCommand(), QStringLiteral("-a -x"));
    EXPECT_EQ(receiver.PopCommand(), QStringLiteral("-o"));
    EXPECT_EQ(receiver.PopCommand(), QString::fromUtf8("课 third"));
    EXPECT_TRUE(receiver.PopCommand().isEmpty());

    CCmdInfo info;
    info.ParseCommandLine(QStringLiteral("-a -x"));
    EXPECT_EQ(info.mode(), 5);
}

TEST_F(CmdChannelTest, LongLinesAreCutWithoutBreakingCharacters) {
    QCoreApplication app(qargc, qargv);
    QueuedCounter target;
    CCmdAAAA receiver(Prefix());
    receiver.SetNotifyTarget(&target);
    ASSERT_EQ(receiver.StartListening(), 0);
    const std::string ascii(3000, 'a');
    std::string cjk;
    for (int i = 0; i < 3000; ++i) cjk += "课";  // 3 bytes each: the 4098-byte field is reached first
    apptest::Child sender({"send", prefix_, ascii, cjk});
    EXPECT_EQ(sender.ReadLine(), "4108");
    EXPECT_EQ(sender.ReadLine(), "4108");
    ASSERT_TRUE(PumpUntil(target, 2));
    EXPECT_EQ(receiver.PopCommand(), QString(2047, QLatin1Char('a')));
    const QString got = receiver.PopCommand();
    EXPECT_EQ(got.size(), 4098 / 3);
    EXPECT_EQ(got, QString::fromUtf8(cjk.c_str()).left(4098 / 3));
}

// A message under the receiver's own process id is never delivered; left pending, it would
// hold the block against every later sender, so the receiver clears it after a few turns and
// the next sender gets through.
TEST_F(CmdChannelTest, OwnMessageIsNeverDeliveredAndDoesNotJamTheBlock) {
    QCoreApplication app(qargc, qargv);
    QueuedCounter target;
    CCmdAAAA receiver(Prefix());
    receiver.SetNotifyTarget(&target);
    ASSERT_EQ(receiver.StartListening(), 0);
    CCmdSend own(Prefix());
    ASSERT_EQ(own.Send(QStringLiteral("-a")), CMD_SEND_WRITTEN);
    CMD_BLOCK block{};
    {
        CCmdSharedBlock file;
        ASSERT_EQ(file.Open(receiver.blockName()), 0);
        ASSERT_EQ(file.Read(&block, CMD_BLOCK_SIZE), CMD_BLOCK_SIZE);
    }
    EXPECT_EQ(block.state, 1);
    EXPECT_EQ(block.pid, static_cast<std::uint32_t>(getpid()));

    apptest::Child sender({"send", prefix_, "-x"});
    EXPECT_EQ(sender.ReadLine(), "4108");
    ASSERT_TRUE(PumpUntil(target, 1));
    EXPECT_EQ(receiver.PopCommand(), QStringLiteral("-x"));
    EXPECT_TRUE(receiver.PopCommand().isEmpty());  // never the own "-a"
}

// A pending message nobody takes: a later sender waits fifty times and writes nothing.
TEST_F(CmdChannelTest, ABusyBlockTimesOutAfterFiftyWaits) {
    const CCmdBase names(Prefix());
    CMD_BLOCK pending{};
    pending.state = 1;
    pending.pid = 1;
    std::strcpy(pending.text, "-a");
    {
        CCmdSharedBlock file;
        ASSERT_EQ(file.Open(names.blockName()), 0);
        ASSERT_EQ(file.Write(&pending, CMD_BLOCK_SIZE), CMD_BLOCK_SIZE);
    }
    CCmdSend later(Prefix());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(later.Send(QStringLiteral("-x")), CMD_SEND_TIMEOUT);
    EXPECT_GE(timer.elapsed(), 4900);
    CMD_BLOCK block{};
    CCmdSharedBlock file;
    ASSERT_EQ(file.Open(names.blockName()), 0);
    ASSERT_EQ(file.Read(&block, CMD_BLOCK_SIZE), CMD_BLOCK_SIZE);
    EXPECT_STREQ(block.text, "-a");  // nothing was written over it
}

TEST_F(CmdChannelTest, SendWithoutAnyReceiverFails) {
    CCmdSend send(Prefix());
    send.SetWaits(3, 10);
    EXPECT_EQ(send.Send(QStringLiteral("-a")), ESRCH);
    {
        CCmdAAAA receiver(Prefix());
        ASSERT_EQ(receiver.StartListening(), 0);
        EXPECT_TRUE(receiver.IsReceiverListening());
    }
    CCmdSend again(Prefix());
    again.SetWaits(3, 10);
    EXPECT_EQ(again.Send(QStringLiteral("-a")), ESRCH);
}

TEST_F(CmdChannelTest, MessageLeftByADeadProcessIsNotDeliveredToTheNextStart) {
    QCoreApplication app(qargc, qargv);
    {
        apptest::Child stale({"stale", prefix_});
        ASSERT_EQ(stale.ReadLine(), "4108");
        stale.Kill();
        stale.Wait();
    }
    QueuedCounter target;
    CCmdAAAA receiver(Prefix());
    receiver.SetNotifyTarget(&target);
    ASSERT_EQ(receiver.StartListening(), 0);
    EXPECT_FALSE(PumpUntil(target, 1, 500));
    apptest::Child sender({"send", prefix_, "-a"});
    EXPECT_EQ(sender.ReadLine(), "4108");
    ASSERT_TRUE(PumpUntil(target, 1));
    EXPECT_EQ(receiver.PopCommand(), QStringLiteral("-a"));
}

// Another process of the same user may resize the block: the receiver never reads one of
// the wrong size, sets it back to its size, zeroed, and goes on taking messages.
TEST_F(CmdChannelTest, ReceiverSurvivesABlockOfTheWrongSize) {
    QCoreApplication app(qargc, qargv);
    QueuedCounter target;
    CCmdAAAA receiver(Prefix());
    receiver.SetNotifyTarget(&target);
    ASSERT_EQ(receiver.StartListening(), 0);
    CCmdBase names(Prefix());
    const int wake = open(CCmdSharedBlock::Path(names.eventName()).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(wake, 0);
    const int fd = open(CCmdSharedBlock::Path(names.blockName()).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    CMD_BLOCK pending{};
    pending.state = 1;
    pending.pid = 1;
    std::strcpy(pending.text, "-x");
    // The receiver sets the block back to its size, emptied, when it wakes: waited for, as a
    // busy machine may wake it late.
    const auto setBack = [fd] {
        struct stat st {};
        CMD_BLOCK now{};
        return fstat(fd, &st) == 0 && st.st_size == CMD_BLOCK_SIZE && pread(fd, &now, sizeof now, 0) == CMD_BLOCK_SIZE &&
               now.state == 0;
    };
    // Changed under the block's lock, as a sender writes it: the receiver's look at the block
    // on a quiet turn never finds it half-changed.
    CNamedLock blockLock("LOCK_PROC1229A57E5-2AF9-42aee-ADB-26AF0905ED91");
    for (off_t size : {off_t{0}, off_t{100}, off_t{8192}}) {
        SCOPED_TRACE(size);
        {
            std::lock_guard<CNamedLock> hold(blockLock);
            ASSERT_EQ(ftruncate(fd, size), 0);
            if (size > 0) {
                ASSERT_EQ(pwrite(fd, &pending, std::min<size_t>(size, sizeof pending), 0),
                          std::min<ssize_t>(size, sizeof pending));
            }
        }
        ASSERT_EQ(write(wake, "w", 1), 1);
        QElapsedTimer timer;
        timer.start();
        while (!setBack() && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            usleep(5000);
        }
        EXPECT_TRUE(setBack()) << "the block was not set back to its size and emptied";
    }
    close(fd);
    close(wake);
    // A block of the wrong size is never read: the first command the receiver queues is the one
    // sent now.
    apptest::Child sender({"send", prefix_, "-a"});
    EXPECT_EQ(sender.ReadLine(), "4108");
    ASSERT_TRUE(PumpUntil(target, 1));
    EXPECT_EQ(receiver.PopCommand(), QStringLiteral("-a"));
    EXPECT_TRUE(receiver.PopCommand().isEmpty());
}

TEST_F(CmdChannelTest, ObjectsAreNamedPerUserAndPerProgram) {
    CCmdBase main(QStringLiteral("KORVANMORLA")), watcher(QStringLiteral("SENTREL"));
    EXPECT_EQ(main.blockName(), "KORVANMORLA_E9189243-82D2-4458-94A8-5946F54CAABD");
    EXPECT_EQ(watcher.blockName(), "SENTREL_E9189243-82D2-4458-94A8-5946F54CAABD");
    EXPECT_EQ(CCmdSharedBlock::Path(main.blockName()),
              (root_ / "run" / ("KORVANMORLA_E9189243-82D2-4458-94A8-5946F54CAABD-" + std::to_string(getuid()))).string());
    EXPECT_EQ(ProgramObjectPrefix(), QStringLiteral("CORE_TESTS"));
}

TEST_F(CmdChannelTest, SingleInstanceSurvivesADeadHolderAndTheProbeChangesNothing) {
    const QString name = QStringLiteral("Global\\") + Prefix() + QStringLiteral("_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB");
    const std::string nameArg = name.toStdString();
    const fs::path lockFile = root_ / "run" / (Prefix().toStdString() + "_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB-" + std::to_string(getuid()));

    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(name));
    EXPECT_FALSE(fs::exists(lockFile));  // probing made nothing

    apptest::Child first({"instance", nameArg});
    ASSERT_EQ(first.ReadLine(), "first");
    EXPECT_TRUE(CSingleInstance::IsInstanceRunning(name));
    EXPECT_TRUE(CSingleInstance::IsInstanceRunning(name));  // a probe takes nothing away
    apptest::Child second({"instance", nameArg});
    EXPECT_EQ(second.ReadLine(), "running");
    {
        CSingleInstance here(name);
        EXPECT_TRUE(here.IsAlreadyRunning());
        EXPECT_FALSE(here.HoldsInstance());
    }

    first.Kill();
    first.Wait();
    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(name));
    CSingleInstance next(name);
    EXPECT_FALSE(next.IsAlreadyRunning());
    EXPECT_TRUE(next.HoldsInstance());
    apptest::Child third({"instance", nameArg});
    EXPECT_EQ(third.ReadLine(), "running");
}

// Two copies of one user in different runtime folders (two sessions, a test beside a real
// copy): each line reaches the copy of the sender's folder, never the other.
TEST_F(CmdChannelTest, CopiesWithDifferentRuntimeFoldersNeverReachEachOther) {
    QCoreApplication app(qargc, qargv);
    const fs::path otherRun = root_ / "run2";
    fs::create_directories(otherRun);
    fs::permissions(otherRun, fs::perms::owner_all);
    QueuedCounter hereTarget, otherTarget;
    CCmdAAAA here(Prefix());
    here.SetNotifyTarget(&hereTarget);
    ASSERT_EQ(here.StartListening(), 0);
    std::optional<CCmdAAAA> other;
    {
        apptest::ScopedEnv run("XDG_RUNTIME_DIR", otherRun.string());
        other.emplace(Prefix());
        other->SetNotifyTarget(&otherTarget);
        ASSERT_EQ(other->StartListening(), 0);
    }
    constexpr int kLines = 6;
    for (int i = 0; i < kLines; ++i) {
        {
            apptest::Child toHere({"send", prefix_, "here " + std::to_string(i)});
            ASSERT_EQ(toHere.ReadLine(), "4108");
        }
        apptest::ScopedEnv run("XDG_RUNTIME_DIR", otherRun.string());
        apptest::Child toOther({"send", prefix_, "other " + std::to_string(i)});
        ASSERT_EQ(toOther.ReadLine(), "4108");
    }
    ASSERT_TRUE(PumpUntil(hereTarget, kLines));
    ASSERT_TRUE(PumpUntil(otherTarget, kLines));
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(here.PopCommand(), QStringLiteral("here %1").arg(i));
        EXPECT_EQ(other->PopCommand(), QStringLiteral("other %1").arg(i));
    }
    EXPECT_TRUE(here.PopCommand().isEmpty());
    EXPECT_TRUE(other->PopCommand().isEmpty());
    EXPECT_FALSE(fs::exists("/dev/shm/" + PerUserName(here.blockName()))) << "nothing outside the runtime folder";
}
