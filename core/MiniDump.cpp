// The minidump of a crash, in the layout that crash reporters write on Linux: header, stream
// directory, thread list (the crashing thread with its context and stack memory), module list
// with build ids, memory list, exception stream (signal number, si_code, fault address), system
// information, the process id and the process's memory map. Written with async-signal-safe calls only.
#include <fcntl.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "CrashInternals.h"

namespace crash {

namespace {

#pragma pack(push, 4)
// rva counts from the start of the file, as Writer::Append returns it. dataSize leaves out the
// padding that Append adds after the data.
struct MDLocation {
    std::uint32_t dataSize;
    std::uint32_t rva;
};
// start is an address in the crashed process; memory says where the copied bytes lie in the file.
struct MDMemoryDescriptor {
    std::uint64_t start;
    MDLocation memory;
};
struct MDHeader {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t streamCount;
    std::uint32_t directoryRva;
    std::uint32_t checksum;
    std::uint32_t timeDateStamp;
    std::uint64_t flags;
};
struct MDDirectory {
    std::uint32_t streamType;
    MDLocation location;
};
struct MDThread {
    std::uint32_t threadId;
    std::uint32_t suspendCount;
    std::uint32_t priorityClass;
    std::uint32_t priority;
    std::uint64_t teb;
    MDMemoryDescriptor stack;
    MDLocation context;
};
struct MDModule {
    std::uint64_t base;
    std::uint32_t size;
    std::uint32_t checksum;
    std::uint32_t timeDateStamp;
    std::uint32_t nameRva;
    std::uint32_t versionInfo[13];
    // Stays zero for a module without a build id.
    MDLocation cvRecord;
    MDLocation miscRecord;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};
struct MDException {
    std::uint32_t threadId;
    std::uint32_t alignment;
    std::uint32_t code;
    std::uint32_t flags;
    std::uint64_t record;
    std::uint64_t address;
    std::uint32_t parameterCount;
    std::uint32_t unusedAlignment;
    std::uint64_t information[15];
    MDLocation context;
};
struct MDSystemInfo {
    std::uint16_t processorArchitecture;
    std::uint16_t processorLevel;
    std::uint16_t processorRevision;
    std::uint8_t processorCount;
    std::uint8_t productType;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    std::uint32_t csdVersionRva;
    std::uint16_t suiteMask;
    std::uint16_t reserved2;
    std::uint32_t cpu[6];
};
// FillContext sets the general registers, cs, fs, gs, ss, the flags and, when present, the FPU
// state. The other fields stay zero, and contextFlags tells a reader which groups count.
struct MDContextAmd64 {
    std::uint64_t homes[6];
    std::uint32_t contextFlags;
    std::uint32_t mxCsr;
    std::uint16_t cs, ds, es, fs, gs, ss;
    std::uint32_t eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    std::uint8_t fltSave[512];
    std::uint8_t vectorRegisters[26 * 16];
    std::uint64_t vectorControl, debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip,
        lastExceptionFromRip;
};
// flags1 announces processId as the one valid field; the three times are written as 0.
struct MDMiscInfo {
    std::uint32_t sizeOfInfo;
    std::uint32_t flags1;
    std::uint32_t processId;
    std::uint32_t processCreateTime;
    std::uint32_t processUserTime;
    std::uint32_t processKernelTime;
};
#pragma pack(pop)
// The structs go to the file as raw memory, so their sizes are part of the format. Without the
// 4-byte packing MDModule would be padded from 108 to 112 bytes, and every list entry after the
// first would be read from the wrong place.
static_assert(sizeof(MDHeader) == 32);
static_assert(sizeof(MDDirectory) == 12);
static_assert(sizeof(MDThread) == 48);
static_assert(sizeof(MDModule) == 108);
static_assert(sizeof(MDException) == 168);
static_assert(sizeof(MDSystemInfo) == 56);
static_assert(sizeof(MDContextAmd64) == 1232);

// Stored little-endian, so the file starts with the bytes 4D 44 4D 50.
constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kVersion = 0xa793;
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
constexpr std::uint32_t kMiscInfoStream = 15;
constexpr std::uint32_t kMiscProcessId = 0x1;
constexpr std::uint32_t kLinuxMapsStream = 0x47670009;
constexpr std::uint16_t kArchAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kContextAmd64 = 0x00100000;
constexpr std::uint32_t kContextControl = 0x1, kContextInteger = 0x2, kContextSegments = 0x4, kContextFloat = 0x8;
constexpr std::uint32_t kCvBuildId = 0x4270454c;  // "BpEL": the record holds the ELF build id

constexpr std::size_t kMaxStack = 64 * 1024;
// The x86-64 System V ABI lets a leaf function keep data in the 128 bytes below rsp without moving
// it, so live locals may lie there.
constexpr std::size_t kRedZone = 128;
constexpr std::size_t kCodeAround = 256;

// Static buffers, because a signal handler can neither allocate nor count on much stack. They are
// shared without a lock, so only one thread may write a dump at a time.
unsigned char g_stack[kMaxStack];
unsigned char g_code[kCodeAround];
MDModule g_mdModules[1024];
std::uint8_t g_cpuCount = 1;

// Lays the file out with a cursor: Append writes at pos_ and moves on, Reserve only moves on, and
// WriteAt fills any place without touching the cursor. Offsets are absolute, so the descriptor
// must be seekable and the dump starts at offset 0.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    // Appends and returns where it went (4-byte aligned).
    std::uint32_t Append(const void* data, std::size_t size) {
        // pos_ starts at 0 and each move rounds it up to a multiple of 4, so it is aligned here:
        // 10 bytes appended at 100 leave the cursor at 112.
        const std::uint32_t at = pos_;
        WriteAt(at, data, size);
        pos_ = static_cast<std::uint32_t>((at + size + 3) & ~std::size_t{3});
        return at;
    }
    void WriteAt(std::uint32_t at, const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = pwrite(fd_, p, size, at);
            // A signal that interrupts the call leads to another try. A result of 0 ends the loop
            // like an error, since repeating it might never finish.
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                ok_ = false;
                return;
            }
            // pwrite may take only part of the data; the rest follows at the advanced offset.
            p += n;
            size -= static_cast<std::size_t>(n);
            at += static_cast<std::uint32_t>(n);
        }
    }
    // A length-prefixed UTF-16 string with a terminating NUL.
    std::uint32_t AppendString(const char* utf8) {
        // Static to spare the handler's stack. The loop starts a character only below 2040 units
        // and adds at most two, so the terminating NUL fits.
        static char16_t units[2048];
        std::size_t n = 0;
        for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p && n < 2040;) {
            std::uint32_t cp = *p++;
            // The lead byte gives the number of continuation bytes, and the mask keeps its
            // payload: 5 bits for one, 4 for two, 3 for three.
            int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
            if (extra) cp &= 0x3F >> extra;
            // A cut-off sequence ends at the first byte that is no continuation byte. The text's
            // NUL is such a byte, so reading never passes the end.
            for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*p++ & 0x3F);
            if (cp >= 0x10000) {
                // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves
                // 0xF600, which gives D83D and DE00.
                cp -= 0x10000;
                units[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
                units[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                units[n++] = static_cast<char16_t>(cp);
            }
        }
        units[n] = 0;
        // The length counts bytes and leaves out the NUL. For "ab" it is 4, followed by 6 bytes of
        // units; the 10 bytes move the cursor by 12.
        const std::uint32_t bytes = static_cast<std::uint32_t>(n * 2);
        const std::uint32_t at = Append(&bytes, 4);
        WriteAt(at + 4, units, n * 2 + 2);
        pos_ = static_cast<std::uint32_t>((at + 4 + n * 2 + 2 + 3) & ~std::size_t{3});
        return at;
    }
    // Moves past space that is filled with WriteAt, either just before or later, with the same
    // rounding as Append.
    void Reserve(std::size_t size) { pos_ = static_cast<std::uint32_t>((pos_ + size + 3) & ~std::size_t{3}); }
    std::uint32_t pos() const { return pos_; }

