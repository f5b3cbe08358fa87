// Microphones on the private sound server (null sink "km_null", 440 Hz source "km_sine").
#include "platform/SoundCapture.h"
#include "platform/SoundDevices.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../support/SoundAnalysis.h"
#include "../support/SoundServerLock.h"

namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    // The pipe is closed on every way out, and the deleter is not run if it could not be opened;
    // the result is then an empty text.
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    if (!p) return out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), int(buf.size()), p.get())) out += buf.data();
    return out;
}

// Points the library at a server that does not exist for the life of the object.
class NoServer {
public:
    NoServer() {
        const char* old = std::getenv("PULSE_SERVER");
        // The flag is kept beside the text so that a variable that was set but empty comes back
        // empty instead of being removed.
        if (old) old_ = old, had_ = true;
        setenv("PULSE_SERVER", "unix:/nonexistent/km-no-server", 1);
    }
    ~NoServer() {
        if (had_) {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(SoundDevices, ListsSourcesWithoutMonitorsInServerOrder) {
    testsupport::SoundServerLock soundLock;
    std::vector<platform::SoundSourceInfo> list;
    ASSERT_EQ(platform::ListSoundSources(list), platform::SoundStatus::Ok);
    // The oracle: the server's own list, monitors left out.
    std::vector<std::string> expected;
    const std::string text = Shell("pactl list short sources");
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        // If the last line has no newline, end is npos and the length becomes huge; substr cuts it
        // to what is left of the text.
        const std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        const std::size_t t1 = line.find('\t');
        if (t1 == std::string::npos) continue;
        // The name is the second field, between the first and the second tab.
        const std::string name = line.substr(t1 + 1, line.find('\t', t1 + 1) - t1 - 1);
        // The length is tested first, as size() - 8 would wrap around for a shorter name. The
        // suffix has exactly 8 characters.
        if (name.size() < 8 || name.compare(name.size() - 8, 8, ".monitor") != 0) expected.push_back(name);
    }
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i]);
        if (i > 0) {
            EXPECT_LT(list[i - 1].serverIndex, list[i].serverIndex);
        }
    }

    platform::SoundSourceInfo def;
    ASSERT_EQ(platform::FindSoundSource(platform::kDefaultSoundSource, def), platform::SoundStatus::Ok);
    EXPECT_EQ(def.name, "km_sine");
    EXPECT_EQ(def.channels, 1);
    EXPECT_EQ(def.rate, 44100);
    platform::SoundSourceInfo none;
    // Ids count from 0, so the size of the list is the first one past its end.
    EXPECT_EQ(platform::FindSoundSource(int(list.size()), none), platform::SoundStatus::NoDevice);
    EXPECT_EQ(platform::FindSoundSource(platform::kNoSoundSource, none), platform::SoundStatus::NoDevice);
}

TEST(SoundDevices, VolumeAndMuteReachTheServer) {
    testsupport::SoundServerLock soundLock;
    ASSERT_EQ(platform::SetSoundSourceVolume(-1, 50), platform::SoundStatus::Ok);
    // The space before the number matters: without it, 150% would match as well.
    EXPECT_NE(Shell("pactl get-source-volume km_sine").find(" 50%"), std::string::npos);
    int percent = -1;
    bool muted = true;
    // The variables start at values the server should not report, so an answer that was never
    // written cannot pass.
    ASSERT_EQ(platform::GetSoundSourceVolume(-1, &percent, &muted), platform::SoundStatus::Ok);
    EXPECT_EQ(percent, 50);
    EXPECT_FALSE(muted);

    ASSERT_EQ(platform::SetSoundSourceMute(-1, true), platform::SoundStatus::Ok);
    EXPECT_NE(Shell("pactl get-source-mute km_sine").find("yes"), std::string::npos);
    ASSERT_EQ(platform::GetSoundSourceVolume(-1, &percent, &muted), platform::SoundStatus::Ok);
    EXPECT_TRUE(muted);
    ASSERT_EQ(platform::SetSoundSourceMute(-1, false), platform::SoundStatus::Ok);

    // The result is the number of sources set: one here, and zero without a server in the last
    // test. The source is left unmuted and at full volume, which matters to tests that listen to
    // it.
    EXPECT_EQ(platform::SetAllSoundSourcesVolume(100), 1);
    EXPECT_NE(Shell("pactl get-source-volume km_sine").find(" 100%"), std::string::npos);
}

TEST(SoundCapture, ReadsTheSineInWholeBuffers) {
    testsupport::SoundServerLock soundLock;
    platform::SoundCapture cap;
    ASSERT_EQ(cap.Open(0, 16, 44100, 1, 2048, 6), platform::SoundStatus::Ok);
    ASSERT_TRUE(cap.Start());
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buf(1024);
    for (int i = 0; i < 20; ++i) {  // about 0.46 s
        // A read returns whole buffers: 2048 bytes are 1024 mono samples of 16 bits.
        ASSERT_EQ(cap.Read(reinterpret_cast<std::uint8_t*>(buf.data()), 2048, 2000), 2048);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    const auto x = testsupport::FromS16(all.data(), all.size());
    // Silence is ruled out first, since a dominant frequency means little without a signal.
    EXPECT_GT(testsupport::Rms(x), 0.05);
    EXPECT_NEAR(testsupport::DominantFrequency(x, 44100), 440, 2);

    // Interrupt wakes a waiting reader at once.
    std::thread t([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); cap.Interrupt(); });
    const auto t0 = std::chrono::steady_clock::now();
    // One mebibyte is nearly 12 seconds of sound at 88200 bytes a second, so the read cannot fill
    // the buffer before it is interrupted after 50 ms.
    std::vector<std::uint8_t> big(1 << 20);
    EXPECT_EQ(cap.Read(big.data(), int(big.size()), 5000), 0);
    // The limit lies well below the read's own timeout of 5 seconds, so a reader that merely timed
    // out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    t.join();
}

TEST(SoundDevices, NoServerAnswersWithCodesNotCrashes) {
    // Has to exist before the first library call, and restores the variable when the test ends.
    NoServer guard;
    std::vector<platform::SoundSourceInfo> list;
    EXPECT_EQ(platform::ListSoundSources(list), platform::SoundStatus::NoServer);
    EXPECT_TRUE(list.empty());
    int percent = 0;
    // The mute result is optional, so a caller may pass null for it.
    EXPECT_EQ(platform::GetSoundSourceVolume(-1, &percent, nullptr), platform::SoundStatus::NoServer);
    EXPECT_EQ(platform::SetAllSoundSourcesVolume(70), 0);
    platform::SoundCapture cap;
    EXPECT_EQ(cap.Open(-1, 16, 44100, 2, 4096, 6), platform::SoundStatus::NoServer);
    EXPECT_FALSE(cap.Start());
    std::uint8_t b[4];
    // A capture that was never opened answers -1, distinct from the 0 of an interrupted read.
    EXPECT_EQ(cap.Read(b, 4, 10), -1);
}
