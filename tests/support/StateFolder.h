#pragma once
// The engine's state folder of a test or a benchmark, removed at its end.
#include <filesystem>
#include <system_error>

namespace testsupport {

// The sound server unlinks a pipe source's file itself once the source is unloaded, maybe while
// this walks the folder: a file gone meanwhile is no failure. True once the folder is gone.
inline bool RemoveStateFolder(const std::filesystem::path& dir) {
    std::error_code gone;
    for (int tries = 0; tries < 3; ++tries)
        if (std::filesystem::remove_all(dir, gone), !gone) return true;
    return false;
}

}  // namespace testsupport
