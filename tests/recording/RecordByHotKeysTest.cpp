// The real program on an X server of its own records its centre with the test tone when the
// hot keys are pressed through XTest: start, pause, resume, stop.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>

#include "AppTestUtil.h"
#include "MediaProbe.h"
#include "SoundServerLock.h"
#include "XScreen.h"

namespace fs = std::filesystem;
using apptest::RunCommand;

namespace {

class RecordByHotKeysTest : public apptest::TempHomeTest {};

pid_t StartProgram(const fs::path& log) {
    std::string path = std::string(KM_BINARY_DIR) + "/bin/KorvanMorla";
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double Probe(const fs::path& file, const std::string& stream, const std::string& entry) {
    return std::atof(RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                                " -of default=nw=1:nk=1 '" + file.string() + "'")
                         .c_str());
}

// True while the MP4 is unreadable or still holds a fragment box at its top level.
bool Fragmented(const fs::path& file) {
    const auto boxes = testsupport::TopLevelBoxes(file.string());
    return boxes.empty() || boxes.count("moof") > 0;
}

}  // namespace

TEST_F(RecordByHotKeysTest, CtrlF7PauseResumeCtrlF9GivesOneFile) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
    // Other cases turn the test source's level and mute switch meanwhile.
    testsupport::SoundServerLock soundLock;
    // A server of our own: no other test's program holds the hot keys on it.
    testsupport::PrivateXvfb x(1280, 800, 24);
    ASSERT_TRUE(x.ok());
    apptest::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    const char* asan = std::getenv("ASAN_OPTIONS");
    apptest::ScopedEnv sanitizer("ASAN_OPTIONS", std::string(asan ? asan : "") + ":strict_string_checks=0:detect_leaks=0");
    const fs::path log = root_ / "program.log";
    const pid_t pid = StartProgram(log);
    ASSERT_GT(pid, 0);
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        window = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
        if (window.empty()) Sleep(50);
    }
    ASSERT_FALSE(window.empty()) << apptest::ReadFile(log);
    Sleep(1000);

    const fs::path folder = Docs() / "KorvanMorla" / "Video";
    const fs::path file = folder / "QX_0001.mp4";
    RunCommand("xdotool key ctrl+F7");
    // The file is opened when the countdown has ended and the recording runs; a busy machine
    // may take a while to get there.
    for (int i = 0; i < 600 && !fs::exists(file); ++i) Sleep(50);
    // Long enough for a file above the 64-KiB minimum of a mostly still picture.
    Sleep(6000);
    RunCommand("xdotool key ctrl+F8");
    Sleep(1500);
    RunCommand("xdotool key ctrl+F8");
    Sleep(6000);
    RunCommand("xdotool key ctrl+F9");

    // The recording is written in fragments and made an ordinary MP4 when its last picture
    // is encoded, which takes a while on a busy machine.
    for (int i = 0; i < 600 && (!fs::exists(file) || Fragmented(file)); ++i) Sleep(50);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The program started the watcher with "on"; it would outlive the test and answer other
    // tests' watcher commands on this user's channel.
    RunCommand("'" KM_BINARY_DIR "/bin/Sentrel' -x");
    ASSERT_TRUE(fs::exists(file)) << apptest::ReadFile(log).substr(0, 4000);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // About twelve seconds of recording; the paused time is not in it.
    const double video = Probe(file, "v:0", "stream=duration");
    const double audio = Probe(file, "a:0", "stream=duration");
    EXPECT_GT(video, 10.0);
    EXPECT_LT(video, 14.0);
    EXPECT_GT(audio, 10.0) << "picture " << video << " s";
    // Picture and sound end together: within one picture of the 15 a second.
    EXPECT_NEAR(testsupport::PacketsEnd(file.string(), "a"), testsupport::PacketsEnd(file.string(), "v"), 1.0 / 15);

    // The picture: none of the recording frame's blue marks or bar, which would show along the
    // recorded area's edges if they fell inside it (the views inside may show any colour).
    const fs::path png = root_ / "frame.png";
    RunCommand("ffmpeg -v error -y -ss 3 -i '" + file.string() + "' -frames:v 1 -pix_fmt rgb24 -f rawvideo '" +
               png.string() + "'");
    const std::string raw = apptest::ReadFile(png);
    const int w = int(Probe(file, "v:0", "stream=width"));
    ASSERT_GT(w, 0);
    ASSERT_GE(raw.size(), std::size_t(w) * 3 * 10);
    const int h = int(raw.size() / (std::size_t(w) * 3));
    constexpr int kEdge = 24;
    std::size_t blue = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x >= kEdge && x < w - kEdge && y >= kEdge && y < h - kEdge) continue;
            const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            const auto r = uint8_t(raw[i]), g = uint8_t(raw[i + 1]), b = uint8_t(raw[i + 2]);
            if (b > 180 && g > 120 && r < 60) ++blue;
        }
    }
    EXPECT_EQ(blue, 0u);
    // The sound: the sine source is loud, not silence.
    const std::string level = RunCommand("ffmpeg -hide_banner -i '" + file.string() +
                                         "' -map 0:a -af volumedetect -f null - 2>&1 | grep mean_volume");
    const auto at = level.find("mean_volume:");
    ASSERT_NE(at, std::string::npos) << level;
    EXPECT_GT(std::atof(level.c_str() + at + 12), -30.0) << level;
}
