#pragma once
// Windows path texts and native paths, and the case-blind name lookup Windows does.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix {

// Windows path texts (backslashes, drive letters) and native paths. "X:\a\b" maps to
// <drives root>/x/a/b, where the drives root is $QUORVEL_DRIVES_ROOT or "/mnt"; every other
// backslash becomes "/". The reverse maps paths below the drives root back to "X:\..." and
// turns every "/" into a backslash, so a native path survives the round trip.
std::filesystem::path gf_pathFromWindowsText(std::string_view windowsText);
std::string gf_windowsTextOfPath(const std::filesystem::path& path);

// Finds the child of a folder whose name equals `name` regardless of (ASCII) letter case, as
// Windows would. An exact match wins; among several case variants the smallest name wins.
// Empty when there is none or the folder cannot be read. Never throws.
std::optional<std::filesystem::path> gf_findChildIgnoringCase(const std::filesystem::path& folder,
                                                              std::string_view name);

} // namespace tamrix
