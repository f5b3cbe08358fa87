#include "RepairPlan.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The end of the last whole fragment of an MP4 (a "moof" box and the "mdat" that follows it)
// and whether it has fragments at all. False when the file does not start as an MP4 does.
bool FindFragmentsEnd(std::FILE* f, int64_t fileSize, int64_t* safeEnd, bool* fragmented) {
    *safeEnd = 0;
    *fragmented = false;
    bool openFragment = false;
    for (int64_t at = 0; at + 8 <= fileSize;) {
        uint8_t head[16];
        if (fseeko(f, at, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) return false;
        uint64_t size = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (at == 0 && type != "ftyp") return false;
        if (size == 1) {
            if (std::fread(head + 8, 1, 8, f) != 8) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
        } else if (size == 0) {
            size = uint64_t(fileSize - at);  // runs to the end of the file
        }
        if (size < 8 || size > uint64_t(fileSize - at)) break;  // torn: written in part
        at += int64_t(size);
        if (type == "moof") {
            *fragmented = true;
            openFragment = true;
        } else if (type == "mdat" || !openFragment) {
            openFragment = false;
            *safeEnd = at;
        }
    }
    return true;
}

// Whether an AVI's writer never finished it: a RIFF list whose size was never written (the
// writer's placeholder) or that runs past the end of the file. False for other files.
bool IsUnfinishedAvi(std::FILE* f, int64_t fileSize) {
    for (int64_t at = 0; at + 12 <= fileSize;) {
        uint8_t head[12];
        if (fseeko(f, at, SEEK_SET) != 0 || std::fread(head, 1, 12, f) != 12) return false;
        if (std::memcmp(head, "RIFF", 4) != 0 || (std::memcmp(head + 8, "AVI ", 4) != 0 && std::memcmp(head + 8, "AVIX", 4) != 0))
            return false;
        const uint32_t size = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
        if (size == 0xFFFFFFFFu || at + 8 + int64_t(size) > fileSize) return true;
        at += 8 + int64_t(size) + (size & 1);
    }
    return false;
}

}  // namespace

bool PlanRepair(const std::string& path, const char** format, int64_t* end) {
    *format = nullptr;
    *end = -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    int64_t size = 0;
    if (fseeko(f.get(), 0, SEEK_END) != 0 || (size = ftello(f.get())) < 0) return false;
    int64_t safeEnd = 0;
    bool fragmented = false;
    if (IsUnfinishedAvi(f.get(), size)) {
        // A killed AVI recording has no index: its packets go into a finished AVI.
        *format = "avi";
    } else if (FindFragmentsEnd(f.get(), size, &safeEnd, &fragmented) && fragmented) {
        *format = "mp4";
        if (safeEnd < size) *end = safeEnd;
    }
    return true;
}

RepairLeftover RepairLeftoverOf(const std::string& name) {
    const auto endsWith = [&name](const std::string& tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(kOwnerSuffix)) return RepairLeftover::kClaim;
    if (const size_t at = name.find(std::string(kOwnerSuffix) + kAsideInfix); at != std::string::npos && at > 0)
        return RepairLeftover::kAside;
    for (const char* ext : {".mp4.repair", ".avi.repair", ".wmv.repair", ".flv.repair"})
        if (endsWith(ext)) return RepairLeftover::kOldTemp;
    return RepairLeftover::kNone;
}

bool HasRepairLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir.get()))
        if (RepairLeftoverOf(e->d_name) != RepairLeftover::kNone) return true;
    return false;
}
