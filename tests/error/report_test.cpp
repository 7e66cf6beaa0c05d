#include <gtest/gtest.h>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::error {
namespace {

TEST(Smoke, Builds) {
    Error e = raise_over(Message("outer"), IoError::from_errno(2));
    EXPECT_EQ(e.nodes().size(), 2u);
}

} // namespace
} // namespace zev::error
