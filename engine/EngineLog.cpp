/*
 * Formats each message in a buffer on the caller's stack, then writes it to the shared stream
 * under a mutex and to standard error after releasing it. Opening and closing change the stream
 * under the same mutex. Lines logged while it is closed reach standard error only.
 */
#include "EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/Paths.h"

namespace {

constexpr int kLineBuffer = 2000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Guards the stream pointer only; the C library serialises the writes themselves.
std::mutex g_logMutex;
std::unique_ptr<std::FILE, FileCloser> g_logFile;

const char* LevelWord(int level) {
    switch (level) {
        case TARQUO_LOG_WARNING: return "Warnning";
        case TARQUO_LOG_INFO: return "Info";
        case TARQUO_LOG_DEBUG: return "Debug";
        // Any level outside the enum is labelled as an error too.
        default: return "Error";
    }
}

}  // namespace

std::string EngineLogPath() { return platform::StateDir() + "/Log/Tarquo.log"; }

void OpenEngineLog() {
    std::lock_guard lock(g_logMutex);
    // A failed open leaves the pointer null, so a later call tries again.
    if (!g_logFile) g_logFile.reset(std::fopen(EngineLogPath().c_str(), "wb"));
}

void CloseEngineLog() {
    std::lock_guard lock(g_logMutex);
    g_logFile.reset();
}

void WriteEngineLog(const char* module, const char*, const char*, int, int level, const char* fmt, ...) {
    if (!fmt) return;
    char line[kLineBuffer] = {};
    int used = std::snprintf(line, sizeof line, "[%s]:%s-", module ? module : "", LevelWord(level));
    if (used < 0) return;
    // snprintf returns the untruncated length: a module name of 2000 characters gives used above
    // 2000, and the remaining size below would wrap around, so only the cut prefix is written.
    if (used < kLineBuffer) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(line + used, sizeof line - static_cast<std::size_t>(used), fmt, args);
        va_end(args);
    }
    {
        // Flushed per line so a crash keeps what led to it; logging is rare (never per frame).
        std::lock_guard lock(g_logMutex);
        if (g_logFile) {
            std::fprintf(g_logFile.get(), "%s\r\n", line);
            std::fflush(g_logFile.get());
        }
    }
    std::fprintf(stderr, "%s\n", line);
}
