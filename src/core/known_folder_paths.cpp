/*
 * Looks up the user's known folders through the platform shell and frees the buffer the shell
 * allocates; the two application data lookups log when the folder cannot be found.
 */
#include "core/known_folder_paths.hpp"

#include "core/log.hpp"
#include "platform/win32/known_folders.hpp"

namespace tamrix {
namespace fs = std::filesystem;

std::optional<fs::path> gf_knownFolderPath(const KNOWNFOLDERID& folderId) {
    char* buffer = nullptr;
    const HRESULT result = SHGetKnownFolderPath(folderId, 0, nullptr, &buffer);
    std::optional<fs::path> folder;
    // A non-negative HRESULT means success.
    if (result >= 0 && buffer != nullptr) folder = fs::path(buffer);
    // Freed on success and on failure alike; the path has already copied the text.
    CoTaskMemFree(buffer);
    return folder;
}

fs::path gf_appDataPath() {
    if (auto folder = gf_knownFolderPath(FOLDERID_RoamingAppData)) return *folder;
    gf_logHighlighted("Could not find the AppData path");
    return {};
}

fs::path gf_localAppDataPath() {
    if (auto folder = gf_knownFolderPath(FOLDERID_LocalAppData)) return *folder;
    gf_logHighlighted("Could not find the Local AppData path");
    return {};
}

} // namespace tamrix
