/*
 * Drives the weather panel against a simulator kept in memory: a fixture wires recording lambdas
 * into WeatherRequests and builds a MeteoPanel over them, with a scripted answer to the ICAO
 * prompt. Each test presses buttons or calls the panel's handlers, then reads the resulting widget
 * texts and grid rows. Requests go out through the lambdas, which log each call as a string in
 * made. Answers are fed back by calling ObservationArrived or NoAnswer directly, so a test
 * controls both halves of the exchange. Grids are read through Row and RowCount, which treat the
 * header as row 0.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "weather/MetarTables.h"
#include "weather/MeteoPanel.h"
#include "weather/WeatherRequests.h"

namespace tavoro {
namespace {

using test::Word;

// Observation text handed to the panel as the simulator's answer; the station, refused-request and
// origin tests all decode it, and the worked-example test checks the labels and grid cells it
// yields.
constexpr char kWorkedExample[] =
    "KXYZ&A131 121756Z 27010G20KT&D980NG 150V210 28025KT&A1500NG 15SM&B-131&D3048 "
    "R16L/1200FT +TSRA 6SC023&SC001FNMN020N 12/08&A0 A2992 @@@ 30 a 270 15|";

// Row 0 of a grid is its fixed title row, the header; the rows below it are the table's.
QStringList Row(const QTableWidget& grid, int row) {
    // Reading the header into row 0 lets a single QStringList comparison check titles and cells
    // alike.
    QStringList cells;
    for (int column = 0; column < grid.columnCount(); ++column) {
        const QTableWidgetItem* item =
            row == 0 ? grid.horizontalHeaderItem(column) : grid.item(row - 1, column);
        // A missing item reads as an empty string, so an untouched cell and a cleared one compare
        // the same.
        cells << (item ? item->text() : QString());
    }
    return cells;
}

// The rows with the title row.
int RowCount(const QTableWidget& grid) {
    // QTableWidget::rowCount leaves out the header, so an empty-state grid with its one blank data
    // row counts as 2 here.
    return grid.rowCount() + 1;
}

// The panel over an in-memory simulator: the calls made, and the results they give.
class MeteoPanelTest : public ::testing::Test {
protected:
    // Fixed coordinates keep the logged call strings predictable: std::to_string prints them as
    // 48.500000 and 2.250000.
    MeteoPanelTest() {
        aircraft.latitude = 48.5;
        aircraft.longitude = 2.25;
        aircraft.altitude_ft = 2500.5;
    }

    // Each lambda appends a readable record to made before returning. The interpolated and nearest
    // calls always succeed, while the station call returns station_result, so a test can make it
    // fail.
    WeatherCalls calls() {
        return WeatherCalls{
            [this](float latitude, float longitude, float altitude_m) {
                made.push_back("interpolated " + std::to_string(latitude) + " " +
                               std::to_string(longitude) + " " + std::to_string(altitude_m));
                return kSimOk;
            },
            [this](std::string_view icao) {
                made.push_back("station [" + std::string(icao) + "]");
                // station_result is read when the call happens, so setting it before a click
                // decides that request's outcome.
                return station_result;
            },
            [this](float latitude, float longitude) {
                made.push_back("nearest " + std::to_string(latitude) + " " +
                               std::to_string(longitude));
                return kSimOk;
            },
        };
    }

    AircraftState aircraft;
    std::vector<std::string> made;
    SimResult station_result = kSimOk;
    // The prompt's answer: the text the user typed, or nullopt for a cancelled dialog.
    std::optional<QString> typed;
    // Each prompt shown, stored as caption|prompt.
    std::vector<QString> asked;
    // Members are built in declaration order. requests is declared after aircraft, made and
    // station_result, which its calls use, and panel after every object passed to it, so
    // reordering the declarations would hand out objects not yet built.
    WeatherRequests requests{calls(), aircraft};
    WeatherReport report;
    CodeTables tables = test::WordTables();
    QWidget widget;
    // The last argument answers the panel's prompt: it logs caption and prompt to asked and
    // returns whatever typed holds at that moment.
    MeteoPanel panel{widget,
                     requests,
                     report,
                     tables,
                     aircraft,
                     [this](const QString& caption, const QString& prompt) {
                         asked.push_back(caption + "|" + prompt);
                         return typed;
                     }};

    // Checks the state the panel shows with no observation: labels empty or back to their bare
    // prefixes, the date saying none is available, the origin given by the caller, and each of the
    // four grids reduced to its titles over a single blank row.
    void expectEmptyState(const QString& origin) {
        EXPECT_EQ(panel.Label_meteo_origine->text(), origin);
        EXPECT_EQ(panel.Edit_metar->text(), "");
        EXPECT_EQ(panel.Label_weather_station->text(), "");
        EXPECT_EQ(panel.Label_weather_altitude->text(), "");
        EXPECT_EQ(panel.Label_weather_date->text(), "no meteo available  ");
        EXPECT_EQ(panel.Label_wind_surface_direction->text(), "");
        EXPECT_EQ(panel.Label_wind_surface_speed->text(), "");
        EXPECT_EQ(panel.Label_wind_surface_gust->text(), "gust:");
        EXPECT_EQ(panel.Label_wind_surface_depth->text(), "depth:");
        EXPECT_EQ(panel.Label_wind_surface_turbulence->text(), "turbulences:");
        EXPECT_EQ(panel.Label_wind_surface_shear->text(), "shear:");
        EXPECT_EQ(panel.Label_cavok->text(), "");
        EXPECT_EQ(panel.Label_weather_condition->text(), "");
        EXPECT_EQ(panel.Label_weather_obscuration->text(), "");
        EXPECT_EQ(panel.Label_weather_qnh->text(), "QNH: ");
        const struct {
            QTableWidget* grid;
            QStringList titles;
        } grids[] = {
            {panel.StringGrid_winds, {"altitude(ft)", "dir°", "speed(kt)", "turb", "shear"}},
            {panel.StringGrid_visibility, {"distance(km)", "base(m)", "depth(m)"}},
            {panel.StringGrid_cloud,
             {"cloud", "base(ft)", "height(ft)", "top", "turbulence", "precipitation", "",
              "icing"}},
            {panel.StringGrid_temperature, {"temp°C", "dewpoint", "alt(m)"}},
        };
        for (const auto& g : grids) {
            // SCOPED_TRACE names the failing grid, and the ASSERT ends this helper on a wrong row
            // count before the rows are compared.
            SCOPED_TRACE(g.grid->objectName().toStdString());
            ASSERT_EQ(RowCount(*g.grid), 2);
            EXPECT_EQ(Row(*g.grid, 0), g.titles);
            EXPECT_EQ(Row(*g.grid, 1), QStringList(g.titles.size(), QString()));
        }
    }
};

// Checks that widgets exist under their object names with their starting captions, that the tab
// pages come in order with their titles, and the surface group box's initial title.
TEST_F(MeteoPanelTest, BuildsTheNamedWidgetsWithTheirCaptions) {
    const struct {
        const char* name;
        QString caption;
    } captions[] = {
        {"Button_local_meteo", "locale"},
        {"Button_nearest_meteo", "station la plus proche"},
        {"Button_meteo", "selectionner une station"},
        {"Label_meteo_origine", "origine"},
        {"Label_weather_qnh", "qnh"},
        {"Label_cavok", "cavok"},
        {"Label_wind_surface_turbulence", "turbulence"},
    };
    for (const auto& c : captions) {
        // findChild searches by object name, so a renamed widget fails here with its name printed.
        QWidget* child = widget.findChild<QWidget*>(c.name);
        ASSERT_NE(child, nullptr) << c.name;
        // Reading the generic text property works for buttons and labels alike; a widget without
        // one gives an invalid QVariant whose toString is empty, so the comparison fails.
        const QVariant text = child->property("text");
        EXPECT_EQ(text.toString(), c.caption) << c.name;
    }
    QStringList pages;
    for (int i = 0; i < panel.PageControl1->count(); ++i) {
        // Pairs each page's object name with its tab caption, so order and titles are checked in
        // one list.
        pages << panel.PageControl1->widget(i)->objectName() + " " + panel.PageControl1->tabText(i);
    }
    EXPECT_EQ(pages, (QStringList{"TabSheet_wind vents", "TabSheet_clouds nuages",
                                  "TabSheet_temperature temperature/pression",
                                  "TabSheet_visibility visibilité"}));
    EXPECT_EQ(panel.GroupBox_wind_surface->title(), "surface");
}

// The typed lower-case kxyz reaches the station call upper-cased; the worked example is then fed
// as the answer, and every decoded field is checked on the labels and grids.
TEST_F(MeteoPanelTest, TheWorkedExampleAnsweringAStationRequest) {
    typed = "kxyz";
    QTest::mouseClick(panel.Button_meteo, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<QString>{"Meteo Station|Input ICAO"});
    EXPECT_EQ(made, std::vector<std::string>{"station [KXYZ]"});
    // Called directly, as the simulator's answer would be.
    panel.ObservationArrived(kWorkedExample);

    EXPECT_EQ(panel.Edit_metar->text(), kWorkedExample);
    EXPECT_EQ(panel.Label_meteo_origine->text(), "selected station");
    EXPECT_EQ(panel.Label_weather_station->text(), "KXYZ");
    EXPECT_EQ(panel.Label_weather_altitude->text(), "430ft");  // 131 m
    // The 131 m elevation, 131 / 0.3048 = 429.8, rounds to 430 ft, shown both on its own and in
    // the surface group's caption.
    EXPECT_EQ(panel.GroupBox_wind_surface->title(), "surface 430ft");
    EXPECT_EQ(panel.Label_weather_date->text(), "121756Z");
    EXPECT_EQ(panel.Label_wind_surface_direction->text(), "270°");
    EXPECT_EQ(panel.Label_wind_surface_speed->text(), "10KT");
    EXPECT_EQ(panel.Label_wind_surface_gust->text(), "gust:20");
    EXPECT_EQ(panel.Label_wind_surface_depth->text(), "depth:980m");
    EXPECT_EQ(panel.Label_wind_surface_turbulence->text(),
              QString::fromStdString("turbulences:" + Word(test::kTurbulence, "N")));
    EXPECT_EQ(panel.Label_wind_surface_shear->text(),
              QString::fromStdString("shear:" + Word(test::kShear, "G")));

    // Three rows: the title row, the single layer aloft, and a trailing blank row, which the check
    // below shows is empty.
    ASSERT_EQ(RowCount(*panel.StringGrid_winds), 3);
    EXPECT_EQ(Row(*panel.StringGrid_winds, 0),
              (QStringList{"altitude(ft)", "dir°", "speed(kt)", "turb", "shear"}));
    EXPECT_EQ(
        Row(*panel.StringGrid_winds, 1),
        (QStringList{"3000", "270", "15", QString::fromStdString(Word(test::kTurbulence, "N")),
                     QString::fromStdString(Word(test::kShear, "G"))}));
    EXPECT_EQ(Row(*panel.StringGrid_winds, 2), QStringList(5, QString()));

    EXPECT_EQ(panel.Label_cavok->text(), "");
    ASSERT_EQ(RowCount(*panel.StringGrid_visibility), 3);
    // Once an observation is shown, this title reads distance rather than the distance(km) of the
    // empty state.
    EXPECT_EQ(Row(*panel.StringGrid_visibility, 0),
              (QStringList{"distance", "base(m)", "depth(m)"}));
    EXPECT_EQ(Row(*panel.StringGrid_visibility, 1), (QStringList{"15SM", "-131", "3048"}));

    EXPECT_EQ(panel.Label_weather_condition->text(),
              QString::fromStdString("+ " + Word(test::kDescriptor, "TS") + " " +
                                     Word(test::kPhenomenon, "RA")));
    ASSERT_EQ(RowCount(*panel.StringGrid_cloud), 3);
    // The cover count is joined to its cloud type word, base and height fill separate cells, and
    // the untitled seventh column holds the precipitation type.
    EXPECT_EQ(Row(*panel.StringGrid_cloud, 1),
              (QStringList{QString::fromStdString("6/8 " + Word(test::kCloudType, "SC")), "2000",
                           "02300", QString::fromStdString(Word(test::kCloudTop, "F")),
                           QString::fromStdString(Word(test::kTurbulence, "N")),
                           QString::fromStdString(Word(test::kPrecipitationIntensity, "M")),
                           QString::fromStdString(Word(test::kPrecipitationType, "N")),
                           QString::fromStdString(Word(test::kIcingRate, "N"))}));
    ASSERT_EQ(RowCount(*panel.StringGrid_temperature), 3);
    EXPECT_EQ(Row(*panel.StringGrid_temperature, 1), (QStringList{"12", "08", "0"}));
    EXPECT_EQ(panel.Label_weather_qnh->text(), "QNH: 2992inchHG");
}

TEST_F(MeteoPanelTest, LocalWeatherShowsTheAircraftsAltitudeRoundedHalvesToEven) {
    const struct {
        double feet;
        QString shown;
    } cases[] = {{2500.5, "2500"}, {2501.5, "2502"}, {2501.4, "2501"}, {0, "0"}, {-10.5, "-10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feet);
        // Changing the fixture's aircraft after construction is enough: the next local request
        // sends the new altitude.
        aircraft.altitude_ft = c.feet;
        // Cleared so that each case sees exactly one call of its own.
        made.clear();
        panel.RequestLocalWeather();
        EXPECT_EQ(panel.Label_avion_altitude->text(), c.shown);
        ASSERT_EQ(made.size(), 1u);
        // rfind at position 0 is a starts-with test on the logged latitude and longitude.
        EXPECT_EQ(made[0].rfind("interpolated 48.500000 2.250000 ", 0), 0u) << made[0];
        // The last logged number is the altitude in metres, for 2500.5 ft 2500.5 × 0.3048 =
        // 762.15, compared within 0.01 because the float prints with six decimals.
        EXPECT_NEAR(std::stod(made[0].substr(made[0].rfind(' '))), c.feet * 0.3048, 0.01);
        // The answer's station field is not shown: local weather labels its station as
        // interpolated weather.
        panel.ObservationArrived("???? 101030Z 27010KT 9999 12/08 Q1015");
        EXPECT_EQ(panel.Label_meteo_origine->text(), "local avion");
        EXPECT_EQ(panel.Label_weather_station->text(), "interpolated weather");
        EXPECT_EQ(panel.Label_weather_altitude->text(), c.shown + "ft");
        EXPECT_EQ(panel.GroupBox_wind_surface->title(), "local " + c.shown + "ft");
    }
}

// Typed identifiers become the request's bytes: only a to z are upper-cased, input longer than
// four characters is cut to four, shorter input passes unchanged, and each character becomes one
// 8-bit byte.
TEST_F(MeteoPanelTest, TheStationTypedIsUpperCasedAndCutToFour) {
    const struct {
        std::optional<QString> typed;
        std::string asked;
    } cases[] = {
        {"lfpg", "LFPG"},
        {"lfpgx", "LFPG"},
        {"eG1", "EG1"},
        {"", ""},
        // Four 8-bit characters, one byte each: letters beyond a to z stay as typed.
        {QString::fromUtf8("éléphant"), "\xE9L\xE9P"},
        {QString::fromUtf8("lfp\xC3\x89x"), "LFP\xC9"},
        // Not in the code page: one '?' each.
        {QString::fromUtf8("\xC5\x81\xC3\xB3"
                           "dz"),
         "?\xF3"
         "DZ"},
        // Cancelling asks all the same, with an empty identifier.
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        typed = c.typed;
        made.clear();
        // Called directly, so each case makes exactly one station request with the typed value set
        // just before.
        panel.Button_meteoClick();
        EXPECT_EQ(made, std::vector<std::string>{"station [" + c.asked + "]"});
    }
}

// A byte above 0x7F makes a round trip: the request and the report keep the raw byte, while the
// labels show it converted back to its character.
TEST_F(MeteoPanelTest, AStationCutAtItsExtensionKeepsItsFour8BitCharacters) {
    typed = QString("lfp") + QChar(0xC9);
    panel.Button_meteoClick();
    EXPECT_EQ(made, std::vector<std::string>{"station [LFP\xC9]"});
    panel.ObservationArrived("LFP\xC9&A131 101030Z 27010KT 9999 12/08 Q1015");
    EXPECT_EQ(report.station, "LFP\xC9");
    // The &A suffix gives the elevation, 131 here, and is not kept in the station name.
    EXPECT_EQ(report.elevation, 131);
    EXPECT_EQ(panel.Label_weather_station->text(), QString::fromUtf8("LFP\xC3\x89"));
    // One byte becomes one character, so nine characters cover the four-character station and its
    // five-character suffix.
    EXPECT_EQ(panel.Edit_metar->text().left(9), QString::fromUtf8("LFP\xC3\x89&A131"));
}

// A failing station call empties the panel without waiting for any answer: the origin reads no
// answer and the requests object drops its stored observation text.
TEST_F(MeteoPanelTest, ARefusedStationRequestShowsTheEmptyStateAtOnce) {
    panel.ObservationArrived(kWorkedExample);
    station_result = kSimFail;
    panel.Button_meteoClick();
    expectEmptyState("no answer");
    EXPECT_TRUE(requests.observation_text().empty());
    // The record is left alone, and the surface caption keeps its text.
    EXPECT_EQ(report.station, "KXYZ");
    // expectEmptyState does not check the group box title, so this check covers it separately.
    EXPECT_EQ(panel.GroupBox_wind_surface->title(), "surface 430ft");
}

TEST_F(MeteoPanelTest, NoObservationFromTheSimulatorShowsTheEmptyState) {
    panel.ObservationArrived(kWorkedExample);
    // The nearest-station request sends only the aircraft's latitude and longitude; NoAnswer then
    // resets the panel even after an observation was decoded.
    panel.Button_nearest_meteoClick();
    EXPECT_EQ(made, std::vector<std::string>{"nearest 48.500000 2.250000"});
    panel.NoAnswer();
    expectEmptyState("no answer");
}

// A request changes the origin at once, but the panel only when the answer comes.
TEST_F(MeteoPanelTest, TheOriginWaitsForTheAnswer) {
    typed = "KXYZ";
    panel.Button_meteoClick();
    panel.ObservationArrived(kWorkedExample);
    panel.Button_nearest_meteoClick();
    // The requests object switches origin as soon as the request is made.
    EXPECT_EQ(requests.weather_origin(), "nearest station");
    EXPECT_EQ(panel.Label_meteo_origine->text(), "selected station");
    panel.ObservationArrived("LFPG 101030Z 27010KT CAVOK 12/08 Q1015");
    EXPECT_EQ(panel.Label_meteo_origine->text(), "nearest station");
    EXPECT_EQ(panel.Label_cavok->text(), "CAVOK");
    // The new observation has no winds aloft: the worked example's layer is gone from the
    // grid, which keeps its titles and one empty row.
    ASSERT_EQ(RowCount(*panel.StringGrid_winds), 2);
    EXPECT_EQ(Row(*panel.StringGrid_winds, 1), QStringList(5, QString()));
}

// Forty cloud layers, more than any observation holds: the grid shows the first
// kMaxWeatherLayers under its titles, and its title row stays fixed above them as they
// scroll, where no click or selection takes it.
TEST_F(MeteoPanelTest, TheGridsTitlesStayFixedAboveABoundedList) {
    std::string clouds;
    // Each token is a layer with cover 8 and type ST, at heights 100 to 139, forty layers in all.
    for (int height = 100; height < 140; ++height) {
        clouds += "8ST" + std::to_string(height) + " ";
    }
    typed = "KXYZ";
    panel.Button_meteoClick();
    panel.ObservationArrived("KXYZ 121756Z 27010KT " + clouds + "12/08 Q1013");
    QTableWidget& grid = *panel.StringGrid_cloud;
    // kMaxWeatherLayers rows of layers, plus the title row, plus the trailing blank row.
    ASSERT_EQ(RowCount(grid), static_cast<int>(kMaxWeatherLayers) + 2);
    const QStringList titles{"cloud",      "base(ft)",      "height(ft)", "top",
                             "turbulence", "precipitation", "",           "icing"};
    EXPECT_EQ(Row(grid, 0), titles);
    // Heights are shown by appending 00 to the given value: the first layer, 100, reads 10000, and
    // the last one shown is 100 + kMaxWeatherLayers - 1 with 00 appended.
    EXPECT_EQ(Row(grid, 1).at(2), "10000");
    EXPECT_EQ(Row(grid, static_cast<int>(kMaxWeatherLayers)).at(2),
              QString::number(100 + kMaxWeatherLayers - 1) + "00");

    // Scrolling and header geometry need a shown, laid-out window; the small size forces the grid
    // to scroll.
    widget.resize(400, 200);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The grid lives on the clouds tab, which must be current for it to be laid out visibly.
    panel.PageControl1->setCurrentWidget(panel.TabSheet_clouds);
    grid.scrollToBottom();
    // Runs the pending layout and scroll events before positions are read.
    QCoreApplication::processEvents();
    ASSERT_GT(grid.verticalScrollBar()->value(), 0) << "the grid is small enough to scroll";
    EXPECT_TRUE(grid.horizontalHeader()->isVisible());
    // With the view scrolled, the header still starts at the top of the frame's contents, so it
    // has not moved with the rows.
    EXPECT_EQ(grid.horizontalHeader()->geometry().top(), grid.contentsRect().top());

    // A click on a title selects nothing; selecting every cell takes no title.
    QHeaderView& header = *grid.horizontalHeader();
    // Clicks five pixels into the first title, at half the header's height.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(0) + 5, header.height() / 2));
    EXPECT_TRUE(grid.selectedItems().isEmpty());
    grid.selectAll();
    ASSERT_FALSE(grid.selectedItems().isEmpty());
    // Header items are not cells, so selectAll should take none. Empty texts are skipped because
    // the untitled column's empty title would match every blank cell.
    for (const QTableWidgetItem* item : grid.selectedItems()) {
        EXPECT_FALSE(!item->text().isEmpty() && titles.contains(item->text()))
            << item->text().toStdString();
    }
}

}  // namespace
}  // namespace tavoro
