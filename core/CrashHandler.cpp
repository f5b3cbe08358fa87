#include "CrashHandler.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>

#include "CmdInfo.h"
#include "CrashInternals.h"
#include "Helpers.h"

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::uint32_t kCppExceptionCode = 0xE06D7363;
constexpr std::uint32_t kAbortCode = 0x40000015;

// Prepared at installation: nothing after the signal may allocate or take locks.
char g_errorDir[1024];
char g_dumpPath[1152];
char g_logPath[1152];
char g_programName[256];
long g_utcOffset;  // seconds east of UTC when the handler was installed
std::atomic<int> g_entered{0};
std::atomic<bool> g_locked{false};
std::atomic<std::uint32_t> g_terminateCode{0};
struct sigaction g_ours;
alignas(16) unsigned char g_altStack[128 * 1024];

bool IsCrashSignal(int sig) {
    for (int s : kCrashSignals)
        if (s == sig) return true;
    return false;
}

using SigactionFn = int (*)(int, const struct sigaction*, struct sigaction*);
using SignalFn = sighandler_t (*)(int, sighandler_t);

SigactionFn RealSigaction() {
    static SigactionFn fn = reinterpret_cast<SigactionFn>(dlsym(RTLD_NEXT, "sigaction"));
    return fn;
}
SignalFn RealSignal() {
    static SignalFn fn = reinterpret_cast<SignalFn>(dlsym(RTLD_NEXT, "signal"));
    return fn;
}

bool CopyText(char* dst, std::size_t size, const std::string& s) {
    if (s.size() + 1 > size) return false;
    std::memcpy(dst, s.c_str(), s.size() + 1);
    return true;
}

// --- the log text: UTF-16 code units in a static buffer -------------------------------------

char16_t g_log[96 * 1024];
std::size_t g_logLen;
std::size_t g_lineLen;  // characters of the current line so far
// Every line holds at most this many characters before its CR LF; long paths and symbol
// names are cut to it.
constexpr std::size_t kLineChars = 259;

bool LineRoom(std::size_t units) {
    return g_lineLen + units <= kLineChars && g_logLen + units <= sizeof g_log / sizeof g_log[0];
}

void PutUnit(char16_t u) {
    if (u == u'\r' || u == u'\n') {
        if (g_logLen < sizeof g_log / sizeof g_log[0]) g_log[g_logLen++] = u;
        if (u == u'\n') g_lineLen = 0;
        return;
    }
    if (!LineRoom(1)) return;
    g_log[g_logLen++] = u;
    ++g_lineLen;
}

void Put(const char* ascii) {
    while (*ascii) PutUnit(static_cast<char16_t>(*ascii++));
}

// UTF-8 to UTF-16; a broken sequence becomes U+FFFD.
void PutUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        std::uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            PutUnit(0xFFFD);
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok) {
            PutUnit(0xFFFD);
            continue;
        }
        if (cp >= 0x10000) {
            if (!LineRoom(2)) return;  // never half a pair
            cp -= 0x10000;
            PutUnit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            PutUnit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            PutUnit(static_cast<char16_t>(cp));
        }
    }
}

void PutHex(std::uint64_t v, int digits) {
    char buf[17];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    }
    buf[digits] = '\0';
    Put(buf);
}

void PutHexMin(std::uint64_t v) {
    int digits = 1;
    while (digits < 16 && (v >> (4 * digits)) != 0) ++digits;
    PutHex(v, digits);
}

void PutDec(std::uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    while (n < width && n < 23) buf[n++] = '0';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
    out[n] = '\0';
    Put(out);
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long>(yoe) + era * 400 + (*m <= 2);
}

