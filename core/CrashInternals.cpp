/*
 * Answers at crash time which module or mapping holds an address, which build id the module
 * carries and which symbol or section covers the address. ReadProcessMaps parses the maps text
 * once into static tables, and the finders scan these linearly. SafeRead lets the kernel copy
 * memory and falls back on the parsed mappings when that is refused. Symbols and sections come
 * from the module's file on disk, read with pread into stack buffers, so no heap is needed.
 */
#include <elf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "CrashInternals.h"

namespace crash {

namespace {

// Static, so a crash needs neither the heap nor a deep stack for them. One byte of the text buffer
// stays reserved for the terminator; a longer maps text is cut.
char g_mapsText[1 << 20];
Module g_modules[1024];
Mapping g_mappings[8192];
ProcessMaps g_maps;

// Leaves p on the first character that is not a hex digit: "7f10-" yields 0x7f10 with p on the
// '-'. Without any digit the result is 0 and p does not move.
std::uintptr_t ParseHex(const char*& p) {
    std::uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<std::uintptr_t>(c - 'A' + 10);
        else return v;
    }
}

void SkipSpaces(const char*& p) {
    while (*p == ' ') ++p;
}

void SkipField(const char*& p) {
    while (*p && *p != ' ') ++p;
}

// All or nothing: a short read continues at the advanced offset, and a file that ends before size
// bytes counts as failure.
bool ReadFileAt(int fd, void* dst, std::size_t size, off_t offset) {
    auto* d = static_cast<char*>(dst);
    while (size > 0) {
        const ssize_t n = pread(fd, d, size, offset);
        if (n <= 0) return false;
        d += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Load bias and build id from the ELF headers in memory.
void ReadElfIdentity(Module& m) {
    Elf64_Ehdr eh;
    // These values stay when the headers cannot be read or are not 64-bit ELF: addresses then
    // count from the base, and there is no build id.
    m.bias = m.base;
    m.buildIdSize = 0;
    if (SafeRead(m.base, &eh, sizeof eh) != sizeof eh || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
        return;
    std::uintptr_t lowest = ~std::uintptr_t{0};
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (SafeRead(m.base + eh.e_phoff + i * sizeof ph, &ph, sizeof ph) != sizeof ph) return;
        // Rounded down to a page, since segments are mapped in whole pages: 0x400040 becomes
        // 0x400000.
        if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr & ~static_cast<std::uintptr_t>(0xFFF);
    }
    // A library linked at 0 gets its base as bias; an executable linked and mapped at 0x400000
    // gets 0.
    if (lowest != ~std::uintptr_t{0}) m.bias = m.base - lowest;
    // A second pass, because note addresses need the bias that the first one found.
    for (unsigned i = 0; i < eh.e_phnum && m.buildIdSize == 0; ++i) {
        Elf64_Phdr ph;
        if (SafeRead(m.base + eh.e_phoff + i * sizeof ph, &ph, sizeof ph) != sizeof ph || ph.p_type != PT_NOTE) continue;
        std::uintptr_t at = m.bias + ph.p_vaddr;
        const std::uintptr_t end = at + ph.p_memsz;
        while (at + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr nh;
            if (SafeRead(at, &nh, sizeof nh) != sizeof nh) break;
            const std::uintptr_t name = at + sizeof nh;
            // Name and descriptor are each padded to 4 bytes: a name of 5 bytes takes 8, one of 4
            // takes 4.
            const std::uintptr_t desc = name + ((nh.n_namesz + 3) & ~3u);
            char gnu[4] = {};
            // The four bytes compared include the terminating NUL. An id longer than buildId is
            // passed over, so the copy below always fits.
            if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && SafeRead(name, gnu, 4) == 4 &&
                std::memcmp(gnu, "GNU", 4) == 0 && nh.n_descsz <= sizeof m.buildId) {
                if (SafeRead(desc, m.buildId, nh.n_descsz) == nh.n_descsz) m.buildIdSize = nh.n_descsz;
                break;
            }
            at = desc + ((nh.n_descsz + 3) & ~3u);
        }
    }
}

// Owns the descriptor and closes it on every way out, also when Open fails on a header check.
// Section may be used only after Open succeeded, which also guarantees the entry size its offset
// arithmetic relies on.
struct SectionTable {
    int fd = -1;
    Elf64_Ehdr eh{};
    ~SectionTable() {
        if (fd >= 0) close(fd);
    }
    bool Open(const char* path) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ReadFileAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
               eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shoff != 0;
    }
    bool Section(unsigned i, Elf64_Shdr* sh) {
        return ReadFileAt(fd, sh, sizeof *sh, static_cast<off_t>(eh.e_shoff + i * sizeof *sh));
    }
};

}  // namespace

