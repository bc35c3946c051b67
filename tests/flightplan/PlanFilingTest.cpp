/*
 * Checks the filing logic behind the flight-plan panel without any widgets. It covers turning memo
 * text into remarks, building the line sent to the ATC server from a FlightPlan and a FilingInput,
 * marking a plan filed on the server's acknowledgement, applying a controller's returned copy,
 * formatting listed plans as tab-separated columns, and emptying a plan on delete. Most tests
 * start from EarlierPlan, call one free function and compare the whole plan with an expected one,
 * so any field touched by mistake breaks the equality. Deletion runs against a fake simulator
 * writer that answers at once with the outcome the case chooses.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <optional>
#include <string>
#include <vector>

#include "core/Fields.h"
#include "flightplan/PlanFiling.h"
#include "flightplan/PlanFixtures.h"
#include "flightplan/PlanStates.h"

namespace tavoro {
namespace {

using test::EarlierPlan;

// A fixed "today" keeps the results independent of the clock. An untouched plan is expected to
// take this date, which shows as 14/03/2026 in the French locale.
const QDate kToday(2026, 3, 14);

// The baseline input has an aircraft model and a login, so filing is not refused; each test
// changes one field at a time. The default memo "\n" is the empty box as the panel creates it. The
// fr_FR locale gives dates as day/month/year.
FilingInput Input(const std::string& memo = "\n") {
    FilingInput input;
    input.atc_model = "C172SP";
    input.logged_in = true;
    input.memo_text = memo;
    input.today = kToday;
    input.locale = QLocale("fr_FR");
    return input;
}

// Each line gets one leading blank, and a line break that ends the text opens no new line. So
// "RVSM\n" gives " RVSM", "\n" gives one empty line " ", and "a\n\n" gives the lines "a" and "",
// which is " a ". A "\r\n" pair counts as a single break.
TEST(PlanFilingTest, RemarksAreTheLinesEachAfterOneBlank) {
    struct {
        const char* memo;
        const char* comments;
    } const cases[] = {
        {"", ""},
        {"\n", " "},  // the box as it starts: one empty line
        {"RVSM", " RVSM"},
        {"RVSM\n", " RVSM"},
        {"RVSM\nPBN/B2", " RVSM PBN/B2"},
        {"\nsecond", "  second"},
        {"a\n\n", " a "},
        {"a\r\nb", " a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo);
        EXPECT_EQ(CommentsFromMemo(c.memo), c.comments);
    }
}

// A default FlightPlan is expected to file as VFR, with a zero time and zero durations.
// PrepareFiling writes back into the plan the date, comments and rules it used.
TEST(PlanFilingTest, AnUntouchedPanelGoesWithItsDefaults) {
    FlightPlan plan;
    const FilingPreparation prepared = PrepareFiling(plan, Input());
    ASSERT_FALSE(prepared.refusal);
    FlightPlanLine expected;
    expected.flight_rules = "V";
    expected.aircraft = "C172SP";
    expected.departure_date = "14/03/2026";
    expected.departure_time = "0000";
    expected.enroute_hours = "00";
    expected.enroute_minutes = "00";
    expected.fuel_hours = "00";
    expected.fuel_minutes = "00";
    expected.remarks = " ";
    EXPECT_EQ(prepared.values, expected);
    // The plan keeps what it was given, but is not filed until the server says so.
    EXPECT_EQ(plan.departure_date, kToday);
    EXPECT_EQ(plan.comments, " ");
    EXPECT_EQ(plan.flight_rules, "V");
    EXPECT_FALSE(plan.filed);
}

// Nothing is trimmed or padded. "45 " keeps its blank, and the enroute " 1:45" splits at the colon
// into " 1" and "45". The date comes from the plan rather than from today, and the route goes out
// as route_text.
TEST(PlanFilingTest, ValuesGoAsTheyStand) {
    FlightPlan plan = EarlierPlan();
    plan.flight_rules = "I";
    plan.speed = "45 ";
    plan.actual_time = "930";
    plan.time_enroute = " 1:45";
    plan.time_fuel = "04:30";
    plan.cruise_level = "   ";  // blanks are no empty text: no default
    plan.route_points = {"ABC", " ", "DE"};
    plan.route_text = "ABC/ /DE";
    const FilingPreparation prepared = PrepareFiling(plan, Input("a: b\nc"));
    ASSERT_FALSE(prepared.refusal);
    const FlightPlanLine& v = prepared.values;
    EXPECT_EQ(v.flight_rules, "I");
    EXPECT_EQ(v.cruise_speed, "45 ");
    EXPECT_EQ(v.departure, "AAAA");
    EXPECT_EQ(v.destination, "BBBB");
    EXPECT_EQ(v.alternate, "LFPO");
    EXPECT_EQ(v.departure_date, "06/05/2030");  // the plan's own date
    EXPECT_EQ(v.departure_time, "930");
    EXPECT_EQ(v.cruise_level, "   ");
    EXPECT_EQ(v.enroute_hours, " 1");
    EXPECT_EQ(v.enroute_minutes, "45");
    EXPECT_EQ(v.fuel_hours, "04");
    EXPECT_EQ(v.fuel_minutes, "30");
    EXPECT_EQ(v.remarks, " a: b c");
    EXPECT_EQ(v.route, "ABC/ /DE");
    EXPECT_EQ(plan.departure_date, QDate(2030, 5, 6));
}

// The aircraft model is checked before the login, so a case with neither reports the unknown
// aircraft. When filing is refused, the plan must compare equal to a default one, which shows that
// no panel value was written into it.
TEST(PlanFilingTest, NoAircraftOrNoLoginSendsNothing) {
    struct {
        const char* name;
        const char* model;
        bool logged_in;
        const char* message;
    } const cases[] = {
        {"no_aircraft", "", true, "appareil inconnu"},
        {"no_aircraft_nor_login", "", false, "appareil inconnu"},
        {"no_login", "C172SP", false, "connect ATC server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlightPlan plan;
        FilingInput input = Input("remark");
        input.atc_model = c.model;
        input.logged_in = c.logged_in;
        const FilingPreparation prepared = PrepareFiling(plan, input);
        EXPECT_EQ(prepared.refusal, std::optional<std::string>(c.message));
        // Nothing taken from the panel.
        EXPECT_EQ(plan, FlightPlan());
    }
}

// The third field is optional and, when present, is returned as the text to show. The plan becomes
// filed in both cases; the flag is reset in between to prove that the second call sets it again.
TEST(PlanFilingTest, AcknowledgementFilesThePlanWithOrWithoutItsText) {
    FlightPlan plan;
    EXPECT_EQ(AcknowledgeFiling(plan, {"$ACUDEPOT", "F-GTAV", "FP depose"}),
              std::optional<std::string>("FP depose"));
    EXPECT_TRUE(plan.filed);
    plan.filed = false;
    EXPECT_EQ(AcknowledgeFiling(plan, {"$ACUDEPOT", "F-GTAV"}), std::nullopt);
    EXPECT_TRUE(plan.filed);
}

// "$FPDEPOT" as a controller sends it back, fields 2 to 16 as those of "$FP".
FieldList ServerCopy(const std::string& date = "20/03/2026") {
    // Index 6 is the date, indices 10 and 11 are the enroute hours and minutes, 12 and 13 the fuel
    // hours and minutes, 14 the alternate, 15 the comments and 16 the route, which makes 17 fields
    // in all.
    return {"$FPDEPOT", "F-GTAV", "I",  "C172SP", "450", "LIRF", date,       "930",  "120",
            "LIRN",     " 1",     "45", "04",     "30",  "LIRQ", " amended", "/A//B"};
}

// The enroute hours " 1" and minutes "45" are joined back into " 1:45". Fields the copy does not
// carry, such as the title, keep EarlierPlan's values, and filed becomes true.
TEST(PlanFilingTest, ServerCopyFillsThePlan) {
    FlightPlan plan = EarlierPlan();
    plan.filed = false;
    const ServerCopyResult result = ApplyServerCopy(plan, ServerCopy(), QLocale("fr_FR"), kToday);
    EXPECT_EQ(result.outcome, ServerCopyOutcome::Applied);
    EXPECT_EQ(result.date_text, "20/03/2026");
    FlightPlan expected = EarlierPlan();
    expected.flight_rules = "I";
    expected.speed = "450";
    expected.departure = "LIRF";
    expected.departure_date = QDate(2026, 3, 20);
    expected.actual_time = "930";
    expected.cruise_level = "120";
    expected.destination = "LIRN";
    expected.time_enroute = " 1:45";
    expected.time_fuel = "04:30";
    expected.alternate = "LIRQ";
    expected.comments = " amended";
    // The route as received; its points cut at every "/", empty ones kept.
    expected.route_text = "/A//B";
    expected.route_points = {"", "A", "", "B"};
    expected.filed = true;
    EXPECT_EQ(plan, expected);
}

// "2026-03-20" is not a date in the fr_FR short form. Fields before the date (rules, speed,
// departure) have already been written when it fails, everything after it keeps its old value, and
// the plan stays unfiled.
TEST(PlanFilingTest, ServerCopyWithoutAReadableDateStopsAtIt) {
    FlightPlan plan = EarlierPlan();
    plan.filed = false;
    const ServerCopyResult result =
        ApplyServerCopy(plan, ServerCopy("2026-03-20"), QLocale("fr_FR"), kToday);
    EXPECT_EQ(result.outcome, ServerCopyOutcome::DateUnreadable);
    FlightPlan expected = EarlierPlan();
    expected.filed = false;
    expected.flight_rules = "I";
    expected.speed = "450";
    expected.departure = "LIRF";
    EXPECT_EQ(plan, expected);
}

// With 16 fields instead of 17 the length is checked before anything is written, so the plan
// equals EarlierPlan untouched.
TEST(PlanFilingTest, ServerCopyMissingFieldsChangesNothing) {
    FieldList copy = ServerCopy();
    copy.pop_back();
    FlightPlan plan = EarlierPlan();
    plan.filed = false;
    EXPECT_EQ(ApplyServerCopy(plan, copy, QLocale("fr_FR"), kToday).outcome,
              ServerCopyOutcome::TooShort);
    FlightPlan expected = EarlierPlan();
    expected.filed = false;
    EXPECT_EQ(plan, expected);
}

// "$DEPOTFP" with the values a test changes: rules, speed and time.
FieldList Listed(const std::string& rules, const std::string& speed, const std::string& time) {
    // Unlike "$FPDEPOT", this message carries the asker at index 1 before the callsign, so every
    // later field sits one place further on and the route is at index 17.
    return {"$DEPOTFP", "ASKER", "F-GTAV", rules, "C172SP", speed, "LIRF", "20/03/2026", time,
            "120",      "LIRN",  " 1",     "45",  "04",     "30",  "LIRQ", " RVSM",      "A/B"};
}

// Columns go callsign, rules, model, departure, route, destination, FL plus level, speed, date, Z
// plus time, remarks. "I" shows as IFR and "V" as VFR; any other value drops the column. "450"
// shows as 450kts while "082" shows as M082. "1415" becomes Z14:15, and the three-digit "930"
// becomes Z09:30.
TEST(PlanFilingTest, ListedPlansShowAsColumns) {
    struct {
        const char* name;
        FieldList fields;
        std::optional<std::string> line;
    } const cases[] = {
        {"ifr_knots", Listed("I", "450", "1415"),
         "F-GTAV\tIFR\tC172SP\tLIRF\tA/B\tLIRN\tFL120\t450kts\t20/03/2026\tZ14:15\t RVSM"},
        {"vfr_mach_three_digit_time", Listed("V", "082", "930"),
         "F-GTAV\tVFR\tC172SP\tLIRF\tA/B\tLIRN\tFL120\tM082\t20/03/2026\tZ09:30\t RVSM"},
        // Neither rule: one column fewer.
        {"no_rules", Listed("X", "450", "1415"),
         "F-GTAV\tC172SP\tLIRF\tA/B\tLIRN\tFL120\t450kts\t20/03/2026\tZ14:15\t RVSM"},
        // A time too short gives what it has, read no further.
        {"short_time", Listed("I", "", "5"),
         "F-GTAV\tIFR\tC172SP\tLIRF\tA/B\tLIRN\tFL120\tkts\t20/03/2026\tZ5:\t RVSM"},
        {"field_0_with_more",
         [] {
             // Only the start of field 0 is compared, so trailing characters still list.
             FieldList fields = Listed("I", "450", "1415");
             fields[0] = "$DEPOTFPXYZ";
             return fields;
         }(),
         "F-GTAV\tIFR\tC172SP\tLIRF\tA/B\tLIRN\tFL120\t450kts\t20/03/2026\tZ14:15\t RVSM"},
        {"missing_route",
         [] {
             // With the route gone, the line is too short and nothing is listed.
             FieldList fields = Listed("I", "450", "1415");
             fields.pop_back();
             return fields;
         }(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListedPlanLine(c.fields), c.line);
    }
}

struct DeleteCase {
    const char* name;
    bool active;
    SimulatorWrite::Outcome outcome;
    bool written;  // the simulator was asked to write
    // The status bar panel that receives the failure: 0 when the write was not queued, 1 when
    // processing failed, nothing on success.
    std::optional<int> status_panel;
    const char* status;
    bool active_after;
};

void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << c.name;
}

class DeletePlanTest : public ::testing::TestWithParam<DeleteCase> {};

// The fake writer records each request and answers it synchronously, so the completion callback
// must have run exactly once by the time DeletePlan returns. Cleared fields become empty, the
// speed becomes "000" and the times become zeros.
TEST_P(DeletePlanTest, EmptiesThePlanAndClearsTheSimulatorsPath) {
    const DeleteCase& c = GetParam();
    FlightPlan plan = EarlierPlan();
    plan.active = c.active;
    std::vector<std::pair<std::uint32_t, std::string>> writes;
    const WriteSimulator write = [&](std::uint32_t offset, const std::string& bytes,
                                     const SimulatorWritten& done) {
        writes.emplace_back(offset, bytes);
        // The message is passed through to the status text after a "Reading: " or "Processing: "
        // prefix that depends on the outcome.
        done(SimulatorWrite{c.outcome, "Link not open"});
    };
    std::optional<StatusText> status;
    int outcomes = 0;
    DeletePlan(plan, write, [&](const std::optional<StatusText>& failure) {
        status = failure;
        ++outcomes;
    });
    EXPECT_EQ(outcomes, 1);

    FlightPlan expected = EarlierPlan();
    expected.title.clear();
    expected.departure.clear();
    expected.destination.clear();
    expected.alternate.clear();
    expected.cruise_level.clear();
    expected.speed = "000";
    expected.actual_time = "0000";
    expected.time_enroute = "00:00";
    expected.time_fuel = "00:00";
    expected.route_points.clear();
    expected.route_text.clear();
    expected.filed = false;
    expected.active = c.active_after;
    // Rules, date, remarks and path stay.
    EXPECT_EQ(plan, expected);
    // A write happens only for an active plan: 256 zero bytes at offset 0x0130, which is 304, the
    // same write the panel test records.
    if (c.written) {
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].first, 0x0130u);
        EXPECT_EQ(writes[0].second, std::string(256, '\0'));
    } else {
        EXPECT_TRUE(writes.empty());
    }
    ASSERT_EQ(status.has_value(), c.status_panel.has_value());
    if (status) {
        EXPECT_EQ(status->panel, *c.status_panel);
        EXPECT_EQ(status->text, c.status);
    }
}

// Active stays true only when the write fails, so a failed clear still shows the simulator's plan
// as active.
INSTANTIATE_TEST_SUITE_P(
    Writes, DeletePlanTest,
    ::testing::Values(DeleteCase{"not_active", false, SimulatorWrite::Outcome::Written, false,
                                 std::nullopt, "", false},
                      DeleteCase{"active_cleared", true, SimulatorWrite::Outcome::Written, true,
                                 std::nullopt, "", false},
                      DeleteCase{"not_queued", true, SimulatorWrite::Outcome::NotQueued, true, 0,
                                 "Reading: Link not open", true},
                      DeleteCase{"process_failed", true, SimulatorWrite::Outcome::ProcessFailed,
                                 true, 1, "Processing: Link not open", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavoro
