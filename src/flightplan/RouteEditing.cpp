/*
 * Edits the plan's route points through two injected callbacks, one giving the current list
 * selection and one showing a one-line entry dialog, and rebuilds route_text after each change.
 * Every operation returns a RouteEditResult. A missing or out-of-range selection gives the
 * select-line message with changed false, and a cancelled dialog gives an empty result. A result
 * with changed true means route_points was modified and route_text already rebuilt.
 */
#include "flightplan/RouteEditing.h"

#include "core/Fields.h"

namespace tavoro {
namespace {

// A selection must exist and index an existing point: with three points, 0 to 2 pass and 3 fails.
bool validSelection(const FlightPlan& plan, const std::optional<std::size_t>& selected) {
    return selected && *selected < plan.route_points.size();
}

// Window 170 and entry 120 wide, with an empty initial text, following EntryRequest's field order.
EntryRequest pointRequest(std::string caption) {
    return {std::move(caption), 170, 120, "Entrez un point de la route", ""};
}

// Every successful edit passes through here, so route_text never lags behind route_points.
RouteEditResult changed(FlightPlan& plan) {
    RebuildRouteText(plan);
    return {std::nullopt, true};
}

}  // namespace

RouteEditResult DeleteRoutePoint(FlightPlan& plan, const RouteSelection& selection) {
    const std::optional<std::size_t> selected = selection();
    if (!validSelection(plan, selected)) {
        return {std::string(kSelectLineMessage), false};
    }
    // The point is erased by index; the points after it each move up one place.
    plan.route_points.erase(plan.route_points.begin() + static_cast<std::ptrdiff_t>(*selected));
    return changed(plan);
}

RouteEditResult InsertRoutePoint(FlightPlan& plan, const RouteSelection& selection,
                                 const EnterLineFunction& enter_line) {
    // Checked before the dialog opens, so the user is not asked for a point that cannot be placed.
    if (!validSelection(plan, selection())) {
        return {std::string(kSelectLineMessage), false};
    }
    const std::optional<std::string> entered =
        enter_line(pointRequest(std::string("Insérer un point"_cp1252)));
    if (!entered) {
        return {};
    }
    // The selection as the dialog closes: the list may have been refilled meanwhile. With no
    // valid line left there is nowhere to insert, and the user is asked to select again.
    const std::optional<std::size_t> selected = selection();
    if (!validSelection(plan, selected)) {
        return {std::string(kSelectLineMessage), false};
    }
    // Inserting at the index puts the new point before the selected one: A,B,C with 1 selected
    // becomes A,X,B,C.
    plan.route_points.insert(plan.route_points.begin() + static_cast<std::ptrdiff_t>(*selected),
                             UpperCaseLetters(*entered));
    return changed(plan);
}

RouteEditResult AppendRoutePoint(FlightPlan& plan, const EnterLineFunction& enter_line) {
    const std::optional<std::string> entered = enter_line(pointRequest("Ajouter un point"));
    if (!entered) {
        return {};
    }
    plan.route_points.push_back(UpperCaseLetters(*entered));
    return changed(plan);
}

RouteEditResult EnterRoute(FlightPlan& plan, const EnterLineFunction& enter_line) {
    const std::optional<std::string> entered =
        enter_line({"Entrer la route", 340, 300,
                    std::string("Entrez les points de la route, séparés par des /"_cp1252), ""});
    if (!entered) {
        return {};
    }
    // The whole route is replaced, not merged: the upper-cased text is split on '/' into the new
    // point list.
    plan.route_points = SplitText(UpperCaseLetters(*entered), '/');
    return changed(plan);
}

}  // namespace tavoro
