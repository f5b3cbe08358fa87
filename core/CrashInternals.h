#pragma once
// Pieces shared by the crash log and the minidump writer. Every function here is
// async-signal-safe and uses only the static memory it is given.
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace crash {

// Copies from our own address space without faulting; the bytes copied.
std::size_t SafeRead(std::uintptr_t address, void* dst, std::size_t size);

struct Module {
    std::uintptr_t base;   // start of the mapping at file offset 0
    std::uintptr_t end;    // end of the last mapping of the same file
    std::uintptr_t bias;   // load address minus link-time address
    const char* path;      // NUL-terminated, inside the maps text
    std::uint8_t buildId[32];
    std::size_t buildIdSize;
};

struct Mapping {
    std::uintptr_t start, end;
    bool readable;
};

// /proc/self/maps, read into a static buffer and parsed once per crash.
struct ProcessMaps {
    const char* text;
    std::size_t textSize;
    Module* modules;
    std::size_t moduleCount;
    Mapping* mappings;
    std::size_t mappingCount;
};
const ProcessMaps& ReadProcessMaps();

const Module* FindModule(const ProcessMaps& maps, std::uintptr_t address);
const Mapping* FindMapping(const ProcessMaps& maps, std::uintptr_t address);

// Symbol of a code address from the module file's symbol table: name (copied into nameOut)
// and displacement; false when none covers it.
bool FindSymbol(const Module& m, std::uintptr_t address, char* nameOut, std::size_t nameSize, std::uintptr_t* displacement);
// 1-based section number and offset in that section; false when no section holds it.
bool FindSection(const Module& m, std::uintptr_t address, unsigned* section, std::uintptr_t* offset);

// Reads what the minidump needs that cannot be read after a crash.
void PrepareMiniDump();

// Writes the minidump of the crashing thread to fd.
void WriteMiniDump(int fd, int sig, const siginfo_t* info, const void* ucontext, pid_t tid);

}  // namespace crash
