#pragma once
// Shared fixtures of the engine tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/StateFolder.h"
#include "Tarquo.h"

namespace enginetest {

// A private state folder (so the engine log lands in a temp dir) and a library that is
// initialised for the test and finished after it.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        stateDir_ = std::filesystem::temp_directory_path() /
                    ("km_engine_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(stateDir_);
        std::filesystem::create_directories(stateDir_ / "Log");
        setenv("XDG_STATE_HOME", stateDir_.c_str(), 1);
    }
    void TearDown() override {
        while (Tarquo_FiniLib() == 0 && initialised_-- > 0) {
        }
        testsupport::RemoveStateFolder(stateDir_);
    }
    void Init() {
        ASSERT_EQ(Tarquo_InitLib(), 0);
        ++initialised_;
    }
    std::string LogText() const {
        std::ifstream in(stateDir_ / "Log" / "Tarquo.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path stateDir_;
    int initialised_ = 0;
};

}  // namespace enginetest
