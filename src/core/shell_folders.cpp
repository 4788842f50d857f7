#include "core/shell_folders.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/folder_contents.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/run_state.hpp"
#include "core/version_data.hpp"
#include "platform/win32/shell.hpp"

namespace tamrix {

namespace fs = std::filesystem;

namespace {

// Set while an opener started by gf_shellOpenInBackground is started and judged.
std::atomic<bool> gOpenerPending{false};

std::mutex gMsfsPathsMutex;
fs::path gMsfs2020Path;
fs::path gMsfs2024Path;

// The box names the folder, so that the user can open it by hand.
bool lf_refuse(std::string_view text, const fs::path& folder) {
    const std::string caption(kProgramName);
    std::error_code ec;
    const fs::path shown = fs::absolute(folder, ec);
    MessageBoxW(nullptr, fmt::format("{}:\n{}", text, (ec ? folder : shown).string()).c_str(), caption.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    return false;
}

} // namespace

bool gf_shellOpen(const fs::path& path) {
    try {
        if (!gf_pathExists(path) || !path.has_parent_path()) return false;
        std::error_code ec;
        fs::path folder = fs::absolute(path.parent_path(), ec);
        if (ec) folder = path.parent_path();
        const HINSTANCE result =
            ShellExecuteW(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<std::intptr_t>(result) > 32;
    } catch (const std::exception& e) {
        // A path whose status cannot be read is reported, not passed on: the callers are the
        // window's buttons, which show their own message when the result is false.
        gf_logHighlighted(fmt::format("! gf_shellOpen | {}", e.what()));
        return false;
    }
}

bool gf_shellOpenInBackground(const fs::path& path, std::function<void(const std::string& why)> onFailure) {
    if (gClosingFlag.load() || gOpenerPending.exchange(true)) return false;
    try {
        std::thread([path, onFailure = std::move(onFailure)] {
            // The close may have begun while the thread started: nothing is opened then.
            const bool opened = gClosingFlag.load() || gf_shellOpen(path);
            if (!opened && !gClosingFlag.load()) {
                try {
                    onFailure(platform::win32::lastShellFailure());
                } catch (const std::exception& e) {
                    gf_logHighlighted(fmt::format("! gf_shellOpenInBackground | {}", e.what()));
                }
            }
            gOpenerPending.store(false);
        }).detach();
    } catch (const std::exception& e) { // no thread to be had: nothing is opened
        gOpenerPending.store(false);
        gf_logHighlighted(fmt::format("! gf_shellOpenInBackground | {}", e.what()));
        return false;
    }
    return true;
}

bool gf_shellOpenPending() {
    return gOpenerPending.load();
}

bool gf_openManualFolder() {
    std::error_code ec;
    const fs::path folder = fs::absolute(gf_paths().docsFolder, ec);
    if (!ec && fs::is_directory(folder, ec)) {
        const auto result = ShellExecuteW(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<std::intptr_t>(result) > 32) return true;
    }
    return lf_refuse("Could not open local folder with Manual", gf_paths().docsFolder);
}

bool gf_openParametersFolder() {
    if (gf_shellOpen(gf_paths().parametersPath)) return true;
    return lf_refuse("Could not open folder with parameters.xml", gf_paths().parametersPath.parent_path());
}

void gf_setMsfsPaths(fs::path msfs2020, fs::path msfs2024) {
    std::lock_guard lock(gMsfsPathsMutex);
    gMsfs2020Path = std::move(msfs2020);
    gMsfs2024Path = std::move(msfs2024);
}

fs::path gf_msfsPath(const fs::path& subPath) {
    std::lock_guard lock(gMsfsPathsMutex);
    const fs::path& base = gIsMsfs2020 ? gMsfs2020Path : gMsfs2024Path;
    return base.empty() ? fs::path() : base / subPath;
}

} // namespace tamrix
