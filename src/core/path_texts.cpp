/*
 * Maps Windows path texts to native paths by putting drive letters as folders below a drives root,
 * and maps them back. It also finds a folder's child by a case-blind name. Both conversions read
 * the drives root from the environment on each call, so a changed QUORVEL_DRIVES_ROOT applies at
 * once.
 */
#include "core/path_texts.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/string_helpers.hpp"

namespace tamrix {
namespace fs = std::filesystem;
namespace {

fs::path lf_drivesRoot() {
    const char* root = std::getenv("QUORVEL_DRIVES_ROOT");
    std::string text = (root != nullptr && *root != '\0') ? root : "/mnt";
    // Trailing slashes go, but a lone "/" is kept, so "/mnt/" becomes "/mnt".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool lf_isDriveLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

fs::path gf_pathFromWindowsText(std::string_view windowsText) {
    std::string text(windowsText);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.size() >= 2 && lf_isDriveLetter(text[0]) && text[1] == ':') {
        const char drive = gf_toLowerChar(text[0]);
        std::string rest = text.substr(2);
        // A drive-relative text gets a slash: with the default root, "C:foo" maps to /mnt/c/foo.
        if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
        return fs::path(lf_drivesRoot().string() + "/" + drive + rest);
    }
    return fs::path(text);
}

std::string gf_windowsTextOfPath(const fs::path& path) {
    std::string text = path.string();
    const std::string root = lf_drivesRoot().string();
    // When the root is "/", the prefix is "/" itself rather than a doubled slash.
    const std::string prefix = root == "/" ? root : root + "/";
    if (text.size() >= prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0 &&
        lf_isDriveLetter(text[prefix.size()]) &&
        (text.size() == prefix.size() + 1 || text[prefix.size() + 1] == '/')) {
        std::string rest = text.substr(prefix.size() + 1);
        // For example, /mnt/d/x becomes "D:/x" and then "D:\x", and /mnt/d alone becomes "D:/" and
        // then "D:\".
        text = std::string(1, gf_toUpperChar(text[prefix.size()])) + ":" + (rest.empty() ? "/" : rest);
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::optional<fs::path> gf_findChildIgnoringCase(const fs::path& folder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    try {
        std::error_code ec;
        const fs::path exact = folder / name;
        if (fs::exists(exact, ec)) return exact;
        std::optional<std::string> best;
        // Errors end the loop through ec instead of throwing. Keeping the smallest matching name
        // makes the choice independent of directory order.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string candidate = it->path().filename().string();
            if (gf_equalsNoCase(candidate, name) && (!best || candidate < *best)) best = candidate;
        }
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            gf_log(fmt::format("! gf_findChildIgnoringCase | {}: {}", folder.string(), ec.message()));
        }
        if (best) return folder / *best;
    } catch (const std::exception& e) {
        gf_log(fmt::format("! gf_findChildIgnoringCase | {}: {}", folder.string(), e.what()));
    }
    return std::nullopt;
}

} // namespace tamrix
