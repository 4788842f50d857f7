#pragma once
// The user's known folders as the platform names them.

#include <filesystem>
#include <optional>

struct KNOWNFOLDERID; // platform/win32/known_folders.hpp (FOLDERID_RoamingAppData, ...)

namespace tamrix {

// The folder the platform knows by this id; empty when it cannot be found. Writes no log line.
std::optional<std::filesystem::path> gf_knownFolderPath(const KNOWNFOLDERID& folderId);
// Roaming application data; logs (highlighted) "Could not find the AppData path" and returns
// an empty path when it cannot be found.
std::filesystem::path gf_appDataPath();
// Local application data; "Could not find the Local AppData path" and empty when not found.
std::filesystem::path gf_localAppDataPath();

} // namespace tamrix
