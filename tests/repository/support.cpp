#include "support.hpp"

#include <gtest/gtest.h>

#include "config/source/from_bytes.hpp"
#include "error/chain.hpp"
#include "error/formatter.hpp"

namespace zev::repository::testing {

namespace {

const error::Message& message_at(const error::Error& error, std::size_t index) {
    static const error::Message missing("<no message>");
    // The walk expands an `Error` held by a frame in place.
    error::ChainIter walk(error);
    std::size_t seen = 0;
    while (auto item = walk.next()) {
        const auto* message = dynamic_cast<const error::Message*>(&item->error());
        if (message == nullptr) {
            continue;
        }
        if (seen++ == index) {
            return *message;
        }
    }
    ADD_FAILURE() << "the error has no message " << index << ": " << error.report();
    return missing;
}

} // namespace

const error::Message& top_message(const error::Error& error) {
    return message_at(error, 0);
}

const error::Message& cause_message(const error::Error& error) {
    return message_at(error, 1);
}

std::string attribute_text(const error::Message& message, std::string_view key) {
    const error::Value* value = message.attribute(key);
    if (value == nullptr) {
        return {};
    }
    std::string text;
    error::Formatter f{text};
    error::display_value(f, *value);
    return text;
}

config::File file_from(std::string text, config::Source source, config_value::Trust trust,
                       std::optional<std::string> path) {
    auto file = config::from_bytes_owned(text, config::file::Metadata{path, source, 0, trust},
                                         config::init::Options{});
    if (!file) {
        ADD_FAILURE() << file.error().report();
        return config::File();
    }
    return std::move(*file);
}

} // namespace zev::repository::testing
