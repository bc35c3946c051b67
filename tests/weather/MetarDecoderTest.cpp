/*
 * Exercises DecodeMetar, which reads one observation text and writes its groups into the
 * WeatherReport it is given, using the word tables from test::WordTables to turn codes into texts.
 * Decoded copies a start record, decodes into the copy and returns it, so each test compares whole
 * records or single fields against values built by WorkedExample, Aloft, Wind or Extended and by
 * Word lookups. The parameterized suites follow the decode's steps in text order: station and
 * elevation, report type and flags, surface wind, variable direction, visibility and runway
 * ranges, present weather, clouds, temperatures, pressure and the "@@@" appendix of winds aloft.
 * Other tests pin which fields a decode leaves from an earlier record, cap each layer list at
 * kMaxWeatherLayers, and check that decoding the same text twice over one record changes nothing,
 * both on exact-size buffers and on random group sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/Seed.h"
#include "weather/MetarDecoder.h"
#include "weather/MetarTables.h"

namespace tavoro {
namespace {

using test::kCloudTop;
using test::kCloudType;
using test::kDescriptor;
using test::kIcingRate;
using test::kPhenomenon;
using test::kPrecipitationIntensity;
using test::kPrecipitationType;
using test::kShear;
using test::kTurbulence;
using test::Word;

// Reaches every step once: station with an "&A" elevation, time, surface wind with gust and "&D"
// extension, a variable direction, one aloft group with an "&A" extension, visibility with "&B"
// and "&D", a runway range, present weather, a cloud with octas and extension, a temperature with
// "&A", pressure in inches, and an appendix whose single entry ends with '|'.
constexpr char kWorkedExample[] =
    "KXYZ&A131 121756Z 27010G20KT&D980NG 150V210 28025KT&A1500NG 15SM&B-131&D3048 "
    "R16L/1200FT +TSRA 6SC023&SC001FNMN020N 12/08&A0 A2992 @@@ 30 a 270 15|";

// The record is taken by value, so the caller's start record is left as it was; DecodeMetar writes
// into this copy in place, and the blank default shows what a decode fills on its own.
WeatherReport Decoded(std::string_view text, WeatherReport report = {}) {
    DecodeMetar(text, test::WordTables(), report);
    return report;
}

// The record kWorkedExample decodes to from a blank start. Traced: "&A131" gives elevation 131;
// the appendix entry "30 a 270 15" gives altitude "3000" (the value times 100), direction, speed
// and unit "KT", while the aloft group adds only depth "1500" and its two codes; "6SC023" gives
// cover "6/8 " plus the type word and height "023" with "00" appended; the extension base "020"
// becomes "2000"; "A2992" becomes "2992inchHG". Report type and the AUTO and COR flags keep their
// defaults.
WeatherReport WorkedExample() {
    return WeatherReport{
        .station = "KXYZ",
        .elevation = 131,
        .time = "121756Z",
        .surface_wind = {.direction = "270",
                         .variable_from = "150",
                         .variable_to = "210",
                         .speed = "10",
                         .unit = "KT",
                         .gust = "20",
                         .depth = "980",
                         .turbulence = Word(kTurbulence, "N"),
                         .shear = Word(kShear, "G")},
        .winds_aloft = {{.altitude = "3000",
                         .appendix_value = "a",
                         .direction = "270",
                         .speed = "15",
                         .unit = "KT",
                         .depth = "1500",
                         .turbulence = Word(kTurbulence, "N"),
                         .shear = Word(kShear, "G")}},
        .visibility = {{"15SM", "-131", "3048"}},
        .runway_ranges = {{"16L", "1200FT"}},
        .weather_prefix = "+",
        .weather_descriptor = Word(kDescriptor, "TS"),
        .weather_phenomenon = Word(kPhenomenon, "RA"),
        .clouds = {{.height = "02300",
                    .cover = "6/8 " + Word(kCloudType, "SC"),
                    .top = Word(kCloudTop, "F"),
                    .turbulence = Word(kTurbulence, "N"),
                    .precipitation_intensity = Word(kPrecipitationIntensity, "M"),
                    .precipitation_type = Word(kPrecipitationType, "N"),
                    .base = "2000",
                    .icing = Word(kIcingRate, "N")}},
        .temperatures = {{"12", "08", "0"}},
        .pressure = "2992inchHG",
    };
}

TEST(MetarDecoderTest, WorkedExampleFieldForField) {
    EXPECT_EQ(Decoded(kWorkedExample), WorkedExample());
}

TEST(MetarDecoderTest, PlainMetar) {
    const WeatherReport report = Decoded("KXYZ 121756Z 27010KT 9999 FEW020 12/08 Q1013");
    EXPECT_EQ(report.time, "121756Z");
    EXPECT_EQ(report.surface_wind.direction, "270");
    EXPECT_EQ(report.surface_wind.speed, "10");
    EXPECT_EQ(report.surface_wind.unit, "KT");
    // With no "&B" part, "9999" adds no visibility layer; as a cloud its first three characters
    // "999" are the cover and the remaining "9" plus "00" is the height "900".
    EXPECT_TRUE(report.visibility.empty());
    // 9999 is taken for a cloud group whose cover no key matches.
    EXPECT_EQ(report.clouds, (std::vector<CloudLayer>{
                                 {.height = "900"},
                                 {.height = "02000", .cover = Word(kCloudType, "FEW")},
                             }));
    // Without an "&A" part the third temperature field is empty.
    EXPECT_EQ(report.temperatures, (std::vector<TemperatureLayer>{{"12", "08", ""}}));
    // A "Q" group is written as its digits followed by "mB".
    EXPECT_EQ(report.pressure, "1013mB");
}

// What a decode leaves of the record an earlier one filled: only the fields of the steps it
// reaches change, except the winds aloft, which every decode clears first.
struct CarriedCase {
    // Suffix of the generated test name, returned by the name lambda of the instantiation.
    const char* name;
    const char* text;
    // Applied to the expected record; it sets exactly the fields the text's steps overwrite.
    std::function<void(WeatherReport&)> change;
};

class CarriedStateTest : public ::testing::TestWithParam<CarriedCase> {};

// Both records start from the worked example with the type and both flags set, so a reset or a
// skipped step shows in any field; the expected one drops its winds aloft up front because the
// change functions add layers only from an appendix in the text.
TEST_P(CarriedStateTest, LaterStepsKeepTheEarlierObservation) {
    WeatherReport expected = WorkedExample();
    expected.report_type = "SPECI";
    expected.automatic = true;
    expected.corrected = true;
    expected.winds_aloft.clear();
    GetParam().change(expected);

    WeatherReport earlier = WorkedExample();
    earlier.report_type = "SPECI";
    earlier.automatic = true;
    earlier.corrected = true;
    EXPECT_EQ(Decoded(GetParam().text, earlier), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriedStateTest,
    ::testing::Values(
        CarriedCase{"Nil", "KABC 130000Z NIL",
                    [](WeatherReport& r) {
                        // NIL stops the decode after the time: the flags step still resets AUTO
                        // and COR to false, but report_type "SPECI" and every later field stay.
                        r.station = "KABC";
                        r.time = "130000Z";
                        r.automatic = r.corrected = false;
                    }},
        CarriedCase{"NilKeepsLaterGroupsUnread", "KABC 130000Z NIL 09005KT CAVOK Q1001",
                    [](WeatherReport& r) {
                        // The groups after NIL are not read, so the wind, CAVOK and pressure
                        // groups leave the record exactly as the bare NIL case does.
                        r.station = "KABC";
                        r.time = "130000Z";
                        r.automatic = r.corrected = false;
                    }},
        CarriedCase{"StationOnly", "KABC", [](WeatherReport& r) { r.station = "KABC"; }},
        CarriedCase{"Empty", "", [](WeatherReport& r) { r.station = ""; }},
        CarriedCase{"AppendixOnly", "@@@ 30 a 270 15|",
                    [](WeatherReport& r) {
                        // A text that begins with "@@@" has an empty body: the station becomes "",
                        // the flags stay true because their step is not reached, and the one layer
                        // has no depth or codes because no aloft group precedes the appendix.
                        r.station = "";
                        r.winds_aloft = {{.altitude = "3000",
                                          .appendix_value = "a",
                                          .direction = "270",
                                          .speed = "15",
                                          .unit = "KT"}};
                    }},
        CarriedCase{"EndsAfterTheWind", "KABC&A20 130000Z 09005",
                    [](WeatherReport& r) {
                        // With an "&A" part the elevation is replaced; the other cases have none,
                        // so 131 stays.
                        r.station = "KABC";
                        r.elevation = 20;
                        r.automatic = r.corrected = false;
                        r.time = "130000Z";
                        // No unit and no extension: unit, depth and codes stay; the
                        // variable direction's step is not reached.
                        r.surface_wind.direction = "090";
                        r.surface_wind.speed = "05";
                        r.surface_wind.gust = "";
                    }},
        CarriedCase{"EndsAfterTheVisibility", "KABC 130000Z 09005KT 9999&B0&D100",
                    [](WeatherReport& r) {
                        r.station = "KABC";
                        r.automatic = r.corrected = false;
                        r.time = "130000Z";
                        r.surface_wind.direction = "090";
                        r.surface_wind.speed = "05";
                        r.surface_wind.gust = "";
                        // The group after the wind is no "dddVddd" form, so both variable
                        // directions are cleared.
                        r.surface_wind.variable_from = r.surface_wind.variable_to = "";
                        // The visibility list is replaced by the one layer, texts as written;
                        // runway ranges, present weather, clouds, temperatures and pressure stay
                        // because the text ends before their steps.
                        r.visibility = {{"9999", "0", "100"}};
                    }},
        CarriedCase{"EndsAfterTheClouds", "KABC 130000Z 09005KT CAVOK CLR",
                    [](WeatherReport& r) {
                        r.station = "KABC";
                        r.automatic = r.corrected = false;
                        r.time = "130000Z";
                        r.surface_wind.direction = "090";
                        r.surface_wind.speed = "05";
                        r.surface_wind.gust = "";
                        r.surface_wind.variable_from = r.surface_wind.variable_to = "";
                        r.cavok = true;
                        // Reaching the visibility and runway steps empties both lists, even with
                        // no visibility group after CAVOK.
                        r.visibility.clear();
                        r.runway_ranges.clear();
                        // The weather codes are cleared, the prefix stays.
                        r.weather_descriptor = r.weather_phenomenon = "";
                        // CLR has no height digits, so its height is only the appended "00".
                        r.clouds = {{.height = "00", .cover = Word(kCloudType, "CLR")}};
                    }},
        CarriedCase{"PlainAfterExtended", "KABC 130000Z 09005KT 9999 OVC010 05/03 Q1001",
                    [](WeatherReport& r) {
                        // Elevation 131 stays because "KABC" has no "&A" part.
                        r.station = "KABC";
                        r.automatic = r.corrected = false;
                        r.time = "130000Z";
                        r.surface_wind.direction = "090";
                        r.surface_wind.speed = "05";
                        r.surface_wind.gust = "";
                        r.surface_wind.variable_from = r.surface_wind.variable_to = "";
                        r.visibility.clear();
                        r.runway_ranges.clear();
                        r.weather_descriptor = r.weather_phenomenon = "";
                        // The plain "9999" again becomes a cloud layer with no cover before
                        // OVC010; temperatures and pressure are replaced as the text reaches their
                        // steps.
                        r.clouds = {{.height = "900"},
                                    {.height = "01000", .cover = Word(kCloudType, "OVC")}};
                        r.temperatures = {{"05", "03", ""}};
                        r.pressure = "1001mB";
                    }}),
    [](const auto& info) { return info.param.name; });

struct AppendixCase {
    const char* name;
    // Text placed right after "@@@"; each case supplies its own leading blank, or none.
    std::string appendix;
    // Expected winds_aloft, in entry order.
    std::vector<WindLayer> layers;
};

// Builds a layer as the appendix alone fills it: unit "KT", and no variable direction, depth or
// codes, which only an aloft group in the body adds.
WindLayer Aloft(std::string altitude, std::string value, std::string direction, std::string speed) {
    return {.altitude = std::move(altitude),
            .appendix_value = std::move(value),
            .direction = std::move(direction),
            .speed = std::move(speed),
            .unit = "KT"};
}

class AppendixTest : public ::testing::TestWithParam<AppendixCase> {};

TEST_P(AppendixTest, EveryTerminatedEntryIsALayer) {
    // The body ends with a surface wind and "9999" and has no aloft group, so the layers come from
    // the entries alone.
    const std::string text = "KXYZ 121756Z 27010KT 9999 @@@" + GetParam().appendix;
    // Traced: "30 a 270 15|" splits on blanks into altitude 30, written times 100 as "3000", then
    // value, direction and speed. An entry counts only once its '|' is read, so an unterminated
    // tail adds nothing and "|" alone adds a layer of empty texts; a fifth value is dropped, two
    // blanks in a row make an empty value, a non-number or out-of-range altitude is kept as
    // written, and "-5" becomes "-500".
    EXPECT_EQ(Decoded(text).winds_aloft, GetParam().layers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendixTest,
    ::testing::Values(
        AppendixCase{"TwoEntries",
                     "30 a 270 15| 60 b 280 25|",
                     {Aloft("3000", "a", "270", "15"), Aloft("6000", "b", "280", "25")}},
        AppendixCase{
            "LastEntryUnterminated", "30 a 270 15| 60 b 280 25", {Aloft("3000", "a", "270", "15")}},
        AppendixCase{"AsTheSimulatorWritesIt",
                     " 47 -9 63 15 | 80 -17 59 20 |",
                     {Aloft("4700", "-9", "63", "15"), Aloft("8000", "-17", "59", "20")}},
        AppendixCase{"NoBar", " 30 a 270 15", {}}, AppendixCase{"Nothing", "", {}},
        AppendixCase{"EmptyEntry", "|", {Aloft("", "", "", "")}},
        AppendixCase{
            "ControlCharactersTrimmed", "\t30 a 270 15\r\n|", {Aloft("3000", "a", "270", "15")}},
        AppendixCase{"AltitudeNotANumber", "3O a 270 15|", {Aloft("3O", "a", "270", "15")}},
        AppendixCase{"AltitudeOutOfRange",
                     "99999999999 a 270 15|",
                     {Aloft("99999999999", "a", "270", "15")}},
        AppendixCase{"NegativeAltitude", "-5 a 270 15|", {Aloft("-500", "a", "270", "15")}},
        AppendixCase{"MissingValuesEmpty", "30|", {Aloft("3000", "", "", "")}},
        AppendixCase{"FifthValueIgnored", "30 a 270 15 99|", {Aloft("3000", "a", "270", "15")}},
        AppendixCase{"DoubledBlankIsAnEmptyValue", "30  a 270|", {Aloft("3000", "", "a", "270")}},
        AppendixCase{"OnlyTheFirstMarkerOpensIt",
                     "30 a 270 15|@@@ 60|",
                     {Aloft("3000", "a", "270", "15"), Aloft("@@@", "60", "", "")}}),
    [](const auto& info) { return info.param.name; });

TEST(MetarDecoderTest, NoAppendixTakesNoWindGroup) {
    // The group after the wind is left to the later steps: here the cloud step.
    const WeatherReport report =
        Decoded("KXYZ 121756Z 27010KT 28025KT&A1500NG 12/08 Q1013", WorkedExample());
    // The start record held a layer, yet the list is empty: with no appendix in the text no layer
    // survives.
    EXPECT_TRUE(report.winds_aloft.empty());
    ASSERT_EQ(report.clouds.size(), 1u);
    // As a cloud, "28025KT&A1500NG" has cover "280", which no key matches, and height from the
    // next three characters "25K" plus "00".
    EXPECT_EQ(report.clouds[0].height, "25K00");
}

TEST(MetarDecoderTest, AloftGroupsFillTheirLayersInOrder) {
    const WeatherReport report = Decoded(
        "CWEZ&A24 000000Z 04612G15KT&D985NG 036V056 06315G18KT&A1416LG 058V068 "
        "05920G25KT&A2416MS 32KM&B-33&D2000 7ST046&ST001FNHS000L -2/-4 -9/-11&A1416 Q1001 "
        "@@@ 47 -9 63 15 | 80 -17 59 20 |");
    // The nth aloft group fills the nth appendix entry: a layer's direction and speed come from
    // its entry, while depth, codes and a variable direction after the group come from the group.
    WindLayer first = Aloft("4700", "-9", "63", "15");
    // 058V068 follows the first aloft group, so it belongs to that layer, not to the surface wind.
    first.variable_from = "058";
    first.variable_to = "068";
    first.depth = "1416";
    first.turbulence = Word(kTurbulence, "L");
    first.shear = Word(kShear, "G");
    WindLayer second = Aloft("8000", "-17", "59", "20");
    second.depth = "2416";
    second.turbulence = Word(kTurbulence, "M");
    second.shear = Word(kShear, "S");
    EXPECT_EQ(report.winds_aloft, (std::vector<WindLayer>{first, second}));
    // 036V056 follows the surface wind group and so stays with it.
    EXPECT_EQ(report.surface_wind.variable_from, "036");
    EXPECT_EQ(report.surface_wind.variable_to, "056");
    EXPECT_EQ(report.visibility, (std::vector<VisibilityLayer>{{"32KM", "-33", "2000"}}));
}

// A real observation: the appendix lists two levels, the body has no wind group for them,
// and its cloud layer ends its precipitation below the station.
TEST(MetarDecoderTest, AppendixWithoutAloftGroupsKeepsVisibilityAndClouds) {
    const WeatherReport report = Decoded(
        "KSEA&A131 000000Z 00000KT&D985NG 100KM&B-581&D3048 2CU053&CU000FNMN-19N 15/05 Q1013 "
        "@@@ 65 15 270 20 | 196 15 270 25 |");
    // No aloft group precedes the appendix, so both layers carry only entry texts; "196" becomes
    // "19600".
    EXPECT_EQ(report.winds_aloft, (std::vector<WindLayer>{Aloft("6500", "15", "270", "20"),
                                                          Aloft("19600", "15", "270", "25")}));
    EXPECT_EQ(report.visibility, (std::vector<VisibilityLayer>{{"100KM", "-581", "3048"}}));
    // The cloud group's "-19" does not make it present weather, so phenomenon and prefix stay
    // blank.
    EXPECT_EQ(report.weather_phenomenon, "");
    EXPECT_EQ(report.weather_prefix, "");
    ASSERT_EQ(report.clouds.size(), 1u);
    EXPECT_EQ(report.clouds[0].cover, "2/8 " + Word(kCloudType, "CU"));
    // Base "-19" times 100 gives "-1900".
    EXPECT_EQ(report.clouds[0].base, "-1900");
    EXPECT_EQ(report.temperatures, (std::vector<TemperatureLayer>{{"15", "05", ""}}));
    EXPECT_EQ(report.pressure, "1013mB");
}

struct StationCase {
    // Text placed before the time group.
    std::string first_group;
    std::string station;
    // Expected elevation; 77 in a case means the start record's value is kept.
    std::int16_t elevation;
};

// Prints only the group when gtest shows the parameter in a failure message.
void PrintTo(const StationCase& c, std::ostream* out) {
    *out << '"' << c.first_group << '"';
}

class StationTest : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationTest, StationAndElevation) {
    // Station "OLD" and elevation 77 reveal which cases replace or keep them.
    WeatherReport earlier;
    earlier.station = "OLD";
    earlier.elevation = 77;
    const WeatherReport report = Decoded(GetParam().first_group + " 121756Z", earlier);
    // The station is at most the first four characters, so "KXYZW" gives "KXYZ" and "ABC" stays
    // "ABC".
    EXPECT_EQ(report.station, GetParam().station);
    // Elevation is read only from a following "&A": no "&" or another letter keeps 77, while "&A"
    // with no digits, with a non-digit, or with too large a value such as 40000 gives 0, and a
    // sign is read, as in -3.
    EXPECT_EQ(report.elevation, GetParam().elevation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationTest,
    ::testing::Values(StationCase{"KXYZ&A131", "KXYZ", 131}, StationCase{"KXYZ&A0", "KXYZ", 0},
                      // Every digit is read: 1655 m is not 165 m.
                      StationCase{"KDEN&A1655", "KDEN", 1655}, StationCase{"EHAM&A-3", "EHAM", -3},
                      StationCase{"KXYZ", "KXYZ", 77}, StationCase{"KXYZW", "KXYZ", 77},
                      StationCase{"KXYZ&B12", "KXYZ", 77}, StationCase{"KXYZ&A", "KXYZ", 0},
                      StationCase{"KXYZ&A1x", "KXYZ", 0}, StationCase{"KXYZ&A40000", "KXYZ", 0},
                      StationCase{"ABC&A12", "ABC", 12}, StationCase{"????&A0", "????", 0},
                      StationCase{"", "", 77}));

struct TypeCase {
    const char* text;
    const char* station;
    // Expected type; "old" means the start record's text is kept.
    const char* report_type;
    // AUTO and COR flags, both true in the start record.
    bool automatic;
    bool corrected;
    const char* time;
    const char* wind_direction;
};

void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class ReportTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ReportTypeTest, TypeAutoAndCorrection) {
    // Type "old" and both flags true reveal each reset.
    WeatherReport earlier;
    earlier.report_type = "old";
    earlier.automatic = earlier.corrected = true;
    const WeatherReport report = Decoded(GetParam().text, earlier);
    EXPECT_EQ(report.station, GetParam().station);
    // Without METAR or SPECI the type keeps its earlier text, while the flags are reset to false
    // once their step is reached without AUTO or COR.
    EXPECT_EQ(report.report_type, GetParam().report_type);
    EXPECT_EQ(report.automatic, GetParam().automatic);
    EXPECT_EQ(report.corrected, GetParam().corrected);
    EXPECT_EQ(report.time, GetParam().time);
    // A lowercase word is not recognized and shifts each later group by one place: "metar" becomes
    // the time and "auto" the wind, whose direction is its first three characters.
    EXPECT_EQ(report.surface_wind.direction, GetParam().wind_direction);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTypeTest,
    ::testing::Values(
        TypeCase{"KXYZ 121756Z 27010KT", "KXYZ", "old", false, false, "121756Z", "270"},
        TypeCase{"KXYZ METAR 121756Z 27010KT", "KXYZ", "METAR", false, false, "121756Z", "270"},
        TypeCase{"KXYZ SPECI AUTO COR 121756Z 27010KT", "KXYZ", "SPECI", true, true, "121756Z",
                 "270"},
        // A ground station's order: the type before the station, AUTO and COR after the time.
        TypeCase{"METAR WSSS 280900Z 26009KT", "WSSS", "METAR", false, false, "280900Z", "260"},
        TypeCase{"EGLL 181350Z AUTO VRB02KT", "EGLL", "old", true, false, "181350Z", "VRB"},
        TypeCase{"METAR KADW 252356Z COR AUTO 10008KT", "KADW", "METAR", true, true, "252356Z",
                 "100"},
        // The word alone is the first group like any other.
        TypeCase{"METAR", "META", "old", true, true, "", ""},
        // The words count only in capitals.
        TypeCase{"KXYZ metar auto 27010KT", "KXYZ", "old", false, false, "metar", "aut"}));

struct WindCase {
    // Group placed between the time and "9999".
    std::string group;
    WindLayer wind;
};

void PrintTo(const WindCase& c, std::ostream* out) {
    *out << '"' << c.group << '"';
}

class SurfaceWindTest : public ::testing::TestWithParam<WindCase> {};

// An earlier wind whose every text shows when a group leaves it.
WindLayer EarlierWind() {
    return {.variable_from = "100",
            .variable_to = "120",
            .unit = "old unit",
            .gust = "old gust",
            .depth = "old depth",
            .turbulence = "old turbulence",
            .shear = "old shear"};
}

// Starts from the earlier wind, so fields a case does not set are expected to be carried; each
// case passes a gust, and none expects the earlier gust to stay.
WindLayer Wind(std::string direction, std::string speed, std::string unit, std::string gust) {
    WindLayer wind = EarlierWind();
    wind.direction = std::move(direction);
    wind.speed = std::move(speed);
    wind.unit = std::move(unit);
    wind.gust = std::move(gust);
    return wind;
}

// Replaces the extension fields for cases with an "&" part; codes no key matches are passed as the
// earlier texts.
WindLayer WithExtension(WindLayer wind, std::string depth, std::string turbulence,
                        std::string shear) {
    wind.depth = std::move(depth);
    wind.turbulence = std::move(turbulence);
    wind.shear = std::move(shear);
    return wind;
}

TEST_P(SurfaceWindTest, DirectionSpeedGustUnitAndExtension) {
    WeatherReport earlier;
    earlier.surface_wind = EarlierWind();
    // The group after the wind is no variable direction, so those two are cleared.
    WindLayer expected = GetParam().wind;
    expected.variable_from = expected.variable_to = "";
    // Traced: "22805G152KT" gives direction "228", speed "05" and gust "152"; with no unit, as in
    // "27010", the earlier unit stays; "KT" alone leaves direction and speed empty; in "&DG" only
    // the last letter is read, as the shear code, so the turbulence keeps its earlier text.
    EXPECT_EQ(Decoded("KXYZ 121756Z " + GetParam().group + " 9999", earlier).surface_wind,
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceWindTest,
    ::testing::Values(
        WindCase{"27010G20KT", Wind("270", "10", "KT", "20")},
        WindCase{"27010KMH", Wind("270", "10", "KMH", "")},
        WindCase{"27010MPS", Wind("270", "10", "MPS", "")},
        WindCase{"VRB03KT", Wind("VRB", "03", "KT", "")},
        WindCase{"22805G152KT", Wind("228", "05", "KT", "152")},
        WindCase{"27010", Wind("270", "10", "old unit", "")},
        WindCase{"270KT", Wind("270", "", "KT", "")},
        WindCase{"G20KT", Wind("G20", "", "KT", "20")}, WindCase{"KT", Wind("", "", "KT", "")},
        WindCase{"", Wind("", "", "old unit", "")},
        WindCase{"27010KT&D980NG", WithExtension(Wind("270", "10", "KT", ""), "980",
                                                 Word(kTurbulence, "N"), Word(kShear, "G"))},
        WindCase{"27010G20KT&D980HS", WithExtension(Wind("270", "10", "KT", "20"), "980",
                                                    Word(kTurbulence, "H"), Word(kShear, "S"))},
        // Codes no key matches leave their texts.
        WindCase{"27010KT&D980XY",
                 WithExtension(Wind("270", "10", "KT", ""), "980", "old turbulence", "old shear")},
        // Extensions too short for their codes read none they do not hold.
        WindCase{"27010KT&D",
                 WithExtension(Wind("270", "10", "KT", ""), "", "old turbulence", "old shear")},
        WindCase{"27010KT&",
                 WithExtension(Wind("270", "10", "KT", ""), "", "old turbulence", "old shear")},
        WindCase{"27010KT&DG", WithExtension(Wind("270", "10", "KT", ""), "", "old turbulence",
                                             Word(kShear, "G"))}));

struct VariableCase {
    const char* group;
    const char* from;
    const char* to;
    // Whether the group is taken as CAVOK.
    bool cavok;
};

void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << '"' << c.group << '"';
}

class VariableDirectionTest : public ::testing::TestWithParam<VariableCase> {};

TEST_P(VariableDirectionTest, OnlyTheThreeDigitFormIsAVariableDirection) {
    // From and to start as "100" and "120", so a group that does not match shows them cleared
    // rather than kept.
    WeatherReport earlier;
    earlier.surface_wind.variable_from = "100";
    earlier.surface_wind.variable_to = "120";
    const WeatherReport report =
        Decoded(std::string("KXYZ 121756Z 27010KT ") + GetParam().group + " 12/08 Q1013", earlier);
    // Only three digits, "V", three digits gives the pair; a shorter or longer side, "VRB" in
    // place of digits or another letter in place of "V" clears both.
    EXPECT_EQ(report.surface_wind.variable_from, GetParam().from);
    EXPECT_EQ(report.surface_wind.variable_to, GetParam().to);
    EXPECT_EQ(report.cavok, GetParam().cavok);
}

INSTANTIATE_TEST_SUITE_P(Cases, VariableDirectionTest,
                         ::testing::Values(VariableCase{"150V210", "150", "210", false},
                                           VariableCase{"CAVOK", "", "", true},
                                           VariableCase{"15V210", "", "", false},
                                           VariableCase{"150V21", "", "", false},
                                           VariableCase{"150V2100", "", "", false},
                                           VariableCase{"VRBV210", "", "", false},
                                           VariableCase{"150X210", "", "", false}));

TEST(MetarDecoderTest, CavokAfterAVariableDirection) {
    const WeatherReport report = Decoded("KXYZ 121756Z 27010KT 150V210 CAVOK 12/08 Q1013");
    EXPECT_EQ(report.surface_wind.variable_from, "150");
    EXPECT_TRUE(report.cavok);
    // CAVOK after the variable direction still counts, and the cloud step then meets "12/08",
    // which ends it with no layer.
    EXPECT_TRUE(report.clouds.empty());
    EXPECT_EQ(report.pressure, "1013mB");
}

TEST(MetarDecoderTest, VisibilityLayersAndRunwayRanges) {
    const WeatherReport report = Decoded(
        "KXYZ 121756Z 27010KT 59KM&B-600&D1600 100KM&B1001&D23999 R16L/1200FT "
        "R04R/3000VP6000FT R16L1200FT R20R/1900D 12/08 Q1013");
    // Each group with "&B" and "&D" parts is a layer with its texts as written, signs included;
    // "R16L1200FT", lacking the '/', is still a range whose runway is all after "R" and whose
    // range is empty.
    EXPECT_EQ(report.visibility,
              (std::vector<VisibilityLayer>{{"59KM", "-600", "1600"}, {"100KM", "1001", "23999"}}));
    // A range without "FT" is none: with its "/" it ends the clouds and reads as a temperature.
    EXPECT_EQ(
        report.runway_ranges,
        (std::vector<RunwayRange>{{"16L", "1200FT"}, {"04R", "3000VP6000FT"}, {"16L1200FT", ""}}));
    // No cloud layer: "R20R/1900D" ends the cloud step at once.
    ASSERT_EQ(report.clouds.size(), 0u);
    // Its text before the '/', "R20R", is the temperature.
    EXPECT_EQ(report.temperatures.front().temperature, "R20R");
}

struct WeatherCase {
    const char* group;
    const char* prefix;
    // Expected descriptor; "old descriptor" means no key matched and the earlier text stays, ""
    // that the step cleared it.
    std::string descriptor;
    std::string phenomenon;
};

void PrintTo(const WeatherCase& c, std::ostream* out) {
    *out << '"' << c.group << '"';
}

class PresentWeatherTest : public ::testing::TestWithParam<WeatherCase> {};

TEST_P(PresentWeatherTest, PrefixDescriptorAndPhenomenon) {
    // Distinct earlier texts show which of the three a group rewrites, keeps or clears.
    WeatherReport earlier;
    earlier.weather_prefix = "old prefix";
    earlier.weather_descriptor = "old descriptor";
    earlier.weather_phenomenon = "old phenomenon";
    const WeatherReport report = Decoded(
        std::string("KXYZ 121756Z 27010KT 15SM&B0&D3048 ") + GetParam().group + " 12/08 Q1013",
        earlier);
    // As the cases show, the last two characters are the phenomenon code, the two before them the
    // descriptor code and anything earlier the prefix, so "+VCTSRA" gives prefix "+VC".
    EXPECT_EQ(report.weather_prefix, GetParam().prefix);
    // A group that is not present weather keeps the earlier prefix but still clears both codes.
    EXPECT_EQ(report.weather_descriptor, GetParam().descriptor);
    EXPECT_EQ(report.weather_phenomenon, GetParam().phenomenon);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentWeatherTest,
    ::testing::Values(WeatherCase{"+TSRA", "+", Word(kDescriptor, "TS"), Word(kPhenomenon, "RA")},
                      WeatherCase{"+VCTSRA", "+VC", Word(kDescriptor, "TS"),
                                  Word(kPhenomenon, "RA")},
                      WeatherCase{"-SHSN", "-", Word(kDescriptor, "SH"), Word(kPhenomenon, "SN")},
                      // Three characters: the descriptor code is "-R", which no key matches.
                      WeatherCase{"-RA", "", "old descriptor", Word(kPhenomenon, "RA")},
                      WeatherCase{"+SN", "", "old descriptor", Word(kPhenomenon, "SN")},
                      WeatherCase{"VCFG", "", "old descriptor", Word(kPhenomenon, "FG")},
                      WeatherCase{"+XXYY", "+", "old descriptor", "old phenomenon"},
                      WeatherCase{"-", "", "old descriptor", "old phenomenon"},
                      // No intensity and no "VC": no present weather.
                      WeatherCase{"TSRA", "old prefix", "", ""},
                      // A cloud whose precipitation ends below the station and a temperature below
                      // zero are no present weather.
                      WeatherCase{"2CU053&CU000FNMN-19N", "old prefix", "", ""},
                      WeatherCase{"-5/-10", "old prefix", "", ""}));

TEST(MetarDecoderTest, NegativeTemperatureRightAfterTheVisibility) {
    const WeatherReport report = Decoded("KXYZ 121756Z 27010KT 15SM&B0&D3048 -5/-10 Q1013");
    // The '-' group after the visibility is read as a temperature, not present weather, and the
    // pressure after it is still reached.
    EXPECT_EQ(report.temperatures, (std::vector<TemperatureLayer>{{"-5", "-10", ""}}));
    EXPECT_EQ(report.pressure, "1013mB");
}

struct CloudCase {
    const char* name;
    const char* groups;
    // Expected obscuration; "" means the step cleared the earlier "old".
    const char* obscuration;
    std::vector<CloudLayer> clouds;
};

class CloudTest : public ::testing::TestWithParam<CloudCase> {};

TEST_P(CloudTest, ObscurationAndCloudLayers) {
    WeatherReport earlier;
    earlier.obscuration = "old";
    // "+RA" is taken by the present weather step, so the cloud step starts at the case's groups.
    const WeatherReport report = Decoded(
        std::string("KXYZ 121756Z 27010KT +RA ") + GetParam().groups + " 12/08 Q1013", earlier);
    // Only the first cloud group may be the obscuration, and only BKN or FEW do so here; OVC and
    // octas groups are layers, and a case with no obscuration clears the earlier text.
    EXPECT_EQ(report.obscuration, GetParam().obscuration);
    // Traced: "6SC023&SC001FNMN020N" has octas 6, type SC and height "023"+"00"; after "&", the
    // type and "001" come before top F, turbulence N, precipitation M and N, base "020" times 100
    // and icing N. A base that is no number stays as written, a base cut to "02" gives "200" and
    // no icing, and codes no key matches stay empty in the new layer.
    EXPECT_EQ(report.clouds, GetParam().clouds);
    // One temperature layer shows "12/08" ended the clouds and was still read.
    EXPECT_EQ(report.temperatures.size(), 1u);
}

// A cloud layer with a full extension whose codes are F, N, M, N and icing N, as in
// "&SC001FNMN020N"; only height, cover and base differ between cases.
CloudLayer Extended(std::string height, std::string cover, std::string base) {
    return {.height = std::move(height),
            .cover = std::move(cover),
            .top = Word(kCloudTop, "F"),
            .turbulence = Word(kTurbulence, "N"),
            .precipitation_intensity = Word(kPrecipitationIntensity, "M"),
            .precipitation_type = Word(kPrecipitationType, "N"),
            .base = std::move(base),
            .icing = Word(kIcingRate, "N")};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloudTest,
    ::testing::Values(
        CloudCase{"BrokenIsObscuration", "BKN023", "BKN023", {}},
        CloudCase{"OnlyTheFirstIsObscuration",
                  "FEW020 SCT030",
                  "FEW020",
                  {{.height = "03000", .cover = Word(kCloudType, "SCT")}}},
        CloudCase{"OvercastIsACloud",
                  "OVC010",
                  "",
                  {{.height = "01000", .cover = Word(kCloudType, "OVC")}}},
        CloudCase{
            "Octas", "6SC023", "", {{.height = "02300", .cover = "6/8 " + Word(kCloudType, "SC")}}},
        CloudCase{"LetterCaseOfTheKey",
                  "8CB016",
                  "",
                  {{.height = "01600", .cover = "8/8 " + Word(kCloudType, "cb")}}},
        CloudCase{"Clear", "CLR", "", {{.height = "00", .cover = Word(kCloudType, "CLR")}}},
        CloudCase{"UnknownCover", "9999", "", {{.height = "900"}}},
        CloudCase{"Extension",
                  "6SC023&SC001FNMN020N",
                  "",
                  {Extended("02300", "6/8 " + Word(kCloudType, "SC"), "2000")}},
        CloudCase{"BaseBelowTheStation",
                  "2CU053&CU000FNMN-19N",
                  "",
                  {Extended("05300", "2/8 " + Word(kCloudType, "CU"), "-1900")}},
        CloudCase{"BaseNotANumber",
                  "6SC023&SC001FNMNx2yN",
                  "",
                  {Extended("02300", "6/8 " + Word(kCloudType, "SC"), "x2y")}},
        CloudCase{"ExtensionCutShort",
                  "6SC023&SC001F",
                  "",
                  {{.height = "02300",
                    .cover = "6/8 " + Word(kCloudType, "SC"),
                    .top = Word(kCloudTop, "F")}}},
        CloudCase{"ExtensionCutInItsBase",
                  "6SC023&SC001FNMN02",
                  "",
                  {{.height = "02300",
                    .cover = "6/8 " + Word(kCloudType, "SC"),
                    .top = Word(kCloudTop, "F"),
                    .turbulence = Word(kTurbulence, "N"),
                    .precipitation_intensity = Word(kPrecipitationIntensity, "M"),
                    .precipitation_type = Word(kPrecipitationType, "N"),
                    .base = "200"}}},
        CloudCase{"UnknownCodesStayEmpty",
                  "6SC023&SC001XXXX000X",
                  "",
                  {{.height = "02300", .cover = "6/8 " + Word(kCloudType, "SC"), .base = "0"}}},
        CloudCase{"SeveralLayers",
                  "8ST007&ST001FNMN000N 5CI294",
                  "",
                  {Extended("00700", "8/8 " + Word(kCloudType, "ST"), "0"),
                   {.height = "29400", .cover = "5/8 " + Word(kCloudType, "CI")}}}),
    [](const auto& info) { return info.param.name; });

TEST(MetarDecoderTest, TemperatureLayers) {
    const WeatherReport report =
        Decoded("KXYZ 121756Z 27010KT CLR 12/08 07/05&A987 -9/-11&A1416 M05/M07 5&A1/2 Q1013");
    // Each temperature group is a layer: the text before '/', the text after it, and an "&A" part
    // as the third field; "M05" keeps its letter.
    EXPECT_EQ(report.temperatures, (std::vector<TemperatureLayer>{{"12", "08", ""},
                                                                  {"07", "05", "987"},
                                                                  {"-9", "-11", "1416"},
                                                                  {"M05", "M07", ""},
                                                                  {"5&A1", "", "1/2"}}));
}

struct PressureCase {
    const char* group;
    const char* pressure;
};

void PrintTo(const PressureCase& c, std::ostream* out) {
    *out << '"' << c.group << '"';
}

class PressureTest : public ::testing::TestWithParam<PressureCase> {};

TEST_P(PressureTest, InchesOrMillibars) {
    // Earlier "old" shows the groups that leave the pressure unread.
    WeatherReport earlier;
    earlier.pressure = "old";
    // The first letter picks the unit: "A" appends "inchHG" and "Q" appends "mB" to the digits
    // that follow, even to none; only the first pressure group counts, and a group without a
    // capital A or Q, or no group, keeps the earlier text.
    EXPECT_EQ(Decoded(std::string("KXYZ 121756Z 27010KT CLR 12/08 ") + GetParam().group, earlier)
                  .pressure,
              GetParam().pressure);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressureTest,
                         ::testing::Values(PressureCase{"A2992", "2992inchHG"},
                                           PressureCase{"Q1013", "1013mB"},
                                           PressureCase{"Q0989", "0989mB"},
                                           PressureCase{"Q1013 A2992", "1013mB"},
                                           PressureCase{"A", "inchHG"}, PressureCase{"1013", "old"},
                                           PressureCase{"q1013", "old"}, PressureCase{"", "old"}));

// Texts shaped to end each step inside a group, or in the middle of its own form. Each is
// decoded from a buffer of exactly its size, so the sanitizer build catches any read past
// it, and decoded twice over the same record, which must change nothing the second time.
// `count` copies of `group`, each followed by a blank.
std::string Repeated(const std::string& group, std::size_t count) {
    std::string text;
    // Reserved at the final length, so the loop does not reallocate.
    text.reserve((group.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += group;
        // The trailing blank lets the next group be appended directly.
        text += ' ';
    }
    return text;
}

struct BoundCase {
    const char* name;
    // Whole observation, built from repeated groups.
    std::string text;
    // The layers each list keeps: winds aloft, visibility, runway ranges, clouds,
    // temperatures.
    std::vector<std::size_t> sizes;
    std::string pressure;  // read after the ignored groups, when they leave it a group
};

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class LayerBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(LayerBoundTest, EachKindKeepsAtMostTheBoundAndIgnoresTheRest) {
    const BoundCase& c = GetParam();
    // Each list stops at the bound while the groups past it are still passed over, so the later
    // steps are reached. Traced: in "CloudsAtTheBound" the leading "9999" is one cloud layer, so
    // kBound - 1 stratus groups fill the list exactly; in "AMillionTrailingBlanks" the empty
    // groups fill the clouds to the bound and nothing reaches a temperature or pressure.
    const WeatherReport report = Decoded(c.text);
    EXPECT_EQ((std::vector<std::size_t>{report.winds_aloft.size(), report.visibility.size(),
                                        report.runway_ranges.size(), report.clouds.size(),
                                        report.temperatures.size()}),
              c.sizes);
    EXPECT_EQ(report.pressure, c.pressure);
}

// Short name for kMaxWeatherLayers in the cases below.
constexpr std::size_t kBound = kMaxWeatherLayers;

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerBoundTest,
    ::testing::Values(
        BoundCase{"AppendixAtTheBound",
                  "KXYZ 121756Z 27010KT 9999 12/08 Q1013 @@@" + Repeated("30 a 270 15|", kBound),
                  {kBound, 0, 0, 1, 1},
                  "1013mB"},
        BoundCase{"AMillionBars",
                  "KXYZ 121756Z 27010KT 12/08 Q1013 @@@" + std::string(1000000, '|'),
                  {kBound, 0, 0, 0, 1},
                  "1013mB"},
        BoundCase{"ManyVisibilityLayers",
                  "KXYZ 121756Z 27010KT " + Repeated("16KM&B-462&D3500", 40) + "12/08 Q1013",
                  {0, kBound, 0, 0, 1},
                  "1013mB"},
        BoundCase{"ManyRunwayRanges",
                  "KXYZ 121756Z 27010KT " + Repeated("R16L/1200FT", 40) + "12/08 Q1013",
                  {0, 0, kBound, 0, 1},
                  "1013mB"},
        BoundCase{"CloudsAtTheBound",
                  "KXYZ 121756Z 27010KT 9999 " + Repeated("8ST007", kBound - 1) + "12/08 Q1013",
                  {0, 0, 0, kBound, 1},
                  "1013mB"},
        BoundCase{"ManyClouds",
                  "KXYZ 121756Z 27010KT 9999 " + Repeated("8ST007", 40) + "12/08 Q1013",
                  {0, 0, 0, kBound, 1},
                  "1013mB"},
        BoundCase{"AMillionTrailingBlanks",
                  "KXYZ 121756Z 27010KT 9999" + std::string(1000000, ' '),
                  {0, 0, 0, kBound, 0},
                  ""},
        BoundCase{"AMillionBlanksBeforeTheTemperatures",
                  "KXYZ 121756Z 27010KT 9999" + std::string(1000000, ' ') + "12/08 Q1013",
                  {0, 0, 0, kBound, 1},
                  "1013mB"},
        BoundCase{"ManyTemperatures",
                  "KXYZ 121756Z 27010KT 9999 8ST007 " + Repeated("12/08&A987", 40) + "Q1013",
                  {0, 0, 0, 2, kBound},
                  "1013mB"}),
    [](const auto& info) { return info.param.name; });

TEST(MetarDecoderTest, TheLayersKeptAreTheFirstInOrder) {
    std::string appendix;
    for (int level = 1; level <= 40; ++level) {
        appendix += std::to_string(level) + " 0 270 15|";
    }
    std::string clouds;
    for (int height = 100; height < 140; ++height) {
        clouds += "8ST" + std::to_string(height) + " ";
    }
    const WeatherReport report =
        Decoded("KXYZ 121756Z 27010KT " + clouds + "12/08 Q1013 @@@" + appendix);
    ASSERT_EQ(report.winds_aloft.size(), kMaxWeatherLayers);
    EXPECT_EQ(report.winds_aloft.front().altitude, "100");
    // Forty entries exceed the bound and the first are kept: entry n gives altitude n times 100,
    // so the last kept is kMaxWeatherLayers times 100.
    EXPECT_EQ(report.winds_aloft.back().altitude, std::to_string(kMaxWeatherLayers * 100));
    ASSERT_EQ(report.clouds.size(), kMaxWeatherLayers);
    EXPECT_EQ(report.clouds.front().height, "10000");
    // No "9999" precedes the clouds, so the first layer is "8ST100" with height "100" plus "00",
    // and the last kept is the group kMaxWeatherLayers - 1 past it.
    EXPECT_EQ(report.clouds.back().height, std::to_string(100 + kMaxWeatherLayers - 1) + "00");
}

TEST(MetarDecoderTest, OddTextsReadNothingOutsideAndDecodeTheSameTwice) {
    const std::string texts[] = {
        "",
        " ",
        "  ",
        "@@@",
        "@@@|",
        "|||",
        "&",
        "&A",
        "K&A1",
        "KXYZ 1",
        "KXYZ 1 &",
        "KXYZ 1 2&",
        "KXYZ 1 2&D",
        "KXYZ 1 G",
        "KXYZ 1 KT",
        "KXYZ 1 MPS&",
        "KXYZ 1 2 &B&D",
        "KXYZ 1 2 X&D5&B3",
        "KXYZ 1 2 &D&B",
        "KXYZ 1 2 R",
        "KXYZ 1 2 RFT",
        "KXYZ 1 2 R/FT",
        "KXYZ 1 2 +",
        "KXYZ 1 2 VC",
        "KXYZ 1 2 /",
        "KXYZ 1 2 &",
        "KXYZ 1 2 A",
        "KXYZ 1 2 Q",
        "KXYZ 1 2 X&",
        "KXYZ 1 2 X&Y",
        "KXYZ 1 2 9 /&",
        "KXYZ 1 2 9 &/",
        "KXYZ 1 2 9 &A/",
        "KXYZ 1 2KT&A1NG 2KT&A @@@ 1| 2| 3|",
        "KXYZ 1 2KT&A1NG 150V210 2KT&A1NG @@@ 1|",
        std::string("K\0YZ 1\0 2\0&\0 \0/\0", 16),
        "KXYZ 1 2 \xff\xfe&\x80 \x01/\x7f Q\xff",
        kWorkedExample,
    };
    // The text with NUL bytes is built with an explicit length of 16 so they stay in it; others
    // carry bytes above 0x7f and control bytes.
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // No terminating zero follows the copied bytes, so a read that relied on one would leave
        // the allocation.
        const auto exact = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), exact.get());
        const std::string_view view(exact.get(), text.size());
        // Both a blank record and the full worked example serve as start, so fields a text leaves
        // alone are tried both empty and filled.
        for (const WeatherReport& start : {WeatherReport{}, WorkedExample()}) {
            WeatherReport once = start;
            DecodeMetar(view, test::WordTables(), once);
            WeatherReport twice = once;
            // The second decode runs on a copy of the first result; equality means the same text
            // applied to its own result changes nothing.
            DecodeMetar(view, test::WordTables(), twice);
            EXPECT_EQ(twice, once);
        }
    }
}

// Observations made of real and broken groups in random order, decoded one after the other
// over one record: a second decode of the same text changes nothing.
TEST(MetarDecoderTest, RandomGroupsDecodeTheSameTwice) {
    // Whole groups of each step, lone separators and an empty piece, which leaves two blanks in a
    // row.
    const std::string pieces[] = {
        "KXYZ&A131",
        "METAR",
        "AUTO",
        "COR",
        "NIL",
        "121756Z",
        "27010G20KT&D980NG",
        "150V210",
        "28025KT&A1500NG",
        "CAVOK",
        "15SM&B-131&D3048",
        "R16L/1200FT",
        "+TSRA",
        "-RA",
        "BKN023",
        "6SC023&SC001FNMN020N",
        "2CU053&CU000FNMN-19N",
        "CLR",
        "12/08&A0",
        "-3/-8",
        "A2992",
        "Q1013",
        "@@@",
        " 30 a 270 15|",
        "|",
        "&",
        "/",
        "",
        "9999",
        "VRB03KT",
    };
    std::mt19937 random(test::TestSeed());
    // Picks a piece index from 0 to the last.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 20);
    // One record serves every round, so each decode starts from what the round before left,
    // carrying fields of every kind.
    WeatherReport report;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) {
            std::string piece = pieces[pick(random)];
            // Now and then a group cut short, as a truncated observation ends.
            if (!piece.empty() && random() % 8 == 0) {
                // random() % size lies from 0 to size - 1, so a cut piece is always shorter and
                // may be empty: "COR" can become "", "C" or "CO".
                piece.resize(random() % piece.size());
            }
            // Pieces are joined by single blanks, with none before the first.
            text += (text.empty() ? "" : " ") + piece;
        }
        SCOPED_TRACE(text);
        DecodeMetar(text, test::WordTables(), report);
        WeatherReport again = report;
        DecodeMetar(text, test::WordTables(), again);
        // ASSERT stops at the first round whose second decode differs, with that round's text in
        // the trace.
        ASSERT_EQ(again, report);
    }
}

}  // namespace
}  // namespace tavoro
