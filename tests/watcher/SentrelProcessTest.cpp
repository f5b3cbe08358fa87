// The real watcher program with a FIFO of input_event records standing in for the device node
// and a stand-in main program beside it that writes down how it was started.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/input.h>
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
        for (int i = 0; i < 200 && !fs::exists(RuntimeFilePath("SENTREL_E9189243-82D2-4458-94A8-5946F54CAABD.receiver")); ++i)
            std::this_thread::sleep_for(25ms);
    }
    // Waits until the watcher holds the device node open: a press before that would meet the
    // reading that is dropped right after opening.
    bool WaitOpened() {
        const fs::path fds = "/proc/" + std::to_string(watcher_.processId()) + "/fd";
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(fds, ec))
                if (fs::read_symlink(e.path(), ec) == node_) {
                    std::this_thread::sleep_for(300ms);  // past that first reading
                    return true;
                }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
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
    // Waits until the stand-in main program was started `want` lines' worth, or the time is up.
    std::string WaitLaunched(const std::string& want, std::chrono::milliseconds limit = 4000ms) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Launched() != want && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(25ms);
        return Launched();
    }

    QTemporaryDir dir_;
    fs::path root_, app_, launched_, node_;
    int writer_ = -1;
    QProcessEnvironment env_;
    QProcess watcher_;
    std::string oldRuntime_;
};

TEST_F(SentrelProcess, ButtonsReachTheMainProgramAcrossAnUnplug) {
    StartWatcher();
    ASSERT_TRUE(WaitOpened());
    Press(RECORD_DEVICE_START_KEY);
    EXPECT_EQ(WaitLaunched("-o\n"), "-o\n");

    // A long press: the key repeats while held, and acts once.
    std::this_thread::sleep_for(2500ms);  // past the drain of the first press
    Press(RECORD_DEVICE_START_KEY, 6);
    EXPECT_EQ(WaitLaunched("-o\n-o\n"), "-o\n-o\n");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(Launched(), "-o\n-o\n");

    // The head-camera button without a running main program: nothing, and the probe leaves
    // no instance behind that would turn the next start into a second instance.
    Press(RECORD_DEVICE_CAMERA_KEY);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Launched(), "-o\n-o\n");
    EXPECT_FALSE(CSingleInstance::IsInstanceRunning(MainInstanceName()));
    EXPECT_FALSE(fs::exists(RuntimeFilePath("KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB")));
    {
        CSingleInstance main(MainInstanceName());
        EXPECT_FALSE(main.IsAlreadyRunning());
        ASSERT_TRUE(main.HoldsInstance());
        std::this_thread::sleep_for(2500ms);  // the drain of the ignored press
        Press(RECORD_DEVICE_CAMERA_KEY);
        EXPECT_EQ(WaitLaunched("-o\n-o\n-a\n"), "-o\n-o\n-a\n");
    }

    // Unplugged: the node goes away; plugged in again: a new node under the same name.
    ::close(writer_);
    writer_ = -1;
    fs::remove(node_);
    std::this_thread::sleep_for(3000ms);
    ASSERT_EQ(::mkfifo(node_.c_str(), 0600), 0);
    writer_ = ::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(WaitOpened());
    Press(RECORD_DEVICE_START_KEY);
    EXPECT_EQ(WaitLaunched("-o\n-o\n-a\n-o\n"), "-o\n-o\n-a\n-o\n");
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
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(watcher_.state(), QProcess::Running);
    EXPECT_EQ(Forward(QStringLiteral("-x")), 0);
    ASSERT_TRUE(watcher_.waitForFinished(5000));
    EXPECT_EQ(watcher_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher_.exitCode(), 0);
}

}  // namespace
