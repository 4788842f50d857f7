/*
 * The main window's message handling and its control commands. lf_mainWndProc sends creation,
 * painting, closing, run start and quitting to their handlers, and sends WM_COMMAND to
 * lf_HandleWMCOMMAND, which tries buttons, then check boxes, then combo boxes; the first one that
 * claims the id ends the search. Work that belongs to the start-up thread is not done here:
 * handlers set atomic request flags such as gRereadRequest or gTrimLiveRequest, save the changed
 * parameter, update the status line and enable or disable the controls involved. A close goes
 * through lf_onCloseButton and then, once start-up has finished, through WM_SAVE_AND_QUIT, which
 * stores the window position, flushes the log and ends the message loop with gExitCode.
 */
#include "app/window_procedure.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <gsl/narrow>

#include "app/app_state.hpp"
#include "app/closing.hpp"
#include "app/edit_fields.hpp"
#include "app/main_loop.hpp"
#include "app/main_window.hpp"
#include "app/painting.hpp"
#include "app/run_hooks.hpp"
#include "app/startup.hpp"
#include "config/control_binding.hpp"
#include "config/parameters_file.hpp"
#include "config/settings.hpp"
#include "config/settings_migration.hpp"
#include "core/shell_folders.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/run_state.hpp"
#include "core/status_line.hpp"
#include "core/text_encoding.hpp"
#include "core/time_texts.hpp"
#include "core/version_data.hpp"
#include "links/realtraffic_server.hpp"
#include "links/simconnect_client.hpp"
#include "links/traffic_source_state.hpp"
#include "platform/win32/close_signals.hpp"
#include "platform/win32/gdi.hpp"
#include "platform/win32/shell.hpp"
#include "traffic/aircraft_list_file.hpp"
#include "traffic/auto_radius.hpp"

namespace tamrix {

namespace {

// A control whose window has not been created yet is left alone.
void enable(const ParameterControl& control, bool on) {
    if (control.window != nullptr) EnableWindow(control.window, on ? TRUE : FALSE);
}
// A control without a window counts as disabled.
bool enabled(const ParameterControl& control) {
    return control.window != nullptr && IsWindowEnabled(control.window) != FALSE;
}

void repaintOptions() {
    gf_invalidateOptionsArea();
}

// A restart with new settings after the given delay, unless another end of the run came first.
void restartWithNewSettings(int32_t delaySeconds) {
    gf_setExitReason(ExitReason::NewSettings, delaySeconds);
}

// Called after the box has been saved as on. Without a RealTraffic wait the saved box only takes
// effect at the next start; during the wait the run is restarted after 2 seconds.
void onScanLiveriesOn() {
    // The package selector stays disabled while a livery scan is pending; lf_onCheckBox enables it
    // again when the box is cleared.
    enable(AI_PACKAGE_SELECTOR, false);
    if (!gWaitingForRealTraffic.load()) {
        gf_setStatusLine(fmt::format("Your liveries will be scanned at the next start of {}", kProgramName),
                         false);
        return;
    }
    // The catalogue is cleared by the closing before the restart, on the start-up thread that
    // owns it; here only the restart is asked for.
    gCatalogueClearPending.store(true);
    gf_setStatusLine("Your liveries will be scanned", true);
    restartWithNewSettings(2);
}

// Same path as the livery scan, but there is no catalogue to clear and no selector to lock.
void onScanAirportsOn() {
    if (!gWaitingForRealTraffic.load()) {
        gf_setStatusLine(fmt::format("Your airports will be scanned at the next start of {}", kProgramName),
                         false);
        return;
    }
    gf_setStatusLine("Your airports will be scanned", true);
    restartWithNewSettings(2);
}

// The text shown when the box is switched on or off; empty texts clear the line.
void onOrOff(bool on, std::string_view onText, std::string_view offText) {
    // For example, onOrOff(false, "", "Be aware ...") shows the warning, while onOrOff(true, "",
    // "Be aware ...") clears the line.
    const std::string_view text = on ? onText : offText;
    if (text.empty())
        gf_clearStatusLine();
    else
        gf_setStatusLine(text, false);
}

// An index outside `allowed` is ignored. Otherwise the allowed value at that index goes through
// clamp before it is stored and saved. With allowed {5, 10, 20}, index 1 stores clamp(10).
void saveInt(IntChoiceParameter& p, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= p.allowed.size()) return;
    p.current.store(p.clamp(p.allowed[static_cast<std::size_t>(index)]));
    gf_saveIntParameter(p);
}

} // namespace

