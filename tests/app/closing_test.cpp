// The closing sequence and restart: which reasons restart, what the countdown shows, what is
// saved, and the ways a run still ends when a person closes the window or the sequence fails.

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/app_test_support.hpp"
#include "app/closing.hpp"
#include "app/main_window.hpp"
#include "app/window_procedure.hpp"
#include "config/control_binding.hpp"
#include "config/parameters_file.hpp"
#include "core/time_texts.hpp"
#include "links/traffic_source_state.hpp"
#include "support/ordinary_user.hpp"

using namespace tamrix;
using apptest::contains;
using apptest::countOf;

namespace {

// Each test gets a fresh top-level window, and what lf_closingDown posts to the main window is
// checked by counting that window's pending messages.
class Closing : public apptest::AppTest {
protected:
    // `posted()` counts only messages addressed to `window_`. `gMainWindow` must name that same
    // window for the expected WM_START_RUN and WM_SAVE_AND_QUIT counts to appear.
    void SetUp() override {
        AppTest::SetUp();
        window_ = platform::win32::createTopLevelWindow("Quorvel", "Quorvel");
        gMainWindow = window_;
    }
    // Counts the messages of one id still waiting for `window_` without taking them off the queue.
    // Counts therefore add up over several closings in one test unless the test drains the queue
    // itself.
    std::size_t posted(UINT message) const {
        std::size_t n = 0;
        for (const MSG& m : platform::win32::pendingMessages())
            n += m.message == message && m.hwnd == window_ ? 1 : 0;
        return n;
    }
    // Finds the first line of the parameters file that holds name="key" and returns the text
    // between the following value=" and its closing quote. Because the closing quote is part of
    // the pattern, a key never matches a longer name it prefixes. A key with no line at all gives
    // "<missing>", so it cannot pass as an empty value.
    std::string savedValue(const std::string& key) const {
        for (const auto& line : apptest::readLines(gf_paths().parametersPath)) {
            const auto at = line.find("name=\"" + key + "\"");
            if (at == std::string::npos) continue;
            const auto v = line.find("value=\"", at);
            // The 7 is the length of value=". For a line such as name="DESTINATION" value="", the
            // closing quote is found right at v + 7, so the length is 0 and the result is "".
            return line.substr(v + 7, line.find('"', v + 7) - v - 7);
        }
        return "<missing>";
    }

    HWND window_ = nullptr;
};

TEST_F(Closing, NewSettingsRestartsAfterItsCountdownAndKeepsTheScans) {
    int resets = 0;
    gf_liveTrafficHooks().resetLiveTraffic = [&] { ++resets; };
    // Both scans are set on so the test shows that a NewSettings restart leaves them on.
    SCAN_LIVERIES.current = true;
    SCAN_AIRPORTS.current = true;
    // The delay of 3 given here is the number that the countdown line "Restarting after 3 seconds"
    // reports.
    ASSERT_TRUE(gf_setExitReason(ExitReason::NewSettings, 3));

    lf_closingDown();

    const auto log = logLines();
    EXPECT_TRUE(contains(log, "Exiting: NEW SETTINGS"));
    EXPECT_TRUE(contains(log, "Prepare for a restart ..."));
    EXPECT_TRUE(contains(log, "Restarting after 3 seconds"));
    EXPECT_TRUE(contains(log, std::string(48, '-')));
    EXPECT_TRUE(contains(log, "Restart countdown finished"));
    // A restart posts WM_START_RUN, and only that; WM_SAVE_AND_QUIT would mean the program ends.
    EXPECT_EQ(posted(WM_START_RUN), 1u);
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 0u);
    EXPECT_TRUE(gRestartFlag);
    EXPECT_TRUE(SCAN_LIVERIES.current);
    EXPECT_TRUE(SCAN_AIRPORTS.current);
    // The clean-up ran: a fresh run state.
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(gStopFlag);
    EXPECT_FALSE(gClosingFlag);
    EXPECT_EQ(gf_exitReason(), ExitReason::NotYetSet);
    // Settings the closing empties are saved empty.
    EXPECT_EQ(savedValue("DESTINATION"), "");
}

