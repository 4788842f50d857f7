#pragma once
// Which folders are the program's own: the only ones it removes files of its own from.

#include <filesystem>

namespace tamrix {

// The path made absolute with its "." and ".." taken out and no separator at its end; empty when
// the working folder cannot be read.
std::filesystem::path gf_normalFolder(const std::filesystem::path& folder);

// Whether the (normal, absolute) folder is one of the program's own: its program folder (the
// working folder, which start-up requires to be it), its data folder, or a folder below one of
// them reached through no symbolic link. A folder a link leads into may be the user's: the link
// at the data folder itself counts as well, the links above it (a linked home) do not.
bool gf_isOwnFolder(const std::filesystem::path& folder);

} // namespace tamrix
