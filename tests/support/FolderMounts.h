#pragma once
// Folders that refuse writes, for as long as the object lives: a folder made read-only in place
// (a read-only bind mount of itself) and a small file system that fills up. Both need the right
// to mount; Mounted() says whether it was had and Why() tells why not.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class FolderMount {
public:
    FolderMount(const FolderMount&) = delete;
    FolderMount& operator=(const FolderMount&) = delete;
    ~FolderMount() { Unmount(); }
    bool Mounted() const { return mounted_; }
    std::string Why() const { return "cannot mount at " + dir_.string() + ": " + std::strerror(error_); }
    void Unmount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

protected:
    explicit FolderMount(const std::filesystem::path& dir) : dir_(dir) { std::filesystem::create_directories(dir_); }
    bool Mount(const char* source, const char* type, unsigned long flags, const char* options) {
        if (::mount(source, dir_.c_str(), type, flags, options) != 0) {
            error_ = errno;
            return false;
        }
        mounted_ = true;
        return true;
    }

    std::filesystem::path dir_;
    bool mounted_ = false;
    int error_ = 0;
};

// The folder's files stay as they are and can only be read.
class ReadOnlyFolder : public FolderMount {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& dir) : FolderMount(dir) {
        if (!Mount(dir_.c_str(), nullptr, MS_BIND, nullptr)) return;
        if (::mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            error_ = errno;
            Unmount();
        }
    }
    // Writable again, the files as they were.
    void MakeWritable() { Unmount(); }
};

// A tmpfs of `bytes` over the folder (empty at first); Fill leaves only `room` bytes of it free,
// Empty gives the room back.
class SmallDisk : public FolderMount {
public:
    SmallDisk(const std::filesystem::path& dir, long bytes) : FolderMount(dir) {
        Mount("tmpfs", "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str());
    }
    void Fill(long room) {
        const std::filesystem::space_info space = std::filesystem::space(dir_);
        long left = long(space.available) - room;
        std::ofstream out(Filler(), std::ios::binary);
        const std::vector<char> block(4096, '\x5a');
        for (; left >= long(block.size()); left -= long(block.size())) out.write(block.data(), long(block.size()));
    }
    void Empty() { std::filesystem::remove(Filler()); }
    // No block is left for a writer.
    bool Full() const {
        struct statvfs st {};
        return ::statvfs(dir_.c_str(), &st) == 0 && st.f_bavail == 0;
    }

private:
    std::filesystem::path Filler() const { return dir_ / "filler.bin"; }
};

}  // namespace testsupport
