/*
 * Adds a child error carrying the command to run to a failure that refuses a directory.
 */
#include "cli/safe_directory_hint.hpp"

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "repository/safe_directory.hpp"

namespace zev::cli {

error::Error with_safe_directory_hint(error::Error failure) {
    // Without a refused path there is nothing to advise; the lookup must precede the move of
    // `failure` into the tree.
    auto path = repository::refused_directory(failure);
    if (!path) {
        return failure;
    }
    error::Message hint(fmt::format(
        "to add an exception for this directory, call: git config --global --add safe.directory {}",
        *path));
    auto location = std::source_location::current();
    error::Exn tree(std::move(failure), location);
    tree.add_child(error::Exn(std::move(hint), location));
    return std::move(tree).into_error();
}

} // namespace zev::cli
