#pragma once
// The names of the program's temporary files and the sweep of those that processes now gone left
// behind.

#include <filesystem>
#include <string_view>

namespace tamrix {

// A new name for a temporary file beside `target`: "<name>.quorvel-<pid>-<n><suffix>", unique in
// this process. No file of the user is named so.
std::filesystem::path gf_temporaryFileName(const std::filesystem::path& target, std::string_view suffix);

// Removes from the folder the temporary files that processes now gone left behind, killed in the
// middle of a write ("<name>.quorvel-<pid>-<n>.tmp") or of a download
// ("<name>.quorvel-<pid>-<n>.part"), with a log line saying how many. Files of this process and
// of processes still running stay, and so does every other name. Only the program's own folders
// are swept: the program folder (the working folder), the program data folder and the folders
// below them, each reached through no symbolic link; any other folder (one a link leads into may
// be the user's) is left alone. Each folder is swept once in a process; later calls for it do
// nothing. Never throws; callable from any thread.
void gf_sweepStaleTemporaryFiles(const std::filesystem::path& folder) noexcept;

} // namespace tamrix
