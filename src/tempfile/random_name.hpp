#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "utils/random.hpp"

namespace zev::tempfile {

// Why `create_random_entry` failed: the path tried last (`dir` when every
// name drawn existed) and the I/O error.
struct RandomEntryFailure {
    std::string path;
    error::IoError error;
};

// Creates an entry "<dir>/<prefix><6 random characters>" with `create`, which
// returns 0 or an errno value, drawing names from `rng`; an empty `dir` means
// `TMPDIR`, or "/tmp" when that is unset or empty. Names that exist already
// are drawn again, a bounded number of times. Returns the path created.
std::expected<std::string, RandomEntryFailure>
create_random_entry(std::string_view dir, std::string_view prefix, utils::WyRand& rng,
                    const std::function<int(const std::string&)>& create);

// The same from a freshly seeded generator; a failure is raised as "creating
// a temporary <what>" ("directory", "file") with the path.
Result<std::string> create_with_random_name(std::string_view dir, std::string_view prefix,
                                            std::string_view what,
                                            const std::function<int(const std::string&)>& create);

} // namespace zev::tempfile