#if defined(__x86_64__)
std::uintptr_t ContextPc(const ucontext_t* uc) { return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]); }
std::uintptr_t ContextSp(const ucontext_t* uc) { return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]); }
#elif defined(__aarch64__)
std::uintptr_t ContextPc(const ucontext_t* uc) { return uc->uc_mcontext.pc; }
std::uintptr_t ContextSp(const ucontext_t* uc) { return uc->uc_mcontext.sp; }
#else
std::uintptr_t ContextPc(const ucontext_t*) { return 0; }
std::uintptr_t ContextSp(const ucontext_t*) { return 0; }
#endif

void PutModuleAddress(const crash::ProcessMaps& maps, std::uintptr_t address) {
    const crash::Module* m = crash::FindModule(maps, address);
    unsigned section = 0;
    std::uintptr_t offset = 0;
    if (m) crash::FindSection(*m, address, &section, &offset);
    PutHex(section, 2);
    Put(":");
    PutHex(offset, 8);
    Put("\r\nModule:         ");
    if (m) PutUtf8(m->path);
    Put("\r\n");
}

void PutRegisters(const ucontext_t* uc) {
    Put("\r\nRegister Dump:\r\n");
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    const struct {
        const char* name;
        int reg;
    } regs[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                {"RDI", REG_RDI}, {"R8 ", REG_R8},  {"R9 ", REG_R9},  {"R10", REG_R10}, {"R11", REG_R11},
                {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}};
    for (const auto& r : regs) {
        Put("  ");
        Put(r.name);
        Put(":    ");
        PutHex(static_cast<std::uint64_t>(g[r.reg]), 16);
        Put("\r\n");
    }
    // cs, gs, fs and ss share one word of the kernel's signal frame.
    const auto seg = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    const std::uint64_t cs = seg & 0xFFFF, gs = (seg >> 16) & 0xFFFF, fs = (seg >> 32) & 0xFFFF, ss = (seg >> 48) & 0xFFFF;
    Put("  CS:RIP: ");
    PutHex(cs, 4);
    Put(":");
    PutHex(static_cast<std::uint64_t>(g[REG_RIP]), 16);
    Put("\r\n  SS:RSP: ");
    PutHex(ss, 4);
    Put(":");
    PutHex(static_cast<std::uint64_t>(g[REG_RSP]), 16);
    Put("\r\n  SS:RBP: ");
    PutHex(ss, 4);
    Put(":");
    PutHex(static_cast<std::uint64_t>(g[REG_RBP]), 16);
    Put("\r\n  DS:");
    PutHex(0, 4);
    Put("  ES:");
    PutHex(0, 4);
    Put("  FS:");
    PutHex(fs, 4);
    Put("  GS:");
    PutHex(gs, 4);
    Put("\r\n  Flags:");
    PutHex(static_cast<std::uint64_t>(g[REG_EFL]), 8);
    Put("\r\n");
#else
    (void)uc;
#endif
}

constexpr int kStackLines = 16;

// One frame as the unwinder sees it: its instruction address and its canonical frame address
// (the caller's stack pointer before the call).
struct UnwoundFrame {
    std::uintptr_t ip;
    std::uintptr_t cfa;
    bool exact;  // ip is the interrupted instruction itself, not a return address
};
// The handler's own frames and the signal frame come first: room for them and 16 lines.
UnwoundFrame g_frames[64];

struct UnwindState {
    int count;
};

_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* context, void* arg) {
    auto* state = static_cast<UnwindState*>(arg);
    if (state->count >= static_cast<int>(sizeof g_frames / sizeof g_frames[0])) return _URC_END_OF_STACK;
    int beforeInsn = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInsn);
    if (ip == 0) return _URC_END_OF_STACK;
    g_frames[state->count++] = {ip, _Unwind_GetCFA(context), beforeInsn != 0};
    return _URC_NO_REASON;
}