// Signal 0 means the window's close button. Any other value is named through closeSignalName in
// the status line.
void lf_onCloseButton(int signal) {
    gf_setStatusLine(signal == 0 ? fmt::format("Close window button clicked, closing {} ...", kProgramName)
                                 : fmt::format("{} received, closing {} ...",
                                               platform::win32::closeSignalName(signal), kProgramName),
                     false);
    // Only the close that gives the run its reason names its signal.
    if (signal != 0 && gf_exitReason() == ExitReason::NotYetSet) gCloseSignal.store(signal);
    gUserClosedWindow.store(true);
    // The reason comes with the flags, before anything that takes time: the run may see them at
    // once, and must find why it ends.
    gf_setUserClosed();
    gf_exitRealTrafficServer();
}

LRESULT lf_mainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window is recorded on every message, including those sent before WM_CREATE, so control
    // lookups made while the controls are created already find this window.
    gf_setControlLookupWindow(window);
    switch (message) {
    case WM_CREATE:
        lf_createControls(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        lf_paintMainWindow(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        // wParam carries the signal number. It is 0 for a click on the close button.
        lf_onCloseButton(static_cast<int>(wParam));
        // A run that has already closed (after a failed closing sequence) cannot end the program
        // itself any more.
        if (gStartUpFinished.load()) PostMessageW(window, WM_SAVE_AND_QUIT, 0, 0);
        return 0;
    // Returning 1 reports the background as erased, so the system fills nothing before WM_PAINT
    // draws.
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        // Commands that no handler claims go on to DefWindowProcW.
        return lf_HandleWMCOMMAND(window, wParam) ? 0 : DefWindowProcW(window, message, wParam, lParam);
    case WM_START_RUN:
        // While this flag is false, WM_CLOSE only sets the closing flags and reason and does not
        // post WM_SAVE_AND_QUIT.
        gStartUpFinished.store(false);
        // The previous start-up thread has posted this as its last act; it is waited for before
        // the new one starts, so two runs never overlap.
        gf_startUpThread().start([] { lf_startUpQuorvel(); });
        return 0;
    case WM_SAVE_AND_QUIT: {
        // A minimized or maximized window is stored where it comes back to when restored.
        const HWND main = gMainWindow.load() != nullptr ? gMainWindow.load() : window;
        RECT rect;
        WINDOWPLACEMENT placement;
        placement.length = sizeof(WINDOWPLACEMENT);
        bool known = false;
        // rcNormalPosition is used for a minimized or maximized window, and GetWindowRect
        // otherwise. If both fail, the position is not saved.
        if (GetWindowPlacement(main, &placement) != FALSE &&
            (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_SHOWMAXIMIZED)) {
            rect = placement.rcNormalPosition;
            known = true;
        } else {
            known = GetWindowRect(main, &rect) != FALSE;
        }
        if (known) {
            // The old coordinates are read before the new ones are stored, then handed to
            // lf_keepWindowOnMonitor.
            const int32_t oldX = MAIN_WINDOW_X.current.load();
            const int32_t oldY = MAIN_WINDOW_Y.current.load();
            // Each coordinate is clamped to its parameter's range before it is stored and saved.
            MAIN_WINDOW_X.current.store(MAIN_WINDOW_X.clamp(rect.left));
            gf_saveIntParameter(MAIN_WINDOW_X);
            MAIN_WINDOW_Y.current.store(MAIN_WINDOW_Y.clamp(rect.top));
            gf_saveIntParameter(MAIN_WINDOW_Y);
            lf_keepWindowOnMonitor(oldX, oldY);
        }
        // A time line ends the log. It is flushed before the loop is told to quit.
        gf_log(gf_timeText(gf_systemTime()));
        gf_flushLog();
        gClosingSaved.store(true);
        // gExitCode becomes the WM_QUIT wParam, which the message loop receives as the program's
        // exit code.
        PostQuitMessage(gExitCode.load());
        return 0;
    }
    case WM_REPAINT_MESSAGE_LINE:
        // Only the message band is invalidated, and it is not erased.
        InvalidateRect(window, &kMessageBand, FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool lf_HandleWMCOMMAND(HWND window, WPARAM wParam) {
    // The three handlers are tried in order. An exception from any of them is logged and the
    // command is then treated as unclaimed.
    try {
        const auto id = static_cast<uint16_t>(LOWORD(wParam));
        if (lf_onButton(window, id)) return true;
        if (lf_onCheckBox(window, id)) return true;
        if (lf_onComboBox(window, wParam)) return true;
    } catch (const std::exception& e) {
        gf_logHighlighted(fmt::format("{} exception {}", "lf_HandleWMCOMMAND", e.what()));
    }
    // Reached only for an unclaimed id or after an exception. The options area is repainted before
    // DefWindowProcW gets the command.
    repaintOptions();
    return false;
}

// Returns true for every button id it knows, including clicks that change nothing, and false for
// any other id.
bool lf_onButton(HWND window, uint16_t id) {
    if (id == UNBLOCK_BUTTON.controlId) {
        // With no blocked callsign the click only shows a message. Either way, Block is enabled
        // afterwards exactly when a callsign is selected in the object-id combo.
        if (BLOCK_CALLSIGN.current.get().empty())
            gf_setStatusLine("Nothing to block or unblock...", false);
        else
            lf_unblockCallsign();
        enable(BLOCK_BUTTON, !CALLSIGN_2_OBJECTID.current.get().empty());
    } else if (id == CS_TO_OID_BUTTON.controlId) {
        // The lookup itself is left to whichever thread reads gObjectIdRequest. Block is disabled
        // once the lookup is asked for.
        gObjectIdRequest.exchange(true);
        enable(BLOCK_BUTTON, false);
    } else if (id == BLOCK_BUTTON.controlId) {
        // After blocking, the selection is forgotten and Block is disabled, so the same callsign
        // is not blocked twice by repeated clicks.
        lf_blockCallsign(CALLSIGN_2_OBJECTID.current.get());
        lf_forgetCallsignSelection();
        enable(BLOCK_BUTTON, false);
    } else if (id == REREAD_BUTTON.controlId) {
        // Both Reread and the destination field are disabled once the reread is requested.
        gRereadRequest.exchange(true);
        enable(REREAD_BUTTON, false);
        enable(DESTINATION, false);
    } else if (id == FLUSH_STATIC_BUTTON.controlId) {
        gf_setStatusLine("All static parked aircraft will be removed ...", false);
        gFlushStaticRequest.exchange(true);
        enable(FLUSH_STATIC_BUTTON, false);
    } else if (id == TBLO_ZIP_BUTTON.controlId) {
        // The desktop's opener shows the folder that holds the archive, started and judged off
        // this thread (a click meanwhile starts none); where it cannot, the log and a box of the
        // window say where the archive lies, so that the user can find it by hand.
        const std::filesystem::path archive =
            std::filesystem::current_path() / gf_paths().tbloFolder / gf_paths().tbloZipName;
        // The callback captures the window handle and the folder text by value, because it may run
        // off this thread after this handler has returned. An empty `why` adds no cause in
        // parentheses.
        gf_shellOpenInBackground(archive, [window, folder = archive.parent_path().string()](const std::string& why) {
            gf_logHighlighted(fmt::format("Could not open the file manager at tblo.zip{}: the archive lies in {}",
                                          why.empty() ? std::string() : " (" + why + ")", folder));
            MessageBoxW(window, fmt::format("Could not open the file manager at tblo.zip.\nThe archive lies in {}", folder).c_str(),
                        std::string(kProgramName).c_str(), MB_ICONEXCLAMATION);
        });
    } else if (id == NOW_BUTTON.controlId) {
        // Without a park airport the click is claimed but does nothing.
        if (gf_mainWindowState().parkAirportCode.get().empty()) return true;
        // Only while renewal is on: the update is announced and the next one is set 20 minutes
        // away. Under Initial Load Only the status line is just cleared.
        if (!INITIAL_LOAD_ONLY.current.load()) {
            lf_announceStaticParkingUpdate();
            gMinutesToStaticUpdate.store(20);
            repaintOptions();
        } else {
            gf_clearStatusLine();
        }
    } else {
        return false;
    }
    return true;
}

bool lf_onCheckBox(HWND window, uint16_t id) {
    // A linear search over all check boxes. If two boxes share an id, the last one wins.
    CheckBoxParameter* box = nullptr;
    for (CheckBoxParameter* p : checkBoxParameters)
        if (p->controlId == id) box = p;
    if (box == nullptr) return false;
    // The handler flips the check itself: a checked box becomes off and an unchecked box becomes
    // on. The new state is saved before any side effect runs.
    const bool on = IsDlgButtonChecked(window, id) != BST_CHECKED;
    CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED);
    box->current.store(on);
    gf_saveBoolParameter(*box);

    if (box == &LIG_AUTOMATIC) {
        onOrOff(on, "", "The liveries defined by your lfolder parameters will be scanned");
        // The package selector is usable only while automatic livery choice is on.
        enable(AI_PACKAGE_SELECTOR, on);
    } else if (box == &LIG_PRIORITIZE) {
        onOrOff(on, "Liveries, for airl+model, in lower lfolders that are already available will be skipped",
                "");
    } else if (box == &COLLISION_LIVE_PARKED_GND) {
        onOrOff(on, "", "Be aware, live aircraft may collide with (run through) static parked on the ground");
    } else if (box == &COLLISION_USER_GND) {
        onOrOff(on, "",
                "Be aware, user aircraft may collide with (run through) live aircraft and static parked on "
                "the ground");
    } else if (box == &COLLISION_USER_AIR) {
        onOrOff(on, "", "Be aware, user aircraft may collide with (run through) live aircraft in the air");
    } else if (box == &INITIAL_LOAD_ONLY) {
        onOrOff(
            on,
            fmt::format(
                "Initial Load Only: static parked aircraft are generated once, no renewal every {} minutes",
                20),
            "");
        // Now is enabled only when periodic renewal is on and the parking controls have been
        // initialised.
        enable(NOW_BUTTON, !on && gParkingControlsInitialised.load());
        repaintOptions();
    } else if (box == &ALWAYS_ON_TOP) {
        onOrOff(on, fmt::format("{}'s window will remain visible", kProgramName), "");
        const HWND main = gMainWindow.load();
        // Only the z-order changes; SWP_NOSIZE and SWP_NOMOVE keep the size and place. Nothing
        // happens before the main window is known.
        if (main != nullptr)
            SetWindowPos(main, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        repaintOptions();
    } else if (box == &GUID_CHANGES) {
        onOrOff(on, "",
                "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc!");
        repaintOptions();
    } else if (box == &AEROWINX) {
        onOrOff(
            on,
            fmt::format("Note: This mode is for Aerowinx PSX users only, please re-start {}", kProgramName),
            "");
    } else if (box == &AUTO_RANGE) {
        // The height choice is usable only while automatic range is on. gf_applyRange follows the
        // change in either direction.
        enable(AR_ABOVE_HEIGHT, on);
        gf_applyRange();
    } else if (box == &SCAN_LIVERIES) {
        if (on) {
            onScanLiveriesOn();
        } else {
            // Clearing the livery scan re-enables the selector that onScanLiveriesOn disabled.
            enable(AI_PACKAGE_SELECTOR, true);
            gf_clearStatusLine();
        }
        repaintOptions();
    } else if (box == &SCAN_AIRPORTS) {
        if (on)
            onScanAirportsOn();
        else
            gf_clearStatusLine();
        repaintOptions();
    } else if (box == &NAV_LIGHTS_WHILE_PARKED) {
        // The aircraft lists belong to the start-up thread; it switches the lights.
        gNavLightsRequest.exchange(true);
    } else if (box == &OBJECTID_LIST) {
        onOrOff(on,
                fmt::format("Every minute info about all active live aircraft is written to the file {}",
                            gf_paths().objectIdListPath.string()),
                "");
    } else if (box == &AIRBORNE_ONLY) {
        onOrOff(
            on,
            fmt::format("Be aware, airborne live traffic only!  (greater than {:.0f} ft above ground ...)",
                        150.0),
            "");
        repaintOptions();
    }
    return true;
}

// Yields nothing unless wParam is a CBN_SELCHANGE from this very id with a valid selection.
// Otherwise it returns the selected index and the item's text as UTF-8.
std::optional<std::pair<int, std::string>> lf_getComboSelection(HWND window, uint16_t id, WPARAM wParam) {
    if (LOWORD(wParam) != id || HIWORD(wParam) != CBN_SELCHANGE) return std::nullopt;
    const HWND control = GetDlgItem(window, id);
    if (control == nullptr) return std::nullopt;
    const auto index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
    if (index == CB_ERR) return std::nullopt;
    // The item's own length: callsigns from the network have no length limit.
    const LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return std::nullopt;
    // One extra unit is reserved for the NUL that CB_GETLBTEXT writes. Resizing to the returned
    // count drops it.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const LRESULT got = SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    if (got == CB_ERR) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    return std::make_pair(index, wide_to_utf8(text));
}

// Each combo is checked in turn. The first whose id and notification match handles the command and
// returns true, even when the value is unchanged.
bool lf_onComboBox(HWND window, WPARAM wParam) {
    if (auto s = lf_getComboSelection(window, SIM_CHOICE.controlId, wParam)) {
        // While the simulator is open the choice is refused, and the combo is set back to the
        // stored value.
        if (s->second != SIM_CHOICE.current.get() && gSimOpen.load()) {
            // The simulator that answers decides the version: the restart would meet it and switch
            // back, with the catalogue and the install path lost and both scans on for nothing.
            gf_setStatusLine(fmt::format("{} is running: close it before choosing {}", SIM_CHOICE.current.get(),
                                         s->second),
                             true);
            // If the stored value is not among the items, the combo keeps the user's selection.
            if (const auto index = SIM_CHOICE.indexOfValue())
                SendMessageW(SIM_CHOICE.window, CB_SETCURSEL, static_cast<WPARAM>(*index), 0);
        } else if (s->second != SIM_CHOICE.current.get()) {
            // The new value is stored first. The combo is then re-selected from the stored value
            // before the switch begins.
            gf_setStringParameter(SIM_CHOICE, s->second);
            if (const auto index = SIM_CHOICE.indexOfValue())
                SendMessageW(SIM_CHOICE.window, CB_SETCURSEL, static_cast<WPARAM>(*index), 0);
            lf_switchSimVersion();
        }
        return true;
    }
    if (auto s = lf_getComboSelection(window, AI_PACKAGE_SELECTOR.controlId, wParam)) {
        // The package choice is only stored here; a livery scan is needed for it to take effect.
        if (s->second != AI_PACKAGE_SELECTOR.current.get()) {
            gf_setStringParameter(AI_PACKAGE_SELECTOR, s->second);
            gf_setStatusLine("If you want to make this choice effective, you must start a Scan for liveries",
                             true);
        }
        return true;
    }
    if (auto s = lf_getComboSelection(window, CALLSIGN_2_OBJECTID.controlId, wParam)) {
        if (s->second != CALLSIGN_2_OBJECTID.current.get()) {
            // The callsign is set in memory through current.set and not through
            // gf_setStringParameter. Block is enabled only while Unblock is disabled.
            CALLSIGN_2_OBJECTID.current.set(s->second);
            gf_clearObjectIdLabel();
            repaintOptions();
            gObjectIdLookupPending.exchange(true);
            enable(BLOCK_BUTTON, !enabled(UNBLOCK_BUTTON));
        }
        return true;
    }
    if (auto s = lf_getComboSelection(window, MATCHING_DEPTH.controlId, wParam)) {
        const int32_t old = MATCHING_DEPTH.current.load();
        saveInt(MATCHING_DEPTH, s->first);
        // The start-up thread is told only when the depth rises; a lowered depth just gets saved.
        if (MATCHING_DEPTH.current.load() > old) gMatchingDepthRaised.exchange(true);
        return true;
    }
    // These five choices are only stored and saved.
    for (IntChoiceParameter* p :
         {&MAX_PARK_SEL, &parking_percentage, &AIRP_RANGE, &AR_ABOVE_HEIGHT, &AIRP_HEIGHT}) {
        if (auto s = lf_getComboSelection(window, p->controlId, wParam)) {
            saveInt(*p, s->first);
            return true;
        }
    }
    if (auto s = lf_getComboSelection(window, RANGE.controlId, wParam)) {
        saveInt(RANGE, s->first);
        // The range is passed on after saveInt, so gf_setRange receives the clamped value.
        gf_setRange(RANGE.current.load());
        return true;
    }
    if (auto s = lf_getComboSelection(window, MAX_FIT_FL.controlId, wParam)) {
        // The index is checked here because this combo does not go through saveInt.
        if (s->first >= 0 && static_cast<std::size_t>(s->first) < MAX_FIT_FL.allowed.size()) {
            const float hours = MAX_FIT_FL.allowed[static_cast<std::size_t>(s->first)];
            MAX_FIT_FL.current.store(hours);
            // MAX_FIT is derived as round(2 × hours) − 1 and then clamped: 1.5 hours gives 3 − 1 =
            // 2, and 2.0 hours gives 4 − 1 = 3. If the value does not fit in int32_t, gsl::narrow
            // throws, and lf_HandleWMCOMMAND catches it.
            const auto doubled = gsl::narrow<int32_t>(std::lround(2.0 * static_cast<double>(hours)));
            MAX_FIT.current.store(MAX_FIT.clamp(static_cast<int64_t>(doubled) - 1));
            gf_saveIntParameter(MAX_FIT);
        }
        return true;
    }
    if (auto s = lf_getComboSelection(window, MAX_LIVE_SEL.controlId, wParam)) {
        // The new limit is saved before the trim is requested, so the start-up thread reads the
        // new value.
        saveInt(MAX_LIVE_SEL, s->first);
        // The live aircraft belong to the start-up thread; it takes out the excess.
        gTrimLiveRequest.exchange(true);
        return true;
    }
    // No combo box claimed the command.
    return false;
}

} // namespace tamrix
