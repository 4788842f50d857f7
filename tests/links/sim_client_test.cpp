/*
 * These tests run lf_simClientThread against the simulated SimConnect world from simWorld() and
 * check what it leaves in the shared globals, the status line and the log. The fixture starts each
 * test with no simulator running and zeroes two counters. It also installs a test dispatch
 * handler, plus a reserved-stand updater and a version switcher that only count their calls. Tests
 * then swap these hooks, or make the open throw, to reach each way the thread can end: a stop
 * request, a closing flag, a simulator that quits, or an exception. The last tests call the
 * request-error, close, reset and reserved-stand helpers directly, without the thread.
 */
#include "links/simconnect_client.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/status_line.hpp"
#include "core/user_error.hpp"
#include "links/reserved_stand.hpp"
#include "links/sim_test_support.hpp"
#include "platform/win32/timer_resolution.hpp"

using namespace tamrix;
using namespace simtest;

namespace {

// Incremented by the hooks from SetUp on the client thread while the test thread reads them, hence
// atomic; SetUp zeroes them before each test.
std::atomic<int> gReservedStandUpdates{0};
std::atomic<int> gVersionSwitches{0};

class SimClient : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        simWorld().reset(); // the simulator is not there yet
        gReservedStandUpdates = 0;
        gVersionSwitches = 0;
        // The test handler delivers the simulated events. A test that needs the no-handler path
        // replaces it with nullptr after SetUp.
        gf_setSimDispatch(TestDispatch::dispatch);
        gf_setReservedStandUpdater([] { ++gReservedStandUpdates; });
        gf_setSimVersionSwitcher([] { ++gVersionSwitches; });
    }

    // Both conditions are needed: the world can hold the open connection before the thread
    // publishes gSimConnect, and exactly one connection named "Quorvel" rules out leftover or
    // duplicate opens.
    static bool connected() {
        const auto names = simWorld().connections();
        return gSimConnect.load() != nullptr && names.size() == 1 && names[0] == "Quorvel";
    }

    // Starts the thread against a simulator that is there, and waits for the connection.
    std::jthread startConnected() {
        simWorld().startSimulator();
        std::jthread client(lf_simClientThread);
        // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. A failed wait still returns the running thread, whose jthread destructor
        // requests a stop and joins.
        EXPECT_TRUE(waitFor(connected));
        return client;
    }

    // Runs the thread against a simulator that is there until it ends by itself.
    static void runUntilItEnds() {
        simWorld().startSimulator();
        std::jthread client(lf_simClientThread);
        // Blocks until the thread ends by itself, so a test whose error path does not end the run
        // hangs here instead of failing.
        client.join();
    }
};

TEST_F(SimClient, RetriesWhileTheSimulatorIsAwayAndConnectsOnceItRuns) {
    std::jthread client(lf_simClientThread);
    // Three failed opens show the thread keeps retrying while the simulator is away, and the
    // handle stays unpublished meanwhile.
    ASSERT_TRUE(waitFor([] { return simWorld().callsOf("SimConnect_Open").size() >= 3; }));
    EXPECT_EQ(gSimConnect.load(), nullptr);
    EXPECT_EQ(gf_statusLineSnapshot().message, "Waiting for MSFS 2020 ...");

    simWorld().startSimulator();
    ASSERT_TRUE(waitFor(connected));
    const auto opens = simWorld().callsOf("SimConnect_Open");
    // The first attempt failed with a negative HRESULT and the last succeeded with the name
    // "Quorvel" and 0 as its arguments.
    EXPECT_LT(opens.front().result, 0);
    EXPECT_EQ(opens.back().result, S_OK);
    EXPECT_EQ(opens.back().args, "Quorvel,0");
    EXPECT_EQ(simWorld().callsOf("SimConnect_SubscribeToSystemEvent").size(), 5u);
    // Exactly one timer period is held while connected; after the stop it must be back to 0.
    EXPECT_TRUE(waitFor([] { return platform::win32::activeTimerPeriods() == 1; }));

    // The dispatch runs: the "Sim" event of a running flight reaches the handler.
    simWorld().setFlightRunning(true);
    ASSERT_TRUE(waitFor([] { return gSimRunning.load(); }));

    client.request_stop();
    client.join(); // the stop wakes its pause between dispatches; a thread that missed it would hang here
    EXPECT_EQ(gSimConnect.load(), nullptr);
    EXPECT_FALSE(gSimRunning.load());
    EXPECT_TRUE(simWorld().connections().empty());
    EXPECT_EQ(platform::win32::activeTimerPeriods(), 0);
    // The reserved-stand updater ran once in the whole connection.
    EXPECT_EQ(gReservedStandUpdates.load(), 1);

    // One waiting message in the whole wait, then the close.
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    // The log opens with a single blank line before the waiting message.
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "Waiting for MSFS 2020 ...");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Waiting for MSFS 2020 ..."), 1);
    EXPECT_EQ(lines.back(), "SimConnect closed ok");
    // A stop request alone sets no exit reason.
    EXPECT_EQ(gf_exitReason(), ExitReason::NotYetSet);
}

