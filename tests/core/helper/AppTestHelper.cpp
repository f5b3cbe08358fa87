// Second process of the application core tests. Each command prints what the test waits for
// on standard output, one line at a time.
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CmdBase.h"
#include "CrashHandler.h"
#include "ProcessLock.h"
#include "SingleInstance.h"
#include "SqliteDb.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// dbwrite <count> <tag>: sets RACE/K<i> and adds a history row per key.
int DbWrite(int count, const char* tag) {
    CSqliteDb db;  // a database object of its own, as another copy of the program has
    // The lock is not handed over in turn: on a busy machine one writer can take it back again
    // and again for longer than the program's wait. What is checked here is that nothing is lost.
    db.SetLockWait(60000);
    if (!db.Open()) return 3;
    Say("open");
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        if (!db.SetConfigValue(QStringLiteral("RACE"), key, QStringLiteral("%1-%2").arg(QString::fromUtf8(tag)).arg(i), true, true))
            return 4;
    }
    Say("done");
    return 0;
}

// holdlock <name>: takes the lock and keeps it until killed.
int HoldLock(const char* name) {
    CProcessLock lock{QString::fromUtf8(name)};
    lock.lock();
    Say(lock.IsShared() ? "locked" : "unshared");
    for (;;) pause();
}

// send <prefix> <line>...: sends each line in turn and prints each result.
int SendLines(int argc, char** argv) {
    for (int i = 3; i < argc; ++i) {
        CCmdSend send{QString::fromUtf8(argv[2])};
        std::printf("%d\n", send.Send(QString::fromUtf8(argv[i])));
        std::fflush(stdout);
    }
    return 0;
}

// instance <name>: "first" (and keeps the instance until killed) or "running".
int Instance(const char* name) {
    CSingleInstance instance{QString::fromUtf8(name)};
    if (instance.IsAlreadyRunning()) {
        Say("running");
        return 0;
    }
    Say(instance.HoldsInstance() ? "first" : "unheld");
    for (;;) pause();
}

// stale <prefix>: leaves a message pending in its own block (a receiver never takes its own
// process's message), then waits to be killed.
int Stale(const char* prefix) {
    CCmdAAAA receiver{QString::fromUtf8(prefix)};
    if (receiver.StartListening() != 0) return 3;
    CCmdSend send{QString::fromUtf8(prefix)};
    std::printf("%d\n", send.Send(QStringLiteral("-x")));
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

// Crashing functions, exported so that their names are in the program's symbol table whatever
// the build's visibility.
extern "C" {
// The undefined-behaviour checks would stop these before the signal does.
__attribute__((noinline, visibility("default"), no_sanitize("undefined"))) int KmCrashNullDeref(volatile int* p) {
    return *p + 1;
}
__attribute__((noinline, visibility("default"), no_sanitize("undefined"))) int KmCrashDivide(int d) {
    volatile int v = d;
    return 100 / v;
}
__attribute__((noinline, visibility("default"))) void KmCrashThrow() { throw std::runtime_error("unhandled"); }
__attribute__((noinline, visibility("default"))) int KmCrashCaller(const char* kind);
}

namespace {

// crash <kind>: installs the crash handler as the programs do, then crashes.
int Crash(const char* kind) {
    if (!InstallCrashHandler()) return 3;
    LockExceptionFilter();
    return KmCrashCaller(kind);
}

}  // namespace

int KmCrashCaller(const char* kind) {
    const std::string k = kind;
    if (k == "null") return KmCrashNullDeref(nullptr);
    if (k == "divide") return KmCrashDivide(0);
    if (k == "abort") std::abort();
    if (k == "throw") KmCrashThrow();
    if (k == "replace") {
        // Later attempts to take the signal away change nothing.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &dfl, nullptr);
        std::signal(SIGSEGV, SIG_IGN);
        return KmCrashNullDeref(nullptr);
    }
    if (k == "jump") {
        auto* bad = reinterpret_cast<int (*)()>(static_cast<std::uintptr_t>(0x10));
        return bad();
    }
    return 2;
}

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "dbwrite" && argc == 4) return DbWrite(std::atoi(argv[2]), argv[3]);
    if (cmd == "holdlock" && argc == 3) return HoldLock(argv[2]);
    if (cmd == "crash" && argc == 3) return Crash(argv[2]);
    if (cmd == "send" && argc >= 4) return SendLines(argc, argv);
    if (cmd == "instance" && argc == 3) return Instance(argv[2]);
    if (cmd == "stale" && argc == 3) return Stale(argv[2]);
    std::fprintf(stderr, "usage: app_test_helper <command> ...\n");
    return 2;
}
