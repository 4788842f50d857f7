#pragma once
// What a folder holds: whether something is at a path, removing files, and the airport codes that
// a folder's files are named by.

#include <filesystem>
#include <vector>

#include "core/fixed_code.hpp"

namespace tamrix {

// The existence test of these services: false when nothing is at the path; throws
// std::filesystem::filesystem_error naming "exists" when the status cannot be read for another
// reason (no permission, a name too long, a symlink loop).
bool gf_pathExists(const std::filesystem::path& path);

// Removes the file if it exists; a failure is logged (highlighted) and the caller carries on.
// A missing file is no error. Never throws.
void gf_removeFile(const std::filesystem::path& path) noexcept;
// Removes every regular file directly in the folder; sub-folders and other entries stay. A
// missing folder or a path that is no folder is left alone silently; failures are logged.
// Never throws.
void gf_removeFilesFromDirectory(const std::filesystem::path& folder) noexcept;
// The same but for the file named `kept`.
void gf_removeFilesFromDirectoryBut(const std::filesystem::path& folder, const std::filesystem::path& kept) noexcept;
// The same for files whose extension is ".XML" in any letter case; without an argument it works
// on the airport scan's "tblo" folder.
void gf_removeXMLFilesFromDirectory() noexcept;
void gf_removeXMLFilesFromDirectory(const std::filesystem::path& folder) noexcept;

// The airport codes of the folder's files named by 4 characters plus ".XML" (any case), in
// directory order; empty when the folder does not exist. A 4-character name that is no valid
// code is skipped with a "! " log line. Throws std::filesystem::filesystem_error when the
// folder's status or its listing cannot be read.
std::vector<FixedCode<4>> gf_airportCodesInFolder(const std::filesystem::path& folder);

} // namespace tamrix
