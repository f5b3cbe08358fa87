/*
 * Checks the state, documents and program folders against a controlled environment, and the
 * millisecond clock against a real sleep. The folder tests change process-wide environment
 * variables through a guard, which puts the earlier values back when the test ends, also after a
 * failed assertion.
 */
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // An unset variable is saved as nullopt, apart from one set to an empty string, so that
        // each is restored as it was.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~EnvGuard() {
        // Undone in reverse, because one variable may be set several times in a test: the value
        // from before the first change has to be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }
private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

fs::path TempDir() {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path p = fs::temp_directory_path() / ("km_paths_" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
}

}  // namespace

TEST(Paths, StateDir) {
    EnvGuard env;
    env.Set("HOME", "/home/teacher");
    struct Case { const char* xdg; const char* expected; };
    for (const Case& c : {Case{nullptr, "/home/teacher/.local/state"}, Case{"", "/home/teacher/.local/state"},
                          Case{"relative/dir", "/home/teacher/.local/state"}, Case{"/var/st", "/var/st"}}) {
        env.Set("XDG_STATE_HOME", c.xdg);
        // An empty or relative value counts as unset and gives the default below HOME.
        EXPECT_EQ(platform::StateDir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Paths, DocumentsDirFromUserDirsOrDefault) {
    const fs::path tmp = TempDir();
    EnvGuard env;
    env.Set("HOME", "/home/teacher");
    env.Set("XDG_CONFIG_HOME", tmp.c_str());
    struct Case { const char* line; const char* expected; };
    for (const Case& c : {
             Case{nullptr, "/home/teacher/Documents"},
             Case{"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "/home/teacher/Dokumente"},
             Case{"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
             Case{"XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/teacher/Documents"},
             Case{"XDG_DOCUMENTS_DIR=\"relative\"", "/home/teacher/Documents"},
         }) {
        fs::remove(tmp / "user-dirs.dirs");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read. Without a line no file exists at all.
        if (c.line) std::ofstream(tmp / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << c.line << "\n";
        // An entry of "$HOME/" names the home folder itself and gives the default, as a relative
        // path does.
        EXPECT_EQ(platform::DocumentsDir(), c.expected) << (c.line ? c.line : "(no file)");
    }
    fs::remove_all(tmp);
}

TEST(Paths, ProgramDirIsFolderOfThisExecutable) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::ProgramDir(), self.parent_path().string());
    EXPECT_TRUE(fs::exists(fs::path(platform::ProgramDir()) / self.filename()));
}

TEST(Clock, MillisecondsAreMonotonicAndTrackRealTime) {
    const auto a = platform::MilliClock();
    EXPECT_GE(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto b = platform::MilliClock();
    EXPECT_GE(b - a, 30);
    EXPECT_LT(b - a, 5000);  // bounds a unit mistake (seconds or microseconds), not speed
}