TEST_F(Closing, ErrorsRestartWithoutScanningAgain) {
    // Each error reason is closed with a delay of 1. The scans are switched on again in every
    // round, so each round shows on its own that they are cleared and saved as false.
    for (const auto& [reason, delay] : {std::pair{ExitReason::SimConnectError, 1}, std::pair{ExitReason::ReaderError, 1}}) {
        SCAN_LIVERIES.current = true;
        SCAN_AIRPORTS.current = true;
        ASSERT_TRUE(gf_setExitReason(reason, delay));
        lf_closingDown();
        EXPECT_FALSE(SCAN_LIVERIES.current);
        EXPECT_FALSE(SCAN_AIRPORTS.current);
        EXPECT_EQ(savedValue("SCAN_LIVERIES"), "false");
        EXPECT_EQ(savedValue("SCAN_AIRPORTS"), "false");
    }
    // The log and the message queue are not reset between rounds, so both reasons appear and the
    // counts are 2.
    const auto log = logLines();
    EXPECT_TRUE(contains(log, "Exiting: SIMCONNECT ERROR"));
    EXPECT_TRUE(contains(log, "Exiting: READER ERROR"));
    EXPECT_EQ(countOf(log, "Restarting after 1 seconds"), 2u);
    EXPECT_EQ(posted(WM_START_RUN), 2u);
}

// The close that gave the run its reason names its signal; a signal after another reason does not.
TEST_F(Closing, AClosingBySignalSaysSo) {
    // A signal of 0 stands for the close button. The message is the expected status line, and the
    // line is the expected log entry.
    struct Case {
        ExitReason reason;
        int signal;
        const char* message;
        const char* line;
    };
    for (const Case& c : {Case{ExitReason::UserClosedSim, 0, "Close window button clicked, closing Quorvel ...",
                               "Exiting: USER CLOSED SIM"},
                          Case{ExitReason::UserClosedSim, SIGINT, "SIGINT received, closing Quorvel ...",
                               "Exiting: USER CLOSED SIM, by signal SIGINT"},
                          Case{ExitReason::UserClosedSim, SIGTERM, "SIGTERM received, closing Quorvel ...",
                               "Exiting: USER CLOSED SIM, by signal SIGTERM"},
                          Case{ExitReason::NewSettings, SIGTERM, "SIGTERM received, closing Quorvel ...",
                               "Exiting: NEW SETTINGS"}}) {
        // The run state and both close globals are reset so that one case's flags cannot carry
        // into the next.
        gf_resetRunState();
        gUserClosedWindow = false;
        gCloseSignal = 0;
        // Only the NewSettings case has a reason set before the close. In the other cases the
        // close itself must supply UserClosedSim, which the assertion after it checks.
        if (c.reason == ExitReason::NewSettings) {
            ASSERT_TRUE(gf_setExitReason(c.reason, 0));
        }
        lf_onCloseButton(c.signal); // what the window does with the close, from the button or a signal
        EXPECT_EQ(gf_statusLineSnapshot().message, c.message);
        ASSERT_EQ(gf_exitReason(), c.reason);
        lf_closingDown();
        EXPECT_TRUE(contains(logLines(), c.line)) << c.line;
    }
    // The close globals are cleared again so that later tests start without a user close or a
    // signal.
    gUserClosedWindow = false;
    gCloseSignal = 0;
}

// Once the readers have stopped RealTraffic is not heard: its lamp goes off, and stays off
// through a restart's countdown instead of showing "connected, silent".
TEST_F(Closing, TheRealTrafficLampGoesOffWithTheReaders) {
    gTrafficRunFlag = true;
    gf_mainWindowState().realTrafficLampOff = false;
    bool off = false;
    // The hook samples the traffic flag and the lamp at the moment closeParkAirport runs. `off` is
    // true only if the readers were stopped and the lamp switched off before that step.
    gf_airportHooks().closeParkAirport = [&] {
        off = !gTrafficRunFlag.load() && gf_mainWindowState().realTrafficLampOff.load();
        // An empty optional names no file, unlike the returned path in the save-failure test,
        // which ends up in the failure text.
        return std::optional<std::filesystem::path>{};
    };
    ASSERT_TRUE(gf_setExitReason(ExitReason::NewSettings, 1));
    lf_closingDown();
    EXPECT_TRUE(off);
}

