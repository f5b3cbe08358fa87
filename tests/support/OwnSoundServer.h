#pragma once
// A sound server of the test's own, which the test may hold still (as a machine too busy to run
// it does), end, and start again on the same socket: a null sink, and as the default source a
// microphone that hears a 440 Hz tone in real time (a pipe source the object feeds in 10 ms
// blocks on a steady clock, whenever a server reads it), or what a Microphone describes. Tests that hold or end a server use this
// one: the session's shared server serves other tests meanwhile. This process talks to it
// (PULSE_SERVER, no PULSE_SINK) until the object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "PipeFeeder.h"

extern "C" char** environ;

namespace testsupport {

class OwnSoundServer {
public:
    // What the default source hears: sample(n, i) is sample i of block n, and a block is due
    // every periodUs microseconds of the machine's clock (10000: a device clock that keeps the
    // machine's time); pipeBytes is what may wait in the source while nobody records from it.
    struct Microphone {
        std::function<std::int16_t(int, int)> sample = [](int n, int i) {
            return std::int16_t(12000 * std::sin(2 * M_PI * 440 * double(n * 441 + i) / 44100.0));
        };
        int periodUs = 10000;
        int pipeBytes = 4096;
    };

    OwnSoundServer() : OwnSoundServer(Microphone{}) {}
    explicit OwnSoundServer(const Microphone& mic) {
        char pattern[] = "/tmp/km-own-pulse.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        socket_ = dir_ + "/native";
        for (const char* name : {"PULSE_SERVER", "PULSE_SINK"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        unsetenv("PULSE_SINK");
        signal(SIGPIPE, SIG_IGN);
        feeder_.Start(
            dir_ + "/mic.pipe", std::chrono::microseconds(mic.periodUs), mic.sample,
            [this](int n) {
                block_ = n;
                return true;
            },
            mic.pipeBytes);
        ok_ = Start();
    }
    ~OwnSoundServer() {
        feeder_.Stop();
        End();
        unsetenv("PULSE_SERVER");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    bool Ok() const { return ok_; }
    // The feeder's block due now, and the blocks the source lost (no server, or one that did not
    // read for the feeder's overrun time).
    int Block() const { return block_; }
    const PipeFeeder& Feeder() const { return feeder_; }

    // The server's address for the test's own tools (a recorder), which answers also before the
    // server lets its clients in.
    std::string ToolsServer() const { return "unix:" + dir_ + "/tools"; }

    // Starts the server on the socket and waits (up to 10 s) until it answers with its sine
    // source as the default source. clientsLater: the socket is opened only by LetClientsIn, so
    // that a recorder listens before any client plays (a client waiting for its server comes
    // back at once).
    bool Start(bool clientsLater = false) {
        if (pid_ > 0 || dir_.empty()) return false;
        const std::string runtime = "PULSE_RUNTIME_PATH=" + dir_;
        const std::string state = "PULSE_STATE_PATH=" + dir_ + "/state";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("PULSE_RUNTIME_PATH=", 0) != 0 && v.rfind("PULSE_STATE_PATH=", 0) != 0) env.push_back(v);
        }
        env.push_back(runtime);
        env.push_back(state);
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string unixModule = "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
        const std::string toolsModule = "--load=module-native-protocol-unix socket=" + dir_ + "/tools auth-anonymous=1";
        const std::string pipeModule =
            "--load=module-pipe-source source_name=own_mic file=" + dir_ + "/mic.pipe format=s16le rate=44100 channels=1";
        const char* argv[] = {"pulseaudio",
                              "--daemonize=no",
                              "--exit-idle-time=-1",
                              "-n",
                              "--use-pid-file=no",
                              toolsModule.c_str(),
                              "--load=module-null-sink sink_name=own_null",
                              pipeModule.c_str(),
                              "--load=module-always-sink",
                              clientsLater ? nullptr : unixModule.c_str(),
                              nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "pulseaudio", &fa, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Pactl("set-default-source own_mic") && Pactl("set-default-sink own_null")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // After Start(true): the clients' socket opens.
    bool LetClientsIn() { return Pactl("load-module module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"); }

    // Closes the clients' socket, and with it their connections, the server staying (as a server
    // that drops its clients does); LetClientsIn opens it again.
    bool ShutClientsOut() const {
        const std::string pactl = "pactl -s " + ToolsServer();
        const std::string cmd = pactl + " unload-module $(" + pactl + " list short modules | grep 'socket=" + socket_ +
                                " ' | cut -f1)";
        return std::system(cmd.c_str()) == 0;
    }

    // Stops the server's process where it stands, or lets it go on.
    void Hold(bool on) {
        if (pid_ > 0) kill(pid_, on ? SIGSTOP : SIGCONT);
    }

    // Ends the server and waits for it to go.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    bool Pactl(const std::string& args) const {
        const std::string cmd = "pactl -s " + ToolsServer() + " " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    std::string dir_, socket_;
    std::vector<std::pair<std::string, std::string>> saved_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::atomic<int> block_{0};
    PipeFeeder feeder_;
};

}  // namespace testsupport
