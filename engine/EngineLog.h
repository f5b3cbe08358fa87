#pragma once
// The engine's diagnostic log: one file, opened by the first Tarquo_InitLib, plus standard
// error in place of a debugger console.
#include <cstdint>
#include <string>

enum TarquoLogLevel {
    TARQUO_LOG_ERROR = 1,
    TARQUO_LOG_WARNING = 2,
    TARQUO_LOG_INFO = 3,
    TARQUO_LOG_DEBUG = 4,
};

// Writes "[module]:level-message" to the log file (with "\r\n", flushed) and to standard
// error. function, file and line are accepted for the caller's context and not printed.
// Lines are cut to the 2000-byte line buffer.
void WriteEngineLog(const char* module, const char* function, const char* file, int line, int level,
                    const char* fmt, ...) __attribute__((format(printf, 6, 7)));

#define TQ_LOG(level, ...) WriteEngineLog("Tarquo", __func__, __FILE__, __LINE__, (level), __VA_ARGS__)

// Opens the log file, truncating it; the folder is not created, and when it is missing the
// lines go to standard error only. Does nothing when the file is open already.
void OpenEngineLog();
void CloseEngineLog();
// "${XDG_STATE_HOME:-~/.local/state}/Log/Tarquo.log"
std::string EngineLogPath();
