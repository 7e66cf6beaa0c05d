#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "hash/object_id.hpp"

// The values of keys that name references and object formats.
namespace zev::repository {

// `extensions.objectFormat`: "sha1" or "sha256" in any ASCII case.
Result<hash::HashKind> parse_object_format(std::string_view value);

// A complete reference name (`core.notesRef`); the reference-name error
// itself when it is none.
Result<void> check_reference_name(std::string_view value);

// `morvanel.core.refsNamespace` expanded: "a/b" is
// "refs/namespaces/a/refs/namespaces/b/". A value that is no partial
// reference name is "Invalid reference namespace" over the reference-name
// error.
Result<std::string> expand_refs_namespace(std::string_view value);

} // namespace zev::repository
