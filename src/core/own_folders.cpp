/*
 * Decides whether a folder lies at or below the working folder or the program's data folder
 * without passing through a symbolic link. It compares paths lexically and checks each step with
 * lstat. gf_normalFolder yields the absolute, lexically normal form that gf_isOwnFolder expects of
 * its argument and applies to the data folder itself.
 */
#include "core/own_folders.hpp"

#include <system_error>

#include <sys/stat.h>

#include "core/paths.hpp"

namespace tamrix {
namespace fs = std::filesystem;
namespace {

// This is also true when lstat fails, so a missing part counts as no folder. Because lstat does
// not follow a link, a link to a folder is caught too.
bool lf_isLinkOrNoFolder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

fs::path gf_normalFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path normal = (folder.is_absolute() ? folder : fs::absolute(folder, ec)).lexically_normal();
    if (ec) return {};
    // This drops the empty last element that a trailing separator leaves, so "/a/b/" becomes
    // "/a/b". The root alone has no relative path and stays as it is.
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool gf_isOwnFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path programFolder = fs::current_path(ec);
    if (ec) return false;
    const fs::path dataFolder = gf_normalFolder(gf_paths().programDataFolder);
    for (const fs::path& root : {programFolder, dataFolder}) {
        if (root.empty()) continue;
        const fs::path below = folder.lexically_relative(root);
        // An empty result means no relative path exists, and a leading ".." means the folder lies
        // outside this root. The root itself gives ".", which counts as its own.
        if (below.empty() || *below.begin() == "..") continue;
        if (root == dataFolder && lf_isLinkOrNoFolder(root)) continue;
        fs::path walked = root;
        bool throughALink = false;
        for (const fs::path& part : below) {
            if (part == ".") continue;
            walked /= part;
            if (lf_isLinkOrNoFolder(walked)) {
                throughALink = true;
                break;
            }
        }
        if (!throughALink) return true;
    }
    return false;
}

} // namespace tamrix
