// The popups and the bottom bar open cameras and microphone tests through the media engine,
// started once here.
#include <gtest/gtest.h>

#include "Tarquo.h"

namespace {

struct EngineEnvironment : ::testing::Environment {
    void SetUp() override { ASSERT_EQ(Tarquo_InitLib(), 0); }
    void TearDown() override { Tarquo_FiniLib(); }
};

const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
