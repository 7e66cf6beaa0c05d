/*
 * Builds in-memory configuration for the settings tests. config_from parses text into a File and
 * tags its sections with metadata, by default that of a fully trusted local source, so tests about
 * trust or origin pass their own.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/file/file.hpp"
#include "config/parse/from_bytes.hpp"
#include "error/error_object.hpp"

namespace zev::cli::testing {

inline std::shared_ptr<const config::file::Metadata>
metadata(config::Source source = config::Source::Local,
         config_value::Trust trust = config_value::Trust::Full) {
    return std::make_shared<const config::file::Metadata>(
        config::file::Metadata{std::nullopt, source, 0, trust});
}

// A configuration snapshot parsed from `text`.
inline std::shared_ptr<config::File>
config_from(std::string_view text,
            std::shared_ptr<const config::file::Metadata> meta = metadata()) {
    auto parsed = config::parse::from_bytes(text);
    if (!parsed) {
        // Records a failure without ending the test. The empty File returned next keeps the
        // pointer non-null, so callers can go on without a check.
        ADD_FAILURE() << error::display_string(parsed.error());
        return std::make_shared<config::File>(meta);
    }
    return std::make_shared<config::File>(config::File::from_events(std::move(*parsed), meta));
}

} // namespace zev::cli::testing
