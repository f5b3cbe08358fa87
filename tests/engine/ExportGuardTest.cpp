// The C boundary: what an export's body throws becomes a result code.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ExportGuard.h"

namespace {

// Each lambda stands in for an export's body. Those that only throw spell out int, as their return
// type would otherwise be void.
TEST(ExportGuard, ExceptionsBecomeCodes) {
    EXPECT_EQ(GuardExport("ok", [] { return 4; }), 4);
    EXPECT_EQ(GuardExport("length", []() -> int {
                  std::vector<char> v;
                  // One more than max_size throws before any memory is requested.
                  v.reserve(v.max_size() + 1u);  // a container's length_error
                  return 0;
              }),
              TARQUO_FAIL);
    EXPECT_EQ(GuardExport("nomem", []() -> int { throw std::bad_alloc(); }), TARQUO_ERR_NOMEM);
    // system_error derives from runtime_error, yet needs its own code; the plain runtime_error
    // below gets the general one.
    EXPECT_EQ(GuardExport("thread", []() -> int { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }),
              TARQUO_ERR_THREAD);
    EXPECT_EQ(GuardExport("other", []() -> int { throw std::runtime_error("x"); }), TARQUO_FAIL);
    // An int is no std::exception, so only a catch-all can stop it.
    EXPECT_EQ(GuardExport("int", []() -> int { throw 3; }), TARQUO_FAIL);
}

}  // namespace