#if defined(__x86_64__)
// A jump to an address without code: the unwinder would read that code and fault. The call
// left its return address at the stack pointer; the interrupted context is made to look as if
// the call had returned, so the unwinder starts from the caller. The old values come back after.
bool StepOverBadCall(ucontext_t* uc, greg_t saved[2]) {
    std::uintptr_t ret = 0;
    if (crash::SafeRead(ContextSp(uc), &ret, sizeof ret) != sizeof ret || ret == 0) return false;
    saved[0] = uc->uc_mcontext.gregs[REG_RIP];
    saved[1] = uc->uc_mcontext.gregs[REG_RSP];
    uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(ret);
    uc->uc_mcontext.gregs[REG_RSP] += static_cast<greg_t>(sizeof ret);
    return true;
}
void RestoreBadCall(ucontext_t* uc, const greg_t saved[2]) {
    uc->uc_mcontext.gregs[REG_RIP] = saved[0];
    uc->uc_mcontext.gregs[REG_RSP] = saved[1];
}
#endif

void PutStack(const crash::ProcessMaps& maps, ucontext_t* uc) {
    Put("\r\nStack Dump:\r\n");
    Put("  Address           Frame             Parm1              Param2             Param3             Param4\r\n");
    const std::uintptr_t pc = ContextPc(uc);
    std::uintptr_t addrs[kStackLines] = {};
    std::uintptr_t cfas[kStackLines] = {};
    int count = 0;
    addrs[count++] = pc;

    // The unwinder follows the call frame information every module carries, so the list goes
    // on through code built without frame pointers. It steps through this handler's frames and
    // the signal frame; the crashing frame is the one at the context's instruction pointer.
    const crash::Mapping* code = crash::FindMapping(maps, pc);
    std::uintptr_t start = pc;
    bool stepped = false;
    UnwindState state{0};
    if (code && code->readable) {
        _Unwind_Backtrace(CollectFrame, &state);
    } else {
#if defined(__x86_64__)
        greg_t saved[2] = {};
        stepped = StepOverBadCall(uc, saved);
        if (stepped) {
            start = ContextPc(uc);
            _Unwind_Backtrace(CollectFrame, &state);
            RestoreBadCall(uc, saved);
        }
#endif
    }
    int first = -1;
    for (int i = 0; i < state.count; ++i)
        if (g_frames[i].ip == start && g_frames[i].exact) {
            first = i;
            break;
        }
    if (first >= 0) {
        // After a bad jump the caller's line follows the crash address; the jump made no frame
        // of its own, so both lines show the caller's.
        cfas[0] = g_frames[first].cfa;
        if (stepped) {
            cfas[count] = g_frames[first].cfa;
            addrs[count++] = start;
        }
        for (int i = first + 1; i < state.count && count < kStackLines; ++i) {
            cfas[count] = g_frames[i].cfa;
            addrs[count++] = g_frames[i].ip;
        }
    }
    for (int i = 0; i < count; ++i) {
        // Past the outermost frame nothing more is known of the callers. The crash address
        // always shows.
        if (i > 0 && (addrs[i] == 0 || cfas[i] == 0)) break;
        Put("  ");
        PutHex(addrs[i], 16);
        Put("  ");
        PutHex(cfas[i], 16);
        // The four words above the return address: where a caller's arguments lie.
        std::uintptr_t params[4] = {};
        if (cfas[i]) crash::SafeRead(cfas[i], params, sizeof params);
        for (std::uintptr_t p : params) {
            Put(" 0x");
            PutHex(p, 16);
        }
        // Return addresses point after the call: look the call itself up.
        const std::uintptr_t lookup = i == 0 ? addrs[i] : addrs[i] - 1;
        const crash::Module* m = crash::FindModule(maps, lookup);
        static char name[512];
        std::uintptr_t disp = 0;
        if (m && crash::FindSymbol(*m, lookup, name, sizeof name, &disp)) {
            Put(" ");
            PutUtf8(name);
            Put("+");
            PutHexMin(addrs[i] - lookup + disp);
        } else {
            unsigned section = 0;
            std::uintptr_t offset = 0;
            if (m) crash::FindSection(*m, lookup, &section, &offset);
            Put(" ");
            PutHex(section, 4);
            Put(":");
            PutHex(offset, 8);
            Put("  ");
            if (m) PutUtf8(m->path);
        }
        Put("\r\n");
    }
}

