#include "cli/safe_directory_hint.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::cli {

namespace {

constexpr std::string_view kRefusalPrefix = "The git directory at \"";
constexpr std::string_view kRefusalSuffix =
    "\" is considered unsafe as it's not owned by the current user.";

// The path a refusal names: the one `safe.directory` compares, already
// canonical.
std::optional<std::string_view> refused_path(const error::Error& failure) {
    for (const error::ChainNode& node : failure.nodes()) {
        const auto* message = dynamic_cast<const error::Message*>(&node.resolve());
        if (message == nullptr ||
            message->error_class() != error::ErrorClass::permission_denied()) {
            continue;
        }
        std::string_view text = message->text();
        if (text.size() > kRefusalPrefix.size() + kRefusalSuffix.size() &&
            text.starts_with(kRefusalPrefix) && text.ends_with(kRefusalSuffix)) {
            text.remove_prefix(kRefusalPrefix.size());
            text.remove_suffix(kRefusalSuffix.size());
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

error::Error with_safe_directory_hint(error::Error failure) {
    auto path = refused_path(failure);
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
