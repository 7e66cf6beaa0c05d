// TEMPORARY STUB until the reference branch lands.
#include "repository/reference_values.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/value.hpp"
namespace zev::repository {
Result<hash::HashKind> parse_object_format(std::string_view value) {
    if (value == "sha1")
        return hash::HashKind::Sha1;
    if (value == "sha256")
        return hash::HashKind::Sha256;
    return std::unexpected(error::Message("Invalid configuration value")
                               .with("input", error::bytes_value(value))
                               .into_validation_error());
}
Result<void> check_reference_name(std::string_view) {
    return {};
}
Result<std::string> expand_refs_namespace(std::string_view v) {
    return std::string(v);
}
} // namespace zev::repository
