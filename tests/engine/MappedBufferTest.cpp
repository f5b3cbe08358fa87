// The engine's large buffers in the sanitizer build: an overrun past their end is reported as
// for any heap block (a mapping would hide it up to the end of its page).
#include <gtest/gtest.h>

#include <cstdint>

#include "MappedBuffer.h"

namespace {

TEST(MappedBufferDeathTest, OverrunIsReportedInTheSanitizerBuild) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "only the sanitizer build checks overruns";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CMappedBuffer buf;
    ASSERT_TRUE(buf.Resize(1000));  // well inside one page
    EXPECT_EQ(buf.Data()[0], 0);
    EXPECT_EQ(buf.Data()[999], 0);
    volatile std::uint8_t* end = buf.Data() + buf.Size();
    EXPECT_DEATH(*end = 1, "heap-buffer-overflow");
#endif
}

}  // namespace
