/*
 * Ends the process recorded in a pid file, if it is still the same one, and then stores the
 * caller's own record there. A pid can be reused by an unrelated process, so the record pairs it
 * with the start time from /proc, and the identity check is repeated before each signal and during
 * the wait. The old record has to be read before the new one replaces it.
 */
#include "KillOtherInstances.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

bool ReadInstanceRecord(const std::string& path, INSTANCE_RECORD* out) {
    std::ifstream in(path);
    INSTANCE_RECORD r;
    if (!(in >> r.pid >> r.startTime) || r.pid <= 0) return false;
    *out = r;
    return true;
}

bool WriteInstanceRecord(const std::string& path, const INSTANCE_RECORD& record) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!(out << record.pid << ' ' << record.startTime << '\n')) return false;
    }
    // The inner block has closed the stream by now, and the rename swaps the file in one step, so
    // a reader never meets a half-written record.
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool GetProcessRecord(int pid, INSTANCE_RECORD* out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    // Skipping the parenthesis and the blank makes field 3 the first word; the loop drops fields 3
    // to 21, which leaves field 22 next.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    if (!(fields >> start)) return false;  // field 22: start time
    out->pid = pid;
    out->startTime = start;
    return true;
}

bool IsSameInstance(const INSTANCE_RECORD& record, const std::string& exePath) {
    INSTANCE_RECORD now;
    if (!GetProcessRecord(record.pid, &now) || now.startTime != record.startTime) return false;
    const std::string proc = "/proc/" + std::to_string(record.pid);
    struct stat st {};
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
    std::error_code ec;
    // An unreadable link counts as another process. That includes a zombie, which still has its
    // stat entry, so the wait below ends for it too.
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    return !ec && exe == std::filesystem::path(exePath);
}

int KillOtherInstances(const std::string& pidFile, const std::string& exePath, int waitMs) {
    int ended = 0;
    INSTANCE_RECORD old;
    if (!pidFile.empty() && ReadInstanceRecord(pidFile, &old) && old.pid != ::getpid() &&
        IsSameInstance(old, exePath)) {
        ::kill(old.pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (IsSameInstance(old, exePath) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (IsSameInstance(old, exePath)) ::kill(old.pid, SIGKILL);
        ended = 1;
    }
    INSTANCE_RECORD self;
    if (!pidFile.empty() && GetProcessRecord(::getpid(), &self)) WriteInstanceRecord(pidFile, self);
    return ended;
}
