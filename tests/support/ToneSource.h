#pragma once
// A microphone that hears a steady tone in real time: a null sink fed by an ffmpeg player
// at its natural pace, and a source made of that sink's monitor. The sine source of the test
// server hands out two seconds at a time ahead of the clock, which no microphone does; file
// durations are judged against this one. Hold a SoundServerLock while one exists.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundDevices.h"

extern char** environ;

namespace testsupport {

class ToneSource {
public:
    explicit ToneSource(int frequency = 440) {
        const std::string tag = "km_tone_" + std::to_string(getpid());
        sink_ = tag;
        source_ = tag + "_mic";
        sinkModule_ = Pactl("load-module module-null-sink sink_name=" + sink_);
        sourceModule_ = Pactl("load-module module-remap-source master=" + sink_ + ".monitor source_name=" + source_);
        const std::string graph = "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100";
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "quiet", "-re", "-f", "lavfi", "-i", graph,
                                         "-f", "pulse", "-device", sink_, "tone"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&player_, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) player_ = -1;
        // The player needs a moment before the sink runs.
        for (int i = 0; i < 50 && Pactl("list short sink-inputs").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~ToneSource() {
        if (player_ > 0) {
            kill(player_, SIGTERM);
            waitpid(player_, nullptr, 0);
        }
        if (!sourceModule_.empty()) Pactl("unload-module " + sourceModule_);
        if (!sinkModule_.empty()) Pactl("unload-module " + sinkModule_);
    }
    ToneSource(const ToneSource&) = delete;
    ToneSource& operator=(const ToneSource&) = delete;

    bool ok() const { return player_ > 0 && !sinkModule_.empty() && !sourceModule_.empty() && DeviceId() >= 0; }
    // The microphone's device id: its place in the list of sources that are not monitors.
    int DeviceId() const {
        std::vector<platform::SoundSourceInfo> list;
        if (platform::ListSoundSources(list) != platform::SoundStatus::Ok) return -1;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == source_) return int(i);
        return -1;
    }

private:
    static std::string Pactl(const std::string& args) {
        std::string out;
        std::unique_ptr<FILE, decltype(&pclose)> p(popen(("pactl " + args + " 2>/dev/null").c_str(), "r"), &pclose);
        std::array<char, 256> buf;
        while (p && fgets(buf.data(), int(buf.size()), p.get())) out += buf.data();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::string sink_, source_;
    std::string sinkModule_, sourceModule_;
    pid_t player_ = -1;
};

}  // namespace testsupport
