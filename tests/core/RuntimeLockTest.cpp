// The runtime folder, the instance lock and the command channel against what other processes
// (of this user or another) leave in their way: links, foreign files, held lock files, lost
// wake-ups.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "AppTestUtil.h"
#include "CmdBase.h"
#include "NamedLock.h"
#include "RuntimeNames.h"
#include "SingleInstance.h"
#include "platform/qt/WindowMessage.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

int qargc = 1;
char qarg0[] = "core_tests";
char* qargv[] = {qarg0, nullptr};

class RuntimeLockTest : public apptest::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        prefix_ = "KMLOCK" + std::to_string(getpid());
    }
    QString Prefix() const { return QString::fromStdString(prefix_); }
    QString InstanceName() const { return QStringLiteral("Global\\") + Prefix() + QStringLiteral("_INSTANCE"); }
    fs::path InstanceFile() const { return root_ / "run" / (prefix_ + "_INSTANCE-" + std::to_string(getuid())); }

    // Holds the lock file of that name as another process would (an flock of its own).
    int HoldLockFile(const std::string& name) {
        const int fd = open(RuntimeFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
        return fd;
    }

    std::string prefix_;
};

// Runs the event loop until the receiver queued a line or the time is up.
QString NextLine(CCmdAAAA& receiver, int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        const QString line = receiver.PopCommand();
        if (!line.isEmpty() || timer.elapsed() > ms) return line;
        usleep(5000);
    }
}

}  // namespace

TEST_F(RuntimeLockTest, RuntimeFolderThatOthersMayWriteOrThatIsNotOursIsNotUsed) {
    const fs::path own = root_ / "run";
    EXPECT_EQ(RuntimeDir(), own.string());
    const std::string fallback = "/tmp/KorvanMorla-" + std::to_string(getuid());
    struct Case {
        const char* what;
        std::function<fs::path()> make;
    } cases[] = {
        {"open to everyone", [&] {
             const fs::path d = root_ / "open";
             fs::create_directories(d);
             chmod(d.c_str(), 01777);
             return d;
         }},
        {"writable by the group", [&] {
             const fs::path d = root_ / "group";
             fs::create_directories(d);
             chmod(d.c_str(), 0770);
             return d;
         }},
        {"a link to our own folder", [&] {
             const fs::path d = root_ / "link";
             fs::create_directory_symlink(own, d);
             return d;
         }},
        {"another user's", [&] {
             const fs::path d = root_ / "foreign";
             fs::create_directories(d);
             chmod(d.c_str(), 0700);
             if (chown(d.c_str(), kOtherUser, kOtherUser) != 0) return fs::path();
             return d;
         }},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = c.make();
        if (dir.empty()) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.what;
            continue;
        }
        apptest::ScopedEnv env("XDG_RUNTIME_DIR", dir.string());
        const std::string got = RuntimeDir();
        EXPECT_NE(got, dir.string());
        // Only ever our own private folder in its place (or none when someone took that name).
        if (!got.empty()) {
            EXPECT_EQ(got, fallback);
            struct stat st {};
            ASSERT_EQ(lstat(got.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, getuid());
            EXPECT_EQ(st.st_mode & 077, 0u);
        }
    }
    // The other cases ran; the run still shows that these did not.
    if (!skipped.empty()) GTEST_SKIP() << "the test cannot give a folder away: " << skipped;
}

