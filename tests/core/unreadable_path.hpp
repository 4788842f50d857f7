#pragma once
// A path whose status cannot be read for a reason other than its absence: a name too long.

#include <filesystem>
#include <string>

namespace testsupport {

inline const std::filesystem::path kUnreadable = std::string(300, 'x');

} // namespace testsupport
