#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "error/error_object.hpp"

namespace zev::path {

// The rule a path component broke. Also an error object whose class is
// Validation.
class PathComponentError final : public error::ErrorObject {
  public:
    enum class Kind : std::uint8_t {
        Empty,
        PathSeparator,
        WindowsPathPrefix,
        WindowsReservedName,
        WindowsIllegalCharacter,
        DotGitDir,
        SymlinkedGitModules,
        Relative,
    };

    explicit PathComponentError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;
    const error::ErrorObject* source() const override;

  private:
    Kind kind_;
};

// The first rule that `component` (one component) breaks when
// it is to be joined below a directory; none when it is safe.
std::optional<PathComponentError::Kind> invalid_component_rule(std::string_view component);

// Whether the component begins with a reserved Windows device name (AUX,
// NUL, PRN, CON, CONIN$, CONOUT$, COM1-COM9, LPT0-LPT9, any case) followed by
// nothing, only spaces, or spaces and then "." or ":".
bool is_windows_device_name(std::string_view component);

} // namespace zev::path
