#include "discover/head.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/path_buffer.hpp"

namespace zev::discover {

namespace {

using error::IoErrorKind;
using error::Message;

// The full names that a lookup of the partial name "HEAD" tries, in order.
constexpr std::array<std::string_view, 5> kCandidates = {
    "HEAD", "refs/HEAD", "refs/tags/HEAD", "refs/heads/HEAD", "refs/remotes/HEAD",
};

bool means_no_reference(IoErrorKind kind) {
    return kind == IoErrorKind::NotFound || kind == IoErrorKind::NotADirectory ||
           kind == IoErrorKind::IsADirectory;
}

} // namespace

Result<void> check_head_reference(const std::string& git_dir) {
    for (std::string_view name : kCandidates) {
        std::string file = zev::path::join(git_dir, name);
        auto content = path::read_file_bounded(file);
        if (!content) {
            if (means_no_reference(content.error().kind())) {
                continue;
            }
            return std::unexpected(
                error::Exn(std::move(content.error()))
                    .raise(
                        Message("Could not read reference").with("path", error::path_value(file)))
                    .raise(Message("Could not find a valid HEAD reference"))
                    .into_error());
        }
        if (name == "HEAD") {
            // Content that does not decode as a reference still marks a Git
            // directory: its object id may be of another hash kind.
            return {};
        }
        return std::unexpected(error::make_error(
            Message(fmt::format("Expected HEAD at \".git/HEAD\", got \".git/{}\"", name))
                .with_class(error::ErrorClass::corruption())));
    }
    return std::unexpected(
        error::raise_over(Message("Could not find a valid HEAD reference"),
                          Message("The ref partially named HEAD could not be found")
                              .with_class(error::ErrorClass::not_found())));
}

} // namespace zev::discover
