/*
 * Checks the single-line JSON made from a weather report: that it parses, names every member in
 * the report's order, and writes decoded codes as their table words. The changes form is checked
 * to hold only what a second decode altered. Reports come from DecodeMetar with the test word
 * tables, or are filled by hand for edge cases. Escaping is checked by placing raw bytes in text
 * fields and comparing the parsed strings with their Windows-1252 reading.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <algorithm>
#include <ostream>
#include <string>

#include "weather/MetarDecoder.h"
#include "weather/MetarTables.h"
#include "weather/ReportJson.h"

namespace tavoro {
namespace {

// Failures are recorded but not fatal, so a bad text yields an empty object and the caller's
// comparisons fail as well.
QJsonObject Parsed(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

// The JSON names of an object's members in the order the text gives them.
QStringList KeysInTextOrder(const std::string& json, const QJsonObject& object) {
    // QJsonObject::keys comes back sorted alphabetically, so the written order is recovered from
    // where each quoted name followed by a colon first appears.
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        // This works only when a name's first occurrence belongs to the object being checked;
        // surface_wind comes before winds_aloft and visibility, so shared names such as altitude
        // and depth are found in it first.
        return json.find('"' + a.toStdString() + "\":") < json.find('"' + b.toStdString() + "\":");
    });
    return keys;
}

TEST(ReportJsonTest, EveryFieldUnderItsNameInTheRecordsOrder) {
    WeatherReport report;
    DecodeMetar(
        "KXYZ&A131 121756Z 27010G20KT&D980NG 150V210 28025KT&A1500NG 15SM&B-131&D3048 "
        "R16L/1200FT +TSRA 6SC023&SC001FNMN020N 12/08&A0 A2992 @@@ 30 a 270 15|",
        test::WordTables(), report);
    // Set by hand after decoding, so that a true flag appears in the text.
    report.automatic = true;
    const std::string json = WeatherReportJson(report);
    // No newline anywhere: one report makes one line.
    EXPECT_EQ(json.find('\n'), std::string::npos);

    const QJsonObject object = Parsed(json);
    EXPECT_EQ(KeysInTextOrder(json, object),
              (QStringList{"station", "elevation", "report_type", "automatic", "corrected", "time",
                           "surface_wind", "winds_aloft", "cavok", "visibility", "runway_ranges",
                           "weather_prefix", "weather_descriptor", "weather_phenomenon",
                           "obscuration", "clouds", "temperatures", "pressure"}));
    EXPECT_EQ(object["station"], "KXYZ");
    EXPECT_EQ(object["elevation"], 131);
    EXPECT_EQ(object["automatic"], true);
    EXPECT_EQ(object["corrected"], false);
    EXPECT_EQ(object["cavok"], false);
    EXPECT_EQ(object["pressure"], "2992inchHG");
    // Codes are written as their table words, here the descriptor TS looked up in the test tables.
    EXPECT_EQ(object["weather_descriptor"], "conditions descriptor TS");

    const QStringList wind_keys{"altitude",    "appendix_value", "direction", "variable_from",
                                "variable_to", "speed",          "unit",      "gust",
                                "depth",       "turbulence",     "shear"};
    const QJsonObject surface = object["surface_wind"].toObject();
    EXPECT_EQ(KeysInTextOrder(json, surface), wind_keys);
    EXPECT_EQ(surface["variable_to"], "210");
    EXPECT_EQ(surface["shear"], "shear G");
    const QJsonArray aloft = object["winds_aloft"].toArray();
    ASSERT_EQ(aloft.size(), 1);
    // Each wind aloft carries the same eleven members as the surface wind.
    EXPECT_EQ(aloft[0].toObject().keys().size(), wind_keys.size());
    EXPECT_EQ(aloft[0].toObject()["altitude"], "3000");
    EXPECT_EQ(aloft[0].toObject()["depth"], "1500");

    const QJsonObject visibility = object["visibility"].toArray().at(0).toObject();
    // QJsonObject equality ignores member order, so these checks compare content only.
    EXPECT_EQ(visibility, (QJsonObject{{"distance", "15SM"}, {"base", "-131"}, {"depth", "3048"}}));
    const QJsonObject range = object["runway_ranges"].toArray().at(0).toObject();
    EXPECT_EQ(range, (QJsonObject{{"runway", "16L"}, {"range", "1200FT"}}));
    const QJsonObject cloud = object["clouds"].toArray().at(0).toObject();
    EXPECT_EQ(cloud, (QJsonObject{{"height", "02300"},
                                  {"cover", "6/8 cloud typ SC"},
                                  {"top", "cloud top F"},
                                  {"turbulence", "turbulence N"},
                                  {"precipitation_intensity", "precipitation intensity M"},
                                  {"precipitation_type", "precipitation typ N"},
                                  {"base", "2000"},
                                  {"icing", "icing rate N"}}));
    const QJsonObject temperature = object["temperatures"].toArray().at(0).toObject();
    EXPECT_EQ(temperature,
              (QJsonObject{{"temperature", "12"}, {"dewpoint", "08"}, {"altitude", "0"}}));
}

TEST(ReportJsonTest, EmptyRecordHasEmptyListsAndTexts) {
    // A default record still writes all 18 members, with lists written as empty arrays rather than
    // left out.
    const QJsonObject object = Parsed(WeatherReportJson(WeatherReport{}));
    EXPECT_EQ(object.size(), 18);
    EXPECT_EQ(object["station"], "");
    EXPECT_EQ(object["elevation"], 0);
    for (const char* list :
         {"winds_aloft", "visibility", "runway_ranges", "clouds", "temperatures"}) {
        EXPECT_TRUE(object[list].isArray()) << list;
        EXPECT_TRUE(object[list].toArray().isEmpty()) << list;
    }
}

TEST(ReportJsonTest, NegativeElevationIsANumber) {
    WeatherReport report;
    report.elevation = -3;
    // A negative elevation is still written as a JSON number, not a string.
    EXPECT_EQ(Parsed(WeatherReportJson(report))["elevation"], -3);
}

// One report is decoded twice; the expected changes are the members that differ between the two
// decodes.
struct ChangesCase {
    const char* name;
    const char* before;  // the observation decoded first
    const char* after;   // decoded over it
    QJsonObject changes;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const ChangesCase& c, std::ostream* out) {
    *out << c.name;
}

class ReportChangesJsonTest : public ::testing::TestWithParam<ChangesCase> {};

TEST_P(ReportChangesJsonTest, OnlyWhatTheLaterObservationChanged) {
    WeatherReport report;
    DecodeMetar(GetParam().before, test::WordTables(), report);
    // The copy taken between the decodes keeps the first observation while report is decoded over.
    const WeatherReport before = report;
    DecodeMetar(GetParam().after, test::WordTables(), report);
    const std::string json = WeatherReportChangesJson(before, report);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // An empty expected object, as in the Nothing case, means the changes text is {}.
    EXPECT_EQ(Parsed(json), GetParam().changes) << json;
}

// The case name becomes the test name's suffix, so each one must be unique and made only of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportChangesJsonTest,
    ::testing::Values(
        ChangesCase{"Nothing", "KXYZ 121756Z NIL", "KXYZ 121756Z NIL", {}},
        ChangesCase{"AfterNil",
                    "KXYZ&A131 121756Z 27010KT 9999 8ST007 12/08 Q1013 @@@ 30 a 270 15|",
                    "KABC 130000Z NIL",
                    {{"station", "KABC"}, {"time", "130000Z"}, {"winds_aloft", QJsonArray{}}}},
        // The surface wind with its changed members only, a list whole.
        ChangesCase{"WindAndOneOfTwoClouds",
                    "KXYZ 121756Z 27010KT&D980NG 8ST007 5CU020 12/08 Q1013",
                    "KXYZ 121756Z 27015KT 8ST007 5CU030 12/08 Q1013",
                    {{"surface_wind", QJsonObject{{"speed", "15"}}},
                     {"clouds", QJsonArray{QJsonObject{{"height", "00700"},
                                                       {"cover", "8/8 cloud typ ST"},
                                                       {"top", ""},
                                                       {"turbulence", ""},
                                                       {"precipitation_intensity", ""},
                                                       {"precipitation_type", ""},
                                                       {"base", ""},
                                                       {"icing", ""}},
                                           QJsonObject{{"height", "03000"},
                                                       {"cover", "5/8 cloud typ CU"},
                                                       {"top", ""},
                                                       {"turbulence", ""},
                                                       {"precipitation_intensity", ""},
                                                       {"precipitation_type", ""},
                                                       {"base", ""},
                                                       {"icing", ""}}}}}},
        ChangesCase{"FlagsAndElevation",
                    "KXYZ&A131 121756Z AUTO 27010KT CAVOK 12/08 Q1013",
                    "KXYZ&A-3 121756Z 27010KT 9999 12/08 Q1013",
                    {{"elevation", -3},
                     {"automatic", false},
                     {"cavok", false},
                     {"clouds", QJsonArray{QJsonObject{{"height", "900"},
                                                       {"cover", ""},
                                                       {"top", ""},
                                                       {"turbulence", ""},
                                                       {"precipitation_intensity", ""},
                                                       {"precipitation_type", ""},
                                                       {"base", ""},
                                                       {"icing", ""}}}}}}),
    [](const auto& info) { return info.param.name; });

// Raw bytes placed into the report, and the QString that parsing must give back.
struct EscapeCase {
    std::string bytes;
    QString text;
};

// Prints the bytes with escapes, since they may hold controls or a NUL.
void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.bytes);
}

class ReportJsonEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Whatever bytes the observation held, the line is valid JSON on one line and gives them
// back as the panel would show them.
TEST_P(ReportJsonEscapeTest, AnyBytesGiveValidJsonOnOneLine) {
    WeatherReport report;
    report.station = GetParam().bytes;
    // The same bytes also go into a cloud's cover, so escaping is checked inside a nested array as
    // well as at the top level.
    report.clouds.push_back({.cover = GetParam().bytes});
    const std::string json = WeatherReportJson(report);
    // Carriage returns count too: the output must stay on one line.
    EXPECT_EQ(json.find_first_of("\n\r"), std::string::npos) << json;
    const QJsonObject object = Parsed(json);
    EXPECT_EQ(object["station"].toString(), GetParam().text);
    EXPECT_EQ(object["clouds"].toArray().at(0).toObject()["cover"].toString(), GetParam().text);
}

// The length-taking string constructor keeps the embedded NUL that a plain literal would cut off,
// and the UTF-8 input case shows each byte of a two-byte sequence becoming its own character.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportJsonEscapeTest,
    ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\"b", "a\"b"},
                      EscapeCase{"a\\b", "a\\b"}, EscapeCase{"a\nb\rc\td", "a\nb\rc\td"},
                      EscapeCase{std::string("a\0b", 3), QString("a") + QChar(0) + "b"},
                      EscapeCase{"\x01\x1f\x7f", QString("\x01\x1f\x7f")},
                      // Every byte is its Windows-1252 character, whatever UTF-8 would make
                      // of it; an undefined byte is the control of its number.
                      EscapeCase{"Z\xfcrich", QString::fromUtf8("Z\xc3\xbcrich")},
                      EscapeCase{"Z\xc3\xbcrich", QString::fromUtf8("Z\xc3\x83\xc2\xbcrich")},
                      EscapeCase{"\x80\x9f\x81", QString::fromUtf8("\xe2\x82\xac\xc5\xb8\xc2\x81")},
                      EscapeCase{"\xff\xfe", QString::fromLatin1("\xff\xfe")}));

}  // namespace
}  // namespace tavoro