TEST_F(SimClient, TheConnectionIsPublishedOnlyAfterItsVocabularyIsRegistered) {
    std::jthread client(lf_simClientThread);
    ASSERT_TRUE(waitFor([] { return !simWorld().callsOf("SimConnect_Open").empty(); }));
    // Holding the lock lets the test observe the moment between registration and publishing.
    LockHolder holder; // from now on publishing the connection waits for the SimConnect lock
    simWorld().startSimulator();
    ASSERT_TRUE(waitFor([] { return !simWorld().callsOf("SimConnect_SetNotificationGroupPriority").empty(); }));
    // The priority and all five subscriptions are done, yet the handle is still null: publishing
    // waits for the lock, not for registration.
    EXPECT_EQ(gSimConnect.load(), nullptr);
    EXPECT_EQ(simWorld().callsOf("SimConnect_SubscribeToSystemEvent").size(), 5u);
    holder.release();
    ASSERT_TRUE(waitFor(connected));
    // The jthread destructor joins once the stop is seen.
    client.request_stop();
}

TEST_F(SimClient, TheWaitingMessageNamesTheChosenSimulator) {
    // With false the waiting message names MSFS 2024 instead of 2020.
    gIsMsfs2020.store(false);
    std::jthread client(lf_simClientThread);
    ASSERT_TRUE(waitFor([] { return !simWorld().callsOf("SimConnect_Open").empty(); }));
    client.request_stop();
    client.join();
    EXPECT_TRUE(hasLine(log, "Waiting for MSFS 2024 ..."));
}

TEST_F(SimClient, AStopRequestWhileWaitingEndsTheThreadPromptlyWithoutAnotherMessage) {
    std::jthread client(lf_simClientThread);
    ASSERT_TRUE(waitFor([] { return !simWorld().callsOf("SimConnect_Open").empty(); }));
    client.request_stop();
    client.join(); // the stop wakes its pause between attempts
    // Exactly the blank line and one waiting message: the stop adds nothing to the log.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{" ", "Waiting for MSFS 2020 ..."}));
}

