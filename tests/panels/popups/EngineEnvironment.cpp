// The popups and the bottom bar open cameras and microphone tests through the media engine,
// started once here.
#include <gtest/gtest.h>

#include "Tarquo.h"
#include "ThumbNailCache.h"

namespace {

struct EngineEnvironment : ::testing::Environment {
    void SetUp() override { ASSERT_EQ(Tarquo_InitLib(), 0); }
    void TearDown() override {
        // The cache frees its engine instance while the engine still stands.
        FreeThumbNailCache();
        Tarquo_FiniLib();
    }
};

const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
