#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "utils/random.hpp"

namespace zev::tempfile {

// Number of random characters after the prefix.
inline constexpr std::size_t kRandomNameLength = 6;

// `prefix` followed by six characters drawn from the 62 ASCII letters and digits.
std::string random_name(std::string_view prefix, utils::WyRand& rng);

// The directory for temporary entries: `TMPDIR`, or "/tmp" when it is unset or empty.
std::string temp_dir_root();

// How often a fresh name is drawn when the last one already existed.
inline constexpr int kNameAttempts = 128;

// Why `create_random_entry` failed: the path tried last (`dir` when every
// name drawn existed) and the I/O error.
struct RandomEntryFailure {
    std::string path;
    error::IoError error;
};

// Creates an entry "<dir>/<prefix><6 random characters>" with `create`, which
// returns 0 or an errno value, drawing names from `rng`; an empty `dir` means
// `temp_dir_root()`. Names that exist already are drawn again, a bounded
// number of times. Returns the path created.
std::expected<std::string, RandomEntryFailure>
create_random_entry(std::string_view dir, std::string_view prefix, utils::WyRand& rng,
                    const std::function<int(const std::string&)>& create);

// The same from a freshly seeded generator; a failure is raised as "creating
// a temporary <what>" ("directory", "file") with the path.
Result<std::string> create_with_random_name(std::string_view dir, std::string_view prefix,
                                            std::string_view what,
                                            const std::function<int(const std::string&)>& create);

} // namespace zev::tempfile
