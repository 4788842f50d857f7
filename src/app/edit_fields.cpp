/*
 * Handles Enter in the main window's three subclassed edit fields. editProc sends the key to the
 * handler of the field whose parameter it was given, and passes every other message to that
 * field's saved previous procedure. Each handler reads the control's text as UTF-8, checks it,
 * stores it with gf_setStringParameter, shows the stored value in the field again and reports on
 * the message line. An accepted install path sets the NewSettings exit reason, so the run
 * restarts. Blocking or unblocking a callsign raises gBlockRequest for the main loop. An accepted
 * destination selects its airport in the park-airport list.
 */
#include "app/edit_fields.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "airports/my_park_airports.hpp"
#include "app/main_loop.hpp"
#include "app/main_window.hpp"
#include "config/control_binding.hpp"
#include "config/parameters_file.hpp"
#include "config/settings.hpp"
#include "core/fixed_code.hpp"
#include "core/log.hpp"
#include "core/run_state.hpp"
#include "core/status_line.hpp"
#include "core/string_helpers.hpp"
#include "core/text_encoding.hpp"
#include "core/version_data.hpp"
#include "refdata/airports.hpp"
#include "traffic/aircraft_list_file.hpp"

namespace tamrix {
namespace fs = std::filesystem;

namespace {

void enable(const ParameterControl& control, bool on) {
    if (control.window != nullptr) EnableWindow(control.window, on ? TRUE : FALSE);
}

// This is the install-path parameter of the simulator generation now running: the 2020 one when
// gIsMsfs2020 is set, the 2024 one otherwise.
StringParameter& runningInstallPath() {
    return gIsMsfs2020.load() ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH;
}

void restartWithInstallPath() {
    gf_setStatusLine(fmt::format("Community path found, {} will restart ...", kProgramName), true);
    gf_setExitReason(ExitReason::NewSettings, 3);
}

// Enter runs the field's handler; everything else goes to the field's own procedure. A handler
// that throws leaves the setting as it was and shows its stored value again.
LRESULT editProc(StringControlParameter& p, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // 13 is the carriage return that WM_CHAR carries for Enter. Returning 0 without calling the
    // previous procedure means the control never handles this key itself.
    if (message == WM_CHAR && wParam == 13) {
        gf_clearStatusLine();
        try {
            // The field is recognised by the address of its parameter. Any field other than the
            // callsign and destination fields is handled as the install path, whose text is read
            // here and passed on.
            if (&p == &BLOCK_CALLSIGN)
                lf_onBlockCallsignEntered();
            else if (&p == &DESTINATION)
                lf_onDestinationEntered();
            else
                lf_onInstallPathEntered(runningInstallPath(), lf_getTextFromId(p.controlId));
        } catch (const std::exception& e) {
            gf_logHighlighted(fmt::format("{} exception {}", "lf_editSubclassProc", e.what()));
            gf_setStringControlText(p);
        }
        return 0;
    }
    return CallWindowProcW(reinterpret_cast<WNDPROC>(p.previousWndProc), window, message, wParam, lParam);
}

} // namespace

LRESULT lf_installPathEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return editProc(ALL_INSTALL_PATH, window, message, wParam, lParam);
}
LRESULT lf_blockCallsignEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return editProc(BLOCK_CALLSIGN, window, message, wParam, lParam);
}
LRESULT lf_destinationEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return editProc(DESTINATION, window, message, wParam, lParam);
}

std::string lf_getTextFromId(uint16_t controlId) {
    const HWND control = GetDlgItem(gf_controlLookupWindow(), controlId);
    if (control == nullptr) {
        gf_log(fmt::format("GetDlgItem failed for ID {}", controlId));
        return {};
    }
    const int n = GetWindowTextLengthW(control);
    if (n <= 0) return {};
    // GetWindowTextW needs room for the terminating null, hence n + 1. The buffer is then cut to
    // the count actually copied, which can be smaller if the text changed between the two calls.
    std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = GetWindowTextW(control, buffer.data(), n + 1);
    if (got < 1) return {};
    buffer.resize(static_cast<std::size_t>(got));
    try {
        return wide_to_utf8(buffer);
    } catch (const std::exception& e) {
        gf_logHighlighted(
            fmt::format("{}: UTF-16 UTF-8 failed for id {}: {}", "lf_getTextFromId", controlId, e.what()));
        return {};
    }
}

void lf_onInstallPathEntered(StringParameter& installPath, const std::string& text) {
    gf_clearStatusError();
    gf_clearStatusLine();
    // An empty entry clears the stored path, but only when one is stored, and it does not restart
    // the run.
    if (text.empty()) {
        if (!installPath.current.get().empty()) gf_setStringParameter(installPath, "");
        return;
    }
    // A rejected path is explained; the field shows the stored path again.
    const auto reject = [](const std::string& why) {
        gf_setStatusLine(why, true);
        gf_setStringControlText(ALL_INSTALL_PATH);
    };
    const fs::path p(text);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    // fs::status reports a missing path as not_found together with an error code, so that case is
    // left to the next check. Any other error, such as denied access, is rejected with the
    // system's message.
    if (ec && status.type() != fs::file_type::not_found) {
        reject(fmt::format("Cannot access install path '{}': {}", text, ec.message()));
        return;
    }
    if (status.type() == fs::file_type::not_found) {
        reject(fmt::format("This install path does not exist: {}", text));
        return;
    }
    // The last component, trailing separators not counted.
    fs::path trimmed = p;
    while (trimmed.has_relative_path() && trimmed.filename().empty())
        trimmed = trimmed.parent_path();
    // A path ending in Community is stored as its parent, so D:\Sim\Community is stored as D:\Sim.
    // In both branches the stored value is a folder that holds Community.
    if (trimmed.filename() == "Community") {
        const fs::path parent = trimmed.parent_path();
        if (!fs::exists(parent / "Community", ec)) {
            reject("This path does not contain a valid Community folder (unexpected).");
            return;
        }
        gf_setStringParameter(installPath, parent.string());
    } else {
        if (!fs::exists(p / "Community", ec)) {
            reject("This path exists but is not a path to Community ...");
            return;
        }
        gf_setStringParameter(installPath, text);
    }
    // The shared install-path field shows the value just stored, and the NewSettings exit reason
    // then restarts the run with it.
    ALL_INSTALL_PATH.current.set(installPath.current.get());
    gf_setStringControlText(ALL_INSTALL_PATH);
    restartWithInstallPath();
}

