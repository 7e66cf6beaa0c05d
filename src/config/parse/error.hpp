#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/error_object.hpp"

namespace zev::config::parse {

// What the parser was reading when it failed.
enum class ParseNode : std::uint8_t { SectionHeader, Name, Value };

// "section header", "name", "value"
std::string_view parse_node_word(ParseNode node);

// The failure of a parse; a value that callers raise their context over.
// Its class is Validation.
class Error final : public error::ErrorObject {
  public:
    struct Parse {
        // The number of "\n" bytes before the failure point.
        std::uint64_t line_number = 0;
        ParseNode last_attempted_parser = ParseNode::SectionHeader;
        // The input from the failure point to its end.
        std::string parsed_until;

        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct InputTooLarge {
        std::uint64_t actual = 0;

        friend bool operator==(const InputTooLarge&, const InputTooLarge&) = default;
    };
    using Kind = std::variant<Parse, InputTooLarge>;

    explicit Error(Kind kind) : kind_(std::move(kind)) {}

    const Kind& kind() const { return kind_; }

    void display(error::Formatter& f) const override;
    void debug(error::Formatter& f) const override;
    const error::ErrorObject* source() const override;

  private:
    Kind kind_;
};

} // namespace zev::config::parse
