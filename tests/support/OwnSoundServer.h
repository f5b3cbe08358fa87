#pragma once
// A sound server of the test's own, with a null sink as its default, made this process's server
// (PULSE_SERVER) for its lifetime. The test may hold it still, as a machine too busy to run it
// does: the server the other test processes share is left alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace testsupport {

class OwnSoundServer {
public:
    OwnSoundServer() {
        char dir[] = "/tmp/km-own-sound.XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        const std::string socket = dir_ + "/native";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "PULSE_", 6) != 0) env.emplace_back(*e);
        env.push_back("PULSE_RUNTIME_PATH=" + dir_);
        env.push_back("PULSE_STATE_PATH=" + dir_ + "/state");
        const std::string protocol = "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        const char* argv[] = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                              protocol.c_str(), "--load=module-null-sink sink_name=own_null", nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "pulseaudio", &fa, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pid_ <= 0) return;
        for (const char* name : {"PULSE_SERVER", "PULSE_SINK"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        unsetenv("PULSE_SINK");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(ok_ = Answers(socket)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~OwnSoundServer() {
        unsetenv("PULSE_SERVER");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    bool Ok() const { return ok_; }
    // Stops the server's process where it stands, or lets it go on.
    void Hold(bool on) {
        if (pid_ > 0) kill(pid_, on ? SIGSTOP : SIGCONT);
    }

private:
    // The server takes connections on its socket.
    static bool Answers(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    std::string dir_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace testsupport
