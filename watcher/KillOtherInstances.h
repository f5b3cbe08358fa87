#pragma once
// Ends a watcher left over from before a restart. Only the process recorded in the per-user
// pid file is ended, and only while it still is that process: same user, the same executable,
// the same start time. Then records the calling process.
#include <string>

// The recorded process: its pid and its start time (clock ticks since boot, /proc/<pid>/stat).
struct INSTANCE_RECORD {
    int pid = 0;
    unsigned long long startTime = 0;
};

bool ReadInstanceRecord(const std::string& path, INSTANCE_RECORD* out);
bool WriteInstanceRecord(const std::string& path, const INSTANCE_RECORD& record);
// The record of a running process; false when it does not run.
bool GetProcessRecord(int pid, INSTANCE_RECORD* out);
// Whether the record still names a live process of this user running this executable.
bool IsSameInstance(const INSTANCE_RECORD& record, const std::string& exePath);

// pidFile: the per-user record; exePath: our own executable. Returns the number of processes
// ended (0 or 1). SIGTERM first, SIGKILL after waitMs without exit.
int KillOtherInstances(const std::string& pidFile, const std::string& exePath, int waitMs = 2000);
