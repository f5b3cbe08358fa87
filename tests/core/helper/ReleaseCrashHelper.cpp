// A program built as the release build is (optimised, no frame pointers) that installs the
// crash handler and then waits in the C library's poll, as the programs' event loops do.
#include <poll.h>

#include <cstdio>
#include <string>

#include "CrashHandler.h"

// Exported so that the log names them whatever the build's visibility. Each does work after
// its call, so that the optimiser keeps a frame of its own for it.
extern "C" {
__attribute__((noinline, visibility("default"))) int KmReleaseWait(int ms) {
    volatile int rc = ::poll(nullptr, 0, ms);
    return rc + 1;
}
__attribute__((noinline, visibility("default"))) int KmReleaseLoop(int rounds) {
    volatile int sum = 0;
    for (int i = 0; i < rounds; ++i) sum = sum + KmReleaseWait(-1);
    return sum;
}
}

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) != "wait") {
        std::fprintf(stderr, "usage: release_crash_helper wait\n");
        return 2;
    }
    if (!InstallCrashHandler()) return 3;
    LockExceptionFilter();
    std::printf("ready\n");
    std::fflush(stdout);
    return KmReleaseLoop(1 << 30);
}
