/*
 * Keeps the plan's filed and active flags and what the panel shows of them. PanelStateOf reads the
 * two flags, and ModifyPlan clears both. DeletePlan empties the plan's fields and clears filed,
 * and for an active plan it writes a zeroed path block to the simulator through the injected
 * writer. Only a write that reports Written clears active; any other outcome leaves it set and
 * reaches `done` as a status text.
 */
#include "flightplan/PlanStates.h"

#include "flightplan/PlanCharge.h"

namespace tavoro {

// Filed becomes the panel's lock and active its "Actif" label, one to one.
PanelState PanelStateOf(const FlightPlan& plan) {
    return {plan.filed, plan.active};
}

void ModifyPlan(FlightPlan& plan) {
    plan.filed = false;
    plan.active = false;
}

namespace {

// Turns a write outcome into the status text to show, clearing active only on success; an outcome
// outside the three enumerators falls through as success without touching active.
std::optional<StatusText> planPathCleared(FlightPlan& plan, const SimulatorWrite& written) {
    switch (written.outcome) {
        case SimulatorWrite::Outcome::Written:
            plan.active = false;
            return std::nullopt;
        case SimulatorWrite::Outcome::NotQueued:
            // The write's failure is announced with the read's word, as pilots know it.
            return StatusText{0, "Reading: " + written.error_text};
        case SimulatorWrite::Outcome::ProcessFailed:
            return StatusText{1, "Processing: " + written.error_text};
    }
    return std::nullopt;
}

}  // namespace

void DeletePlan(FlightPlan& plan, const WriteSimulator& write, PlanDeleted done) {
    plan.title.clear();
    plan.departure.clear();
    plan.destination.clear();
    plan.alternate.clear();
    plan.cruise_level.clear();
    // The numeric fields go back to the kLoaded constants rather than to zero.
    plan.speed = kLoadedSpeed;
    plan.actual_time = kLoadedActualTime;
    plan.time_enroute = kLoadedTimeEnroute;
    plan.time_fuel = kLoadedTimeFuel;
    plan.route_points.clear();
    plan.route_text.clear();
    plan.filed = false;
    // A plan that is not active has no simulator path to clear, so `done` is called synchronously
    // with no failure.
    if (!plan.active) {
        if (done) {
            done(std::nullopt);
        }
        return;
    }
    // `done` moves into the lambda, which may run later from the event loop; `plan` is held by
    // reference.
    auto finish = [&plan, done = std::move(done)](const SimulatorWrite& written) {
        const std::optional<StatusText> failure = planPathCleared(plan, written);
        if (done) {
            done(failure);
        }
    };
    if (!write) {
        // With no writer the failure is reported as NotQueued with an empty error text, so the
        // pilot sees just "Reading: " and the plan stays active.
        finish(SimulatorWrite{SimulatorWrite::Outcome::NotQueued, ""});
        return;
    }
    // An empty text: the first byte zero; the rest carries no meaning and is zero too.
    write(kSimulatorPlanPathOffset, std::string(kSimulatorPlanPathSize, '\0'), std::move(finish));
}

}  // namespace tavoro
