/*
 * Sends flock and renameat2 through atomic pointers, so that a test can swap in its own functions
 * while other threads call, and get the system's back by passing null.
 */
#include "platform/FileCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<FlockCall> flockCall{&::flock};
std::atomic<RenameAt2Call> renameAt2Call{&::renameat2};

}  // namespace

int Flock(int fd, int operation) { return flockCall.load()(fd, operation); }

int RenameAt2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
    return renameAt2Call.load()(oldDir, oldPath, newDir, newPath, flags);
}

void SetFileCallsForTest(FlockCall flock, RenameAt2Call renameAt2) {
    flockCall = flock ? flock : &::flock;
    renameAt2Call = renameAt2 ? renameAt2 : &::renameat2;
}

}  // namespace platform
