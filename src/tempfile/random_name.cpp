#include "tempfile/random_name.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::tempfile {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

std::string random_name(std::string_view prefix, utils::WyRand& rng) {
    std::string name(prefix);
    for (std::size_t i = 0; i < kRandomNameLength; ++i) {
        name.push_back(kAlphabet[rng.below(kAlphabet.size())]);
    }
    return name;
}

std::string temp_dir_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || *tmpdir == '\0') {
        return "/tmp";
    }
    return tmpdir;
}

Result<std::string> create_with_random_name(std::string_view dir, std::string_view prefix,
                                            std::string_view what,
                                            const std::function<int(const std::string&)>& create) {
    std::string base = dir.empty() ? temp_dir_root() : std::string(dir);
    if (base.back() != '/') {
        base.push_back('/');
    }
    auto seed = utils::random_u64();
    if (!seed) {
        return std::unexpected(
            error::Exn(std::move(seed.error()))
                .raise(error::Message(fmt::format("creating a temporary {}", what))
                           .with("path", error::path_value(base)))
                .into_error());
    }
    utils::WyRand rng(*seed);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = base + random_name(prefix, rng);
        int code = create(path);
        if (code == 0) {
            return path;
        }
        if (code != EEXIST) {
            return std::unexpected(
                error::raise_over(error::Message(fmt::format("creating a temporary {}", what))
                                      .with("path", error::path_value(path)),
                                  error::IoError::from_errno(code)));
        }
    }
    return std::unexpected(
        error::raise_over(error::Message(fmt::format("creating a temporary {}", what))
                              .with("path", error::path_value(base)),
                          error::IoError::with_message(error::IoErrorKind::AlreadyExists,
                                                       "too many temporary files exist")));
}

} // namespace zev::tempfile
