// The plan-file loader on any bytes a .pln file may hold: both forms, their headers, the
// lines of either, and the cruising altitude's conversion. A load that is refused must leave
// the plan as it was; one that loads must leave a route text that joins its points, and no
// field the file gave beyond its bound, nor a level its three-digit box cannot show.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ScratchFile.h"
#include "flightplan/FlightPlan.h"
#include "flightplan/PlanFile.h"

namespace {

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path path =
        tavoro::fuzz::ScratchFilePath("tavoro-fuzz-plan", ".pln");
    return path;
}

tavoro::FlightPlan earlierPlan() {
    tavoro::FlightPlan plan;
    plan.title = "earlier";
    plan.departure = "AAAA";
    plan.destination = "BBBB";
    plan.cruise_level = "350";
    plan.route_points = {"OLD"};
    plan.route_text = "OLD";
    plan.filed = true;
    return plan;
}

// At most three digits, or the level the plan had.
bool levelShown(const std::string& level) {
    return level == "350" || (!level.empty() && level.size() <= 3 &&
                              level.find_first_not_of("0123456789") == std::string::npos);
}

bool withinBounds(const tavoro::FlightPlan& plan) {
    using namespace tavoro;
    for (const std::string* name : {&plan.departure, &plan.destination, &plan.alternate}) {
        if (name->size() > kMaxPlanNameBytes) {
            return false;
        }
    }
    for (const std::string& point : plan.route_points) {
        // A cut element names no point; an empty one may be written out.
        if (point.size() > kMaxPlanNameBytes) {
            return false;
        }
    }
    return plan.title.size() <= kMaxPlanTitleBytes &&
           plan.route_text.size() <= kMaxPlanRouteBytes && levelShown(plan.cruise_level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavoro;
    const std::filesystem::path& path = scratchFile();
    fuzz::WriteScratchFile(path, data, size);
    FlightPlan plan = earlierPlan();
    const PlanLoadResult result = LoadPlanFile(plan, path.string(), {});
    switch (result.status) {
        case PlanLoadStatus::Loaded:
            if (plan.route_text != JoinRoute(plan.route_points) || plan.speed != "000" ||
                !plan.filed || !withinBounds(plan)) {
                __builtin_trap();
            }
            break;
        case PlanLoadStatus::NotConforming:
        case PlanLoadStatus::Unreadable:
        case PlanLoadStatus::TooLarge:
            if (!(plan == earlierPlan()) || result.message.empty()) {
                __builtin_trap();
            }
            break;
        case PlanLoadStatus::ConversionFailed:
            if (result.message.empty() || plan.cruise_level != "350" || !withinBounds(plan)) {
                __builtin_trap();
            }
            break;
    }
    return 0;
}
