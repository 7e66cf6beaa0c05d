#pragma once

#include <gtest/gtest.h>

#include <ostream>

namespace zev::test_cases {

// Writes the fields of a parameterised test's case, each as GoogleTest
// prints it, separated by ", ": for a `PrintTo` of the case, so that logs
// show readable values instead of the bytes of the struct.
template <class... Fields> void print_fields(std::ostream* os, const Fields&... fields) {
    const char* separator = "";
    ((*os << separator << ::testing::PrintToString(fields), separator = ", "), ...);
}

} // namespace zev::test_cases
