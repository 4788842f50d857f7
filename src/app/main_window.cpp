/*
 * Holds the values the main window's panels show and the flags that link the window to static
 * parking and to the aircraft-owning thread, creates the child controls bound to their parameters,
 * and keeps the stored window position on a monitor. The window only raises gNavLightsRequest or
 * gTrimLiveRequest, and gf_serveWindowRequests clears each with an exchange and acts on the
 * aircraft lists, so a request raised twice before one serve is acted on once. Static parking
 * brackets its work with gf_disableStaticParkingControls and gf_enableStaticParkingControls, which
 * switch gStaticParkingBusy and the parking controls together and repaint the options band.
 * lf_loadWindowPosition reads only the two position parameters and then calls
 * lf_keepWindowOnMonitor, which also moves the window once it exists. lf_repaintIfCountsChanged
 * compares fresh aircraft counts with the shown ones and invalidates only the band whose numbers
 * changed.
 */
#include "app/main_window.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/static_consistency.hpp"
#include "airports/static_placing.hpp"
#include "app/app_state.hpp"
#include "app/edit_fields.hpp"
#include "app/main_loop.hpp"
#include "config/control_binding.hpp"
#include "config/parameters_file.hpp"
#include "config/settings.hpp"
#include "config/xml_helpers.hpp"
#include "core/log.hpp"
#include "core/number_helpers.hpp"
#include "core/paths.hpp"
#include "core/status_line.hpp"
#include "core/version_data.hpp"
#include "links/sim_queues.hpp"
#include "links/traffic_source_state.hpp"
#include "platform/win32/monitors.hpp"
#include "records/aircraft.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/removal.hpp"

