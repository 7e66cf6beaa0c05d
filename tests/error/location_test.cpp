#include <gtest/gtest.h>

#include "error/location.hpp"
#include "support/print_fields.hpp"

namespace zev::error {
namespace {

struct LocationCase {
    std::string file;
    std::string suffix;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.file, c.suffix);
}

class Shortening : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Shortening, SuffixForFile) {
    std::string out;
    Formatter f{out};
    write_short(f, GetParam().file, 42);
    EXPECT_EQ(out, GetParam().suffix);
}

// A version of three numbers is cut from the directory before src, so widget-2.10.3 becomes
// widget, while lib-1.2-beta stays whole.
INSTANTIATE_TEST_SUITE_P(
    Paths, Shortening,
    ::testing::Values(
        LocationCase{"zev-fsmonitor/src/server/mod", ", at zev-fsmonitor/src/server/mod:42"},
        LocationCase{"/home/u/work/zev-path/src/convert", ", at zev-path/src/convert:42"},
        LocationCase{"D:\\work\\zev-path\\src\\convert", ", at zev-path/src/convert:42"},
        LocationCase{"/home/u/.store/registry/src/index-0a1b/widget-2.10.3/src/parse",
                     ", at widget/src/parse:42"},
        LocationCase{"/x/registry/src/idx/multi-part-name-0.4.1+extra/src/a",
                     ", at multi-part-name/src/a:42"},
        LocationCase{"/x/registry/src/idx/lib-1.2-beta/src/a", ", at lib-1.2-beta/src/a:42"},
        LocationCase{"/x/registry/src", ", at src:42"},
        LocationCase{"src/main", ", at src/main:42"}, LocationCase{"./src/main", ", at main:42"},
        LocationCase{"/usr/lib/tool/lib", ", at lib:42"},
        LocationCase{"/no/marker/here/", ", at :42"},
        LocationCase{"tests/error/x.cpp", ", at tests/error/x.cpp:42"}));

// Only the start is compared, so edits may move the call to another line.
TEST(Location, OwnSourcesAreRelativeToTheRoot) {
    std::string out;
    Formatter f{out};
    write_short(f, std::source_location::current());
    EXPECT_TRUE(out.starts_with(", at tests/error/location_test.cpp:")) << out;
}

} // namespace
} // namespace zev::error
