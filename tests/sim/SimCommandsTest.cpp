/*
 * Tests SimCommands against an in-memory SimConnect that records each call, naming every
 * transmission by the simulator event the link's own set-up mapped to its id. Failure numbers keep
 * only their low 8 bits and toggle one of ten events. The shared FailureState, whose bits
 * FailureMask reports, changes only when the transmission succeeds. Zulu times are set, hours then
 * minutes, only when more than two seconds away from the aircraft's clock. Malformed numbers throw
 * ConversionError and nothing is transmitted.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "atc/PositionReports.h"
#include "core/Numbers.h"
#include "sim/SimCommands.h"
#include "sim/SimulatorLink.h"
#include "support/FakeSimulator.h"

namespace tavoro {
namespace {

using test::FakeFsuipcServer;
using test::FakeSimConnect;

// The commands against an in-memory simulator whose events were mapped by the link's own
// set-up, so that each transmission is checked by the simulator event it names.
class SimCommandsTest : public ::testing::Test {
protected:
    // Opening the link maps client event ids to simulator event names; the map is built from those
    // recorded calls, which are then cleared so each test sees only its own.
    SimCommandsTest() {
        link.OpenSimulatorLink();
        for (const FakeSimConnect::Call& call : library.calls) {
            if (call.name == "MapClientEventToSimEvent") {
                event_names[call.args[0]] = call.args[1];
            }
        }
        library.calls.clear();
    }

    // The transmissions made, as "SIM_EVENT(data)"; every one must go to the user aircraft
    // with group 1 as the highest priority.
    std::vector<std::string> sent() {
        std::vector<std::string> events;
        for (const FakeSimConnect::Call& call : library.calls) {
            // Any other library call fails the test but is skipped, so the remaining transmissions
            // are still listed.
            if (call.name != "TransmitClientEvent") {
                ADD_FAILURE() << "unexpected call " << call.name;
                continue;
            }
            EXPECT_EQ(call.args[0], "0");   // object: the user aircraft
            EXPECT_EQ(call.args[3], "1");   // group 1 ...
            EXPECT_EQ(call.args[4], "16");  // ... taken as a priority
            const auto name = event_names.find(call.args[1]);
            // An id the set-up never mapped shows as "unmapped <id>", so a wrong id is visible in
            // the failure message.
            events.push_back(
                (name == event_names.end() ? "unmapped " + call.args[1] : name->second) + "(" +
                call.args[2] + ")");
        }
        // Clearing here lets a later call to sent() list only what came after this one.
        library.calls.clear();
        return events;
    }

    FakeFsuipcServer server;
    FakeSimConnect library;
    InlineFsuipcExecutor fsuipc{server};
    SimConnectClient simconnect{library};
    AircraftState aircraft;
    AircraftIdentity identity;
    FailureState failures{};
    // Members are built in declaration order, so the link comes after every object it is given,
    // and commands comes after log, which its callback fills.
    SimulatorLink link{fsuipc, simconnect, aircraft, identity, failures};
    std::map<std::string, std::string> event_names;
    std::vector<std::string> log;
    SimCommands commands{simconnect, aircraft, failures,
                         [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(SimCommandsTest, EachFailureNumberTogglesItsOwnSimulatorEvent) {
    struct Case {
        const char* number;
        std::optional<int> failure;  // none: nothing is sent
        const char* event;
    };
    // 265 is 256 + 9, so its low byte is 9; -255 in two's complement has low byte 0x01, giving 1;
    // -1 gives 255, and 10 and 255 lie past the ten failures, so those send nothing.
    const Case cases[] = {
        {"0", 0, "TOGGLE_ENGINE1_FAILURE"},
        {"1", 1, "TOGGLE_ENGINE2_FAILURE"},
        {"2", 2, "TOGGLE_ENGINE3_FAILURE"},
        {"3", 3, "TOGGLE_ENGINE4_FAILURE"},
        {"4", 4, "TOGGLE_PITOT_BLOCKAGE"},
        {"5", 5, "TOGGLE_STATIC_PORT_BLOCKAGE"},
        {"6", 6, "TOGGLE_ELECTRICAL_FAILURE"},
        {"7", 7, "TOGGLE_HYDRAULIC_FAILURE"},
        {"8", 8, "TOGGLE_TOTAL_BRAKE_FAILURE"},
        {"9", 9, "TOGGLE_VACUUM_FAILURE"},
        // Only the low 8 bits of the number count.
        {"256", 0, "TOGGLE_ENGINE1_FAILURE"},
        {"265", 9, "TOGGLE_VACUUM_FAILURE"},
        {"-255", 1, "TOGGLE_ENGINE2_FAILURE"},
        {"10", std::nullopt, nullptr},
        {"-1", std::nullopt, nullptr},
        {"255", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Each case starts from no failures, so the expected state holds only its own flag.
        failures = {};
        commands.FailureCommand(c.number);
        if (!c.failure) {
            EXPECT_TRUE(library.calls.empty());
            EXPECT_EQ(FailureMask(failures), 0);
            continue;
        }
        EXPECT_EQ(sent(), std::vector<std::string>{std::string(c.event) + "(0)"});
        FailureState expected{};
        expected[*c.failure] = true;
        EXPECT_EQ(failures, expected);
    }
}

TEST_F(SimCommandsTest, ASecondToggleClearsTheFailureAndItsReportBit) {
    commands.FailureCommand("4");
    commands.FailureCommand("7");
    // FailureMask sets bit n for failure n: 4 gives 16 and 7 gives 128.
    EXPECT_EQ(FailureMask(failures), 16 + 128);
    commands.FailureCommand("4");
    EXPECT_FALSE(failures[4]);
    EXPECT_EQ(FailureMask(failures), 128);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"TOGGLE_PITOT_BLOCKAGE(0)", "TOGGLE_HYDRAULIC_FAILURE(0)",
                                        "TOGGLE_PITOT_BLOCKAGE(0)"}));
}

TEST_F(SimCommandsTest, AFailureTheSimulatorDidNotTakeLeavesTheState) {
    // Preset so the mask starts at 4; with every transmission refused, toggling 2 must not clear
    // it, nor toggling 5 add 32.
    failures[2] = true;
    library.failing = {"TransmitClientEvent"};
    // TransmitFailure returns -1 when the transmission is refused, and the failure number itself
    // once it is taken.
    EXPECT_EQ(commands.TransmitFailure(2), -1);
    commands.FailureCommand("2");
    commands.FailureCommand("5");
    // The refused commands still transmitted, so with the direct call there were three attempts.
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(FailureMask(failures), 4);
    EXPECT_NE(simconnect.last_result(), kSimOk);

    library.failing.clear();
    EXPECT_EQ(commands.TransmitFailure(2), 2);
    // A number past the ten failures also gives -1.
    EXPECT_EQ(commands.TransmitFailure(10), -1);
}

TEST_F(SimCommandsTest, WhileSimConnectIsClosedNothingChanges) {
    simconnect.Close();
    // Closing makes library calls of its own; they are cleared so only the commands' transmissions
    // remain.
    library.calls.clear();
    commands.FailureCommand("0");
    commands.FailureCommand("9");
    EXPECT_EQ(failures, FailureState{});
    // The commands still try: they do not look at the link, the library refuses.
    EXPECT_EQ(sent().size(), 2u);
    // Setting the clock reports the library's refusal as false.
    EXPECT_FALSE(commands.SetZuluTime(10, 0));
}

TEST_F(SimCommandsTest, AFailureNumberThatIsNotANumberSendsNothing) {
    // A trailing space and a decimal point are rejected here, though the clock's texts accept a
    // leading space and a plus sign.
    for (const char* text : {"", "x", "4.0", "4 "}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(commands.FailureCommand(text), ConversionError);
        EXPECT_TRUE(library.calls.empty());
    }
    EXPECT_EQ(failures, FailureState{});
}

TEST_F(SimCommandsTest, TheClockIsSetOnlyWhenMoreThanTwoSecondsAway) {
    struct Case {
        int zulu_seconds;
        const char* hours;
        const char* minutes;
        std::vector<std::string> sent;
    };
    const std::vector<std::string> set_12_30 = {"ZULU_HOURS_SET(12)", "ZULU_MINUTES_SET(30)"};
    // 12:30:02 is 2 s past 12:30:00 and 12:29:58 is 2 s short, so neither is set; one more second
    // either way makes 3 s and the clock is set. " 7" and "+5" read as 7 and 5.
    const Case cases[] = {
        {12 * 3600 + 30 * 60 + 2, "12", "30", {}},
        {12 * 3600 + 30 * 60 + 3, "12", "30", set_12_30},
        {12 * 3600 + 29 * 60 + 58, "12", "30", {}},
        {12 * 3600 + 29 * 60 + 57, "12", "30", set_12_30},
        // No wrap at midnight: 23:59:59 is a whole day less one second from 00:00.
        {23 * 3600 + 59 * 60 + 59, "00", "00", {"ZULU_HOURS_SET(0)", "ZULU_MINUTES_SET(0)"}},
        {0, " 7", "+5", {"ZULU_HOURS_SET(7)", "ZULU_MINUTES_SET(5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zulu_seconds) + " " + c.hours + ":" + c.minutes);
        aircraft.zulu_seconds = c.zulu_seconds;
        log.clear();
        commands.ZuluCommand(c.hours, c.minutes);
        EXPECT_EQ(sent(), c.sent);
        // The log keeps the texts as they came.
        EXPECT_EQ(log, std::vector<std::string>{std::string(c.hours) + ":" + c.minutes});
    }
}

TEST_F(SimCommandsTest, AZuluTimeThatIsNotANumberIsLoggedThenEndsTheLine) {
    aircraft.zulu_seconds = 3 * 3600;
    // "1a" fails on the hours and "" on the minutes; in both cases the raw line is logged before
    // the conversion throws.
    for (auto [hours, minutes] : {std::pair{"1a", "30"}, std::pair{"12", ""}}) {
        SCOPED_TRACE(std::string(hours) + ":" + minutes);
        log.clear();
        EXPECT_THROW(commands.ZuluCommand(hours, minutes), ConversionError);
        EXPECT_EQ(log, std::vector<std::string>{std::string(hours) + ":" + minutes});
        EXPECT_TRUE(library.calls.empty());
    }
}

TEST_F(SimCommandsTest, SettingTheClockReportsTheLastTransmission) {
    // The n-th transmission of each case fails.
    struct Case {
        int failing_call;
        bool result;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.failing_call);
        int count = 0;
        library.failing.clear();
        // on_call runs for each library call, so the n-th call meets a failing list: case 1 fails
        // the hours, case 2 the minutes, and case 0 fails none.
        library.on_call = [&](const std::string&) {
            if (++count == c.failing_call) {
                library.failing = {"TransmitClientEvent"};
            } else {
                library.failing.clear();
            }
        };
        // Only the last transmission decides: a refused hours set still returns true, a refused
        // minutes set returns false, and both are always sent.
        EXPECT_EQ(commands.SetZuluTime(6, 45), c.result);
        EXPECT_EQ(sent(), (std::vector<std::string>{"ZULU_HOURS_SET(6)", "ZULU_MINUTES_SET(45)"}));
    }
}

}  // namespace
}  // namespace tavoro
