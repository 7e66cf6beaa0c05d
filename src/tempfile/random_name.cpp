#include "tempfile/random_name.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/path_buffer.hpp"

namespace zev::tempfile {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Number of random characters after the prefix.
constexpr std::size_t kRandomNameLength = 6;

// How often a fresh name is drawn when the last one already existed.
constexpr int kNameAttempts = 128;

// `prefix` followed by six characters drawn from the 62 ASCII letters and digits.
std::string random_name(std::string_view prefix, utils::WyRand& rng) {
    std::string name(prefix);
    for (std::size_t i = 0; i < kRandomNameLength; ++i) {
        name.push_back(kAlphabet[rng.below(kAlphabet.size())]);
    }
    return name;
}

// The directory for temporary entries: `TMPDIR`, or "/tmp" when it is unset or empty.
std::string temp_dir_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir == '\0') {
        return "/tmp";
    }
    return tmpdir;
}

// Where the entry goes: `dir`, or the temporary directory when it is empty.
std::string parent_of_entry(std::string_view dir) {
    return dir.empty() ? temp_dir_root() : std::string(dir);
}

} // namespace

std::expected<std::string, RandomEntryFailure>
create_random_entry(std::string_view dir, std::string_view prefix, utils::WyRand& rng,
                    const std::function<int(const std::string&)>& create) {
    std::string base = parent_of_entry(dir);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = path::join(base, random_name(prefix, rng));
        int code = create(path);
        if (code == 0) {
            return path;
        }
        if (code != EEXIST) {
            return std::unexpected(
                RandomEntryFailure{std::move(path), error::IoError::from_errno(code)});
        }
    }
    // Named as a directory, with its slash.
    return std::unexpected(RandomEntryFailure{
        path::join(base, ""), error::IoError::with_message(error::IoErrorKind::AlreadyExists,
                                                           "too many temporary files exist")});
}

Result<std::string> create_with_random_name(std::string_view dir, std::string_view prefix,
                                            std::string_view what,
                                            const std::function<int(const std::string&)>& create) {
    auto context = [&](std::string_view path) {
        return error::Message(fmt::format("creating a temporary {}", what))
            .with("path", error::path_value(path));
    };
    auto seed = utils::random_u64();
    if (!seed) {
        return std::unexpected(error::Exn(std::move(seed.error()))
                                   .raise(context(path::join(parent_of_entry(dir), "")))
                                   .into_error());
    }
    utils::WyRand rng(*seed);
    auto created = create_random_entry(dir, prefix, rng, create);
    if (!created) {
        return std::unexpected(
            error::raise_over(context(created.error().path), std::move(created.error().error)));
    }
    return std::move(*created);
}

} // namespace zev::tempfile
