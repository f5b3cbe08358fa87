// The evdev side of the recording device: finding its node by USB identity, reading its
// buttons from input_event records, writing its light.
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RecordDevice.h"

namespace {

// The tests replace what the kernel would provide: a temporary directory tree plays the sysfs
// input class, a FIFO named by SENTREL_DEVICE plays the event node, and a pipe receives the
// light's records. Events travel as raw input_event structs, just as evdev delivers them. The FIFO
// has to exist, with its writer open, before a device opens it.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Values are passed with their trailing newline, as sysfs attributes have it, so the lookup has to
// cope with it. The vendor is the same for every node; only bus and product vary.
void AddInput(const std::filesystem::path& sys, const std::string& event, const char* bus, const char* product) {
    const auto id = sys / "class/input" / event / "device/id";
    WriteFile(id / "bustype", bus);
    WriteFile(id / "vendor", "1d6b\n");
    WriteFile(id / "product", product);
}

TEST(RecordDevice, TheNodeIsFoundByItsUsbIdentity) {
    QTemporaryDir dir;
    const std::filesystem::path sys = dir.path().toStdString();
    EXPECT_EQ(FindRecordDeviceNode(sys, 0xc498), "");  // no input class at all
    AddInput(sys, "event3", "0003\n", "0001\n");        // a USB keyboard
    AddInput(sys, "event12", "0003\n", "c498\n");
    AddInput(sys, "event4", "0011\n", "c498\n");        // same product id, not on USB
    // Both event12 and event9 match 0xc498, so upper-case hex digits must count too. The expected
    // answer is event9, although "event12" sorts first as text.
    AddInput(sys, "event9", "0003\n", "C498\n");
    // An entry without any id files must not disturb the search.
    std::filesystem::create_directories(sys / "class/input/mouse0");
    EXPECT_EQ(FindRecordDeviceNode(sys, 0xc498), "/dev/input/event9");
    EXPECT_EQ(FindRecordDeviceNode(sys, 0x0001), "/dev/input/event3");
    EXPECT_EQ(FindRecordDeviceNode(sys, 0xbeef), "");
}

input_event Key(int code, int value) {
    input_event e {};
    e.type = EV_KEY;
    e.code = static_cast<unsigned short>(code);
    e.value = value;
    return e;
}

input_event Sync() {
    input_event e {};
    e.type = EV_SYN;
    return e;
}

class FifoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.filePath(QStringLiteral("event")).toStdString();
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        ::setenv("SENTREL_DEVICE", path_.c_str(), 1);
        // On Linux, opening a FIFO with O_RDWR succeeds before any reader exists, whereas O_WRONLY
        // with O_NONBLOCK would fail with ENXIO.
        writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer_, 0);
    }
    void TearDown() override {
        if (writer_ >= 0) ::close(writer_);
        ::unsetenv("SENTREL_DEVICE");
    }
    // Each record goes out in one write. A failed ASSERT leaves only this helper, not the calling
    // test.
    void Send(std::initializer_list<input_event> events) {
        for (const input_event& e : events) ASSERT_EQ(::write(writer_, &e, sizeof e), ssize_t(sizeof e));
    }

    QTemporaryDir dir_;
    std::string path_;
    // Below zero means no open writer; a test that closes it early resets this so that TearDown
    // does not close the descriptor again.
    int writer_ = -1;
};

TEST_F(FifoDevice, PressesAndRepeatsAreEventsReleasesAreNot) {
    CEvdevRecordDevice device("/nonexistent");
    ASSERT_GT(device.Open(), 0);
    EXPECT_FALSE(device.HasLight());  // a FIFO has no LED
    EXPECT_EQ(device.ReadEvent(), 0);
    Send({Key(RECORD_DEVICE_START_KEY, 1), Sync(), Key(RECORD_DEVICE_START_KEY, 2), Sync(),
          Key(RECORD_DEVICE_START_KEY, 0), Sync(), Key(KEY_A, 1), Sync(), Key(RECORD_DEVICE_CAMERA_KEY, 1), Sync()});
    EXPECT_EQ(device.ReadEvent(), 1);
    EXPECT_EQ(device.ReadEvent(), 1);  // the repeat of a held button
    EXPECT_EQ(device.ReadEvent(), 4);  // release and other keys skipped
    EXPECT_EQ(device.ReadEvent(), 0);
    EXPECT_TRUE(device.IsOpen());
}

TEST_F(FifoDevice, AVanishedNodeClosesAndOpensAgainWhenItIsBack) {
    CEvdevRecordDevice device("/nonexistent");
    ASSERT_GT(device.Open(), 0);
    ::close(writer_);  // unplugged: the reader sees the end of the stream
    writer_ = -1;
    ::unlink(path_.c_str());
    // ReadEvent gives 0 both for an empty queue and for a vanished node; only IsOpen tells the two
    // apart.
    EXPECT_EQ(device.ReadEvent(), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Open(), 0);

    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GT(device.Open(), 0);
    Send({Key(RECORD_DEVICE_CAMERA_KEY, 1), Sync()});
    EXPECT_EQ(device.ReadEvent(), 4);
}

TEST(RecordDevice, TheLightIsAnLedEventFollowedByASync) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(WriteRecordLight(fds[1], 1));
    ASSERT_TRUE(WriteRecordLight(fds[1], 0));
    // Two calls with two records each, LED then SYN, fill exactly these four entries.
    input_event got[4] {};
    ASSERT_EQ(::read(fds[0], got, sizeof got), ssize_t(sizeof got));
    EXPECT_EQ(got[0].type, EV_LED);
    EXPECT_EQ(got[0].code, LED_MISC);
    EXPECT_EQ(got[0].value, 1);
    EXPECT_EQ(got[1].type, EV_SYN);
    EXPECT_EQ(got[1].code, SYN_REPORT);
    EXPECT_EQ(got[2].type, EV_LED);
    EXPECT_EQ(got[2].value, 0);
    ::close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test program by
    // default; ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(WriteRecordLight(fds[1], 1));  // nobody reads any more
    ::close(fds[1]);
}

}  // namespace