TEST_F(Closing, ADelayOfZeroShowsNoCountdown) {
    ASSERT_TRUE(gf_setExitReason(ExitReason::NewSettings, 0));
    lf_closingDown();
    const auto log = logLines();
    // Every log line is checked, so no form of the countdown line may appear, not just the exact
    // one with a number.
    for (const auto& line : log)
        EXPECT_EQ(line.find("Restarting after"), std::string::npos) << line;
    EXPECT_FALSE(contains(log, "Restart countdown finished"));
    EXPECT_EQ(posted(WM_START_RUN), 1u);
}

TEST_F(Closing, AWindowClosedDuringTheCountdownQuitsInsteadOfRestarting) {
    // With a countdown second of 200 ms, the 15-second countdown would last about 3 s, which
    // leaves the test time to close the window during it.
    gf_appTimings().countdownSecond = std::chrono::milliseconds(200);
    int resets = 0;
    gf_liveTrafficHooks().resetLiveTraffic = [&] { ++resets; };
    ASSERT_TRUE(gf_setExitReason(ExitReason::ReaderError, 15));
    // The closing runs on its own thread, so the test can act while the countdown is shown on the
    // status line.
    std::thread closing(lf_closingDown);
    ASSERT_TRUE(apptest::waitFor([] { return gf_statusLineSnapshot().message.starts_with("Restarting after"); }));
    // Both flags are set here, the way a click on the close button sets them.
    gUserClosedWindow = true; // the close button
    gClosingFlag = true;
    closing.join();

    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    EXPECT_EQ(posted(WM_START_RUN), 0u);
    EXPECT_FALSE(gRestartFlag);
    // No reset of live traffic means the restart's clean-up never ran.
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(contains(logLines(), "Restart countdown finished"));
}

TEST_F(Closing, SystemErrorOnADisplayWaitsForTheUserBeforeTheSimulatorSideIsCleared) {
    gWindowOnDisplay = true;
    std::atomic<int> parkClosed{0};
    gf_airportHooks().closeParkAirport = [&] {
        ++parkClosed;
        return std::optional<std::filesystem::path>{};
    };
    // An error text is on the status line first, so the test can check that the closing leaves it
    // visible while it waits.
    gf_setStatusError("41: Quorvel must be run from the Quorvel folder!");
    gf_forceExitReason(ExitReason::SystemError, 0);
    std::thread closing(lf_closingDown);
    // The 100 ms pause gives the closing thread time to reach its wait. A parkClosed of 0 then
    // shows that the simulator side has not been cleared yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(parkClosed, 0);
    EXPECT_EQ(gf_statusLineSnapshot().error, "41: Quorvel must be run from the Quorvel folder!");
    gUserClosedWindow = true;
    gClosingFlag = true;
    closing.join();
    EXPECT_EQ(parkClosed, 1);
    EXPECT_TRUE(contains(logLines(), "User closed Quorvel"));
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    // Even though a person ended the run, the exit code stays 1.
    EXPECT_EQ(gExitCode, 1) << "a failed run is no success, however it was ended";
}

// Nobody can read the message in production mode or without a display: the run ends by itself.
TEST_F(Closing, SystemErrorWithoutAReaderQuitsAtOnceWithExitCodeOne) {
    // With production off, the window is also off the display. Both rounds therefore have nobody
    // to read the error, for different reasons.
    for (const bool production : {true, false}) {
        gProductionMode = production;
        gWindowOnDisplay = production; // production mode quits even on a display
        gExitCode = 0;
        // A fresh run state and a new window in each round keep the second round's posted count at
        // exactly 1.
        gf_resetRunState();
        platform::win32::resetWindows();
        window_ = platform::win32::createTopLevelWindow("Quorvel", "Quorvel");
        gMainWindow = window_;
        gf_forceExitReason(ExitReason::SystemError, 0);
        lf_closingDown(); // returns without anybody closing the window
        EXPECT_EQ(gExitCode, 1) << production;
        EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u) << production;
    }
}

