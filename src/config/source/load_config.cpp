/*
 * Reads one configuration file and builds a `File` from its bytes, sorting the outcomes of
 * `read_config_file` into failure, empty result or parse.
 */
#include "config/source/load_config.hpp"

#include <fmt/format.h>

#include "config/source/from_bytes.hpp"
#include "config/source/read_file.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config {

Result<File> load_config(std::string path, std::string& buffer, Source source,
                         config_value::Trust trust, bool lossy, bool lenient) {
    // `path` is copied, because the read and the failure message below still need it.
    file::Metadata meta{path, source, 0, trust};
    auto read = read_config_file(path, buffer);
    if (!read) {
        if (!lenient) {
            return std::unexpected(error::raise_over(
                error::Message(fmt::format("Could not read configuration file at \"{}\"", path)),
                std::move(read.error().cause)));
        }
        // A lenient failure goes on to the parser with no bytes, so the result is empty but keeps
        // its metadata.
        buffer.clear();
    } else if (read->status == FileRead::Status::Missing) {
        return File(std::make_shared<const file::Metadata>(std::move(meta)));
    } else if (read->status == FileRead::Status::TooLarge) {
        // Does not look at `lenient`: size is a failure either way.
        return std::unexpected(too_large_failure(read->size));
    }
    return from_bytes_owned(buffer, std::move(meta),
                            init::Options{includes::Options::no_follow(), lossy, lenient});
}

} // namespace zev::config
