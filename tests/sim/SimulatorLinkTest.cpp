/*
 * Tests SimulatorLink against in-memory fakes of the simulator module and its client library, with
 * every timer driven by hand. The first fixture answers each exchange at once, so a test can step
 * through opening, the ready wait (Timer3) and polling (Timer2) one call at a time. It then checks
 * panel colour and bevel, status texts, signals and the library calls made. The second fixture
 * holds every exchange until the test runs it, which shows what a tick does while an exchange is
 * in flight and that answers asked for before a close are ignored. Both fixtures set the ready
 * flag at 0x3364 before any opening and keep the last text each panel received.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <cstring>

#include "core/Text.h"
#include "platform/SimConnectMessages.h"
#include "sim/SimulatorLink.h"
#include "support/FakeSimulator.h"
#include "support/HeldFsuipcExecutor.h"
#include "support/ManualTimers.h"

namespace tavoro {
namespace {

using test::FakeFsuipcServer;
using test::FakeSimConnect;

// The link against an in-memory simulator: the ready wait and polling steps are run by
// hand, one tick at a time.
class SimulatorLinkTest : public ::testing::Test {
protected:
    // Message actions are set before anything opens, so handlers exist for the first dispatch; the
    // fixture starts with the simulator ready, and tests that need otherwise call setReady(false)
    // before opening.
    SimulatorLinkTest() {
        link.SetMessageActions(actions);
        // The relay of texts to the simulator runs while polling runs.
        QObject::connect(&link, &SimulatorLink::pollingStarted, [this] { relay_running = true; });
        QObject::connect(&link, &SimulatorLink::pollingStopped, [this] { relay_running = false; });
        QObject::connect(&link, &SimulatorLink::statusMessage,
                         [this](int panel, const QString& text) { status[panel] = text; });
        setReady(true);
    }

    // The flag is inverted on the wire: 0 at 0x3364 means ready and 1 means not ready.
    void setReady(bool ready) {
        const std::uint8_t flag = ready ? 0 : 1;
        server.Poke(0x3364, &flag, 1);
    }
    // Writes the text into a zero-filled field of exactly `field` bytes: a shorter text is
    // zero-padded, a longer one is cut at the field's end, and a text of exactly `field`
    // characters leaves no terminating zero.
    void pokeText(std::uint32_t offset, const char* text, std::size_t field) {
        std::vector<char> bytes(field, 0);
        std::memcpy(bytes.data(), text, std::min(field, std::strlen(text)));
        server.Poke(offset, bytes.data(), field);
    }
    // Stores the value's bytes in host order at the offset, for the numeric fields the link reads.
    template <typename T>
    void poke(std::uint32_t offset, T value) {
        server.Poke(offset, &value, sizeof value);
    }
    // Opens the link and lets the ready wait find the simulator ready.
    void openAndPoll() {
        link.OpenSimulatorLink();
        ASSERT_TRUE(link.sim_link_up());
        // The ready wait's own timer finds the simulator ready.
        ASSERT_TRUE(timer3.Fire());
        ASSERT_TRUE(timer2.IsActive());
    }

    // Members are initialized in declaration order, so each fake is built before the executor,
    // client or link it is passed to; reordering these lines would hand the link unconstructed
    // objects.
    FakeFsuipcServer server;
    FakeSimConnect library;
    InlineFsuipcExecutor executor{server};
    FsuipcClient& fsuipc = executor.client();
    SimConnectClient simconnect{library};
    AircraftState state;
    AircraftIdentity identity;
    FailureState failures{};
    SimMessageActions actions;
    test::ManualTimers timers;
    SimulatorLink link{executor, simconnect, state, identity, failures, timers};
    // Bound only after link, the last of the objects these depend on, has been constructed; Timer2
    // is the polling tick and Timer3 the ready wait, as openAndPoll and the tests show.
    test::ManualTimers::ManualTimer& timer2 = *timers["Timer2"];
    test::ManualTimers::ManualTimer& timer3 = *timers["Timer3"];
    // Follows pollingStarted and pollingStopped, so it shows whether the text relay would be
    // running.
    bool relay_running = false;
    // Index 0 is the connection panel and index 1 the exchange-error panel, filled from
    // statusMessage.
    QString status[2];
};

// With no server window, opening fails before SimConnect: the panel is set once to red and raised,
// no library call is made, and the ready wait does not start.
TEST_F(SimulatorLinkTest, WithoutTheSimulatorTheLinkStaysDownAndSimConnectIsNotTried) {
    server.window = FakeFsuipcServer::ServerWindow::None;
    QSignalSpy panel(&link, &SimulatorLink::panelChanged);
    link.OpenSimulatorLink();
    EXPECT_FALSE(link.sim_link_up());
    EXPECT_EQ(link.panelColour(), kRed);
    EXPECT_EQ(link.panelBevel(), Bevel::Raised);
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(status[0], "Cannot link to FSUIPC or WideClient");
    EXPECT_TRUE(library.calls.empty());
    EXPECT_FALSE(timer3.IsActive());
}

// Opening only starts the ready wait; polling starts later, once the simulator reports ready.
TEST_F(SimulatorLinkTest, OpeningSetsUpSimConnectInOrder) {
    link.OpenSimulatorLink();
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_TRUE(link.simconnect_open());
    EXPECT_EQ(link.panelColour(), kGreen);
    EXPECT_EQ(link.panelBevel(), Bevel::Lowered);
    EXPECT_EQ(status[0], "connecté FSX");
    EXPECT_TRUE(timer3.IsActive());
    EXPECT_FALSE(timer2.IsActive());

    // The order is checked exactly: the menu, then the engine-failure and waypoint data
    // definitions, then the thirteen client events 4 to 16, their notification group, and the two
    // system events 17 and 18.
    std::vector<std::string> expected = {
        "Open(MYAPP)",
        "MenuAddItem(Tavoro_Client, 0, 12345)",
        "MenuAddSubItem(0, Afficher, 1, 12345)",
        "MenuAddSubItem(0, Masquer, 2, 12345)",
        "MenuAddSubItem(0, Terminer, 3, 12345)",
        "AddToDataDefinition(0, GENERAL ENG FAILED:1, Bool, 3, 0.000000, 4294967295)",
        "AddToDataDefinition(0, GENERAL ENG FAILED:2, Bool, 3, 0.000000, 4294967295)",
        "AddToDataDefinition(0, GENERAL ENG FAILED:3, Bool, 3, 0.000000, 4294967295)",
        "AddToDataDefinition(0, GENERAL ENG FAILED:4, Bool, 3, 0.000000, 4294967295)",
        "AddToDataDefinition(1, AI Waypoint List, number, 14, 0.000000, 4294967295)",
        "MapClientEventToSimEvent(4, TOGGLE_ENGINE1_FAILURE)",
        "MapClientEventToSimEvent(5, TOGGLE_ENGINE2_FAILURE)",
        "MapClientEventToSimEvent(6, TOGGLE_ENGINE3_FAILURE)",
        "MapClientEventToSimEvent(7, TOGGLE_ENGINE4_FAILURE)",
        "MapClientEventToSimEvent(8, TOGGLE_ELECTRICAL_FAILURE)",
        "MapClientEventToSimEvent(9, TOGGLE_PITOT_BLOCKAGE)",
        "MapClientEventToSimEvent(10, TOGGLE_STATIC_PORT_BLOCKAGE)",
        "MapClientEventToSimEvent(11, TOGGLE_HYDRAULIC_FAILURE)",
        "MapClientEventToSimEvent(12, TOGGLE_TOTAL_BRAKE_FAILURE)",
        "MapClientEventToSimEvent(13, TOGGLE_VACUUM_FAILURE)",
        "MapClientEventToSimEvent(14, ZULU_HOURS_SET)",
        "MapClientEventToSimEvent(15, ZULU_MINUTES_SET)",
        "MapClientEventToSimEvent(16, ZULU_DAY_SET)",
    };
    // Adds one non-maskable group entry for each of the thirteen mapped events, 4 through 16, in
    // the same order they were mapped.
    for (int event = 4; event <= 16; ++event) {
        expected.push_back("AddClientEventToNotificationGroup(0, " + std::to_string(event) +
                           ", not maskable)");
    }
    expected.push_back("SetNotificationGroupPriority(0, 1)");
    expected.push_back("SubscribeToSystemEvent(17, ObjectAdded)");
    expected.push_back("SubscribeToSystemEvent(18, ObjectRemoved)");
    EXPECT_EQ(library.CallTexts(), expected);
}

// A simulator version word the link has no name for is shown as a number in panel 0 instead of a
// name.
TEST_F(SimulatorLinkTest, AVersionWithoutANameShowsItsNumber) {
    server.SetVersions(0x40000000u, 0xFADE000Cu);
    link.OpenSimulatorLink();
    EXPECT_EQ(status[0], "connecté version 12");
}

// A refused Open leaves SimConnect out but keeps the FSUIPC side: the panel stays green and the
// aircraft is still read.
TEST_F(SimulatorLinkTest, WithoutSimConnectTheAircraftIsStillPolled) {
    library.refuse_open = true;
    openAndPoll();
    EXPECT_FALSE(link.simconnect_open());
    EXPECT_EQ(link.panelColour(), kGreen);
    EXPECT_EQ(library.CallTexts(), std::vector<std::string>{"Open(MYAPP)"});

    poke<std::uint16_t>(0x0354, 0x4521);
    QSignalSpy dispatched(&link, &SimulatorLink::dispatched);
    link.PollSimulator();
    EXPECT_EQ(state.transponder_code, "4521");
    EXPECT_EQ(dispatched.count(), 0);
    // The count of library calls stays at the single refused Open, so no data request or dispatch
    // is tried while SimConnect is closed.
    EXPECT_EQ(library.calls.size(), 1u);
}

// The pilot reads why SimConnect is absent in panel 0 (after "connecté", which the green
// button also tells) and in the simulator log; once open, the library in use goes to the
// log alone, and a library with nothing to say adds no line.
TEST_F(SimulatorLinkTest, WhatServesSimConnectOrWhyItIsAbsentIsTold) {
    struct Case {
        const char* name;
        bool refuse_open;
        const char* in_use;
        const char* absence_reason;
        const char* panel0;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"open, library described",
         false,
         "C:\\FSX\\SimConnect.dll 10.0.61259.0",
         "",
         "connecté FSX",
         {"SimConnect: C:\\FSX\\SimConnect.dll 10.0.61259.0"}},
        {"open, nothing to tell", false, "", "", "connecté FSX", {}},
        {"absent, reason given",
         true,
         "",
         "no library found (tried the assembly)",
         "SimConnect absent: no library found (tried the assembly)",
         {"SimConnect absent: no library found (tried the assembly)"}},
        {"absent, no reason given",
         true,
         "",
         "",
         "SimConnect absent: SimConnect_Open refused",
         {"SimConnect absent: SimConnect_Open refused"}},
        // UTF-8 from the platform; in the log, the 8-bit text of every line there.
        {"reason with an accent",
         true,
         "",
         "bridge failed to start (no C:\\Vols\\\xc3\xa9t\xc3\xa9)",
         "SimConnect absent: bridge failed to start (no C:\\Vols\\été)",
         {"SimConnect absent: bridge failed to start (no C:\\Vols\\été)"}},
    };
    // Each case closes and reopens the link, so the opening reads the library settings of that
    // case and no earlier case carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        SimMessageActions with_log;
        with_log.log = [&](const std::string& line) { log.push_back(line); };
        // Replaces the fixture's actions with ones whose log captures lines into this case's
        // vector.
        link.SetMessageActions(with_log);
        library.refuse_open = c.refuse_open;
        library.in_use = c.in_use;
        library.absence_reason = c.absence_reason;
        link.CloseSimulatorLink();
        link.OpenSimulatorLink();
        EXPECT_EQ(link.simconnect_open(), !c.refuse_open);
        EXPECT_EQ(status[0], QString::fromUtf8(c.panel0));
        std::vector<std::string> expected;
        for (const std::string& line : c.log) {
            // Expected log lines pass through FromDisplay, the same conversion the link applies
            // before logging, so the accented case compares bytes and not display text.
            expected.push_back(FromDisplay(QString::fromUtf8(line.c_str())));
        }
        EXPECT_EQ(log, expected);
    }
}

// The identity is read once, when the ready wait first sees the simulator ready, and not while it
// waits.
TEST_F(SimulatorLinkTest, ReadyWaitReadsTheIdentityThenPolls) {
    pokeText(0x3D00, std::string(256, 'T').c_str(), 256);  // fills its field, no zero
    pokeText(0x3160, "C172", 24);
    // Leading and trailing spaces are kept: the model is compared exactly as stored.
    pokeText(0x3500, "  C172SP ", 24);
    pokeText(0x313C, "F-GTAV", 12);
    pokeText(0x3148, "Aero Club", 24);
    setReady(false);
    link.OpenSimulatorLink();
    QSignalSpy identity_read(&link, &SimulatorLink::identityRead);

    // While the flag says not ready, the ready wait keeps running and reads nothing.
    link.CheckSimulatorReady();
    EXPECT_TRUE(timer3.IsActive());
    EXPECT_FALSE(timer2.IsActive());
    EXPECT_EQ(identity_read.count(), 0);

    // The switch to ready stops the ready wait, reads the identity, and starts polling together
    // with the relay.
    setReady(true);
    link.CheckSimulatorReady();
    EXPECT_EQ(identity_read.count(), 1);
    EXPECT_FALSE(timer3.IsActive());
    EXPECT_TRUE(timer2.IsActive());
    EXPECT_TRUE(relay_running);
    // A title that fills all 256 bytes with no zero still comes back whole, 256 characters.
    EXPECT_EQ(identity.aircraft_title, std::string(256, 'T'));
    EXPECT_EQ(identity.atc_type, "C172");
    EXPECT_EQ(identity.atc_model, "  C172SP ");
    EXPECT_EQ(identity.atc_identifier, "F-GTAV");
    EXPECT_EQ(identity.atc_airline, "Aero Club");
}

// Each poke pairs a raw value with the converted value the poll must give.
TEST_F(SimulatorLinkTest, PollingFillsTheAircraftState) {
    openAndPoll();
    // Ground speed is stored in units of 1/65536 m/s, so 65536 * 50 is 50 m/s, which the test
    // expects as 50 * 3600 / 1852, about 97.19 knots.
    poke<std::uint32_t>(0x02B4, 65536 * 50);
    // Half of this latitude scale constant gives 45 degrees, so the whole constant gives 90.
    poke<std::int64_t>(0x0560, 42957189152768000LL / 2);
    // 2^61 is a quarter of 2^63, and its negative reads as -45 degrees, so 2^63 gives 180.
    poke<std::int64_t>(0x0568, -(1LL << 61));
    poke<std::uint32_t>(0x0570, 0x80000000u);  // half a metre
    poke<std::uint32_t>(0x0574, 1000);
    // This pitch lies one 2^32/360 step below the top of the 32-bit range and reads as 359
    // degrees.
    poke<std::uint32_t>(0x0578, 0xFFFFFFFFu - 11930464u);
    // A quarter of 2^32 reads as 90 degrees of bank, and half of it (next line) as a heading of
    // 180.
    poke<std::uint32_t>(0x057C, 0x40000000u);
    poke<std::uint32_t>(0x0580, 0x80000000u);
    // The code is stored as BCD, so the hex digits 7700 read as the text "7700".
    poke<std::uint16_t>(0x0354, 0x7700);
    poke<std::uint8_t>(0x0238, 14);
    poke<std::uint8_t>(0x0239, 5);
    poke<std::uint8_t>(0x023B, 12);
    poke<std::uint8_t>(0x023C, 30);
    // Zulu seconds come from 0x023A, so 12:30 with 3 seconds gives 12 * 3600 + 30 * 60 + 3 =
    // 45003.
    poke<std::uint8_t>(0x023A, 3);
    poke<std::uint16_t>(0x0AEC, 2);
    QSignalSpy updated(&link, &SimulatorLink::stateUpdated);

    link.PollSimulator();
    EXPECT_EQ(updated.count(), 1);
    EXPECT_NEAR(state.ground_speed_kt, 50 * 3600.0 / 1852, 1e-9);
    EXPECT_DOUBLE_EQ(state.latitude, 45);
    EXPECT_DOUBLE_EQ(state.longitude, -45);
    EXPECT_DOUBLE_EQ(state.altitude_ft, 1000.5 / 0.3048);
    EXPECT_EQ(state.pitch_deg, 359);
    EXPECT_EQ(state.bank_deg, 90);
    EXPECT_EQ(state.heading_deg, 180);
    EXPECT_EQ(state.transponder_code, "7700");
    EXPECT_EQ(state.local_time.hours, 14);
    EXPECT_EQ(state.local_time.minutes, 5);
    EXPECT_EQ(state.zulu_seconds, 12 * 3600 + 30 * 60 + 3);
    EXPECT_EQ(state.engine_count, 2);
}

// A poll that finds the simulator not ready hands control back to the ready wait, and the next
// ready check reads the identity again.
TEST_F(SimulatorLinkTest, NotReadyStopsPollingUntilTheReadyWaitSeesItAgain) {
    openAndPoll();
    poke<std::uint16_t>(0x0354, 0x1200);
    link.PollSimulator();
    ASSERT_EQ(state.transponder_code, "1200");

    // The new transponder value is poked after the flag, so the expected "1200" shows that the
    // not-ready poll applied nothing.
    setReady(false);
    poke<std::uint16_t>(0x0354, 0x2000);
    link.PollSimulator();
    EXPECT_FALSE(relay_running);
    EXPECT_FALSE(timer2.IsActive());
    EXPECT_TRUE(timer3.IsActive());
    EXPECT_EQ(state.transponder_code, "1200");  // the not-ready step keeps the last values

    // A changed registration that is picked up shows the ready wait read the identity again.
    pokeText(0x313C, "N12345", 12);
    setReady(true);
    link.CheckSimulatorReady();
    EXPECT_TRUE(timer2.IsActive());
    EXPECT_EQ(identity.atc_identifier, "N12345");
}

// When every send fails with a system error, the whole link closes, SimConnect included, and a log
// off is asked for.
TEST_F(SimulatorLinkTest, LostSimulatorClosesTheLinkAndAsksToLogOff) {
    openAndPoll();
    QSignalSpy log_off(&link, &SimulatorLink::logOffRequested);
    // Ten failing sends are enough for the status to report that all retries were used.
    server.failing_sends = 10;
    server.system_error = true;
    link.PollSimulator();
    EXPECT_EQ(status[1], "Processing: IPC sendmessage failed all retries");
    EXPECT_EQ(log_off.count(), 1);
    EXPECT_FALSE(link.sim_link_up());
    EXPECT_FALSE(link.simconnect_open());
    EXPECT_FALSE(fsuipc.is_open());
    EXPECT_EQ(link.panelColour(), kRed);
    EXPECT_EQ(link.panelBevel(), Bevel::Raised);
    EXPECT_FALSE(timer2.IsActive());
    EXPECT_TRUE(timer3.IsActive());
    // SimConnect's Close is the last library call made by the close.
    EXPECT_EQ(library.CallTexts().back(), "Close()");

    // The ready wait, still running, keeps saying so.
    link.CheckSimulatorReady();
    EXPECT_EQ(status[1], "Reading: Call cannot execute, link not Open");
}

// The same failing sends without a system error count as a timeout: they are reported in panel 1,
// but the link and polling stay up.
TEST_F(SimulatorLinkTest, ATimedOutExchangeKeepsTheLink) {
    openAndPoll();
    QSignalSpy log_off(&link, &SimulatorLink::logOffRequested);
    server.failing_sends = 10;
    server.system_error = false;
    link.PollSimulator();
    EXPECT_EQ(status[1], "Processing: IPC timed out all retries");
    EXPECT_EQ(log_off.count(), 0);
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_TRUE(timer2.IsActive());
}

// When the identity read fails, the values read earlier are kept and identityRead is not sent.
TEST_F(SimulatorLinkTest, AFailedIdentityReadKeepsTheIdentity) {
    pokeText(0x313C, "F-GTAV", 12);
    openAndPoll();
    ASSERT_EQ(identity.atc_identifier, "F-GTAV");
    QSignalSpy identity_read(&link, &SimulatorLink::identityRead);
    server.failing_sends = 10;
    link.ReadAircraftIdentity();
    EXPECT_EQ(status[1], "Processing: IPC timed out all retries");
    EXPECT_EQ(identity.atc_identifier, "F-GTAV");
    EXPECT_EQ(identity_read.count(), 0);
}

// Whatever the exchange gave, the step goes on with the simulator's messages.
TEST_F(SimulatorLinkTest, TheDispatchFollowsEveryPollingOutcome) {
    // Each case needs a freshly opened link; the tail of the loop closes it and undoes the
    // arrangement for the next case.
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"a timed-out exchange", [this] { server.failing_sends = 10; }},
        {"a simulator not ready", [this] { setReady(false); }},
    };
    for (const auto& c : cases) {
        openAndPoll();
        // Cleared on each pass so the check of engine 1 reflects only this pass's message.
        failures = {};
        library.pending.push_back(test::MakeEngineFailures({1, 0, 0, 0}));
        c.arrange();
        QSignalSpy dispatched(&link, &SimulatorLink::dispatched);
        link.PollSimulator();
        EXPECT_EQ(dispatched.count(), 1) << c.name;
        EXPECT_TRUE(failures[0]) << c.name;
        // Resets ready and failing sends after closing, so the next case starts from a working
        // simulator.
        link.CloseSimulatorLink();
        setReady(true);
        server.failing_sends = 0;
    }
}

// A poll first asks for the user aircraft's data and then dispatches; the queued message sets
// engines 1 and 4 failed.
TEST_F(SimulatorLinkTest, PollingDispatchesTheSimulatorsMessages) {
    openAndPoll();
    // Clearing here keeps the opening's set-up calls out of the comparison.
    library.calls.clear();
    library.pending.push_back(test::MakeEngineFailures({1, 0, 0, 1}));
    QSignalSpy dispatched(&link, &SimulatorLink::dispatched);
    link.PollSimulator();
    EXPECT_EQ(
        library.CallTexts(),
        (std::vector<std::string>{"RequestDataOnSimObjectType(0, 0, 0, 0)", "CallDispatch()"}));
    EXPECT_EQ(failures, (FailureState{true, false, false, true}));
    EXPECT_EQ(dispatched.count(), 1);
}

// With show_window throwing, the queued message may cost only this dispatch: the poll still
// returns normally, dispatched is still sent and polling stays on.
TEST_F(SimulatorLinkTest, AFailingMessageHandlerCostsOnlyThatDispatch) {
    actions.show_window = [] { throw std::runtime_error("window gone"); };
    link.SetMessageActions(actions);
    openAndPoll();
    std::vector<std::uint8_t> show = {24, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0,
                                      0,  0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    library.pending.push_back(show);
    QSignalSpy dispatched(&link, &SimulatorLink::dispatched);
    EXPECT_NO_THROW(link.PollSimulator());
    EXPECT_EQ(dispatched.count(), 1);
    EXPECT_TRUE(timer2.IsActive());
}

// The library tells of a lost connection with the quit message: the SimConnect leg closes
// and says so, the aircraft is still polled, and the simulator button opens the leg again.
TEST_F(SimulatorLinkTest, ALostSimConnectLegClosesSaysSoAndReopensWithTheLink) {
    // Two messages are queued, so the quit arrives within the same dispatch as a data message
    // handled before it.
    openAndPoll();
    library.pending.push_back(test::MakeEngineFailures({1, 0, 0, 0}));
    library.pending.push_back(SimRecvBuilder(kSimRecvQuit).bytes());
    QSignalSpy dispatched(&link, &SimulatorLink::dispatched);
    link.PollSimulator();
    EXPECT_TRUE(failures[0]);  // what came before the quit is still handled
    EXPECT_FALSE(link.simconnect_open());
    EXPECT_EQ(status[0], "SimConnect: connexion perdue");
    EXPECT_EQ(library.CallTexts().back(), "Close()");
    // No dispatched signal is sent for a dispatch that ended with the quit.
    EXPECT_EQ(dispatched.count(), 0);
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_EQ(link.panelColour(), kGreen);
    EXPECT_TRUE(timer2.IsActive());

    // After the quit, a poll reads the aircraft but makes no library call at all.
    library.calls.clear();
    poke<std::uint16_t>(0x0354, 0x4521);
    link.PollSimulator();
    EXPECT_EQ(state.transponder_code, "4521");
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(dispatched.count(), 0);

    // Two toggles close and reopen the whole link, which reopens SimConnect; the ready wait's
    // timer must then fire before polling dispatches again.
    link.ToggleSimulatorLink();
    link.ToggleSimulatorLink();
    EXPECT_TRUE(link.simconnect_open());
    EXPECT_EQ(status[0], "connecté FSX");
    ASSERT_TRUE(timer3.Fire());
    library.calls.clear();
    link.PollSimulator();
    EXPECT_EQ(
        library.CallTexts(),
        (std::vector<std::string>{"RequestDataOnSimObjectType(0, 0, 0, 0)", "CallDispatch()"}));
    EXPECT_EQ(dispatched.count(), 1);
}

// Closing from the panel stops the relay and polling and starts the ready wait; reopening runs the
// whole set-up again from Open to the last subscribe.
TEST_F(SimulatorLinkTest, ThePanelClosesAndReopensWithANewSetUp) {
    openAndPoll();
    link.ToggleSimulatorLink();
    EXPECT_FALSE(link.sim_link_up());
    EXPECT_FALSE(fsuipc.is_open());
    EXPECT_FALSE(relay_running);
    EXPECT_FALSE(timer2.IsActive());
    EXPECT_TRUE(timer3.IsActive());
    EXPECT_EQ(link.panelColour(), kRed);

    // Cleared so the first and last calls checked belong to the second opening only.
    library.calls.clear();
    link.ToggleSimulatorLink();
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_EQ(link.panelColour(), kGreen);
    const auto calls = library.CallTexts();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Open(MYAPP)");
    EXPECT_EQ(calls.back(), "SubscribeToSystemEvent(18, ObjectRemoved)");
}

// Only SimConnect calls are compared: a sub-item removal and then the menu removal.
TEST_F(SimulatorLinkTest, TheCloseStepRemovesTheMenu) {
    link.OpenSimulatorLink();
    library.calls.clear();
    library.failing = {"MenuDeleteSubItem"};  // an error there must not stop the second call
    link.RemoveSimulatorMenu();
    EXPECT_EQ(library.CallTexts(),
              (std::vector<std::string>{"MenuDeleteSubItem(0, 1)", "MenuDeleteItem(0)"}));
}

// The link behind a simulator that answers only when the test lets it: every exchange
// stays in flight until then.
class SlowSimulatorLinkTest : public ::testing::Test {
protected:
    // Unlike the first fixture, no message actions are set and the ready flag is poked directly.
    SlowSimulatorLinkTest() {
        QObject::connect(&link, &SimulatorLink::statusMessage,
                         [this](int panel, const QString& text) { status[panel] = text; });
        const std::uint8_t ready = 0;
        server.Poke(0x3364, &ready, 1);
    }
    void setTransponder(std::uint16_t code) { server.Poke(0x0354, &code, 2); }
    // Each step of the opening is run by hand: RunAll answers the held opening, then the held
    // ready check, before polling can be seen to run.
    void openAndPoll() {
        link.OpenSimulatorLink();
        executor.RunAll();
        ASSERT_TRUE(link.sim_link_up());
        link.CheckSimulatorReady();
        executor.RunAll();
        ASSERT_TRUE(timer2.IsActive());
    }
    // Counts CallDispatch calls made since the fixture started, to tell how many ticks dispatched.
    int dispatches() const {
        int count = 0;
        for (const std::string& call : library.CallTexts()) {
            count += call == "CallDispatch()" ? 1 : 0;
        }
        return count;
    }

    FakeFsuipcServer server;
    FakeSimConnect library;
    test::HeldFsuipcExecutor executor{server};
    SimConnectClient simconnect{library};
    AircraftState state;
    AircraftIdentity identity;
    FailureState failures{};
    test::ManualTimers timers;
    SimulatorLink link{executor, simconnect, state, identity, failures, timers};
    test::ManualTimers::ManualTimer& timer2 = *timers["Timer2"];
    QString status[2];
};

// A tick sends at most one exchange at a time and leaves the state alone until the answer is run.
TEST_F(SlowSimulatorLinkTest, ATickFindingAnExchangeInFlightSkipsItsOwnButNotTheDispatch) {
    openAndPoll();
    setTransponder(0x1200);
    link.PollSimulator();
    EXPECT_EQ(executor.held(), 1u);
    EXPECT_EQ(state.transponder_code, "");  // nothing is applied before the answer
    // Neither this poll nor the ready check adds an exchange while one is held.
    link.PollSimulator();
    link.CheckSimulatorReady();
    EXPECT_EQ(executor.held(), 1u);
    // The simulator's messages came at both ticks all the same.
    EXPECT_EQ(dispatches(), 2);

    // Running the held answer applies it; after that the next poll may send its own exchange
    // again.
    ASSERT_TRUE(executor.RunNext());
    EXPECT_EQ(state.transponder_code, "1200");
    link.PollSimulator();
    EXPECT_EQ(executor.held(), 1u);
}

// Answers to requests made before a close are run after the link has changed and must change
// neither state nor link.
TEST_F(SlowSimulatorLinkTest, WhatWasAskedBeforeTheLinkClosedIsPassedOver) {
    openAndPoll();
    QSignalSpy log_off(&link, &SimulatorLink::logOffRequested);
    setTransponder(0x1200);
    link.PollSimulator();
    link.ToggleSimulatorLink();
    EXPECT_FALSE(link.sim_link_up());
    EXPECT_EQ(link.panelColour(), kRed);
    // The poll's exchange runs after the close, yet the transponder stays empty and the client
    // stays closed.
    executor.RunAll();
    EXPECT_EQ(state.transponder_code, "");
    EXPECT_FALSE(executor.client().is_open());

    // An answer that the simulator is lost, asked before the link closed and opened
    // again, closes nothing.
    link.ToggleSimulatorLink();
    executor.RunAll();
    ASSERT_TRUE(link.sim_link_up());
    link.CheckSimulatorReady();
    executor.RunAll();
    link.PollSimulator();
    // This failing system error would close the link if its answer were taken, but it belongs to
    // the poll made before the two toggles.
    server.failing_sends = 10;
    server.system_error = true;
    link.ToggleSimulatorLink();
    link.ToggleSimulatorLink();
    executor.RunAll();
    EXPECT_EQ(log_off.count(), 0);
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_EQ(status[0], "connecté FSX");
}

// An open, a toggle and another open while the first opening is held start no second opening: one
// exchange is held and the panel stays red until it runs.
TEST_F(SlowSimulatorLinkTest, OneOpeningAtATime) {
    link.OpenSimulatorLink();
    link.ToggleSimulatorLink();
    link.OpenSimulatorLink();
    EXPECT_EQ(executor.held(), 1u);
    EXPECT_EQ(link.panelColour(), kRed);
    executor.RunAll();
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_EQ(status[0], "connecté FSX");
}

}  // namespace
}  // namespace tavoro