void BuildCrashReport(std::uint32_t code, ucontext_t* uc) {
    g_logLen = 0;
    g_lineLen = 0;
    const char* name = GetExceptionName(code);
    Put("\r\n******************************************************\r\n   Exception: ");
    Put(name);
    Put("       \r\n******************************************************\r\n");
    Put("Exception Type: 0x");
    PutHex(code, 8);
    Put(" ");
    Put(name);
    Put("\r\n");

    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + g_utcOffset;
    long days = local / 86400, secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    Put("Exception Time: ");
    PutDec(month, 2);
    Put("/");
    PutDec(day, 2);
    Put("/");
    PutDec(static_cast<std::uint64_t>(year), 4);
    Put(" ");
    PutDec(static_cast<std::uint64_t>(secs / 3600), 2);
    Put(":");
    PutDec(static_cast<std::uint64_t>(secs / 60 % 60), 2);
    Put(":");
    PutDec(static_cast<std::uint64_t>(secs % 60), 2);
    Put("\r\n");

    const crash::ProcessMaps& maps = crash::ReadProcessMaps();
    const std::uintptr_t pc = ContextPc(uc);
    Put("Address:        ");
    PutHex(pc, 16);
    Put(" ");
    PutModuleAddress(maps, pc);
    Put("Production ver: N/A\r\n");

    PutRegisters(uc);

    Put("\r\nBytes at CS:RIP:\r\n  ");
    unsigned char code16[16];
    const std::size_t got = crash::SafeRead(pc, code16, sizeof code16);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i < got) PutHex(code16[i], 2);
        else Put("??");
        Put(" ");
    }
    Put("\r\n");

    Put("\r\nModule list:\r\n");
    for (std::size_t i = 0; i < maps.moduleCount; ++i) {
        Put("  ");
        PutHex(maps.modules[i].base, 16);
        Put(" ");
        PutUtf8(BaseName(maps.modules[i].path));
        Put("\r\n");
    }
    PutStack(maps, uc);
}

void WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// mkdir of every folder along the path.
void MakeDirs(const char* path) {
    static char partial[1024];
    std::size_t n = std::strlen(path);
    if (n >= sizeof partial) return;
    std::memcpy(partial, path, n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        if (partial[i] == '/' || partial[i] == '\0') {
            const char saved = partial[i];
            partial[i] = '\0';
            mkdir(partial, 0755);
            partial[i] = saved;
        }
    }
}

void OnTerminate() {
    g_terminateCode = kCppExceptionCode;
    std::abort();
}

}  // namespace

const char* GetExceptionName(std::uint32_t code) {
    switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0x80000004: return "SINGLE_STEP";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "FLT_INEXACT_RESULT";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000091: return "FLT_OVERFLOW";
    case 0xC0000092: return "FLT_STACK_CHECK";
    case 0xC0000093: return "FLT_UNDERFLOW";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    default: return "UNKNOWN";
    }
}

std::uint32_t ExceptionCodeForSignal(int sig, int siCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer) {
    switch (sig) {
    case SIGSEGV:
        // A fault just below the stack pointer is the stack running into its guard.
        if (stackPointer && faultAddress < stackPointer + 4096 && faultAddress + 65536 > stackPointer) return 0xC00000FD;
        return 0xC0000005;
    case SIGBUS:
        if (siCode == BUS_ADRALN) return 0x80000002;
        if (siCode == BUS_OBJERR) return 0xC0000006;
        return 0xC0000005;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGILL: return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGTRAP: return siCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGABRT: return kAbortCode;
    default: return 0;
    }
}