namespace tamrix {

std::atomic<bool> gStaticParkingBusy{false};
std::atomic<bool> gParkingControlsInitialised{false};
std::atomic<bool> gNavLightsRequest{false};
std::atomic<bool> gTrimLiveRequest{false};

namespace {

// Window style bit sets for the four kinds of child control, passed unchanged to CreateWindowExW
// by createChild.
constexpr DWORD kPushButtonStyle = 0x50010001;
constexpr DWORD kCheckBoxStyle = 0x50010002;
constexpr DWORD kEditStyle = 0x50810000;
constexpr DWORD kComboStyle = 0x50210003;

// Never freed, so the reference gf_mainWindowState hands out stays valid even while static objects
// are destroyed at exit.
MainWindowState* gState = new MainWindowState; // lives as long as the process

// A child window's control id travels in the HMENU argument; it is widened to uintptr_t before the
// cast to a pointer type.
HWND createChild(HWND parent, const char16_t* className, const std::u16string& caption, DWORD style, int x,
                 int y, int width, int height, uint16_t id) {
    return CreateWindowExW(0, className, caption.c_str(), style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

// Widens each byte to one char16_t without decoding, so only ASCII names come out as written; each
// byte of a multibyte UTF-8 sequence would become its own code unit.
std::u16string ascii16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Stores the handle in the parameter, which lets enable() and the label painter find the control
// later; the button is 20 pixels high at the parameter's row.
void pushButton(HWND parent, ButtonParameter& p, int x, int width) {
    p.window = createChild(parent, u"button", ascii16(p.name), kPushButtonStyle, x, static_cast<int>(p.row),
                           width, 20, p.controlId);
    EnableWindow(p.window, FALSE); // enabled by whoever can serve it
}

// A 12 by 12 box without caption, 2 pixels below its row; its initial check state is taken from
// the parameter's current value.
void checkBox(HWND parent, CheckBoxParameter& p, int x) {
    p.window = createChild(parent, u"button", u"", kCheckBoxStyle, x, static_cast<int>(p.row) + 2, 12, 12,
                           p.controlId);
    CheckDlgButton(parent, p.controlId, p.current.load() ? BST_CHECKED : BST_UNCHECKED);
}

// Replaces the field's window procedure and keeps the old one in previousWndProc for the
// replacement to forward to; the field starts disabled.
void editBox(HWND parent, StringControlParameter& p, int x, int width, WNDPROC procedure) {
    p.window =
        createChild(parent, u"Edit", u"", kEditStyle, x, static_cast<int>(p.row), width, 16, p.controlId);
    p.previousWndProc = SetWindowLongPtrW(p.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    EnableWindow(p.window, FALSE);
}

// Placed 5 pixels above its row, with dropHeight passed as the window height.
void comboBox(HWND parent, ParameterControl& p, int x, int width, int dropHeight) {
    p.window = createChild(parent, u"ComboBox", u"", kComboStyle, x, static_cast<int>(p.row) - 5, width,
                           dropHeight, p.controlId);
}

// Does nothing for a control whose window does not exist yet, so the parking functions may run
// before lf_createControls.
void enable(const ParameterControl& control, bool on) {
    if (control.window != nullptr) EnableWindow(control.window, on ? TRUE : FALSE);
}

// Reads the main window handle at call time and skips the repaint while there is none.
void invalidate(const RECT& rect, bool erase) {
    const HWND window = gMainWindow.load();
    if (window != nullptr) InvalidateRect(window, &rect, erase ? TRUE : FALSE);
}

} // namespace

MainWindowState& gf_mainWindowState() {
    return *gState;
}

void gf_resetMainWindowState() {
    MainWindowState& s = *gState;
    // All four texts become empty; an empty parkAirportCode is what the parking panel takes as no
    // park airport.
    for (auto* text : {&s.parkAirportName, &s.parkAirportSecond, &s.qualityText, &s.parkAirportCode})
        text->set({});
    // -1 means no average yet: the parking panel prints an average fit only when it is above zero.
    s.staticAverageFit = -1.0f;
    s.liveAverageFit = -1.0f;
    s.liveCountShown = s.parkedLiveCountShown = s.staticCountShown = s.stands = s.waitingStaticCandidates = 0;
    s.wantedPercentage = s.standsToFill = s.trafficWeek = 0;
    s.standUpdates = 0;
    s.handmade = s.parkAirportLoaded = s.softFit = s.weekFit = s.reservedStandFound = false;
    // The lamp starts off, which the status painter draws as a black RT lamp.
    s.realTrafficLampOff = true;
    // Only the flag is cleared; no control is enabled or disabled here.
    gStaticParkingBusy = false;
}

void gf_serveWindowRequests() {
    // exchange reads and clears in one step, so a request raised while this runs stays set for the
    // next call.
    if (gNavLightsRequest.exchange(false)) {
        const uint32_t on = NAV_LIGHTS_WHILE_PARKED.current.load() ? 1 : 0;
        // Every active static aircraft gets the value; a live aircraft only when it is active and
        // in the Parked phase.
        for (const StaticAircraft& aircraft : gStaticAircraft)
            if (aircraft.state == LiveState::Active) gf_queueNavLights(aircraft.objectId, on);
        for (const LiveAircraft& aircraft : gLiveAircraft)
            if (aircraft.state == LiveState::Active && aircraft.phase == MovePhase::Parked)
                gf_queueNavLights(aircraft.objectId, on);
    }
    if (gTrimLiveRequest.exchange(false)) {
        const auto active = std::count_if(gLiveAircraft.begin(), gLiveAircraft.end(),
                                          [](const LiveAircraft& a) { return a.state == LiveState::Active; });
        // Each removal leaves the aircraft in removingfromsim, so the next one finds another.
        for (auto excess = active - MAX_LIVE_SEL.current.load(); excess >= 1; --excess)
            gf_removeFarthestLiveAc(-1.0);
    }
}

void lf_loadWindowPosition() {
    std::error_code ec;
    // The error_code overload does not throw; an error while checking counts as no file and keeps
    // the defaults.
    if (!std::filesystem::exists(gf_paths().parametersPath, ec))
        return; // the defaults, as a first start has them
    pugi::xml_document document;
    std::string problem;
    if (!gf_loadParametersDocument(document, problem)) {
        // The settings reader keeps a copy of the file before it replaces it; here it is left alone.
        gf_logHighlighted(fmt::format("{} failed to load ({}); the window opens at its default place",
                                      gf_paths().parametersPath.string(), problem));
        return;
    }
    // A missing node gives the default; a present value is clamped to the parameter's range, with
    // as_llong returning the default when the attribute is absent.
    for (IntParameter* p : {&MAIN_WINDOW_X, &MAIN_WINDOW_Y}) {
        const pugi::xml_node node = gf_findParameterNode(document, p->name);
        p->current.store(node ? p->clamp(node.attribute("value").as_llong(p->defaultValue))
                              : p->defaultValue);
    }
    // The defaults are the fallback for a coordinate stored exactly at its limit.
    lf_keepWindowOnMonitor(MAIN_WINDOW_X.defaultValue, MAIN_WINDOW_Y.defaultValue);
}

void lf_keepWindowOnMonitor(int32_t fallbackX, int32_t fallbackY) {
    for (auto [p, fallback] : {std::pair{&MAIN_WINDOW_X, fallbackX}, std::pair{&MAIN_WINDOW_Y, fallbackY}}) {
        const int32_t value = p->current.load();
        // A value at min or max is replaced by the clamped fallback and saved at once, before the
        // monitor check below.
        if (value == p->minValue || value == p->maxValue) {
            p->current.store(p->clamp(fallback));
            gf_saveIntParameter(*p);
        }
    }
    // The window as it stands, or as it will be created: its whole rectangle must stay reachable.
    const HWND window = gMainWindow.load();
    // Before creation the size is kWindowWidth by kWindowHeight; afterwards the window's real
    // outer rectangle.
    RECT rect{0, 0, kWindowWidth, kWindowHeight};
    if (window != nullptr) GetWindowRect(window, &rect);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    const LONG x = MAIN_WINDOW_X.current.load();
    const LONG y = MAIN_WINDOW_Y.current.load();
    // Rebuilt at the stored position with that size, so MonitorFromRect picks the monitor the
    // window is on or will land on.
    rect = {x, y, x + width, y + height};

    MONITORINFO info;
    // If the monitor information cannot be read, the position stays as it is.
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info) == FALSE) return;
    const RECT& work = info.rcWork;
    constexpr LONG kReachable = 48;
    // One axis: [low, high) of the window within [workLow, workHigh).
    const auto keep = [&](LONG low, LONG size, LONG workLow, LONG workHigh) {
        // A window larger than the work area is first moved to the low edge.
        if (size > workHigh - workLow) low = workLow;
        // Pushes the window so exactly 48 pixels reach past the low edge. Example: width 880, work
        // 0 to 1920, x -900: -900 + 880 = -20 < 48, so low becomes 48 - 880 = -832.
        if (low + size < workLow + kReachable) low = workLow + kReachable - size;
        // The low edge may lie at most 48 pixels short of the high edge: x 1900 in work 0 to 1920
        // becomes 1872.
        return std::min(low, workHigh - kReachable);
    };
    const LONG left = keep(x, width, work.left, work.right);
    const LONG top = keep(y, height, work.top, work.bottom);
    // Nothing is saved or moved when both axes already fit.
    if (left == x && top == y) return;
    // Clamped again to the parameter range, so the stored value can differ from the computed one.
    MAIN_WINDOW_X.current.store(MAIN_WINDOW_X.clamp(left));
    gf_saveIntParameter(MAIN_WINDOW_X);
    MAIN_WINDOW_Y.current.store(MAIN_WINDOW_Y.clamp(top));
    gf_saveIntParameter(MAIN_WINDOW_Y);
    // Only the position changes; with SWP_NOSIZE the zero size is ignored.
    if (window != nullptr)
        SetWindowPos(window, nullptr, MAIN_WINDOW_X.current.load(), MAIN_WINDOW_Y.current.load(), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void lf_createControls(HWND parent) {
    // x positions are fixed columns while each row comes from the control's parameter, so controls
    // at one x, such as 5 or 748, sit on different rows.
    comboBox(parent, SIM_CHOICE, 5, 105, 80);
    // Up to 5 pixels before the window's right edge: a longer path scrolls inside the field.
    editBox(parent, ALL_INSTALL_PATH, 111, kWindowWidth - 5 - 111, &lf_installPathEditProc);
    checkBox(parent, SCAN_LIVERIES, 5);
    checkBox(parent, LIG_AUTOMATIC, 217);
    comboBox(parent, AI_PACKAGE_SELECTOR, 323, 175, 300);
    checkBox(parent, LIG_PRIORITIZE, 536);
    checkBox(parent, ALWAYS_ON_TOP, 748);
    checkBox(parent, SCAN_AIRPORTS, 5);
    pushButton(parent, TBLO_ZIP_BUTTON, 217, 80);
    checkBox(parent, OBJECTID_LIST, 652);
    checkBox(parent, NAV_LIGHTS_WHILE_PARKED, 748);
    comboBox(parent, MATCHING_DEPTH, 217, 40, 120);
    checkBox(parent, LIGHT_AIRCRAFT, 323);
    checkBox(parent, HELICOPTERS, 430);
    checkBox(parent, HIGH_PERF_AIRCRAFT, 536);
    checkBox(parent, AEROWINX, 652);
    checkBox(parent, GUID_CHANGES, 748);
    comboBox(parent, RANGE, 217, 50, 200);
    checkBox(parent, AUTO_RANGE, 323);
    comboBox(parent, AR_ABOVE_HEIGHT, 455, 70, 230);
    checkBox(parent, AIRBORNE_ONLY, 572);
    checkBox(parent, COLLISION_USER_GND, 217);
    checkBox(parent, COLLISION_USER_AIR, 323);
    checkBox(parent, COLLISION_LIVE_PARKED_GND, 430);
    editBox(parent, BLOCK_CALLSIGN, 107, 100, &lf_blockCallsignEditProc);
    pushButton(parent, UNBLOCK_BUTTON, 223, 60);
    pushButton(parent, CS_TO_OID_BUTTON, 305, 60);
    comboBox(parent, CALLSIGN_2_OBJECTID, 375, 100, 300);
    pushButton(parent, BLOCK_BUTTON, 576, 60);
    pushButton(parent, NOW_BUTTON, 111, 45);
    comboBox(parent, MAX_PARK_SEL, 323, 55, 144);
    comboBox(parent, MAX_LIVE_SEL, 536, 55, 144);
    editBox(parent, DESTINATION, 217, 50, &lf_destinationEditProc);
    comboBox(parent, AIRP_RANGE, 353, 45, 144);
    comboBox(parent, AIRP_HEIGHT, 566, 70, 230);
    checkBox(parent, STRAIGHT_PBS_ONLY, 652);
    checkBox(parent, INITIAL_LOAD_ONLY, 5);
    checkBox(parent, WEEK, 71);
    checkBox(parent, PARK_SOFT, 151);
    comboBox(parent, parking_percentage, 323, 50, 200);
    comboBox(parent, MAX_FIT_FL, 566, 60, 300);
    pushButton(parent, REREAD_BUTTON, 758, 90);
    pushButton(parent, FLUSH_STATIC_BUTTON, 758, 90);
    // The labels in the options band are painted, not controls, so the band is redrawn with
    // erasing once the controls exist.
    InvalidateRect(parent, &kOptionsBand, TRUE);
}

void gf_invalidateOptionsArea() {
    invalidate(kOptionsBand, true);
}

void gf_disableStaticParkingControls() {
    // Used only as a store; the previous value is discarded.
    gStaticParkingBusy.exchange(true);
    for (const ParameterControl* c :
         {static_cast<const ParameterControl*>(&parking_percentage),
          static_cast<const ParameterControl*>(&WEEK), static_cast<const ParameterControl*>(&PARK_SOFT),
          static_cast<const ParameterControl*>(&MAX_FIT_FL),
          static_cast<const ParameterControl*>(&MAX_PARK_SEL),
          static_cast<const ParameterControl*>(&MAX_LIVE_SEL),
          static_cast<const ParameterControl*>(&FLUSH_STATIC_BUTTON)})
        enable(*c, false);
    // With INITIAL_LOAD_ONLY on, the Now button keeps whatever state it has.
    if (!INITIAL_LOAD_ONLY.current.load()) enable(NOW_BUTTON, false);
    gParkingControlsInitialised.store(true);
    enable(REREAD_BUTTON, false);
    // The repaint turns the "Airport parking" label dark amber, which the painter derives from
    // gStaticParkingBusy.
    gf_invalidateOptionsArea();
}

void gf_enableStaticParkingControls() {
    gStaticParkingBusy.exchange(false);
    // Restarts the countdown at 20; the options painter prints "(next in N min)" only for 1 to 19.
    gMinutesToStaticUpdate.store(20);
    gf_invalidateOptionsArea();
    for (const ParameterControl* c :
         {static_cast<const ParameterControl*>(&MAX_PARK_SEL),
          static_cast<const ParameterControl*>(&MAX_LIVE_SEL),
          static_cast<const ParameterControl*>(&parking_percentage),
          static_cast<const ParameterControl*>(&WEEK), static_cast<const ParameterControl*>(&PARK_SOFT),
          static_cast<const ParameterControl*>(&MAX_FIT_FL)})
        enable(*c, true);
    if (!INITIAL_LOAD_ONLY.current.load()) enable(NOW_BUTTON, true);
    gParkingControlsInitialised.store(true);
    enable(FLUSH_STATIC_BUTTON, true);
    enable(REREAD_BUTTON, true);
    gf_invalidateOptionsArea();
}

bool lf_announceStaticParkingUpdate() {
    gf_disableStaticParkingControls();
    const int32_t s = gSecondsCounter.load();
    // Seconds to the next multiple of 15, from 1 to 15 and never 0: s = 37 gives 15 * 3 - 37 = 8,
    // and s = 45 gives 15 * 4 - 45 = 15.
    const int32_t delay = 15 * (s / 15 + 1) - s;
    if (delay > 0)
        gf_setStatusLine(fmt::format("{} will update static parking in {} second{} ...", kProgramName, delay,
                                     gf_plural(delay)),
                         false);
    // True when a request was already pending; the flag is set either way.
    return gStaticParkingUpdateRequest.exchange(true);
}

void lf_repaintIfCountsChanged() {
    MainWindowState& s = *gState;
    // With the means: the panel's average fits follow the parked aircraft every second.
    const auto parked = static_cast<uint64_t>(gf_countLiveParkedAc(1));
    // Moving means active and in any phase other than Parked, the number the status panel prints
    // as "live:".
    const auto moving = static_cast<uint64_t>(
        std::count_if(gLiveAircraft.begin(), gLiveAircraft.end(), [](const LiveAircraft& a) {
            return a.state == LiveState::Active && a.phase != MovePhase::Parked;
        }));
    // A change in the moving count repaints only the status band.
    if (moving != s.liveCountShown.load()) {
        s.liveCountShown = moving;
        invalidate(kStatusBand, true);
    }
    const auto statics = static_cast<uint64_t>(gf_countStaticAc(1));
    // Either parking count changing repaints the parking band, where "static:" and "parked live:"
    // are printed.
    if (statics != s.staticCountShown.load() || parked != s.parkedLiveCountShown.load()) {
        s.staticCountShown = statics;
        s.parkedLiveCountShown = parked;
        invalidate(kParkingBand, true);
    }
}

} // namespace tamrix
