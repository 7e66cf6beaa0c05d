/*
 * Turns configuration text into a `File` by parsing it, building the file from the events and
 * resolving its includes; the first failure ends the chain. Parse errors and refusals by size go
 * through one helper and so read alike.
 */
#include "config/source/from_bytes.hpp"

#include "config/parse/from_bytes.hpp"
#include "config/source/includes.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"

namespace zev::config {

namespace {

// "Could not parse configuration" raised over a parse error.
error::Error parse_failure(parse::Error cause, std::source_location loc) {
    return error::raise_over(error::Message("Could not parse configuration"), std::move(cause),
                             loc);
}

} // namespace

error::Error too_large_failure(std::uint64_t size, std::source_location loc) {
    return parse_failure(parse::Error(parse::Error::InputTooLarge{size}), loc);
}

Result<File> from_bytes_owned(std::string& buffer, file::Metadata meta,
                              const init::Options& options, std::source_location loc) {
    auto parsed = parse::from_bytes(buffer, options.lossy ? parse::EventFilter(parse::lossy_filter)
                                                          : parse::EventFilter());
    if (!parsed) {
        return std::unexpected(parse_failure(std::move(parsed.error()), loc));
    }
    File file = File::from_events(std::move(*parsed),
                                  std::make_shared<const file::Metadata>(std::move(meta)));
    // `buffer` now serves as scratch space for included files, so `file` must already hold its own
    // text. Null remotes make `file` itself the place where "hasconfig:" conditions look.
    if (auto resolved = resolve_includes(file, nullptr, 0, buffer, options, nullptr); !resolved) {
        return take_error(resolved);
    }
    return file;
}

} // namespace zev::config