TEST_F(SimClient, TheStopOrClosingFlagEndsTheWaitBeforeTheNextAttempt) {
    // With the flag already set, the thread ends before any open attempt and logs nothing, even
    // though the simulator runs.
    gClosingFlag.store(true);
    simWorld().startSimulator();
    std::jthread client(lf_simClientThread);
    client.join();
    EXPECT_TRUE(simWorld().callsOf("SimConnect_Open").empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SimClient, TheExitClosesTheConnectionOnlyInsideTheSimConnectLock) {
    std::jthread client = startConnected();
    {
        LockHolder holder;
        client.request_stop();
        // The thread has left its loop but must wait for the lock before it lets go.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(gSimConnect.load(), nullptr);
        EXPECT_EQ(simWorld().connections().size(), 1u);
    }
    client.join();
    EXPECT_EQ(gSimConnect.load(), nullptr);
    EXPECT_TRUE(simWorld().connections().empty());
}

TEST_F(SimClient, ASimulatorThatQuitsEndsTheRunWithSimWasClosed) {
    std::jthread client = startConnected();
    simWorld().setFlightRunning(true);
    ASSERT_TRUE(waitFor([] { return gSimRunning.load(); }));
    simWorld().quitSimulator();
    client.join(); // it ends by itself
    EXPECT_FALSE(gSimRunning.load());
    // A quitting simulator sets SimWasClosed with a restart delay of 0.
    EXPECT_EQ(gf_exitReason(), ExitReason::SimWasClosed);
    EXPECT_EQ(gf_restartDelay(), 0);
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.ends_with(" Flight Simulator no longer connected, Quorvel will stop ...");
    EXPECT_TRUE(logged);
}

TEST_F(SimClient, AVersionMismatchSwitchesToTheOtherSimulator) {
    // Code 2024 with empty text is treated as a version mismatch: the switcher runs once, no exit
    // reason is set, and the connection still closes normally.
    TestDispatch::onOpen = [] { throw UserErrorException(2024, ""); };
    runUntilItEnds();
    TestDispatch::onOpen = nullptr;
    EXPECT_TRUE(hasLine(log, "MSFS and Quorvel do not match, restarting ..."));
    EXPECT_EQ(gVersionSwitches.load(), 1);
    EXPECT_FALSE(gSimRunning.load());
    EXPECT_EQ(gf_exitReason(), ExitReason::NotYetSet);
    EXPECT_TRUE(hasLine(log, "SimConnect closed ok"));
}

TEST_F(SimClient, AMismatchWithoutASwitcherEndsTheRunAsALostSimulator) {
    // With no switcher installed, the same mismatch ends the run as SimWasClosed.
    gf_setSimVersionSwitcher(nullptr);
    TestDispatch::onOpen = [] { throw UserErrorException(2024, ""); };
    runUntilItEnds();
    TestDispatch::onOpen = nullptr;
    EXPECT_EQ(gf_exitReason(), ExitReason::SimWasClosed);
}

TEST_F(SimClient, AForeignApplicationShowsItsErrorAndEndsTheThreadWithoutAnExitReason) {
    // Any other code is shown as "code: text" in the status error; neither an exit reason nor the
    // stop flag is set.
    TestDispatch::onOpen = [] {
        throw UserErrorException(77, "'Foo' not being MSFS 2020 or MSFS 2024 connects ... ?");
    };
    simWorld().setFlightRunning(true);
    runUntilItEnds();
    TestDispatch::onOpen = nullptr;
    EXPECT_EQ(gf_statusLineSnapshot().error, "77: 'Foo' not being MSFS 2020 or MSFS 2024 connects ... ?");
    EXPECT_EQ(gf_exitReason(), ExitReason::NotYetSet);
    EXPECT_FALSE(gStopFlag.load());
    // The connection is gone, so nothing runs any more.
    EXPECT_FALSE(gSimRunning.load());
    EXPECT_EQ(gVersionSwitches.load(), 0);
}

TEST_F(SimClient, AnUnexpectedExceptionIsShownAndEndsTheRunAsALostSimulator) {
    // A std::exception shows its what() text and ends the run as SimWasClosed.
    TestDispatch::onOpen = [] { throw std::runtime_error("handler broke"); };
    runUntilItEnds();
    TestDispatch::onOpen = nullptr;
    EXPECT_EQ(gf_statusLineSnapshot().error, "handler broke");
    EXPECT_EQ(gf_exitReason(), ExitReason::SimWasClosed);
}

TEST_F(SimClient, AnythingElseThrownIsShownAsAnExceptionInSimClient) {
    // A thrown value that is no std::exception gets the fixed text "Exception in SimClient".
    TestDispatch::onOpen = [] { throw 42; };
    runUntilItEnds();
    TestDispatch::onOpen = nullptr;
    EXPECT_EQ(gf_statusLineSnapshot().error, "Exception in SimClient");
    EXPECT_EQ(gf_exitReason(), ExitReason::SimWasClosed);
}

TEST_F(SimClient, WithoutADispatchHandlerTheThreadEndsWithAnError) {
    // Without a dispatch handler the thread reports an error, and it leaves no connection open.
    gf_setSimDispatch(nullptr);
    runUntilItEnds();
    EXPECT_EQ(gf_statusLineSnapshot().error, "no handler for the simulator's messages");
    EXPECT_TRUE(simWorld().connections().empty());
}

TEST_F(SimClient, ARequestErrorStopsTheRunWithSimConnectErrorAndTheFirstReasonWins) {
    // Called directly, with no thread. The first error sets the message, log line, error flag,
    // stop flag, and SimConnectError with a delay of 9.
    gf_simConnectRequestError();
    EXPECT_EQ(gf_statusLineSnapshot().message, "SimConnect request error");
    EXPECT_TRUE(hasLine(log, "SimConnect request error"));
    EXPECT_TRUE(gSimConnectError.load());
    EXPECT_TRUE(gStopFlag.load());
    EXPECT_EQ(gf_exitReason(), ExitReason::SimConnectError);
    EXPECT_EQ(gf_restartDelay(), 9);

    // After a reset, NewFlight with 45 is set first, so the later request error keeps both values:
    // the first reason wins.
    gf_resetRunState();
    gf_setExitReason(ExitReason::NewFlight, 45);
    gf_simConnectRequestError();
    EXPECT_EQ(gf_exitReason(), ExitReason::NewFlight);
    EXPECT_EQ(gf_restartDelay(), 45);
}

TEST_F(SimClient, ClosingReportsAFailedCloseAndForgetsTheHandleEitherWay) {
    simWorld().startSimulator();
    HANDLE handle = nullptr;
    ASSERT_EQ(SimConnect_Open(&handle, "Quorvel", nullptr, 0, nullptr, 0), S_OK);
    // The next Close fails once, which yields the single "failed?!" log line; the handle is nulled
    // anyway.
    simWorld().failCalls("SimConnect_Close", 1);
    lf_closeSimConnect(handle);
    EXPECT_EQ(handle, nullptr);
    lf_closeSimConnect(handle); // nothing for a null handle
    EXPECT_EQ(log.lines(), std::vector<std::string>{"==> Closing SimConnect failed?!"});
}

TEST_F(SimClient, TheResetBeforeARestartClearsTheConnectionState) {
    gUserObjectId.store(77);
    gSimRunning.store(true);
    gSimConnectError.store(true);
    gSimQuit.store(true);
    // Clears the object id and the three flags and leaves no published handle.
    gf_resetSimClientState();
    EXPECT_EQ(gUserObjectId.load(), 0u);
    EXPECT_FALSE(gSimRunning.load());
    EXPECT_FALSE(gSimQuit.load());
    EXPECT_FALSE(gSimConnectError.load());
    EXPECT_EQ(gSimConnect.load(), nullptr);
}

// FreshSim lacks the SimClient hooks, so no reserved-stand updater is installed when the test
// starts.
class ReservedStand : public simtest::FreshSim {};

TEST_F(ReservedStand, TheUpdaterOfTheAirportsSideRunsWhenInstalled) {
    gf_updateReservedStand(); // nothing installed: nothing to do
    // A static local can be used by a lambda without captures.
    static int calls;
    calls = 0; // each run of the test counts its own calls
    gf_setReservedStandUpdater([] { ++calls; });
    gf_updateReservedStand();
    EXPECT_EQ(calls, 1);
    // Installing nullptr removes the updater, so the next update call changes nothing.
    gf_setReservedStandUpdater(nullptr);
    gf_updateReservedStand();
    EXPECT_EQ(calls, 1);
}

} // namespace