TEST_F(RuntimeLockTest, InstanceFileThatIsALinkOrNotOursIsNeitherHeldNorTakenForACopy) {
    {
        SCOPED_TRACE("a planted link");
        fs::create_symlink(root_ / "target", InstanceFile());
        CSingleInstance instance(InstanceName());
        EXPECT_FALSE(instance.IsAlreadyRunning());
        EXPECT_FALSE(instance.HoldsInstance());
        EXPECT_NE(instance.Error(), 0);
        EXPECT_EQ(instance.Path(), InstanceFile().string());
        EXPECT_FALSE(fs::exists(root_ / "target")) << "the link was followed";
        EXPECT_FALSE(CSingleInstance::IsInstanceRunning(InstanceName()));
        fs::remove(InstanceFile());
    }
    {
        SCOPED_TRACE("another user's file, made and locked by them");
        const int planted = open(InstanceFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(planted, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(planted, F_OFD_SETLK, &fl), 0);
        if (fchown(planted, kOtherUser, kOtherUser) != 0) fchmod(planted, 0666);  // without the right: open to all
        CSingleInstance instance(InstanceName());
        EXPECT_FALSE(instance.IsAlreadyRunning()) << "a foreign lock passed for a running copy";
        EXPECT_FALSE(instance.HoldsInstance());
        EXPECT_EQ(instance.Error(), EACCES);
        EXPECT_FALSE(CSingleInstance::IsInstanceRunning(InstanceName()));
        close(planted);
    }
    fs::remove(InstanceFile());
    CSingleInstance instance(InstanceName());
    EXPECT_FALSE(instance.IsAlreadyRunning());
    EXPECT_TRUE(instance.HoldsInstance());
    EXPECT_EQ(instance.Error(), 0);
}

// A message whose wake-up never came (lost, or posted to a FIFO that replaced the receiver's)
// is taken all the same, and a removed FIFO is made anew.
TEST_F(RuntimeLockTest, ReceiverTakesMessagesWithoutTheirWakeUpAndRenewsARemovedEvent) {
    QCoreApplication app(qargc, qargv);
    CCmdAAAA receiver(Prefix());
    ASSERT_EQ(receiver.StartListening(), 0);
    {
        SCOPED_TRACE("written into the block, no wake-up");
        const int fd = open(CCmdSharedBlock::Path(receiver.blockName()).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        CMD_BLOCK pending{};
        pending.state = 1;
        pending.pid = 1;
        std::strcpy(pending.text, "-a");
        ASSERT_EQ(pwrite(fd, &pending, sizeof pending, 0), CMD_BLOCK_SIZE);
        close(fd);
        EXPECT_EQ(NextLine(receiver, 10000), QStringLiteral("-a"));
    }
    {
        SCOPED_TRACE("the event removed");
        const std::string event = CCmdSharedBlock::Path(receiver.eventName());
        ASSERT_EQ(unlink(event.c_str()), 0);
        apptest::Child sender({"send", prefix_, "-x"});
        EXPECT_EQ(sender.ReadLine(), "4108");
        EXPECT_EQ(NextLine(receiver, 10000), QStringLiteral("-x"));
        // The receiver's new FIFO: later wake-ups reach it.
        bool renewed = false;
        for (int i = 0; i < 500 && !renewed; ++i) {
            struct stat st {};
            renewed = lstat(event.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
            if (!renewed) usleep(10000);
        }
        EXPECT_TRUE(renewed);
        apptest::Child again({"send", prefix_, "-o"});
        EXPECT_EQ(again.ReadLine(), "4108");
        EXPECT_EQ(NextLine(receiver, 10000), QStringLiteral("-o"));
    }
}

// Another process holding a lock file of the channel delays a send by a few seconds at most,
// after which it fails, and never holds up a receiver's close.
TEST_F(RuntimeLockTest, LockFileWaitsHaveDeadlines) {
    constexpr const char* kSenderLock = "LOCK_PROC2229A57E5-2AF9-42aee-ADB-26AF0905ED91";
    constexpr const char* kBlockLock = "LOCK_PROC1229A57E5-2AF9-42aee-ADB-26AF0905ED91";
    CCmdAAAA receiver(Prefix());
    ASSERT_EQ(receiver.StartListening(), 0);
    for (const char* name : {kSenderLock, kBlockLock}) {
        SCOPED_TRACE(name);
        const int held = HoldLockFile(name);
        auto send = std::async(std::launch::async, [&] { return CCmdSend(Prefix()).Send(QStringLiteral("-x")); });
        const bool ended = send.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the send waited on past its deadline";
        close(held);  // lets a send that waits on finish
        if (ended) EXPECT_EQ(send.get(), ETIMEDOUT);
    }

    // The receiver is woken while the block's lock is held: its close goes on.
    const int held = HoldLockFile(kBlockLock);
    const int wake = open(CCmdSharedBlock::Path(receiver.eventName()).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(wake, 0);
    ASSERT_EQ(write(wake, "w", 1), 1);
    close(wake);
    usleep(100000);
    auto closing = std::async(std::launch::async, [&] { receiver.Close(); });
    const bool closed = closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(closed) << "the close waited for the holder";
    close(held);
    closing.wait();
}

// Threads of one process share a named lock too: a try waits for the holding thread up to its
// deadline, and takes the lock, with what the holder wrote under it, as soon as that thread lets go.
TEST_F(RuntimeLockTest, ThreadsOfOneProcessWaitForTheHolderUpToTheDeadline) {
    CNamedLock lock(prefix_ + "_THREADS");
    ASSERT_TRUE(lock.IsShared());
    int guarded = 0;
    std::promise<void> held, release;
    auto holder = std::async(std::launch::async, [&] {
        lock.lock();
        guarded = 1;
        held.set_value();
        release.get_future().wait();
        guarded = 2;
        lock.unlock();
    });
    held.get_future().wait();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(lock.TryLockFor(100));
    EXPECT_GE(timer.elapsed(), 100);
    // Let go while the next try waits (or before it begins: the try then takes it at once).
    auto letGo = std::async(std::launch::async, [&] {
        usleep(50000);
        release.set_value();
    });
    ASSERT_TRUE(lock.TryLockFor(30000));
    EXPECT_EQ(guarded, 2);
    EXPECT_TRUE(lock.TryLockFor(0));  // again by its holder
    lock.unlock();
    lock.unlock();
    holder.wait();
}
