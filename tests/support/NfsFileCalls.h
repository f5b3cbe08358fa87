#pragma once
// The file calls as an NFS mount answers them, for as long as the object lives: an exclusive
// flock through a descriptor open only for reading fails with EBADF (NFS locks the whole file
// for writing), and renameat2 with RENAME_NOREPLACE fails with EINVAL. With noLocks, every
// flock fails with ENOLCK, as on a mount whose lock service does not answer.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/FileCalls.h"

namespace testsupport {

class NfsFileCalls {
public:
    explicit NfsFileCalls(bool noLocks = false) {
        platform::SetFileCallsForTest(noLocks ? &NoLock : &Flock, &RenameAt2);
    }
    ~NfsFileCalls() { platform::SetFileCallsForTest(nullptr, nullptr); }
    NfsFileCalls(const NfsFileCalls&) = delete;
    NfsFileCalls& operator=(const NfsFileCalls&) = delete;

private:
    static int Flock(int fd, int operation) {
        if ((operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        return ::flock(fd, operation);
    }
    static int NoLock(int, int) {
        errno = ENOLCK;
        return -1;
    }
    static int RenameAt2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
        if (flags & RENAME_NOREPLACE) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat2(oldDir, oldPath, newDir, newPath, flags);
    }
};

}  // namespace testsupport
