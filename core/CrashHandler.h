#pragma once
// The crash handler: when a fatal signal reaches the process, it writes a minidump and a
// readable crash log into "<documents>/<program>/error" ("<program>_crash.dmp",
// "<program>_crash.log") and ends the process with exit status 255. Everything that runs after
// the signal uses async-signal-safe calls on memory prepared at installation.
#include <csignal>
#include <cstdint>

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP on an alternate
// stack, and a terminate handler for uncaught C++ exceptions. False when it could not install.
bool InstallCrashHandler();

// From now on, attempts of any component of the process to install another handler for those
// signals have no effect; the installed handler stays.
void LockExceptionFilter();

// The handler itself; it does not return.
void CrashExceptionFilter(int sig, siginfo_t* info, void* context);

// The exception name of a code ("ACCESS_VIOLATION" for 0xC0000005; "UNKNOWN" for codes not in
// the table).
const char* GetExceptionName(std::uint32_t code);

// The exception code that stands for a signal: SIGSEGV 0xC0000005 (0xC00000FD when the fault
// lies next to the stack pointer), SIGFPE by its si_code, SIGILL 0xC000001D or 0xC0000096,
// SIGTRAP 0x80000003 or 0x80000004, SIGBUS 0x80000002, 0xC0000006 or 0xC0000005, SIGABRT
// 0x40000015, an uncaught C++ exception 0xE06D7363.
std::uint32_t ExceptionCodeForSignal(int sig, int siCode, std::uintptr_t faultAddress, std::uintptr_t stackPointer);
