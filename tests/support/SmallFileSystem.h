#pragma once
// A small tmpfs mounted for the test's life, where this user may mount one: a disk that fills up.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class SmallFileSystem {
public:
    SmallFileSystem(const std::string& at, const char* size) : m_at(at) {
        std::error_code ec;
        std::filesystem::create_directories(at, ec);
        const std::string options = std::string("size=") + size;
        m_mounted = ::mount("tmpfs", m_at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    bool Full() const {
        struct statvfs st {};
        return ::statvfs(m_at.c_str(), &st) == 0 && st.f_bavail == 0;
    }

private:
    std::string m_at;
    bool m_mounted = false;
};

}  // namespace testsupport