void CrashExceptionFilter(int sig, siginfo_t* info, void* context) {
    // One report per process: a second crashing thread waits to be ended with the first.
    if (g_entered.exchange(1) != 0) {
        for (;;) pause();
    }
    auto* uc = static_cast<ucontext_t*>(context);
    const std::uintptr_t fault = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    std::uint32_t code = ExceptionCodeForSignal(sig, info ? info->si_code : 0, fault, ContextSp(uc));
    if (sig == SIGABRT && g_terminateCode.load() != 0) code = g_terminateCode.load();

    MakeDirs(g_errorDir);
    // The dump first: it is what a hung or failing log step would otherwise cost.
    int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool dumpWritten = fd >= 0;
    if (fd >= 0) {
        crash::WriteMiniDump(fd, sig, info, uc, static_cast<pid_t>(syscall(SYS_gettid)));
        close(fd);
    }
    BuildCrashReport(code, uc);
    fd = open(g_logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool logWritten = fd >= 0;
    if (fd >= 0) {
        WriteAll(fd, g_log, g_logLen * sizeof(char16_t));  // UTF-16LE, no byte-order mark
        close(fd);
    }
    // No box: a crashed process cannot safely draw. Standard error names the files instead.
    const auto say = [](const char* text) { WriteAll(2, text, std::strlen(text)); };
    say(g_programName);
    say(": crashed (");
    say(GetExceptionName(code));
    say(")");
    if (dumpWritten) {
        say("; crash dump ");
        say(g_dumpPath);
    }
    if (logWritten) {
        say("; crash log ");
        say(g_logPath);
    }
    say("\n");
    _exit(255);
}

bool InstallCrashHandler() {
    const QString module = GetModuleFilePath();
    const QString name = QFileInfo(module).completeBaseName();
    const QString parent = GetDocumentsPath(name, false);
    if (parent.isEmpty()) return false;
    const std::string p = WideToUtf8(parent);
    if (!CopyText(g_errorDir, sizeof g_errorDir, p + "/error") ||
        !CopyText(g_dumpPath, sizeof g_dumpPath, p + "/error/" + WideToUtf8(name) + "_crash.dmp") ||
        !CopyText(g_logPath, sizeof g_logPath, p + "/error/" + WideToUtf8(name) + "_crash.log"))
        return false;
    if (!CopyText(g_programName, sizeof g_programName, WideToUtf8(name))) g_programName[0] = '\0';

    tzset();
    const time_t now = time(nullptr);
    struct tm tmLocal {};
    localtime_r(&now, &tmLocal);
    g_utcOffset = tmLocal.tm_gmtoff;

    // The unwinder's first walk sets up what it keeps of the loaded modules; never let that
    // happen inside the handler.
    UnwindState warm{0};
    _Unwind_Backtrace(CollectFrame, &warm);
    crash::PrepareMiniDump();

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    std::memset(&g_ours, 0, sizeof g_ours);
    g_ours.sa_sigaction = CrashExceptionFilter;
    g_ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&g_ours.sa_mask);
    bool ok = RealSigaction() != nullptr;
    for (int sig : kCrashSignals) ok = ok && RealSigaction()(sig, &g_ours, nullptr) == 0;
    std::set_terminate(OnTerminate);
    return ok;
}

void LockExceptionFilter() { g_locked = true; }

// Once locked, the crash signals keep our handler whoever asks for another one. Exported so
// that every library of the process reaches these before the C library's.
extern "C" __attribute__((visibility("default"))) int sigaction(int sig, const struct sigaction* act,
                                                                 struct sigaction* old) {
    if (act && g_locked && IsCrashSignal(sig)) {
        if (old) *old = g_ours;
        return 0;
    }
    const SigactionFn real = RealSigaction();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(sig, act, old);
}

extern "C" __attribute__((visibility("default"))) sighandler_t signal(int sig, sighandler_t handler) {
    if (g_locked && IsCrashSignal(sig)) return SIG_DFL;
    const SignalFn real = RealSignal();
    if (!real) {
        errno = ENOSYS;
        return SIG_ERR;
    }
    return real(sig, handler);
}
