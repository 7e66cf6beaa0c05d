#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Places outside the repository that configuration handling needs.
namespace zev::path {

// The directory holding the running executable (links resolved).
Result<std::string> current_exe_dir();

// `HOME` when set and not empty; else the password database's entry for the
// real user id when it is not empty. The one meaning of "home directory".
std::optional<std::string> home_dir();

// The password database's home directory for the real user id, whatever
// `HOME` says.
std::optional<std::string> home_dir_from_password_database();

// The named user's home directory from the password database.
std::optional<std::string> home_dir_of_user(std::string_view name);

} // namespace zev::path
