// Device lists, the microphone test and the microphone level through the exports, against
// simulated cameras and the private sound server (440 Hz source "km_sine").
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/SoundAnalysis.h"
#include "../support/SoundServerLock.h"
#include "MediaFixtures.h"
#include "SoundIn.h"
#include "Tarquo.h"
#include "platform/Camera.h"

namespace {

using namespace std::chrono_literals;
using enginetest::RunCommand;

// Sets the simulated-camera variable for the length of a scope and puts the environment back in
// the destructor, so a test that ends early through ASSERT or GTEST_SKIP does not leak its cameras
// into the next one.
class SimulatedCameras {
public:
    explicit SimulatedCameras(const std::string& spec) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TARQUO_SIMULATED_CAMERAS")) old_ = old, had_ = true;
        setenv("TARQUO_SIMULATED_CAMERAS", spec.c_str(), 1);
    }
    ~SimulatedCameras() {
        if (had_)
            setenv("TARQUO_SIMULATED_CAMERAS", old_.c_str(), 1);
        else
            unsetenv("TARQUO_SIMULATED_CAMERAS");
    }

private:
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty string; the first is
    // removed again, the second restored.
    bool had_ = false;
};

// The non-monitor sources' descriptions as pactl reports them, in the server's index order.
std::vector<std::string> PactlSourceDescriptions() {
    std::vector<std::string> out;
    // The C locale keeps pactl's labels in English, which the matching below depends on.
    const std::string text = RunCommand("LC_ALL=C pactl list sources 2>/dev/null");
    std::size_t pos = 0;
    std::string description;
    bool monitor = false;
    // Closes one source's block: its description is kept unless the block was marked as a monitor,
    // then both are cleared for the next. It runs at each "Source #" header and once more after
    // the loop, because no header follows the last block.
    auto flush = [&] {
        if (!description.empty() && !monitor) out.push_back(description);
        description.clear();
        monitor = false;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("Source #", 0) == 0) flush();
        const auto d = line.find("Description: ");
        // A description counts when exactly one tab precedes it, so deeper-indented property lines
        // are passed over. For "\tDescription: KmExtra", d is 1 and the 13 characters of the label
        // are skipped, leaving "KmExtra".
        if (d != std::string::npos && line.find_first_not_of('\t') == 1) description = line.substr(d + 13);
        // Ordinary sources carry this label too, with "n/a" in place of a sink name, so the label
        // alone does not mark a monitor.
        if (line.find("Monitor of Sink: ") != std::string::npos && line.find("n/a") == std::string::npos)
            monitor = true;
    }
    flush();
    return out;
}

TEST(DeviceExports, CameraListNamesSimulatedCamerasAndStopsAtTen) {
    const int real = static_cast<int>(platform::ListCameras().size());  // before any simulated one
    struct Case {
        int simulated;
    } cases[] = {{2}, {12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simulated);
        std::string spec;
        // Entries are joined by ";" and each is a name, "=", and a source that may itself contain
        // "=". Entry 0 is "Sim Cam 0=testsrc2=size=320x240", and its expected path below keeps
        // everything after the first "=".
        for (int i = 0; i < c.simulated; ++i)
            spec += (i ? ";" : "") + std::string("Sim Cam ") + std::to_string(i) + "=testsrc2=size=320x240";
        SimulatedCameras env(spec);
        // A guard slot behind the ten the export may fill.
        static char names[11][TARQUO_NAME_LEN];
        static char paths[11][TARQUO_PATH_LEN];
        // The filler makes an untouched slot recognisable, even against one that was given an
        // empty string.
        std::memset(names, 'x', sizeof names);
        std::memset(paths, 'x', sizeof paths);
        const int n = Tarquo_GetCameras(names, paths);
        // With no real camera the two cases give 2 and 10; with one they give 3 and 10. Real
        // cameras are expected first, so the simulated ones start at index real.
        const int want = std::min(10, real + c.simulated);
        ASSERT_EQ(n, want);
        for (int i = real; i < n; ++i) {
            EXPECT_STREQ(names[i], ("Sim Cam " + std::to_string(i - real)).c_str());
            EXPECT_STREQ(paths[i], "lavfi:testsrc2=size=320x240");
        }
        EXPECT_EQ(names[10][0], 'x');
        EXPECT_EQ(paths[10][0], 'x');
        if (n < 10) {
            EXPECT_EQ(names[n][0], 'x');
        }
    }
}