// A reader that cannot even start (its port taken) fails again after each restart: a few
// restarts, then the program ends with the error. Traffic in between breaks the row.
TEST_F(Closing, ReaderErrorsInARowEndTheProgramAfterAFewRestarts) {
    const std::string cause =
        "The Traffic Reader has stopped with error: bind to stream socket failed, error: 10048";
    // Each call ends one run with the reader error on the status line. A call given true also
    // stamps a time of last traffic, which marks a run in which traffic arrived.
    const auto endRun = [&](bool trafficArrived) {
        gf_clearStatusError();
        gf_setStatusLine(cause, true);
        if (trafficArrived) gLastTrafficTime = 1700000000.0;
        ASSERT_TRUE(gf_setExitReason(ExitReason::ReaderError, 15));
        // The queue is drained before the closing, so `posted()` sees only this run's messages.
        for (MSG m; PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);) {
        }
        lf_closingDown();
    };
    endRun(false);
    endRun(true); // a run with traffic: the row starts anew
    // These are the kReaderRestartsInARow − 1 failing runs after the traffic run, and each one
    // still restarts.
    for (int32_t n = 1; n < kReaderRestartsInARow; ++n) {
        endRun(false);
        EXPECT_EQ(posted(WM_START_RUN), 1u) << n;
    }
    // Two early runs plus k − 1 in the loop finish k + 1 countdowns. For example, with k = 3 that
    // is 2 + 2 = 4.
    EXPECT_EQ(apptest::countOf(logLines(), "Restart countdown finished"),
              std::size_t(kReaderRestartsInARow + 1));

    // The kth failing run after the traffic run ends the program instead of restarting it.
    endRun(false);
    EXPECT_EQ(posted(WM_START_RUN), 0u);
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    EXPECT_EQ(gExitCode, 1);
    EXPECT_FALSE(gRestartFlag);
    EXPECT_TRUE(contains(logLines(), fmt::format("Error {} ({} restarts in a row did not help)", cause,
                                                 kReaderRestartsInARow)));
}

TEST_F(Closing, AFailingStepStillEndsTheProgram) {
    // The step that closes the park airport throws, to show that the closing catches the
    // exception, logs it, and still quits.
    gf_airportHooks().closeParkAirport = []() -> std::optional<std::filesystem::path> {
        throw std::runtime_error("airport file locked");
    };
    gf_setUserClosed();
    lf_closingDown();
    EXPECT_TRUE(contains(logLines(), "lf_closingDown exception airport file locked"));
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    EXPECT_EQ(gExitCode, 1);
}

TEST_F(Closing, NewFlightTellsTheUserAndQuits) {
    // The delay of 45 is given, but NewFlight quits without a countdown or a restart.
    ASSERT_TRUE(gf_setExitReason(ExitReason::NewFlight, 45));
    lf_closingDown();
    EXPECT_TRUE(contains(logLines(), "New flight detected, Quorvel will close, please restart manually ..."));
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    EXPECT_FALSE(gRestartFlag);
    EXPECT_EQ(gExitCode, 0) << "everything was saved";
}

