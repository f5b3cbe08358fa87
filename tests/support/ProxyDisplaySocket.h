#pragma once
// Sockets of a test's own X display standing in front of the test's server (DISPLAY), for the
// proxies that change what a client sees of that server.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

inline sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

// The socket of the test's X server; empty when DISPLAY names no local display.
inline std::string RealDisplaySocket() {
    const char* real = std::getenv("DISPLAY");
    if (!real || real[0] != ':') return {};
    const std::string number(real + 1);
    return "/tmp/.X11-unix/X" + number.substr(0, number.find('.'));
}

// Listens on the first free display number in [from, to): its socket path and ":n" name go to
// path and display. The listening socket, or -1 when none could be had.
inline int ListenOnFreeDisplay(int from, int to, int backlog, std::string* path, std::string* display) {
    for (int n = from; n < to; ++n) {
        const std::string candidate = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(candidate.c_str(), F_OK) == 0) continue;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = UnixAddress(candidate);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0) {
            *path = candidate;
            *display = ":" + std::to_string(n);
            return fd;
        }
        close(fd);
    }
    return -1;
}

}  // namespace testsupport
