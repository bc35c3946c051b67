/*
 * Drives the four route-editing menu actions (delete, insert, append and entering the whole route)
 * through one parameterized test. Each case gives the starting points, the list selection before
 * and after the entry dialog, and what the user types or whether they cancel. The test fakes the
 * selection and the dialog with two lambdas that share a flag, so the selection the code sees
 * changes once the dialog returns. It then checks the resulting points, the slash-joined text, the
 * changed flag and the selection message. When a dialog is expected, it also checks that exactly
 * one request was made, with the right caption, prompt and widths.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flightplan/RouteEditing.h"

namespace tavoro {
namespace {

// Picks which route function a case calls; only Delete and Insert read the selection, and only
// Insert, Append and EnterRoute open a dialog.
enum class Operation { Delete, Insert, Append, EnterRoute };

// One row of the table; expected and route_text are the points and text the plan must hold after
// the action.
struct RouteCase {
    const char* name;
    Operation operation;
    std::vector<std::string> points;
    std::optional<std::size_t> selected;        // as the menu opens
    std::optional<std::size_t> selected_after;  // as the dialog closes
    std::optional<std::string> entered;         // nothing: "annuler"
    const char* caption;                        // nullptr: no dialog
    std::vector<std::string> expected;
    const char* route_text;
    bool message;  // "Sélectionner une ligne"
};

// gtest calls this to print a parameter in failure output; printing only the name keeps reports
// short.
void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class RouteEditingTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteEditingTest, EditsTheRouteAndItsText) {
    const RouteCase& c = GetParam();
    FlightPlan plan;
    plan.route_points = c.points;
    RebuildRouteText(plan);
    const std::string text_before = plan.route_text;

    std::vector<EntryRequest> asked;
    bool dialog_closed = false;
    // The selection is read through a callback instead of being passed as a value, so the code
    // sees c.selected until enter_line runs and c.selected_after from then on;
    // insert_uses_the_selection_as_the_dialog_closes opens at 0, closes at 2 and expects X before
    // C.
    const RouteSelection selection = [&] { return dialog_closed ? c.selected_after : c.selected; };
    // Records each request so the test can require a single dialog, flips the shared flag and
    // returns entered, where nullopt models cancelling.
    const EnterLineFunction enter_line = [&](const EntryRequest& request) {
        asked.push_back(request);
        dialog_closed = true;
        return c.entered;
    };

    // Every enumerator is assigned in the switch, so result never stays default for a listed case.
    RouteEditResult result;
    switch (c.operation) {
        case Operation::Delete:
            result = DeleteRoutePoint(plan, selection);
            break;
        case Operation::Insert:
            result = InsertRoutePoint(plan, selection, enter_line);
            break;
        case Operation::Append:
            result = AppendRoutePoint(plan, enter_line);
            break;
        case Operation::EnterRoute:
            result = EnterRoute(plan, enter_line);
            break;
    }

    EXPECT_EQ(plan.route_points, c.expected);
    EXPECT_EQ(plan.route_text, c.route_text);
    // changed is not stored per case but derived: it must be true exactly when the points or the
    // text differ from the start, so a cancel or a refused selection must report false.
    EXPECT_EQ(result.changed, c.expected != c.points || plan.route_text != text_before);
    // Compared byte for byte with the escaped literal; for example delete_selection_past_the_end,
    // index 3 on three points, expects it and leaves the route alone.
    EXPECT_EQ(result.message,
              c.message ? std::optional<std::string>("S\xE9lectionner une ligne") : std::nullopt);
    // Cases without a caption, the deletes and the inserts with no selection, must not open the
    // dialog at all.
    if (!c.caption) {
        EXPECT_TRUE(asked.empty());
        return;
    }
    // ASSERT rather than EXPECT, so asked[0] is never read from an empty vector.
    ASSERT_EQ(asked.size(), 1u);
    const EntryRequest& request = asked[0];
    EXPECT_EQ(request.caption, c.caption);
    // The dialog always opens empty, even for EnterRoute on a route that already has points.
    EXPECT_EQ(request.initial_text, "");
    // Whole-route entry uses a wider window and field than the single-point dialog shared by
    // insert and append.
    if (c.operation == Operation::EnterRoute) {
        EXPECT_EQ(request.window_width, 340);
        EXPECT_EQ(request.entry_width, 300);
        EXPECT_EQ(request.prompt, "Entrez les points de la route, s\xE9par\xE9s par des /");
    } else {
        EXPECT_EQ(request.window_width, 170);
        EXPECT_EQ(request.entry_width, 120);
        EXPECT_EQ(request.prompt, "Entrez un point de la route");
    }
}

// Serves both as a starting route and as the expected points of every case that must leave the
// route untouched, whose text then stays "A/B/C".
const std::vector<std::string> kAbc = {"A", "B", "C"};
constexpr char kInsert[] = "Ins\xE9rer un point";
constexpr char kAppend[] = "Ajouter un point";
constexpr char kEnter[] = "Entrer la route";

// The expected texts put a slash before a point only once the text is non-empty: {"", "ABC"} gives
// "ABC" while {"A", "B", "C", ""} gives "A/B/C/". The name generator turns each case name into the
// test suffix, so names must stay unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Menu, RouteEditingTest,
    ::testing::Values(RouteCase{"delete_selected",
                                Operation::Delete,
                                kAbc,
                                1,
                                1,
                                std::nullopt,
                                nullptr,
                                {"A", "C"},
                                "A/C",
                                false},
                      RouteCase{"delete_last_left",
                                Operation::Delete,
                                {"A"},
                                0,
                                0,
                                std::nullopt,
                                nullptr,
                                {},
                                "",
                                false},
                      RouteCase{"delete_without_selection", Operation::Delete, kAbc, std::nullopt,
                                std::nullopt, std::nullopt, nullptr, kAbc, "A/B/C", true},
                      RouteCase{"delete_selection_past_the_end", Operation::Delete, kAbc, 3, 3,
                                std::nullopt, nullptr, kAbc, "A/B/C", true},
                      RouteCase{"insert_before_the_first",
                                Operation::Insert,
                                kAbc,
                                0,
                                0,
                                "abc",
                                kInsert,
                                {"ABC", "A", "B", "C"},
                                "ABC/A/B/C",
                                false},
                      RouteCase{"insert_before_the_last",
                                Operation::Insert,
                                kAbc,
                                2,
                                2,
                                "x1",
                                kInsert,
                                {"A", "B", "X1", "C"},
                                "A/B/X1/C",
                                false},
                      RouteCase{"insert_without_selection_asks_nothing", Operation::Insert, kAbc,
                                std::nullopt, std::nullopt, "x", nullptr, kAbc, "A/B/C", true},
                      RouteCase{"insert_cancelled", Operation::Insert, kAbc, 1, 1, std::nullopt,
                                kInsert, kAbc, "A/B/C", false},
                      // The list was refilled while the dialog was open.
                      RouteCase{"insert_uses_the_selection_as_the_dialog_closes",
                                Operation::Insert,
                                kAbc,
                                0,
                                2,
                                "x",
                                kInsert,
                                {"A", "B", "X", "C"},
                                "A/B/X/C",
                                false},
                      RouteCase{"insert_with_the_selection_lost", Operation::Insert, kAbc, 1,
                                std::nullopt, "x", kInsert, kAbc, "A/B/C", true},
                      RouteCase{"insert_with_the_selection_past_the_end", Operation::Insert, kAbc,
                                1, 3, "x", kInsert, kAbc, "A/B/C", true},
                      // Letters a to z only become capitals; nothing is trimmed or checked.
                      RouteCase{"append_as_typed",
                                Operation::Append,
                                kAbc,
                                std::nullopt,
                                std::nullopt,
                                " lfpg é ",
                                kAppend,
                                {"A", "B", "C", " LFPG é "},
                                "A/B/C/ LFPG é ",
                                false},
                      RouteCase{"append_empty_point",
                                Operation::Append,
                                kAbc,
                                std::nullopt,
                                std::nullopt,
                                "",
                                kAppend,
                                {"A", "B", "C", ""},
                                "A/B/C/",
                                false},
                      RouteCase{"append_to_empty_route",
                                Operation::Append,
                                {},
                                std::nullopt,
                                std::nullopt,
                                "resmi",
                                kAppend,
                                {"RESMI"},
                                "RESMI",
                                false},
                      RouteCase{"append_cancelled", Operation::Append, kAbc, std::nullopt,
                                std::nullopt, std::nullopt, kAppend, kAbc, "A/B/C", false},
                      RouteCase{"enter_route_keeps_blank_and_empty_points",
                                Operation::EnterRoute,
                                kAbc,
                                std::nullopt,
                                std::nullopt,
                                "abc/ /de//fgh",
                                kEnter,
                                {"ABC", " ", "DE", "", "FGH"},
                                "ABC/ /DE//FGH",
                                false},
                      RouteCase{"enter_route_with_empty_first_point",
                                Operation::EnterRoute,
                                kAbc,
                                std::nullopt,
                                std::nullopt,
                                "/abc",
                                kEnter,
                                {"", "ABC"},
                                "ABC",
                                false},
                      RouteCase{"enter_empty_route",
                                Operation::EnterRoute,
                                kAbc,
                                std::nullopt,
                                std::nullopt,
                                "",
                                kEnter,
                                {""},
                                "",
                                false},
                      RouteCase{"enter_route_cancelled", Operation::EnterRoute, kAbc, std::nullopt,
                                std::nullopt, std::nullopt, kEnter, kAbc, "A/B/C", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavoro
