/*
 * Gives a test its own home and runtime folder under the temp directory and points the environment
 * at them, so that paths taken from these variables stay inside the test's folder. The fixture
 * holds each change as a guard from SetUp to TearDown, and the guards go before the folder does.
 * The free helpers serve the tests' checks.
 */
#pragma once
// Shared fixtures of the application core tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command line through the shell and returns its standard output and exit status.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    // Here the status keeps the value the caller gave it.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int rc = pclose(f);
    // A shell ended by a signal has no exit code and is reported as -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string HelperPath() { return std::string(KM_BINARY_DIR) + "/bin/app_test_helper"; }

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied, because the setenv below may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    // Empty means the variable was not set, so the destructor removes it instead of leaving an
    // empty value.
    std::optional<std::string> old_;
};

// A private home (documents folder below it) and a private runtime folder per test.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("km_app_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "run");
        // Mode 0700, which the XDG rules demand of a runtime folder.
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        home_.emplace("HOME", (root_ / "home").string());
        config_.emplace("XDG_CONFIG_HOME", (root_ / "home" / ".config").string());
        run_.emplace("XDG_RUNTIME_DIR", (root_ / "run").string());
    }
    void TearDown() override {
        run_.reset();
        config_.reset();
        home_.reset();
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path Docs() const { return root_ / "home" / "Documents"; }

    std::filesystem::path root_;
    std::optional<ScopedEnv> home_, config_, run_;
};

}  // namespace apptest