private:
    int fd_;
    std::uint32_t pos_ = 0;
    bool ok_ = true;
};

#if defined(__x86_64__)
void FillContext(MDContextAmd64& c, const ucontext_t* uc) {
    // The caller passes uninitialised memory, so whatever is not set below would otherwise reach
    // the file as stray stack bytes.
    std::memset(&c, 0, sizeof c);
    const greg_t* g = uc->uc_mcontext.gregs;
    c.contextFlags = kContextAmd64 | kContextControl | kContextInteger | kContextSegments;
    // The kernel packs four 16-bit selectors into this one value, from the low end: cs, gs, fs,
    // ss.
    const auto seg = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    c.cs = static_cast<std::uint16_t>(seg & 0xFFFF);
    c.gs = static_cast<std::uint16_t>((seg >> 16) & 0xFFFF);
    c.fs = static_cast<std::uint16_t>((seg >> 32) & 0xFFFF);
    c.ss = static_cast<std::uint16_t>((seg >> 48) & 0xFFFF);
    c.eflags = static_cast<std::uint32_t>(g[REG_EFL]);
    c.rax = static_cast<std::uint64_t>(g[REG_RAX]);
    c.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    c.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    c.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    c.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    c.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    c.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    c.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    c.r8 = static_cast<std::uint64_t>(g[REG_R8]);
    c.r9 = static_cast<std::uint64_t>(g[REG_R9]);
    c.r10 = static_cast<std::uint64_t>(g[REG_R10]);
    c.r11 = static_cast<std::uint64_t>(g[REG_R11]);
    c.r12 = static_cast<std::uint64_t>(g[REG_R12]);
    c.r13 = static_cast<std::uint64_t>(g[REG_R13]);
    c.r14 = static_cast<std::uint64_t>(g[REG_R14]);
    c.r15 = static_cast<std::uint64_t>(g[REG_R15]);
    c.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    // Without saved FPU state the float flag stays off, so a reader does not take the zeros for
    // register values.
    if (uc->uc_mcontext.fpregs) {
        // The kernel saves the FPU state in the FXSAVE layout the context's save area uses.
        std::memcpy(c.fltSave, uc->uc_mcontext.fpregs, sizeof c.fltSave);
        c.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
        c.contextFlags |= kContextFloat;
    }
}
#endif

}  // namespace

