// The real watcher program with a FIFO of input_event records standing in for the device node
// and a stand-in main program beside it that writes down how it was started.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RecordDevice.h"
#include "RuntimeNames.h"
#include "SingleInstance.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SentrelProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(dir_.path().toStdString());
        app_ = root_ / "app dir";
        fs::create_directories(app_);
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        fs::copy_file(fs::path(KM_BINARY_DIR) / "bin/Sentrel", app_ / "Sentrel");
        launched_ = root_ / "launched";
        {
            std::ofstream script(app_ / "KorvanMorla");
            script << "#!/bin/sh\necho \"$*\" >> '" << launched_.string() << "'\n";
        }
        fs::permissions(app_ / "KorvanMorla", fs::perms::owner_all);
        node_ = root_ / "event";
        ASSERT_EQ(::mkfifo(node_.c_str(), 0600), 0);
        writer_ = ::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer_, 0);

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((root_ / "run").string()));
        env_.insert(QStringLiteral("HOME"), QString::fromStdString(root_.string()));
        env_.insert(QStringLiteral("SENTREL_DEVICE"), QString::fromStdString(node_.string()));
        env_.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KM_BINARY_DIR "/bin"));
        // This process shares the runtime folder, to play the running main program.
        oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        if (watcher_.state() != QProcess::NotRunning) {
            watcher_.kill();
            watcher_.waitForFinished(5000);
        }
        if (writer_ >= 0) ::close(writer_);
        if (oldRuntime_.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }

    void StartWatcher() {
        watcher_.setProcessEnvironment(env_);
        watcher_.setProcessChannelMode(QProcess::ForwardedChannels);
        watcher_.start(QString::fromStdString((app_ / "Sentrel").string()), {});
        ASSERT_TRUE(watcher_.waitForStarted(5000));
        // Ready once its receiver listens on the channel.
        ASSERT_TRUE(WaitUntil([] { return fs::exists(RuntimeFilePath("SENTREL_E9189243-82D2-4458-94A8-5946F54CAABD.receiver")); }));
    }
    // Whether the watcher holds the node (or what is left of it once removed) open.
    bool HoldsNode() {
        const fs::path fds = "/proc/" + std::to_string(watcher_.processId()) + "/fd";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec))
            if (fs::read_symlink(e.path(), ec).string().rfind(node_.string(), 0) == 0) return true;
        return false;
    }
    template <typename Pred>
    static bool WaitUntil(Pred done, std::chrono::milliseconds limit = 10000ms) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Writes a key that is no button and waits until the watcher has read it: it has then done
    // at least one reading since, the one dropped right after opening included.
    bool Nudge() {
        input_event e {};
        e.type = EV_KEY;
        e.code = KEY_A;
        e.value = 1;
        if (::write(writer_, &e, sizeof e) != ssize_t(sizeof e)) return false;
        return WaitUntil([this] {
            int unread = -1;
            return ::ioctl(writer_, FIONREAD, &unread) == 0 && unread == 0;
        });
    }
    // Waits until the watcher holds the device node open and has done its first reading: a
    // press before that would be dropped with it.
    bool WaitOpened() { return WaitUntil([this] { return HoldsNode(); }) && Nudge(); }
    // A second start of the watcher with one word; its exit code.
    int Forward(const QString& word) {
        QProcess second;
        second.setProcessEnvironment(env_);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QString::fromStdString((app_ / "Sentrel").string()), {word});
        if (!second.waitForFinished(10000)) return -1;
        return second.exitCode();
    }
    void Press(int code, int repeats = 0) {
        auto send = [this](int type, int c, int value) {
            input_event e {};
            e.type = static_cast<unsigned short>(type);
            e.code = static_cast<unsigned short>(c);
            e.value = value;
            ASSERT_EQ(::write(writer_, &e, sizeof e), ssize_t(sizeof e));
        };
        send(EV_KEY, code, 1);
        send(EV_SYN, SYN_REPORT, 0);
        for (int i = 0; i < repeats; ++i) {
            send(EV_KEY, code, 2);
            send(EV_SYN, SYN_REPORT, 0);
        }
        send(EV_KEY, code, 0);
        send(EV_SYN, SYN_REPORT, 0);
    }
    std::string Launched() {
        std::ifstream in(launched_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Presses the button until the stand-in main program's record reads `want`: presses that
    // meet the drain of an earlier one are dropped, so the first after it acts, and one press
    // waits long enough for its start that a later one falls into its drain.
    std::string PressUntilLaunched(int code, const std::string& want) {
        const auto until = std::chrono::steady_clock::now() + 20000ms;
        while (std::chrono::steady_clock::now() < until) {
            Press(code);
            if (WaitUntil([&] { return Launched() == want; }, 500ms)) break;
        }
        return Launched();
    }

    QTemporaryDir dir_;
    fs::path root_, app_, launched_, node_;
    int writer_ = -1;
    QProcessEnvironment env_;
    QProcess watcher_;
    std::string oldRuntime_;
};

// The held button, the drain and the unknown device are the frame's and the device's own
// tests; here the real watcher and its device node.
TEST_F(SentrelProcess, ButtonsReachTheMainProgramAcrossAnUnplug) {
    StartWatcher();
    ASSERT_TRUE(WaitOpened());
    EXPECT_EQ(PressUntilLaunched(RECORD_DEVICE_START_KEY, "-o\n"), "-o\n");

    // The head-camera button without a running main program: the probe leaves no instance
    // behind that would turn the next start into a second instance.
    Press(RECORD_DEVICE_CAMERA_KEY);
    ASSERT_TRUE(Nudge());  // read, and the watcher went on past its probe
    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(MainInstanceName()));
    EXPECT_FALSE(fs::exists(RuntimeFilePath("KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB")));
    {
        CSingleInstance main(MainInstanceName());
        EXPECT_FALSE(main.IsAlreadyRunning());
        ASSERT_TRUE(main.HoldsInstance());
        EXPECT_EQ(PressUntilLaunched(RECORD_DEVICE_CAMERA_KEY, "-o\n-a\n"), "-o\n-a\n");
    }

    // Unplugged: the node goes away; plugged in again: a new node under the same name.
    ::close(writer_);
    writer_ = -1;
    fs::remove(node_);
    ASSERT_TRUE(WaitUntil([this] { return !HoldsNode(); }));
    ASSERT_EQ(::mkfifo(node_.c_str(), 0600), 0);
    writer_ = ::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(WaitOpened());
    EXPECT_EQ(PressUntilLaunched(RECORD_DEVICE_START_KEY, "-o\n-a\n-o\n"), "-o\n-a\n-o\n");
    EXPECT_EQ(watcher_.state(), QProcess::Running);
}

