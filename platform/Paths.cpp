/*
 * Works out the folders the program uses from the environment, with a fallback for each. The state
 * and documents folders both build on HomeDir, which asks the user database when HOME is empty.
 * DocumentsDir prefers the desktop's own setting, and ProgramDir follows the running executable.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// Unset and empty look the same to the callers, which fall back in both cases.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// user-dirs.dirs holds shell-style lines: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsFromUserDirs(const std::string& home) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must open the line, so commented-out lines are passed over; the first match
        // decides.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With home /home/u, "$HOME/Docs" becomes "/home/u/Docs".
        if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
        if (v.empty() || v[0] != '/') return {};
        // A documents folder equal to $HOME means "not set" for the desktop's own tools.
        return v == home || v == home + "/" ? std::string() : v;
    }
    return {};
}

}  // namespace

std::string HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* res = nullptr;
    // pw_dir points into buf; the returned string copies it before buf goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
    return "/";
}

std::string StateDir() {
    std::string dir = Env("XDG_STATE_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (dir.empty() || dir[0] != '/') dir = HomeDir() + "/.local/state";
    return dir;
}

std::string DocumentsDir() {
    const std::string home = HomeDir();
    std::string dir = DocumentsFromUserDirs(home);
    return dir.empty() ? home + "/Documents" : dir;
}

std::string ProgramDir() {
    std::vector<char> buf(4096);
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string path(buf.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    // "/opt/x/app" gives "/opt/x"; for "/app" the cut would leave nothing, so the root is named.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