// As the kernel does the copy, a bad address gives an error instead of a fault. The result can be
// smaller than size, so callers compare it with what they asked for.
std::size_t SafeRead(std::uintptr_t address, void* dst, std::size_t size) {
    if (size == 0) return 0;
    struct iovec local {dst, size};
    struct iovec remote {reinterpret_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    // Reading memory of our own process may be refused (for example by a restrictive ptrace
    // policy); read the part that lies in readable mappings instead.
    const ProcessMaps& maps = g_maps;
    // Copies mapping by mapping and stops at the first gap or unreadable one. For 0x20 bytes at
    // 0x1ff0 in a mapping ending at 0x2000, the first chunk is 0x10, and the rest follows only if
    // a readable mapping starts at 0x2000. Before the maps are parsed nothing is found and the
    // result is 0.
    std::size_t copied = 0;
    while (copied < size) {
        const Mapping* m = FindMapping(maps, address + copied);
        if (!m || !m->readable) break;
        std::size_t chunk = size - copied;
        if (address + copied + chunk > m->end) chunk = m->end - (address + copied);
        std::memcpy(static_cast<char*>(dst) + copied, reinterpret_cast<const void*>(address + copied), chunk);
        copied += chunk;
    }
    return copied;
}

const ProcessMaps& ReadProcessMaps() {
    // The text pointer doubles as the mark that parsing has begun. It is set even when the file
    // could not be opened; the tables are then empty and stay so.
    if (g_maps.text) return g_maps;
    std::size_t len = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // One read of a proc file may return only part of it, so reading goes on until the end, an
        // error or a full buffer.
        while (len < sizeof g_mapsText - 1) {
            const ssize_t n = read(fd, g_mapsText + len, sizeof g_mapsText - 1 - len);
            if (n <= 0) break;
            len += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    g_mapsText[len] = '\0';
    // Mappings first, so that SafeRead's fallback can use them for the ELF headers.
    g_maps.text = g_mapsText;
    g_maps.textSize = len;
    g_maps.mappings = g_mappings;
    g_maps.modules = g_modules;
    char* line = g_mapsText;
    while (*line && g_maps.mappingCount < sizeof g_mappings / sizeof g_mappings[0]) {
        char* eol = std::strchr(line, '\n');
        char* next = eol ? eol + 1 : line + std::strlen(line);
        const char* p = line;
        Mapping mp{};
        mp.start = ParseHex(p);
        if (*p == '-') ++p;
        mp.end = ParseHex(p);
        SkipSpaces(p);
        mp.readable = *p == 'r';
        // Stored before the module check below, because SafeRead's fallback must find this very
        // mapping to read the magic from it.
        g_mappings[g_maps.mappingCount++] = mp;
        SkipField(p);
        SkipSpaces(p);
        const std::uintptr_t offset = ParseHex(p);
        SkipSpaces(p);
        SkipField(p);  // device
        SkipSpaces(p);
        SkipField(p);  // inode
        SkipSpaces(p);
        const char* path = p;
        // Ends the path in place, so a module can point to it without a copy. The text then holds
        // a NUL where each parsed line ended, so its length is textSize, not strlen.
        if (eol) *eol = '\0';
        if (*path == '/') {
            Module* last = g_maps.moduleCount ? &g_modules[g_maps.moduleCount - 1] : nullptr;
            // Further mappings of the same file only extend the last module: 1000-2000 followed by
            // 2000-5000 gives base 1000 and end 5000. Anonymous mappings in between do not
            // interrupt this, as their lines carry no path.
            if (last && std::strcmp(last->path, path) == 0) {
                last->end = mp.end;
            } else if (offset == 0 && mp.readable && g_maps.moduleCount < sizeof g_modules / sizeof g_modules[0]) {
                char magic[SELFMAG];
                if (SafeRead(mp.start, magic, SELFMAG) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0) {
                    Module& m = g_modules[g_maps.moduleCount++];
                    m.base = mp.start;
                    m.end = mp.end;
                    m.path = path;
                }
            }
        }
        line = next;
    }
    // Runs after the whole text is parsed, since program headers can point to notes in a later
    // mapping than the base.
    for (std::size_t i = 0; i < g_maps.moduleCount; ++i) ReadElfIdentity(g_modules[i]);
    return g_maps;
}

const Module* FindModule(const ProcessMaps& maps, std::uintptr_t address) {
    for (std::size_t i = 0; i < maps.moduleCount; ++i)
        if (address >= maps.modules[i].base && address < maps.modules[i].end) return &maps.modules[i];
    return nullptr;
}

const Mapping* FindMapping(const ProcessMaps& maps, std::uintptr_t address) {
    for (std::size_t i = 0; i < maps.mappingCount; ++i)
        if (address >= maps.mappings[i].start && address < maps.mappings[i].end) return &maps.mappings[i];
    return nullptr;
}

bool FindSection(const Module& m, std::uintptr_t address, unsigned* section, std::uintptr_t* offset) {
    SectionTable t;
    if (!t.Open(m.path)) return false;
    const std::uintptr_t vaddr = address - m.bias;
    // Section 0 is the reserved null entry, so the ELF index already is the 1-based number the
    // caller gets.
    for (unsigned i = 1; i < t.eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!t.Section(i, &sh)) return false;
        if ((sh.sh_flags & SHF_ALLOC) && vaddr >= sh.sh_addr && vaddr <= sh.sh_addr + sh.sh_size) {
            *section = i;
            *offset = vaddr - sh.sh_addr;
            return true;
        }
    }
    return false;
}

// Takes the first function in table order that covers the address. A name that does not fit is cut
// to nameSize - 1 characters and is still terminated.
bool FindSymbol(const Module& m, std::uintptr_t address, char* nameOut, std::size_t nameSize, std::uintptr_t* displacement) {
    SectionTable t;
    if (!t.Open(m.path) || nameSize == 0) return false;
    const std::uintptr_t vaddr = address - m.bias;
    // The full symbol table when the file has one, else the dynamic one.
    for (const unsigned type : {static_cast<unsigned>(SHT_SYMTAB), static_cast<unsigned>(SHT_DYNSYM)}) {
        for (unsigned i = 1; i < t.eh.e_shnum; ++i) {
            Elf64_Shdr sh, strings;
            if (!t.Section(i, &sh)) return false;
            // sh_link of a symbol table is the index of its string table. The entry size must
            // match, because the table is read as an array of Elf64_Sym.
            if (sh.sh_type != type || sh.sh_entsize != sizeof(Elf64_Sym) || !t.Section(sh.sh_link, &strings)) continue;
            const std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
            // Read in blocks to spare the signal stack: 128 entries of 24 bytes take 3 KiB.
            Elf64_Sym chunk[128];
            Elf64_Sym best{};
            bool found = false;
            for (std::size_t at = 0; at < count && !found; at += 128) {
                const std::size_t n = count - at < 128 ? count - at : 128;
                if (!ReadFileAt(t.fd, chunk, n * sizeof(Elf64_Sym), static_cast<off_t>(sh.sh_offset + at * sizeof(Elf64_Sym))))
                    break;
                for (std::size_t k = 0; k < n; ++k) {
                    const Elf64_Sym& s = chunk[k];
                    // A value of 0 marks functions that are imported, not defined here.
                    if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0) continue;
                    // A symbol without a size covers just its own address. One at 0x1000 with size
                    // 0x20 covers up to 0x101f, so 0x1010 gives displacement 0x10.
                    if (vaddr >= s.st_value && vaddr < s.st_value + (s.st_size ? s.st_size : 1)) {
                        best = s;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) continue;
            std::size_t len = 0;
            const off_t nameAt = static_cast<off_t>(strings.sh_offset + best.st_name);
            while (len + 1 < nameSize) {
                // The name's length is not known beforehand, so it is read byte by byte up to its
                // NUL.
                const ssize_t n = pread(t.fd, nameOut + len, 1, nameAt + static_cast<off_t>(len));
                if (n != 1 || nameOut[len] == '\0') break;
                ++len;
            }
            nameOut[len] = '\0';
            if (len == 0) continue;
            *displacement = vaddr - best.st_value;
            return true;
        }
    }
    return false;
}

}  // namespace crash
