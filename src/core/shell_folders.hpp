#pragma once
// Folders the program opens for the user in the desktop shell, and the simulator's installation
// folder kept at start-up. The application shell and the livery scan use them.

#include <filesystem>
#include <functional>
#include <string>

namespace tamrix {

// Opens the folder that holds the path in the desktop shell ("open", normal window). False when
// nothing exists at the path, when it has no parent part, when its status cannot be read
// (logged) or when the shell refuses. Never throws.
bool gf_shellOpen(const std::filesystem::path& path);

// Opens the folder that holds the path as gf_shellOpen does, on a thread of its own: the caller
// (the window's thread) never waits while the opener is started and judged. One at a time: while
// one is pending a request starts none, and none starts once the closing has begun; false then.
// When the folder could not be opened, `onFailure` runs on that thread with the shell's reason
// (empty when it gave none), unless the closing has begun meanwhile.
bool gf_shellOpenInBackground(const std::filesystem::path& path, std::function<void(const std::string& why)> onFailure);
// Whether an opener started so is still pending.
bool gf_shellOpenPending();

// Open the shell at the local folder of the manual ("docs"), or at the folder holding
// "parameters.xml". On failure a message box says so and the result is false.
bool gf_openManualFolder();
bool gf_openParametersFolder();

// The installation (packages) folders of both simulator versions, kept by start-up once they are
// detected; empty when unknown.
void gf_setMsfsPaths(std::filesystem::path msfs2020, std::filesystem::path msfs2024);
// The folder of the simulator version in use joined with the sub-path; empty while that folder
// is unknown. Never fails.
std::filesystem::path gf_msfsPath(const std::filesystem::path& subPath);

} // namespace tamrix
