/*
 * Checks bytes before they become a RelativePath. The converting constructor is private, so
 * outside code gets a value from bytes only through try_from.
 */
#include "path/relative_path.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/component_validation.hpp"
#include "path/components.hpp"

namespace zev::path {

Result<RelativePath> RelativePath::try_from(std::string_view bytes) {
    using error::Message;
    if (is_absolute(bytes)) {
        return std::unexpected(
            Message("A RelativePath is not allowed to be absolute").into_validation_error());
    }
    Components components(bytes);
    while (auto component = components.next()) {
        // The first offending component ends the check. The message carries that component, not
        // the whole input, and is raised over an error that holds the broken rule.
        if (auto rule = invalid_component_rule(component->text)) {
            return std::unexpected(
                error::raise_over(Message("Relative path contains an invalid component")
                                      .with_class(error::ErrorClass::validation())
                                      .with("input", error::bytes_value(component->text)),
                                  PathComponentError(*rule)));
        }
    }
    return RelativePath(bytes);
}

} // namespace zev::path
