#pragma once
// flock and renameat2 as the engine and the program make them. Network and FUSE file systems
// refuse some uses that local ones take (NFS: an exclusive flock through a descriptor not open
// for writing; NFS and FUSE: a rename that must not replace), so the callers' fallbacks are
// tested by replacing the system's calls with ones that fail as those file systems do.
#include "platform/Export.h"

namespace platform {

PLATFORM_API int Flock(int fd, int operation);
PLATFORM_API int RenameAt2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags);

// Tests only: the calls the two above make from now on; null restores the system's.
using FlockCall = int (*)(int fd, int operation);
using RenameAt2Call = int (*)(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags);
PLATFORM_API void SetFileCallsForTest(FlockCall flock, RenameAt2Call renameAt2);

}  // namespace platform