TEST_F(SentrelProcess, SecondStartsForwardTheirWordAndMinusXEndsTheWatcher) {
    // "-x" to a first start: no watcher stays.
    {
        QProcess first;
        first.setProcessEnvironment(env_);
        first.start(QString::fromStdString((app_ / "Sentrel").string()), {QStringLiteral("-x")});
        ASSERT_TRUE(first.waitForFinished(10000));
        EXPECT_EQ(first.exitCode(), 0);
    }
    StartWatcher();
    EXPECT_EQ(Forward(QStringLiteral("on")), 0);
    EXPECT_EQ(Forward(QStringLiteral("off")), 0);
    EXPECT_EQ(watcher_.state(), QProcess::Running);
    EXPECT_EQ(Forward(QStringLiteral("-x")), 0);
    ASSERT_TRUE(watcher_.waitForFinished(5000));
    EXPECT_EQ(watcher_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher_.exitCode(), 0);
}

// A watcher of another session of this user (another runtime folder) is none of this
// session's business: "-x" here ends only the watcher here, whichever way round.
TEST_F(SentrelProcess, MinusXEndsOnlyTheWatcherOfItsOwnRuntimeFolder) {
    const fs::path otherRun = root_ / "run2";
    fs::create_directories(otherRun);
    fs::permissions(otherRun, fs::perms::owner_all);
    QProcessEnvironment otherEnv = env_;
    otherEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(otherRun.string()));
    QProcess other;
    other.setProcessEnvironment(otherEnv);
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    auto startOther = [&] {
        other.start(QString::fromStdString((app_ / "Sentrel").string()), {});
        ASSERT_TRUE(other.waitForStarted(5000));
        const fs::path ready = otherRun / fs::path(RuntimeFilePath("SENTREL_E9189243-82D2-4458-94A8-5946F54CAABD.receiver")).filename();
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }));
    };
    startOther();
    StartWatcher();

    EXPECT_EQ(Forward(QStringLiteral("-x")), 0);
    ASSERT_TRUE(watcher_.waitForFinished(5000));
    EXPECT_EQ(watcher_.exitCode(), 0);
    EXPECT_EQ(other.state(), QProcess::Running);

    // The other way round: "-x" in the other folder.
    StartWatcher();
    QProcess second;
    second.setProcessEnvironment(otherEnv);
    second.start(QString::fromStdString((app_ / "Sentrel").string()), {QStringLiteral("-x")});
    ASSERT_TRUE(second.waitForFinished(10000));
    ASSERT_TRUE(other.waitForFinished(5000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(watcher_.state(), QProcess::Running);
}

// A second start that cannot hand its word over, and one that can neither take the instance
// lock nor find a watcher holding it, each say why and end with a failure; the running watcher
// stays.
TEST_F(SentrelProcess, FailedHandOversAndAnUntakableInstanceAreSaid) {
    StartWatcher();
    const auto second = [this](const QStringList& args, std::string* said) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QString::fromStdString((app_ / "Sentrel").string()), args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        *said = p.readAllStandardError().toStdString();
        return p.exitCode();
    };
    std::string said;
    {
        SCOPED_TRACE("the sender lock held by another process");
        const int fd = ::open(RuntimeFilePath("LOCK_PROC2229A57E5-2AF9-42aee-ADB-26AF0905ED91").c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(second({QStringLiteral("on")}, &said), 1);
        EXPECT_NE(said.find("did not get \"on\""), std::string::npos) << said;
        ::close(fd);
        EXPECT_EQ(Forward(QStringLiteral("on")), 0);  // once it is free
    }
    {
        SCOPED_TRACE("a link planted at the instance file");
        const fs::path file = RuntimeFilePath("SENTREL_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB");
        fs::remove(file);
        fs::create_symlink(root_ / "elsewhere", file);
        EXPECT_EQ(second({}, &said), 1);
        EXPECT_NE(said.find("cannot take the instance lock " + file.string()), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(root_ / "elsewhere")) << "the link was followed";
        EXPECT_EQ(watcher_.state(), QProcess::Running) << "the first watcher was ended";
    }
}

}  // namespace
