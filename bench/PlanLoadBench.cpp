// Plans of 10,000 and 100,000 waypoints in both forms, each read into the plan by the loader
// the load button uses. The loader must be linear in the plan's length: the ratio printed at
// the end for each form stays near 10. Such plans are far larger than any file the loader
// opens, so their bytes are handed to it in memory, as it reads them once it has opened one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "MedianReporter.h"
#include "flightplan/FlightPlan.h"
#include "flightplan/PlanFile.h"

namespace tavoro {
namespace {

constexpr int kShort = 10'000;
constexpr int kLong = 100'000;

// Five letters, a different identifier for each number, as intersections are named.
std::string identifier(int number) {
    std::string id(5, 'A');
    for (int i = 4; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = static_cast<char>('A' + number % 26);
        number /= 26;
    }
    return id;
}

// A plan as the simulator saves it, every waypoint with its type, position and region.
std::string xmlPlan(int waypoints) {
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
        "<SimBase.Document Type=\"AceXML\" version=\"1,0\">\r\n"
        "    <Descr>AceXML Document</Descr>\r\n    <FlightPlan.FlightPlan>\r\n"
        "        <Title>ESSA to EFVA</Title>\r\n        <FPType>IFR</FPType>\r\n"
        "        <RouteType>HighAlt</RouteType>\r\n        <CruisingAlt>35000</CruisingAlt>\r\n"
        "        <DepartureID>ESSA</DepartureID>\r\n"
        "        <DestinationID>EFVA</DestinationID>\r\n";
    for (int i = 0; i < waypoints; ++i) {
        const std::string id = identifier(i);
        text += "        <ATCWaypoint id=\"" + id +
                "\">\r\n"
                "            <ATCWaypointType>Intersection</ATCWaypointType>\r\n"
                "            <WorldPosition>N60\xC2\xB0 7' 41.00\",E19\xC2\xB0 42' 32.00\","
                "+000000.00</WorldPosition>\r\n"
                "            <ICAO>\r\n                <ICAORegion>ES</ICAORegion>\r\n"
                "                <ICAOIdent>" +
                id + "</ICAOIdent>\r\n            </ICAO>\r\n        </ATCWaypoint>\r\n";
    }
    text += "    </FlightPlan.FlightPlan>\r\n</SimBase.Document>\r\n";
    return text;
}

// A plan in the older form, every waypoint with its region, type and position.
std::string iniPlan(int waypoints) {
    std::string text =
        "[flightplan]\r\nAppVersion=9.1.40901\r\ntitle=ESSA to EFVA\r\n"
        "description=ESSA, EFVA\r\ntype=IFR\r\nroutetype=3\r\ncruising_altitude=35000\r\n"
        "departure_id=ESSA, N59* 39.09', E17* 55.07', +000137.00\r\n"
        "destination_id=EFVA, N63* 3.06', E21* 45.74', +000019.00\r\n"
        "departure_name=Arlanda\r\ndestination_name=Vaasa\r\nalternate_name=\r\n";
    for (int i = 0; i < waypoints; ++i) {
        const std::string id = identifier(i);
        text += "waypoint." + std::to_string(i) + "=ES, " + id + ", , " + id +
                ",  I, N60* 7.68', E19* 42.53', +000000.00, \r\n";
    }
    return text;
}

void loadPlan(benchmark::State& state, const std::string& bytes, int waypoints) {
    for (auto _ : state) {
        FlightPlan plan;
        const PlanLoadResult result = ReadPlanBytes(plan, bytes);
        if (!result.loaded() || plan.route_points.size() != static_cast<std::size_t>(waypoints)) {
            state.SkipWithError("the plan did not load whole");
        }
        benchmark::DoNotOptimize(plan.route_text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_XmlPlan(benchmark::State& state) {
    const int waypoints = static_cast<int>(state.range(0));
    loadPlan(state, xmlPlan(waypoints), waypoints);
}

void BM_IniPlan(benchmark::State& state) {
    const int waypoints = static_cast<int>(state.range(0));
    loadPlan(state, iniPlan(waypoints), waypoints);
}

BENCHMARK(BM_XmlPlan)
    ->Arg(kShort)
    ->Arg(kLong)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_IniPlan)
    ->Arg(kShort)
    ->Arg(kLong)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavoro

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tavoro::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool compared = false;
    for (const char* form : {"BM_XmlPlan", "BM_IniPlan"}) {
        const auto shorter =
            reporter.medians.find(std::string(form) + "/" + std::to_string(tavoro::kShort));
        const auto longer =
            reporter.medians.find(std::string(form) + "/" + std::to_string(tavoro::kLong));
        if (shorter == reporter.medians.end() || longer == reporter.medians.end() ||
            shorter->second <= 0) {
            continue;
        }
        compared = true;
        std::printf(
            "%s: %d waypoints take %.2f times as long as %d (about 10 when the load is "
            "linear)\n",
            form, tavoro::kLong, longer->second / shorter->second, tavoro::kShort);
    }
    if (!compared) {
        std::fprintf(stderr, "both sizes of a form must run to compare them\n");
        return 1;
    }
    return 0;
}