// The learned flights and the settings the closing could not save are lost: the program did not
// end well, and the user learns which files, on stderr and on the message line.
TEST_F(Closing, SavesThatFailEndWithExitCodeOneAndNameTheFiles) {
    SKIP_WITHOUT_ORDINARY_USER();
    // The hook returns this path as a learned-flights file whose save failed, so it heads the list
    // of files in the error text.
    const std::filesystem::path learned = folder() / "airports" / "learned" / "stock" / "EKBI.xml";
    gf_airportHooks().closeParkAirport = [&] { return std::optional<std::filesystem::path>(learned); };
    // Saving once first makes sure the parameters file exists in the data folder.
    gf_saveParameters(false);
    const std::filesystem::path data = gf_paths().programDataFolder;
    // The data folder is handed to the ordinary user and its owner write bit removed, so that
    // saving the parameters there fails when the closing runs as that user.
    testsupport::giveToOrdinaryUser(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    gf_setUserClosed();
    testing::internal::CaptureStderr();
    {
        // The closing runs inside the ordinary user's scope, which ends before stderr is read and
        // write permission is given back.
        testsupport::AsOrdinaryUser user;
        lf_closingDown();
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();
    std::filesystem::permissions(data, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);

    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
    EXPECT_EQ(gExitCode, 1);
    // The failed files are listed in this order, joined by ", ", both on stderr and in the status
    // error.
    const std::string text = fmt::format("saving {}, {} failed when closing", learned.string(),
                                         gf_paths().parametersPath.string());
    EXPECT_EQ(stderrText, "Quorvel: Error " + text + "\n");
    EXPECT_EQ(gf_statusLineSnapshot().error, text);
}

// A restarted run keeps the window: its edit fields show what the closing emptied.
TEST_F(Closing, ARestartedRunShowsTheEmptiedDestinationAndBlockedCallsign) {
    // The real window procedure and a WM_CREATE create the edit controls, so GetDlgItem can find
    // the fields by their control ids.
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&lf_mainWndProc));
    SendMessageW(window_, WM_CREATE, 0, 0);
    const auto fieldText = [&](const StringControlParameter& p) {
        return platform::win32::windowState(GetDlgItem(window_, p.controlId))->text;
    };
    gf_setStringParameter(DESTINATION, "EKBI");
    gf_setStringControlText(DESTINATION);
    gf_setStringParameter(BLOCK_CALLSIGN, "DLH4AB");
    gf_setStringControlText(BLOCK_CALLSIGN);
    ASSERT_EQ(fieldText(DESTINATION), u"EKBI");
    // A SimConnectError with a delay of 0 restarts at once, so the fields can be checked right
    // after the closing.
    ASSERT_TRUE(gf_setExitReason(ExitReason::SimConnectError, 0));

    lf_closingDown();

    EXPECT_EQ(posted(WM_START_RUN), 1u);
    EXPECT_EQ(savedValue("DESTINATION"), "");
    EXPECT_EQ(fieldText(DESTINATION), u"");
    EXPECT_EQ(fieldText(BLOCK_CALLSIGN), u"");
}

// A run without a window (the updater's folder opened for nobody) says where the installer waits.
TEST_F(Closing, ANewVersionWithoutAWindowSaysWhereItsInstallerWaits) {
    gWindowOnDisplay = false;
    ASSERT_TRUE(gf_setExitReason(ExitReason::NewVersion, 0));
    testing::internal::CaptureStderr();
    lf_closingDown();
    const std::string said = testing::internal::GetCapturedStderr();
    // The expected installer path is the absolute one, as it appears on stderr.
    const std::string installer =
        std::filesystem::absolute(gf_paths().newVersionFolder / gf_paths().installerName).string();
    EXPECT_NE(said.find("Quorvel ends: a new version was downloaded; its installer waits in " + installer),
              std::string::npos)
        << said;
    EXPECT_EQ(posted(WM_SAVE_AND_QUIT), 1u);
}

TEST_F(Closing, AVersionMismatchSwitchesTheSimulatorAndAsksForBothScans) {
    const auto scanned = gf_paths().liveriesScannedPath;
    // A scanned-liveries file is written first so the test can show that the switch deletes it.
    std::filesystem::create_directories(scanned.parent_path());
    { std::ofstream(scanned) << "<root/>"; }
    SCAN_LIVERIES.current = false;
    SCAN_AIRPORTS.current = false;
    // The run believes it is on MSFS 2020, so the mismatch switches the choice to MSFS 2024 and
    // asks for a restart after 3 seconds.
    gIsMsfs2020 = true;

    lf_onSimVersionMismatch();

    EXPECT_EQ(SIM_CHOICE.current.get(), "MSFS 2024");
    EXPECT_EQ(savedValue("SIM_CHOICE"), "MSFS 2024");
    EXPECT_TRUE(SCAN_LIVERIES.current);
    EXPECT_TRUE(SCAN_AIRPORTS.current);
    EXPECT_FALSE(std::filesystem::exists(scanned));
    EXPECT_EQ(gf_exitReason(), ExitReason::NewSettings);
    EXPECT_EQ(gf_restartDelay(), 3);
    EXPECT_TRUE(contains(logLines(), "Switching MSFS version in Quorvel"));
}

} // namespace