TEST(DeviceExports, CameraNamesAreCutToTheirSlot) {
    const int real = static_cast<int>(platform::ListCameras().size());
    if (real >= 10) GTEST_SKIP() << "ten real cameras leave no slot for a simulated one";
    // 300 bytes of name, with a two-byte character across the cut.
    const std::string longName = std::string(254, 'a') + "\xc3\xa9" + std::string(44, 'b');
    SimulatedCameras env(longName + "=testsrc2");
    static char names[10][TARQUO_NAME_LEN];
    static char paths[10][TARQUO_PATH_LEN];
    ASSERT_EQ(Tarquo_GetCameras(names, paths), real + 1);
    // The two-byte character fills bytes 254 and 255, so a length of 255 would mean that half of
    // it had been kept.
    EXPECT_EQ(std::strlen(names[real]), 254u) << "the cut keeps whole characters";
    EXPECT_EQ(std::string(names[real]), std::string(254, 'a'));
}

TEST(DeviceExports, MicrophoneListFollowsTheServerAndItsCapacity) {
    testsupport::SoundServerLock lock;
    // A second source for the time of the test, so that a capacity of one cuts the list.
    const std::string module = RunCommand(
        "pactl load-module module-sine-source source_name=km_extra frequency=880 "
        "source_properties=device.description=KmExtra 2>/dev/null");
    // pactl prints the index of the module it loaded, which the unload at the end of the test
    // needs.
    ASSERT_FALSE(module.empty());
    const std::vector<std::string> want = PactlSourceDescriptions();
    ASSERT_GE(want.size(), 2u);

    // One slot more than there are sources, all of them offered as capacity: the last must stay
    // untouched because the list ends, not because the capacity does.
    std::vector<std::array<char, TARQUO_NAME_LEN>> slots(want.size() + 1);
    for (auto& s : slots) s.fill('x');
    auto* names = reinterpret_cast<char(*)[TARQUO_NAME_LEN]>(slots.data());
    EXPECT_EQ(Tarquo_GetAudioDevs(names, static_cast<int>(slots.size())), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(std::string(names[i]), want[i]) << i;
    EXPECT_EQ(names[want.size()][0], 'x');

    for (auto& s : slots) s.fill('x');
    EXPECT_EQ(Tarquo_GetAudioDevs(names, 1), 1);
    EXPECT_EQ(std::string(names[0]), want[0]);
    EXPECT_EQ(names[1][0], 'x') << "a slot beyond the capacity was written";
    EXPECT_EQ(Tarquo_GetAudioDevs(names, 0), 0);
    EXPECT_EQ(Tarquo_GetAudioDevs(nullptr, 4), 0);

    RunCommand("pactl unload-module " + module);
}

// Gathers what the sound check delivers. The lock is needed because the test reads these fields
// while buffers may still be arriving.
struct CheckSink {
    std::mutex lock;
    std::vector<int16_t> samples;
    int calls = 0;
    TarquoSoundCheck handle = nullptr;
    static void OnPcm(TarquoSoundCheck h, const uint8_t* pcm, int len, void* user) {
        auto* self = static_cast<CheckSink*>(user);
        std::lock_guard g(self->lock);
        ++self->calls;
        self->handle = h;
        const auto* s = reinterpret_cast<const int16_t*>(pcm);
        // len counts bytes, so half of it is the number of 16-bit samples, with the channels
        // interleaved.
        self->samples.insert(self->samples.end(), s, s + len / 2);
    }
};

TEST(DeviceExports, MicrophoneTestHearsTheSineAndStopsOnce) {
    testsupport::SoundServerLock lock;
    int channels = 0, rate = 0, fmt = -1;
    ASSERT_TRUE(CSoundIn::GetWaveFmt(-1, &channels, &rate, &fmt));
    ASSERT_EQ(fmt, 1) << "the sine source is read as 16-bit samples";

    CheckSink sink;
    TarquoSoundCheck h = nullptr;
    ASSERT_EQ(Tarquo_StartCheckSound(&CheckSink::OnPcm, &sink, &h, -1), 0);
    ASSERT_NE(h, nullptr);
    // Waits about three seconds at most for one second of sound, for example 88200 samples at
    // 44100 Hz stereo; half of that is enough for the checks below. The sleep comes before the
    // lock is taken, so the callback can append meanwhile.
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard g(sink.lock);
        if (sink.samples.size() >= static_cast<std::size_t>(rate * channels)) break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Tarquo_StopCheckSound(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    int callsAtStop;
    {
        std::lock_guard g(sink.lock);
        // Read after the stop has returned, so a higher count after the pause at the end means
        // that a buffer came too late.
        callsAtStop = sink.calls;
        ASSERT_GE(sink.samples.size(), static_cast<std::size_t>(rate * channels) / 2);
        EXPECT_EQ(sink.handle, h);
        // Rounds down to whole frames: 88201 stereo samples become 88200.
        const auto x = testsupport::FromS16(sink.samples.data(), sink.samples.size() / channels * channels, channels);
        EXPECT_GT(testsupport::Rms(x), 0.01);
        EXPECT_NEAR(testsupport::DominantFrequency(x, rate), 440, 5);
    }
    EXPECT_EQ(Tarquo_StopCheckSound(h), 0) << "a second stop is harmless";
    EXPECT_EQ(Tarquo_StopCheckSound(nullptr), 0);
    std::this_thread::sleep_for(100ms);
    std::lock_guard g(sink.lock);
    EXPECT_EQ(sink.calls, callsAtStop) << "no buffer after the stop";
}

TEST(DeviceExports, MicrophoneTestRefusalsGiveNoHandle) {
    testsupport::SoundServerLock lock;
    // A value no start would be expected to hand out; finding it unchanged shows that a refusal
    // leaves the caller's handle alone.
    const auto marker = reinterpret_cast<TarquoSoundCheck>(0x5a5a);
    struct Case {
        const char* what;
        int devId;
        const char* server;  // PULSE_SERVER for the case, or null
        int result;
    } cases[] = {
        {"device -2", -2, nullptr, TARQUO_ERR_UNSUPPORTED},
        {"no such device", 40, nullptr, TARQUO_ERR_UNSUPPORTED},
        {"no sound server", -1, "unix:/nonexistent/km-no-server", TARQUO_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        std::string old = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
        if (c.server) setenv("PULSE_SERVER", c.server, 1);
        TarquoSoundCheck h = marker;
        // The user pointer is null, which OnPcm would dereference, so these cases also rely on a
        // refused start delivering no buffer.
        EXPECT_EQ(Tarquo_StartCheckSound(&CheckSink::OnPcm, nullptr, &h, c.devId), c.result) << c.what;
        EXPECT_EQ(h, marker) << c.what;
        if (c.server) setenv("PULSE_SERVER", old.c_str(), 1);
    }
    EXPECT_EQ(Tarquo_StartCheckSound(&CheckSink::OnPcm, nullptr, nullptr, -1), TARQUO_ERR_PARAM);
}

TEST(DeviceExports, MicrophoneLevelSetAndRead) {
    testsupport::SoundServerLock lock;
    int before = 0;
    ASSERT_EQ(Tarquo_GetSoundVolume(&before), 0);
    const int sources = static_cast<int>(PactlSourceDescriptions().size());
    // The return value is the number of sources that were set, compared here with pactl's count
    // without monitors.
    EXPECT_EQ(Tarquo_SetSoundVolume(35), sources);
    int level = 0;
    EXPECT_EQ(Tarquo_GetSoundVolume(&level), 0);
    EXPECT_EQ(level, 35);
    // The leading space keeps a level such as 135% from matching.
    EXPECT_NE(RunCommand("pactl get-source-volume km_sine").find(" 35%"), std::string::npos);
    EXPECT_EQ(Tarquo_SetSoundVolume(-1), 0) << "a negative level sets nothing";
    EXPECT_EQ(Tarquo_GetSoundVolume(&level), 0);
    EXPECT_EQ(level, 35);
    // The level is checked on the way in as well: a negative value in the output variable is
    // refused, so callers must initialise it, as the reads above do with 0 or 35.
    level = -1;
    EXPECT_EQ(Tarquo_GetSoundVolume(&level), TARQUO_ERR_PARAM);
    EXPECT_EQ(Tarquo_GetSoundVolume(nullptr), TARQUO_ERR_PARAM);
    // The level belongs to the sound server and outlives the test, so the one found at the start
    // is put back.
    Tarquo_SetSoundVolume(before);
}

}  // namespace