// Has to run before a crash: sysconf is not among the calls POSIX now lists as async-signal-safe,
// so the handler only reads the stored count. Without this call the count stays 1.
void PrepareMiniDump() {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    g_cpuCount = static_cast<std::uint8_t>(cpus > 0 && cpus < 255 ? cpus : 1);
}

// Space for header and directory is reserved first, then each stream is appended and its directory
// entry noted, and both tables are written at the end. context must point to the ucontext_t the
// handler received, while info may be null. On other processors than x86-64 nothing is written.
void WriteMiniDump(int fd, int sig, const siginfo_t* info, const void* context, pid_t tid) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    const ProcessMaps& maps = ReadProcessMaps();
    Writer w(fd);

    constexpr std::uint32_t kStreams = 7;
    MDHeader header{};
    header.signature = kSignature;
    header.version = kVersion;
    header.streamCount = kStreams;
    header.timeDateStamp = static_cast<std::uint32_t>(time(nullptr));
    // The header takes bytes 0 to 31 and the seven 12-byte directory entries 32 to 115, so the
    // context record starts at 116.
    w.Reserve(sizeof header);
    header.directoryRva = w.pos();
    MDDirectory dir[kStreams] = {};
    w.Reserve(sizeof dir);

    MDContextAmd64 ctx;
    FillContext(ctx, uc);
    const MDLocation ctxLoc{sizeof ctx, w.Append(&ctx, sizeof ctx)};

    // Stack memory from below the red zone up to the end of its mapping, at most 64 KiB.
    std::uintptr_t sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    std::uintptr_t stackStart = sp >= kRedZone ? sp - kRedZone : sp;
    const Mapping* stackMap = FindMapping(maps, sp);
    // The red zone may reach below the mapping that holds sp; the copy then starts at the
    // mapping's first byte.
    if (stackMap && stackStart < stackMap->start) stackStart = stackMap->start;
    std::size_t stackSize = kMaxStack;
    // With sp at 0x7000F000 and the mapping ending at 0x70011000, the copy starts at 0x7000EF80
    // and is cut to 0x2080 bytes. Without a known mapping the full 64 KiB are asked for.
    if (stackMap && stackStart + stackSize > stackMap->end) stackSize = stackMap->end - stackStart;
    // The size becomes what was really read, so the descriptor never claims bytes that are not in
    // the buffer.
    stackSize = SafeRead(stackStart, g_stack, stackSize);
    MDMemoryDescriptor stack{stackStart, {static_cast<std::uint32_t>(stackSize), 0}};
    if (stackSize) stack.memory.rva = w.Append(g_stack, stackSize);

    // Code around the crashing instruction, when it can be read.
    const std::uintptr_t pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    // Half the window lies before pc: 0x401200 gives 0x401180 up to 0x401280. A pc below 128, as
    // after a call through a null pointer, starts at 0 instead of wrapping round.
    const std::uintptr_t codeStart = pc >= kCodeAround / 2 ? pc - kCodeAround / 2 : 0;
    const std::size_t codeSize = SafeRead(codeStart, g_code, kCodeAround);
    MDMemoryDescriptor code{codeStart, {static_cast<std::uint32_t>(codeSize), 0}};
    if (codeSize) code.memory.rva = w.Append(g_code, codeSize);

    // Thread list: the crashing thread.
    MDThread thread{};
    thread.threadId = static_cast<std::uint32_t>(tid);
    thread.stack = stack;
    thread.context = ctxLoc;
    const std::uint32_t threadCount = 1;
    // A list stream is a 4-byte count followed directly by its entries. The count leaves the
    // cursor aligned, so no gap comes between them, and the stream size is 4 plus the entries. The
    // module and memory lists are built the same way.
    const std::uint32_t threadsAt = w.Append(&threadCount, 4);
    w.WriteAt(w.pos(), &thread, sizeof thread);
    w.Reserve(sizeof thread);
    dir[0] = {kThreadListStream, {4 + sizeof thread, threadsAt}};

    // Module list: names and build-id records first, then the list.
    const std::size_t moduleCount = maps.moduleCount < 1024 ? maps.moduleCount : 1024;
    // AppendString and Append move the cursor, so names and build ids must all be out before the
    // list starts; otherwise they would land between its entries. The entries wait in g_mdModules
    // until then.
    for (std::size_t i = 0; i < moduleCount; ++i) {
        const Module& m = maps.modules[i];
        MDModule& md = g_mdModules[i];
        std::memset(&md, 0, sizeof md);
        md.base = m.base;
        md.size = static_cast<std::uint32_t>(m.end - m.base);
        md.nameRva = w.AppendString(m.path);
        if (m.buildIdSize) {
            // The record is the 4-byte mark and then the raw id: a 20-byte build id makes 24
            // bytes.
            unsigned char cv[4 + sizeof m.buildId];
            std::memcpy(cv, &kCvBuildId, 4);
            std::memcpy(cv + 4, m.buildId, m.buildIdSize);
            md.cvRecord = {static_cast<std::uint32_t>(4 + m.buildIdSize), w.Append(cv, 4 + m.buildIdSize)};
        }
    }
    const std::uint32_t modules32 = static_cast<std::uint32_t>(moduleCount);
    const std::uint32_t modulesAt = w.Append(&modules32, 4);
    w.WriteAt(w.pos(), g_mdModules, moduleCount * sizeof(MDModule));
    w.Reserve(moduleCount * sizeof(MDModule));
    dir[1] = {kModuleListStream, {static_cast<std::uint32_t>(4 + moduleCount * sizeof(MDModule)), modulesAt}};

    // Memory list: the stack and the code bytes.
    MDMemoryDescriptor ranges[2];
    std::uint32_t rangeCount = 0;
    // The descriptors point at bytes already written above, so the stack appears in both the
    // thread and the memory list but is stored once. A range that could not be read is left out.
    if (stackSize) ranges[rangeCount++] = stack;
    if (codeSize) ranges[rangeCount++] = code;
    const std::uint32_t memoryAt = w.Append(&rangeCount, 4);
    w.WriteAt(w.pos(), ranges, rangeCount * sizeof(MDMemoryDescriptor));
    w.Reserve(rangeCount * sizeof(MDMemoryDescriptor));
    dir[2] = {kMemoryListStream, {static_cast<std::uint32_t>(4 + rangeCount * sizeof(MDMemoryDescriptor)), memoryAt}};

    // Exception: the signal, its code and the faulting address.
    MDException ex{};
    ex.threadId = static_cast<std::uint32_t>(tid);
    ex.code = static_cast<std::uint32_t>(sig);
    ex.flags = info ? static_cast<std::uint32_t>(info->si_code) : 0;
    ex.address = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
    // Shares the context record with the thread entry instead of writing a second copy.
    ex.context = ctxLoc;
    dir[3] = {kExceptionStream, {sizeof ex, w.Append(&ex, sizeof ex)}};

    // System information.
    MDSystemInfo si{};
    si.processorArchitecture = kArchAmd64;
    si.processorCount = g_cpuCount;
    si.platformId = kPlatformLinux;
    struct utsname un {};
    if (uname(&un) == 0) {
        const char* p = un.release;
        unsigned* parts[3] = {&si.majorVersion, &si.minorVersion, &si.buildNumber};
        // Reads up to three numbers separated by dots: "5.15.0-91-generic" gives 5, 15 and 0. At
        // any other character p stays put, so the remaining parts keep their 0.
        for (unsigned*& part : parts) {
            while (*p >= '0' && *p <= '9') *part = *part * 10 + static_cast<unsigned>(*p++ - '0');
            if (*p == '.') ++p;
        }
    }
    // The full release text keeps what the three numbers drop. If uname failed, un is still zeroed
    // and this is an empty string.
    si.csdVersionRva = w.AppendString(un.release);
    dir[4] = {kSystemInfoStream, {sizeof si, w.Append(&si, sizeof si)}};

    // The memory map as text (paths restored from the parsed copy's NULs).
    const std::uint32_t mapsAt = w.pos();
    // maps is read-only here, so each byte is converted on its way out, without a second buffer
    // for the whole text. WriteAt leaves the cursor alone, so the Reserve below has to account for
    // the text.
    for (std::size_t i = 0; i < maps.textSize; ++i) {
        const char c = maps.text[i] == '\0' ? '\n' : maps.text[i];
        w.WriteAt(mapsAt + static_cast<std::uint32_t>(i), &c, 1);
    }
    w.Reserve(maps.textSize);
    dir[5] = {kLinuxMapsStream, {static_cast<std::uint32_t>(maps.textSize), mapsAt}};

    MDMiscInfo misc{sizeof(MDMiscInfo), kMiscProcessId, static_cast<std::uint32_t>(getpid()), 0, 0, 0};
    dir[6] = {kMiscInfoStream, {sizeof misc, w.Append(&misc, sizeof misc)}};

    // The directory can be written only now that all sizes and offsets are known. The header goes
    // last, so in a file that started empty, a dump broken off earlier has no signature.
    w.WriteAt(header.directoryRva, dir, sizeof dir);
    w.WriteAt(0, &header, sizeof header);
#else
    (void)fd;
    (void)sig;
    (void)info;
    (void)context;
    (void)tid;
#endif
}

}  // namespace crash