void lf_onBlockCallsignEntered() {
    gf_clearStatusLine();
    std::string t = lf_getTextFromId(BLOCK_CALLSIGN.controlId);
    if (t.empty()) {
        if (!BLOCK_CALLSIGN.current.get().empty()) lf_unblockCallsign();
        return;
    }
    // The length is counted in bytes of the UTF-8 text, before upper-casing.
    if (t.size() < 4 || t.size() > 8) {
        // The typed text stays in the field, to be corrected rather than typed again.
        gf_setStatusLine(fmt::format("callsign '{}' is not valid: a callsign has 4 to 8 characters", t), true);
        return;
    }
    t = gf_toUpperAscii(std::move(t));
    // The comparison is made after upper-casing, so typing abcd repeats a stored ABCD.
    if (t == BLOCK_CALLSIGN.current.get()) {
        gf_setStatusLine(fmt::format("callsign '{}' was already set ...", t), true);
        gf_setStringControlText(BLOCK_CALLSIGN);
        return;
    }
    // Blocking the callsign that is chosen for the object-id lookup also drops that choice and its
    // label.
    if (t == CALLSIGN_2_OBJECTID.current.get()) lf_forgetCallsignSelection();
    lf_blockCallsign(t);
}

void lf_unblockCallsign() {
    const std::string old = BLOCK_CALLSIGN.current.get();
    if (old.empty()) return;
    gf_setStringParameter(BLOCK_CALLSIGN, "");
    gf_setStringControlText(BLOCK_CALLSIGN);
    enable(UNBLOCK_BUTTON, false);
    gf_setStatusLine(fmt::format("no more blocking of live aircraft '{}'", old), true);
    // Raising the flag only asks; the main loop takes it with exchange(false) on its next
    // simulator second. After an unblock the stored callsign is empty, so the loop removes
    // nothing.
    gBlockRequest.exchange(true);
}

void lf_blockCallsign(const std::string& callsign) {
    gf_setStringParameter(BLOCK_CALLSIGN, callsign);
    gf_setStringControlText(BLOCK_CALLSIGN);
    enable(UNBLOCK_BUTTON, true);
    gBlockRequest.exchange(true);
}

void lf_forgetCallsignSelection() {
    gf_resetCallsignSelection();
    gf_clearObjectIdLabel();
    gf_invalidateOptionsArea();
}

void lf_onDestinationEntered() {
    gf_clearStatusLine();
    std::string t = lf_getTextFromId(DESTINATION.controlId);
    // An empty entry only sets the current value, without gf_setStringParameter, and enables
    // Re-read.
    if (t.empty()) {
        DESTINATION.current.set({});
        enable(REREAD_BUTTON, true);
        gf_setStatusLine("destination set to empty", true);
        return;
    }
    const auto rejectAs = [](const std::string& text) {
        gf_setStatusLine(text, true);
        gf_setStringControlText(DESTINATION);
    };
    // The length is checked on the typed text, before upper-casing; a code of any length other
    // than 4 is rejected.
    if (t.size() != 4) return rejectAs(fmt::format("destination '{}' is not valid", t));
    t = gf_toUpperAscii(std::move(t));
    if (t == DESTINATION.current.get())
        return rejectAs(fmt::format("destination '{}' was already set ...", t));
    FixedCode<4> code;
    try {
        code = FixedCode<4>(t);
    } catch (const std::invalid_argument&) {
        // A blank or another character no airport code has.
        return rejectAs(fmt::format("destination '{}' is not valid", t));
    }
    // Linear search for the first airport with this code; its coordinates go to lf_setDestination.
    // No match falls through to "unknown".
    for (const AirportRecord& airport : gAirports) {
        if (airport.icaoCode != code) continue;
        lf_setDestination(t, airport.latitude, airport.longitude);
        return;
    }
    rejectAs(fmt::format("destination '{}' is unknown ...", t));
}

void lf_setDestination(const std::string& icao, double latitude, double longitude) {
    // The stored destination applied at start is saved already.
    if (icao != DESTINATION.current.get()) gf_setStringParameter(DESTINATION, icao);
    gf_setStringControlText(DESTINATION);
    gf_setStatusLine(fmt::format("New destination: {}", icao), true);
    // The park-airport list keeps itself consistent under its own lock; the code was checked.
    gf_selectMyParkAirport(FixedCode<4>(icao), {latitude, longitude});
    // Re-read stays disabled until lf_handleRereadRequest in the main loop enables it again.
    enable(REREAD_BUTTON, false);
}

} // namespace tamrix
