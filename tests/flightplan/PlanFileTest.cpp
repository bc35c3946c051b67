/*
 * Tests LoadPlanFile, which reads a flight-plan file into a FlightPlan, along with ReadPlanBytes,
 * which reads the same forms from memory, and CruiseLevelFromFeet. The first line picks the INI
 * form or the XML form; each form sets only the fields its file gives, holds texts as Windows-1252
 * bytes and rounds the altitude to a level in hundreds of feet. A file that breaks a bound (whole
 * size, a field's length, the route's length, a level beyond three digits) or runs out of memory
 * is refused and leaves the plan equal to EarlierPlan, while an altitude that is no number stops
 * the load and keeps the fields already set. A missing file is sought in the folder remembered in
 * the configuration, then in a folder picked through the dialog callback, which is then
 * remembered. Every test starts from EarlierPlan so that a field the file leaves alone keeps a
 * known value.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Fields.h"
#include "core/IniFile.h"
#include "core/Numbers.h"
#include "flightplan/PlanFile.h"
#include "flightplan/PlanFixtures.h"
#include "support/PermissionBits.h"

namespace tavoro {
namespace {

using test::EarlierPlan;
using test::PlanFolder;
using test::RealPlan;

constexpr char kBom[] = "\xEF\xBB\xBF";
// The only two declarations accepted; another encoding, or none, refuses the file, as the header
// cases show.
constexpr char kUtf8Declaration[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr char kWindowsDeclaration[] = R"(<?xml version="1.0" encoding="Windows-1252"?>)";

// An empty route gives no points at all, matching a plan whose route_text is empty and whose
// route_points is empty.
std::vector<std::string> pointsOf(const std::string& route) {
    return route.empty() ? std::vector<std::string>{} : SplitText(route, '/');
}

// A load leaves what no plan file holds, and gives the four boxes no file fills their
// loaded values.
void expectLoadedDefaultsAndKeptFields(const FlightPlan& plan) {
    // A fresh EarlierPlan is the reference, so any field the load touched shows as a difference.
    const FlightPlan earlier = EarlierPlan();
    EXPECT_EQ(plan.speed, "000");
    EXPECT_EQ(plan.actual_time, "0000");
    EXPECT_EQ(plan.time_enroute, "00:00");
    EXPECT_EQ(plan.time_fuel, "00:00");
    // These five are never read from a file and must come through untouched.
    EXPECT_EQ(plan.departure_date, earlier.departure_date);
    EXPECT_EQ(plan.comments, earlier.comments);
    EXPECT_EQ(plan.plan_path, earlier.plan_path);
    EXPECT_EQ(plan.filed, earlier.filed);
    EXPECT_EQ(plan.active, earlier.active);
}

// ---------------------------------------------------------------------------------------
// The real files

struct RealFileCase {
    const char* file;
    // The form the first line selects, reported back in the result.
    PlanFileForm form;
    const char* title;  // nullptr: the file gives none, the earlier one stays
    const char* rules;
    const char* departure;
    const char* destination;
    const char* alternate;  // nullptr: the file gives none, the earlier one stays
    // Hundreds of feet, as the three-digit box shows the level.
    const char* level;
    // Points joined by '/', empty when the file names none beyond its airports.
    const char* route;
};

// Lets GoogleTest print a case as its file name instead of dumping every field.
void PrintTo(const RealFileCase& c, std::ostream* out) {
    *out << c.file;
}

class RealPlanFileTest : public ::testing::TestWithParam<RealFileCase> {};

TEST_P(RealPlanFileTest, LoadsTheFileAsThePilotSawIt) {
    const RealFileCase& c = GetParam();
    // Starting from the earlier plan lets the cases with nullptr see its title and alternate
    // survive.
    FlightPlan plan = EarlierPlan();
    // An empty access: these files exist, so neither the configuration nor a dialog is needed.
    const PlanLoadResult result = LoadPlanFile(plan, RealPlan(c.file), {});
    ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
    EXPECT_EQ(result.form, c.form);
    // An existing file is read where it stands, so the reported path is the one given.
    EXPECT_EQ(result.path, RealPlan(c.file));
    EXPECT_EQ(plan.title, c.title ? c.title : EarlierPlan().title);
    EXPECT_EQ(plan.flight_rules, c.rules);
    EXPECT_EQ(plan.departure, c.departure);
    EXPECT_EQ(plan.destination, c.destination);
    EXPECT_EQ(plan.alternate, c.alternate ? c.alternate : EarlierPlan().alternate);
    EXPECT_EQ(plan.cruise_level, c.level);
    EXPECT_EQ(plan.route_text, c.route);
    // route_points must be route_text split at each '/'.
    EXPECT_EQ(plan.route_points, pointsOf(c.route));
    expectLoadedDefaultsAndKeptFields(plan);
}

// The expected values were read off the files by hand. The INI files that put "title" first
// show no title of their own: the section's first key is never examined.
const RealFileCase kRealFiles[] = {
    {"fs9_EGCCOMDB12L.PLN", PlanFileForm::Ini, "EGCC to OMDB", "I", "EGCC", "OMDB", "", "410",
     "DISAL/NAPEX/DOLAS/ENITO/EVELI/BASNO/NYKER/SONEB/EXOBA/NOMKA/SULED/EKPEK/KOMUR/PEMUR/HLV/"
     "NIDOK/PITOK/PERIT/RILAS/REBLA/ABOKA/ERGAT/LAPKA/RIVOS/KUGOS/SIN/CRM/ODALI/VABEL/KONUK/"
     "NAREN/SRT/KABAN/SEVKU/UMESA/DASUR/UKMUG/PAPUS/DENKI/ILMAP/PEBAD/SIDAD/DESLU/NANPI/ALNIN/"
     "IMDAT/DURSI/EGMID/ORSAR/PEBAT/MUTVI/VEDAG"},
    {"fs9_TBPBEGCC06R.PLN", PlanFileForm::Ini, "TBPB to EGCC", "I", "TBPB", "EGCC", "", "410",
     "BUTUX/TENPA/PITAB/VABEM/KORUL/ANNET/BCN/NOKIN/CD05R"},
    // The older waypoint layout, identifier first: "waypoint.1=PTKK, I, N7* 27.71', ...".
    {"fs9_the.last.bit.home.fs9.pln", PlanFileForm::Ini, nullptr, "I", "AYKV", "TNCM", nullptr,
     "410", "PTKK/PGSN/RJAW/RJAA/UHSS/UHPP/PASY/PASN/PAGA/PATA/CYVQ/CYPY/CYGM/KORD/KSUA/KPBI/MDST"},
    // Departure and destination are the same airport: its first two entries go.
    {"fs9_Sven.pln", PlanFileForm::Ini, nullptr, "I", "TNCM", "TNCM", nullptr, "0",
     "SYCJ/SBMQ/SBSL/SBNT/GVAC/GMMH/GMAD/LPFR/LFBO/LIRL/HLNM/DRZD/FKKR/HSSS/OEJN/OEHW/OOMS/VNKT/"
     "VECC/VGBR/VOPB/WMKP/WIKD/WRRR/YCIN/YBAS/YLEC/YMML/YMHB/NZNV/NZYP/NZKT/YSNF/NWWK/AGGH/AGGM/"
     "AYKV/PTKK/PGSN/RJAW/RJTQ/UHSS/UHPP/PASY/PASN/PABE/PATA/CYVQ/CYOP/CYPA/KORD/KMIA"},
    {"fs9_rtw11-DC-Plan-sa-first.v1.1.pln", PlanFileForm::Ini, nullptr, "I", "TNCM", "TNCM",
     nullptr, "410",
     "SAZS/SCCC/SAVV/SAEZ/SBSP/FHAW/FKKD/DN57/DAAT/LEIB/LFBO/LBSF/LTBA/UBBB/OPRN/VNKT/VGBR/VOPB/"
     "WMKP/WIOD/WADD/YCIN/YCKN/AYGN/AGGM/AYKV/PTKK/PGSN/RJAW/RJTQ/UHSS/UHPP/PASY/PASN/PABE/PATA/"
     "CYVQ/CYOP/CYPA/KORD/KMIA"},
    {"fsx_IFR_Vaasa_to_Arlanda.PLN", PlanFileForm::Xml, "EFVA to ESSA", "I", "EFVA", "ESSA",
     nullptr, "350", "D156N/DEMOT/IPSUL/PRI/TUSKU/NIRPU/RUS/RITSA/RUNGA/XILAN"},
    {"fsx_IFR_Los_Angeles_Intl_to_San_Francisco_Intl.PLN", PlanFileForm::Xml, "KLAX to KSFO", "I",
     "KLAX", "KSFO", nullptr, "250", "AVE/BSR"},
    {"fsx_VFR_Gillespie_to_Van_Nuys.PLN", PlanFileForm::Xml, "KSEE to KVNY", "V", "KSEE", "KVNY",
     nullptr, "45", "KMYF"},
    {"fsx_VFR_Big_Creek_to_Dewey_Moore_Airstrip.PLN", PlanFileForm::Xml, "U60 to I99D", "V", "U60",
     "I99D", nullptr, "135", ""},
    // Saved by the simulator itself without a byte-order mark.
    {"fsx_VFR_Sitka_Rocky_Gutierrez_to_Blue_River.pln", PlanFileForm::Xml, "PASI to CYCP", "V",
     "PASI", "CYCP", nullptr, "108", "IAF/APP1/APP2"},
    {"fsx_Sven.fsx.pln", PlanFileForm::Xml, "TNCM to TNCM", "I", "TNCM", "TNCM", nullptr, "130",
     "SYCJ/SBMQ/SBSL/SBNT/GVAC/GMMH/GMAD/LPFR/LFBO/LIRL/HLNM/DRZD/FKKR/HSSS/OEJN/OEHW/OOMS/VNKT/"
     "VECC/VGBR/VOPB/WMKP/WIKD/WRRR/YCIN/YBAS/YLEC/YMML/YMHB/NZNV/NZYP/NZKT/YSNF/NWWK/AGGH/AGGM/"
     "AYKV/PTKK/PGSN/RJAW/RJTQ/UHSS/UHPP/PASY/PASN/PABE/PATA/CYVQ/CYOP/CYPA/KORD/KMIA"},
    // Declared Windows-1252 by a planning tool, one without any indentation or final newline.
    {"fsx_GCLP-KDTW.PLN", PlanFileForm::Xml, "GCLP to KDTW", "I", "GCLP", "KDTW", nullptr, "550",
     "BRICK/3221N/3426N/3631N/3837N/4043N/4149N/4256N/4262N/TUSKY/BOS/ALB/FABEN/AUDIL/JOSSY/"
     "HANKK/WELTI/BUF/YQO"},
    {"fsx_fsbuilderror.pln", PlanFileForm::Xml, "LLBG to LGAV", "I", "LLBG", "LGAV", nullptr, "380",
     "DEENA/D270R/TIBBI/PURLA/DASNI/EVENO/EXELA/LAKAD/VANES/GILOS/ADESO/ASTIS/PEROK/RIPLI/VARIX/"
     "KEA"},
    // LF line ends, no final newline, an element split over two lines, a point twice.
    {"fsx_test.pln", PlanFileForm::Xml, "KJFK to LFBO", "I", "KJFK", "LFBO", nullptr, "600",
     "CRI/OGY/SHIPP/3967N/4160N/4450N/4640N/4730N/4720N/4610N/4506N/SOMOS/CAA/AGN/AGN/11TBS/"
     "CF14R/FF14R"},
    {"fsx_zycc-uhss.pln", PlanFileForm::Xml, "ZYCC to UHSS", "I", "ZYCC", "UHSS", nullptr, "8", ""},
    {"fsx__2010_RTW_FSX_EGTO-EGMD-10RW-EGMH.PLN", PlanFileForm::Xml, "EGTO to EGMH", "V", "EGTO",
     "EGMH", nullptr, "35", "EGMD/MK/10RW"},
    {"fsx_khwo-fsx_littlenavmap-export.pln", PlanFileForm::Xml, "KEYW to KHWO", "V", "KEYW", "KHWO",
     nullptr, "25", "RW27/RW273/EYW/MTH/JOMIN/VKZ/RW28L3/RW28L"},
    // A later planner writes the altitude as "25000.000".
    {"msfs_simbrief-mfs.pln", PlanFileForm::Xml, "KEYW to KMIA", "I", "KEYW", "KMIA", nullptr,
     "250", "CARNU/SNDBR/ROYGO/DUMPP/FEEFA/HILDI/JJUMP/REELN/WNNER"},
};

// GoogleTest names may hold only letters, digits and '_': every other character becomes '_', so
// fs9_Sven.pln gives fs9_Sven_pln.
INSTANTIATE_TEST_SUITE_P(Files, RealPlanFileTest, ::testing::ValuesIn(kRealFiles),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 // isalnum takes an unsigned char value; a negative char would be
                                 // outside its domain.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(PlanFileTest, BinaryFileIsRefusedAndChangesNothing) {
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result =
        LoadPlanFile(plan, RealPlan("fs9_BINARY_nav3Sven_afr_first.pln"), {});
    // The file opens but is refused, and the plan, compared whole with EarlierPlan, shows no field
    // changed.
    EXPECT_EQ(result.status, PlanLoadStatus::NotConforming);
    EXPECT_EQ(result.message, "plan de vol non conforme");
    EXPECT_EQ(plan, EarlierPlan());
}

// ---------------------------------------------------------------------------------------
// Which form the first line gives

struct HeaderCase {
    const char* name;
    std::string first_line;
    PlanFileForm form;  // None: refused
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PlanHeaderTest, FirstLineDecidesTheForm) {
    const HeaderCase& c = GetParam();
    PlanFolder folder;
    // The INI body puts a throwaway key first, since a section's first key is never examined; a
    // refused header is followed by the XML body, so only the first line decides.
    const std::string body = c.form == PlanFileForm::Ini
                                 ? "\r\nkey0=first\r\ntitle=From the file\r\n"
                                 : "\r\n<SimBase.Document>\r\n<Title>From the file</Title>\r\n"
                                   "</SimBase.Document>\r\n";
    // The body starts with a line break, so first_line is exactly the file's first line.
    const std::string path = folder.Write("plan.pln", c.first_line + body);
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result = LoadPlanFile(plan, path, {});
    if (c.form == PlanFileForm::None) {
        EXPECT_EQ(result.status, PlanLoadStatus::NotConforming);
        EXPECT_EQ(result.message, "plan de vol non conforme");
        EXPECT_EQ(plan, EarlierPlan());
    } else {
        EXPECT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
        EXPECT_EQ(result.form, c.form);
        // The title proves the body was read in the form the header chose.
        EXPECT_EQ(plan.title, "From the file");
    }
}

// A section name matches whatever its letter case, but not with a trailing blank or another name;
// a declaration must name UTF-8 or Windows-1252 and may follow one byte-order mark, but nothing
// else.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlanHeaderTest,
    ::testing::Values(
        HeaderCase{"ini_upper", "[FLIGHTPLAN]", PlanFileForm::Ini},
        HeaderCase{"ini_lower", "[flightplan]", PlanFileForm::Ini},
        HeaderCase{"ini_mixed", "[Flightplan]", PlanFileForm::Ini},
        HeaderCase{"ini_trailing_blank", "[flightplan] ", PlanFileForm::None},
        HeaderCase{"ini_other_section", "[flightplans]", PlanFileForm::None},
        HeaderCase{"xml_with_mark", std::string(kBom) + kUtf8Declaration, PlanFileForm::Xml},
        HeaderCase{"xml_without_mark", kUtf8Declaration, PlanFileForm::Xml},
        HeaderCase{"windows_1252", kWindowsDeclaration, PlanFileForm::Xml},
        HeaderCase{"windows_1252_with_mark", std::string(kBom) + kWindowsDeclaration,
                   PlanFileForm::Xml},
        // Any three bytes before the declaration are no byte-order mark.
        HeaderCase{"three_other_bytes", std::string("abc") + kUtf8Declaration, PlanFileForm::None},
        HeaderCase{"leading_blank", std::string(" ") + kUtf8Declaration, PlanFileForm::None},
        HeaderCase{"mark_twice", std::string(kBom) + kBom + kUtf8Declaration, PlanFileForm::None},
        HeaderCase{"other_encoding", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)",
                   PlanFileForm::None},
        HeaderCase{"no_encoding", R"(<?xml version="1.0"?>)", PlanFileForm::None},
        HeaderCase{"empty_first_line", "", PlanFileForm::None}),
    [](const auto& info) { return std::string(info.param.name); });

// A file with no first line at all is refused like an unknown header.
TEST(PlanFileTest, EmptyFileIsRefused) {
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    EXPECT_EQ(LoadPlanFile(plan, folder.Write("empty.pln", ""), {}).status,
              PlanLoadStatus::NotConforming);
    EXPECT_EQ(plan, EarlierPlan());
}

// ---------------------------------------------------------------------------------------
// The XML form, line by line

std::string xmlFile(const std::string& lines) {
    // Wraps element lines in a mark, the UTF-8 declaration, a blank line and the document element,
    // all with CRLF; each line given must carry its own line end.
    return std::string(kBom) + kUtf8Declaration + "\r\n\r\n<SimBase.Document>\r\n" + lines +
           "</SimBase.Document>\r\n";
}

struct XmlCase {
    const char* name;
    std::string lines;
    const char* title;
    const char* rules;
    const char* departure;
    const char* destination;
    // Points expected in file order, after any that equal an airport are dropped.
    std::vector<std::string> route;
};

void PrintTo(const XmlCase& c, std::ostream* out) {
    *out << c.name;
}

class XmlPlanTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlPlanTest, ReadsWhatBeginsEachLine) {
    const XmlCase& c = GetParam();
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result = LoadPlanFile(plan, folder.Write("p.pln", xmlFile(c.lines)), {});
    ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
    EXPECT_EQ(plan.title, c.title);
    EXPECT_EQ(plan.flight_rules, c.rules);
    EXPECT_EQ(plan.departure, c.departure);
    EXPECT_EQ(plan.destination, c.destination);
    EXPECT_EQ(plan.route_points, c.route);
    EXPECT_EQ(plan.route_text, JoinRoute(c.route));
    // Every case leaves the alternate as EarlierPlan's LFPO: no XML line here sets it.
    EXPECT_EQ(plan.alternate, "LFPO");
    expectLoadedDefaultsAndKeptFields(plan);
}

// Kept values are EarlierPlan's: 'earlier title', rules 'X', departure 'AAAA', destination 'BBBB'.
// Any FPType but exactly IFR gives 'V', the empty one and 'ifr' included; an element counts only
// where it begins its line after blanks or tabs; reading stops at the closing document line; and a
// point equal to an airport as it then stands is dropped each time it appears, LFMN twice in the
// first case.
INSTANTIATE_TEST_SUITE_P(
    Rules, XmlPlanTest,
    ::testing::Values(
        XmlCase{"airports_never_in_route",
                "<DepartureID>LFMN</DepartureID>\r\n<DestinationID>LFKB</DestinationID>\r\n"
                "<ATCWaypoint id=\"LFMN\">\r\n<ATCWaypoint id=\"ALBER\">\r\n"
                "<ATCWaypoint id=\"LFMN\">\r\n<ATCWaypoint id=\"LFKB\">\r\n"
                "<ATCWaypoint id=\"BSA\">\r\n<ATCWaypoint id=\"LFKB\">\r\n",
                "earlier title",
                "X",
                "LFMN",
                "LFKB",
                {"ALBER", "BSA"}},
        // Compared with the airports as they stand when the point is read.
        XmlCase{"point_before_its_airport_stays",
                "<ATCWaypoint id=\"LFKB\">\r\n<DestinationID>LFKB</DestinationID>\r\n"
                "<ATCWaypoint id=\"LFKB\">\r\n",
                "earlier title",
                "X",
                "AAAA",
                "LFKB",
                {"LFKB"}},
        XmlCase{"indented_with_tabs_and_trailing_blanks",
                "\t\t<Title>Nice to Bastia</Title>  \r\n\t<FPType>IFR</FPType>\t\r\n"
                "        <DepartureID>LFMN</DepartureID>\r\n",
                "Nice to Bastia",
                "I",
                "LFMN",
                "BBBB",
                {}},
        XmlCase{"elements_after_others_on_a_line_are_not_seen",
                "<FlightPlan.FlightPlan><Title>Hidden</Title>\r\n"
                "<Descr>x</Descr><DepartureID>XXXX</DepartureID>\r\n"
                "<DestinationID>LFKB</DestinationID><ATCWaypoint id=\"HID\">\r\n",
                "earlier title",
                "X",
                "AAAA",
                "LFKB",
                {}},
        XmlCase{"value_without_closing_tag_is_empty",
                "<Title>Nice\r\n<DepartureID>LFMN\r\n",
                "",
                "X",
                "",
                "BBBB",
                {}},
        XmlCase{"vfr_rules", "<FPType>VFR</FPType>\r\n", "earlier title", "V", "AAAA", "BBBB", {}},
        XmlCase{"empty_rules", "<FPType></FPType>\r\n", "earlier title", "V", "AAAA", "BBBB", {}},
        XmlCase{"rules_letter_case_counts",
                "<FPType>ifr</FPType>\r\n",
                "earlier title",
                "V",
                "AAAA",
                "BBBB",
                {}},
        // An empty identifier is a point; a line without its ">" is an element cut short,
        // which names none.
        XmlCase{"single_quotes_and_odd_ids",
                "<ATCWaypoint id='ABC'>\r\n<ATCWaypoint id=\"\">\r\n<ATCWaypoint id=\"DEF\"\r\n"
                "<ATCWaypoint id=\"GH\">x</ATCWaypoint>\r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                {"ABC", "", "GH"}},
        XmlCase{"lines_after_the_closing_line_are_not_read",
                "<Title>Before</Title>\r\n</SimBase.Document>\r\n<Title>After</Title>\r\n",
                "Before",
                "X",
                "AAAA",
                "BBBB",
                {}},
        XmlCase{"lone_carriage_returns_end_lines",
                "<Title>Old Mac</Title>\r<DepartureID>LFMN</DepartureID>\r",
                "Old Mac",
                "X",
                "LFMN",
                "BBBB",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodingCase {
    const char* name;
    // The mark and declaration without a line end: the body supplies it.
    std::string header;
    // The title and one point, in the file's own encoding.
    std::string title;
    std::string point;
    // What the plan holds: Windows-1252 bytes.
    std::string held_title;
    std::string held_point;
};

class PlanEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(PlanEncodingTest, TextsAreHeldAsWindows1252Bytes) {
    const EncodingCase& c = GetParam();
    PlanFolder folder;
    // A Windows-1252 file keeps its bytes; a UTF-8 one, marked or not, is converted, with
    // characters outside the code page becoming '?' and bytes that are not valid UTF-8 kept as
    // they are.
    const std::string file = c.header + "\r\n<SimBase.Document>\r\n<Title>" + c.title +
                             "</Title>\r\n<DepartureID>LFOJ</DepartureID>\r\n<ATCWaypoint id=\"" +
                             c.point + "\">\r\n</SimBase.Document>\r\n";
    FlightPlan plan = EarlierPlan();
    ASSERT_TRUE(LoadPlanFile(plan, folder.Write("p.pln", file), {}).loaded());
    EXPECT_EQ(plan.title, c.held_title);
    EXPECT_EQ(plan.route_points, std::vector<std::string>{c.held_point});
    // With a single point the route text is that point alone, with no separator.
    EXPECT_EQ(plan.route_text, c.held_point);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, PlanEncodingTest,
    ::testing::Values(
        // "Orléans € Tours" and a point "AMBÉ", one byte a character, kept as they are.
        EncodingCase{"windows_1252", kWindowsDeclaration,
                     "Orl\xE9"
                     "ans \x80 Tours",
                     "AMB\xC9",
                     "Orl\xE9"
                     "ans \x80 Tours",
                     "AMB\xC9"},
        // What the simulator writes: a mark, a UTF-8 declaration, UTF-8 texts.
        EncodingCase{"utf8_with_mark", std::string(kBom) + kUtf8Declaration,
                     "Orl\xC3\xA9"
                     "ans \xE2\x82\xAC Tours",
                     "AMB\xC3\x89",
                     "Orl\xE9"
                     "ans \x80 Tours",
                     "AMB\xC9"},
        EncodingCase{"utf8_without_mark", kUtf8Declaration, "caf\xC3\xA9", "\xC3\x89T\xC3\x89",
                     "caf\xE9", "\xC9T\xC9"},
        // The mark is UTF-8's own: it outweighs a declaration that says otherwise.
        EncodingCase{"mark_before_a_windows_declaration", std::string(kBom) + kWindowsDeclaration,
                     "caf\xC3\xA9", "A\xC3\x89", "caf\xE9", "A\xC9"},
        // "Łódź": the code page has "ó" but no "Ł" nor "ź".
        EncodingCase{"utf8_beyond_the_code_page", kUtf8Declaration,
                     "\xC5\x81\xC3\xB3"
                     "d\xC5\xBA",
                     "\xCE\xA9X",
                     "?\xF3"
                     "d?",
                     "?X"},
        // A planner that declared UTF-8 but wrote its code page: the bytes stay.
        EncodingCase{"declared_utf8_written_8_bit", kUtf8Declaration,
                     "Orl\xE9"
                     "ans",
                     "AMB\xC9",
                     "Orl\xE9"
                     "ans",
                     "AMB\xC9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniPlanFileTest, TextsAreKeptAsTheirBytes) {
    PlanFolder folder;
    // INI texts are held as the file's bytes with no conversion; AppVersion is the unexamined
    // first key, and the waypoint gives its second comma-separated field.
    const std::string file =
        "[flightplan]\r\nAppVersion=9.1\r\ntitle=Orl\xE9"
        "ans \x80\r\ndeparture_id=LFOJ, N47\r\n"
        "alternate_name=Ch\xE2teau\r\nwaypoint.0=, AMB\xC9, , AMB, I, N47* 0.00', E1* 0.00', "
        "+0, \r\n";
    FlightPlan plan = EarlierPlan();
    ASSERT_TRUE(LoadPlanFile(plan, folder.Write("i.pln", file), {}).loaded());
    EXPECT_EQ(plan.title,
              "Orl\xE9"
              "ans \x80");
    EXPECT_EQ(plan.alternate, "Ch\xE2teau");
    EXPECT_EQ(plan.route_points, std::vector<std::string>{"AMB\xC9"});
}

TEST(XmlPlanFileTest, FileCutBeforeItsClosingLineAppliesWhatWasRead) {
    // A real plan whose copy stopped half way, inside its list of points: before a point's
    // element, inside its identifier, or just before its ">".
    const std::string whole = test::ReadBytes(RealPlan("fsx_IFR_Vaasa_to_Arlanda.PLN"));
    const struct {
        const char* cut_after;
        std::size_t kept;  // of its characters
        const char* route;
    } cuts[] = {
        {"<ATCWaypoint id=\"PRI\">", 10, "D156N/DEMOT/IPSUL"},
        {"<ATCWaypoint id=\"TUSKU\">", 20, "D156N/DEMOT/IPSUL/PRI"},
        {"<ATCWaypoint id=\"TUSKU\">", 23, "D156N/DEMOT/IPSUL/PRI"},
        {"<ATCWaypoint id=\"TUSKU\">", 24, "D156N/DEMOT/IPSUL/PRI/TUSKU"},
    };
    PlanFolder folder;
    for (const auto& c : cuts) {
        // Keeps `kept` characters of the found element: of the 24 in <ATCWaypoint id="TUSKU">, 20
        // stop inside the name and 23 stop before the '>', so TUSKU is read only with all 24; 10
        // of the PRI element stop before its id.
        const std::string cut = whole.substr(0, whole.find(c.cut_after) + c.kept);
        // Names each cut in failure output by the file's last 20 bytes.
        SCOPED_TRACE(cut.substr(cut.size() - 20));
        FlightPlan plan = EarlierPlan();
        const PlanLoadResult result = LoadPlanFile(plan, folder.Write("cut.pln", cut), {});
        // The file has no closing line, yet it loads with what came before the cut.
        ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
        EXPECT_EQ(plan.title, "EFVA to ESSA");
        EXPECT_EQ(plan.flight_rules, "I");
        EXPECT_EQ(plan.cruise_level, "350");
        EXPECT_EQ(plan.route_text, c.route);
        EXPECT_EQ(plan.route_points, pointsOf(c.route));
        expectLoadedDefaultsAndKeptFields(plan);
    }
}

TEST(XmlPlanFileTest, AbsentElementsKeepTheirFields) {
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    ASSERT_TRUE(LoadPlanFile(plan, folder.Write("p.pln", xmlFile("<Descr>nothing</Descr>\r\n")), {})
                    .loaded());
    EXPECT_EQ(plan.title, "earlier title");
    EXPECT_EQ(plan.flight_rules, "X");
    EXPECT_EQ(plan.cruise_level, "999");
    EXPECT_EQ(plan.departure, "AAAA");
    // The route is the file's, even an empty one.
    EXPECT_TRUE(plan.route_points.empty());
    EXPECT_EQ(plan.route_text, "");
    expectLoadedDefaultsAndKeptFields(plan);
}

// ---------------------------------------------------------------------------------------
// The cruising level

struct LevelCase {
    const char* feet;
    std::optional<std::string> level;  // nothing: no number
};

TEST(CruiseLevelTest, HundredsOfFeetRoundedHalfToEven) {
    // Feet over 100, rounded half to even: 2450 is 24.5 and gives 24, 2550 is 25.5 and gives 26,
    // 2450.01 lies just above the half and gives 25, and -50.0 is -0.5 and gives 0 with no sign. A
    // leading blank or sign is accepted, but a trailing blank, a unit, an exponent, a decimal
    // comma or a second point is not, and 99999999999 is refused while 2147483647 converts.
    const LevelCase cases[] = {
        {"35000", "350"},
        {"5500", "55"},
        {"2450", "24"},
        {"2550", "26"},
        {"2449", "24"},
        {"2451", "25"},
        {"0", "0"},
        {"9", "0"},
        {"758", "8"},
        {"-2450", "-24"},
        {"-2550", "-26"},
        {" 3500", "35"},
        {"+4500", "45"},
        // The conversion alone: a load refuses a level the box cannot show (below).
        {"2147483647", "21474836"},
        // A decimal fraction is a number too, rounded the same way.
        {"25000.000", "250"},
        {"2450.0", "24"},
        {"2550.00", "26"},
        {"2450.01", "25"},
        {"3549.999", "35"},
        {"-50.0", "0"},
        {"12.", "0"},
        {".5", "0"},
        // No number: the load stops with the conversion message.
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"35000ft", std::nullopt},
        {"3500 ", std::nullopt},
        {"1e5", std::nullopt},
        {"25000,000", std::nullopt},
        {"nan", std::nullopt},
        {"1.2.3", std::nullopt},
        {"99999999999", std::nullopt},
        {"99999999999.5", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.feet);
        if (c.level) {
            EXPECT_EQ(CruiseLevelFromFeet(c.feet), *c.level);
        } else {
            // A value that is no number must throw ConversionError, whose text quotes the input.
            try {
                CruiseLevelFromFeet(c.feet);
                ADD_FAILURE() << "taken as a number";
            } catch (const ConversionError& error) {
                EXPECT_EQ(error.what(),
                          "'" + std::string(c.feet) + "' n'est pas un nombre entier valide");
            }
        }
    }
}

TEST(CruiseLevelTest, BothFormsReadTheAltitudeAlike) {
    PlanFolder folder;
    // One plain and one decimal altitude; the INI file's first key, k=v, is the unexamined one,
    // and both forms must agree with the bare conversion.
    for (const char* feet : {"2550", "25000.000"}) {
        SCOPED_TRACE(feet);
        const std::string expected = CruiseLevelFromFeet(feet);
        FlightPlan xml = EarlierPlan();
        ASSERT_TRUE(LoadPlanFile(xml,
                                 folder.Write("x.pln", xmlFile(std::string("<CruisingAlt>") + feet +
                                                               "</CruisingAlt>\r\n")),
                                 {})
                        .loaded());
        EXPECT_EQ(xml.cruise_level, expected);
        FlightPlan ini = EarlierPlan();
        ASSERT_TRUE(LoadPlanFile(ini,
                                 folder.Write("i.pln", std::string("[flightplan]\r\nk=v\r\n"
                                                                   "cruising_altitude=") +
                                                           feet + "\r\n"),
                                 {})
                        .loaded());
        EXPECT_EQ(ini.cruise_level, expected);
    }
}

// The level's box has three digits: an altitude whose level it cannot show is in no real plan,
// and the file is refused whole rather than given a level it does not have.
TEST(CruiseLevelTest, LevelTheBoxCannotShowRefusesTheFile) {
    // 99949 is 999.49 and rounds to 999, the box's largest; 99950 is 999.5 and rounds to 1000,
    // four digits, so it is refused. -50 is -0.5 and rounds to 0, but -51 is -0.51 and rounds to
    // -1, which the box cannot show.
    const LevelCase cases[] = {
        {"99949", "999"},
        {"60000", "600"},
        {"-50", "0"},
        {"0", "0"},
        {"99950", std::nullopt},
        {"100000", std::nullopt},
        {"2147483647", std::nullopt},
        {"-51", std::nullopt},
        {"-500", std::nullopt},
        {"-2147483648", std::nullopt},
        {"99949.99", "999"},
        {"-500.0", std::nullopt},
    };
    PlanFolder folder;
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.feet);
        // The same altitude in each form; the INI file's throwaway first key is v=1.
        const std::string files[] = {
            xmlFile("<Title>Level</Title>\r\n<CruisingAlt>" + std::string(c.feet) +
                    "</CruisingAlt>\r\n"),
            "[flightplan]\r\nv=1\r\ntitle=Level\r\ncruising_altitude=" + std::string(c.feet) +
                "\r\n",
        };
        for (const std::string& bytes : files) {
            FlightPlan plan = EarlierPlan();
            const PlanLoadResult result = LoadPlanFile(plan, folder.Write("l.pln", bytes), {});
            if (c.level) {
                ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
                EXPECT_EQ(plan.cruise_level, *c.level);
                EXPECT_EQ(plan.title, "Level");
            } else {
                EXPECT_EQ(result.status, PlanLoadStatus::NotConforming);
                EXPECT_EQ(result.message, "plan de vol non conforme");
                // Unlike an altitude that is no number, a level out of range leaves no field
                // changed.
                EXPECT_EQ(plan, EarlierPlan());
            }
        }
    }
}

TEST(CruiseLevelTest, NoNumberStopsTheXmlLoadAfterTheRules) {
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result = LoadPlanFile(
        plan,
        folder.Write("p.pln", xmlFile("<Title>Bad level</Title>\r\n<FPType>IFR</FPType>\r\n"
                                      "<CruisingAlt>FL350</CruisingAlt>\r\n"
                                      "<DepartureID>LFMN</DepartureID>\r\n"
                                      "<ATCWaypoint id=\"ALBER\">\r\n")),
        {});
    // ConversionFailed rather than NotConforming: the partial load is kept.
    EXPECT_EQ(result.status, PlanLoadStatus::ConversionFailed);
    EXPECT_EQ(result.message, "'FL350' n'est pas un nombre entier valide");
    // What the lines set and the rules, applied before the altitude, stay; nothing after.
    FlightPlan expected = EarlierPlan();
    expected.title = "Bad level";
    // Departure and point follow CruisingAlt in the file yet are kept: the XML lines are all read
    // before the rules and the altitude are applied.
    expected.departure = "LFMN";
    expected.route_points = {"ALBER"};
    expected.route_text = "ALBER";
    expected.flight_rules = "I";
    EXPECT_EQ(plan, expected);
}

TEST(CruiseLevelTest, NoNumberStopsTheIniLoadAtItsKey) {
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result =
        LoadPlanFile(plan,
                     folder.Write("p.pln",
                                  "[flightplan]\r\nAppVersion=9\r\ntitle=Bad level\r\ntype=VFR\r\n"
                                  "cruising_altitude=high\r\ndeparture_id=LFMN, N43* 39.88'\r\n"
                                  "waypoint.0=, ALBER, , ALBER, I, N43* 39.88'\r\n"),
                     {});
    EXPECT_EQ(result.status, PlanLoadStatus::ConversionFailed);
    EXPECT_EQ(result.message, "'high' n'est pas un nombre entier valide");
    // Keys before cruising_altitude are applied while departure_id and the waypoint after it are
    // not, so the departure keeps its earlier value, yet the route is emptied all the same.
    FlightPlan expected = EarlierPlan();
    expected.title = "Bad level";
    expected.flight_rules = "V";
    expected.route_points.clear();
    expected.route_text.clear();
    EXPECT_EQ(plan, expected);
}

// ---------------------------------------------------------------------------------------
// The INI form, key by key

struct IniCase {
    const char* name;
    std::string keys;  // the section's lines after its header
    const char* title;
    const char* rules;
    const char* departure;
    const char* destination;
    const char* alternate;
    std::vector<std::string> route;
};

void PrintTo(const IniCase& c, std::ostream* out) {
    *out << c.name;
}

class IniPlanTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniPlanTest, ReadsTheSectionFromItsSecondKey) {
    const IniCase& c = GetParam();
    PlanFolder folder;
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result =
        LoadPlanFile(plan, folder.Write("p.pln", "[flightplan]\r\n" + c.keys), {});
    ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
    EXPECT_EQ(result.form, PlanFileForm::Ini);
    EXPECT_EQ(plan.title, c.title);
    EXPECT_EQ(plan.flight_rules, c.rules);
    EXPECT_EQ(plan.departure, c.departure);
    EXPECT_EQ(plan.destination, c.destination);
    EXPECT_EQ(plan.alternate, c.alternate);
    EXPECT_EQ(plan.route_points, c.route);
    EXPECT_EQ(plan.route_text, JoinRoute(c.route));
    // No case sets cruising_altitude, so the earlier level 999 stays.
    EXPECT_EQ(plan.cruise_level, "999");
    expectLoadedDefaultsAndKeptFields(plan);
}

// Keys are read only when their letter case matches; the title loses trailing blanks; departure
// and destination take the text before the first comma while alternate_name keeps its whole value;
// a waypoint gives its second field in the long layout, even after a non-empty first field, and
// its first in the short one; only the first entry equal to each airport goes, so LFPG, ABC, LFPG,
// LFBO, LFBO leave ABC, LFPG, LFBO; and reading stops at the next section.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniPlanTest,
    ::testing::Values(
        IniCase{"first_key_is_never_examined",
                "title=Not seen\r\ntype=IFR\r\n",
                "earlier title",
                "I",
                "AAAA",
                "BBBB",
                "LFPO",
                {}},
        IniCase{"every_field",
                "AppVersion=9.1\r\ntitle=LFPG to LFBO  \r\ntype=VFR\r\n"
                "departure_id=LFPG, N49* 0.57', E2* 32.87', +000392.00\r\n"
                "destination_id=LFBO, N43* 38.10', E1* 22.07', +000499.00\r\n"
                "alternate_name=LFBD, Bordeaux\r\n",
                "LFPG to LFBO",
                "V",
                "LFPG",
                "LFBO",
                "LFBD, Bordeaux",
                {}},
        IniCase{"key_names_count_letter_case",
                "v=1\r\nTitle=Not seen\r\nTYPE=IFR\r\nDeparture_ID=LFPG\r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                "LFPO",
                {}},
        IniCase{"rules_letter_case_counts",
                "v=1\r\ntype=ifr\r\n",
                "earlier title",
                "V",
                "AAAA",
                "BBBB",
                "LFPO",
                {}},
        IniCase{"empty_alternate",
                "v=1\r\nalternate_name=\r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                "",
                {}},
        // Only the first entry equal to each airport goes.
        IniCase{"first_airport_entries_removed",
                "v=1\r\ndeparture_id=LFPG\r\ndestination_id=LFBO\r\n"
                "waypoint.0=, LFPG, , LFPG, A, N49* 0.57'\r\n"
                "waypoint.1=LF, ABC, , ABC,  I, N48* 0.00'\r\n"
                "waypoint.2=, LFPG, , LFPG, A, N49* 0.57'\r\n"
                "waypoint.3=, LFBO, , LFBO, A, N43* 38.10'\r\n"
                "waypoint.4=, LFBO, , LFBO, A, N43* 38.10'\r\n",
                "earlier title",
                "X",
                "LFPG",
                "LFBO",
                "LFPO",
                {"ABC", "LFPG", "LFBO"}},
        IniCase{"short_waypoint_layout",
                "v=1\r\nwaypoint.0=AYKV, A, S2* 34.73', E150* 48.44', +000012.50, \r\n"
                "waypoint.1=PTKK, I, N7* 27.71', E151* 50.58', +041000.00, \r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                "LFPO",
                {"AYKV", "PTKK"}},
        IniCase{"waypoint_without_comma_is_skipped",
                "v=1\r\nwaypoint.0=LONE\r\nwaypoint.1=, ABC, , ABC, I, N48* 0.00'\r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                "LFPO",
                {"ABC"}},
        IniCase{"other_sections_are_not_read",
                "v=1\r\ntype=IFR\r\n\r\n[FSC]\r\ntitle=Not seen\r\nwaypoint.0=, X, , X\r\n",
                "earlier title",
                "I",
                "AAAA",
                "BBBB",
                "LFPO",
                {}},
        IniCase{"one_key_gives_nothing",
                "title=Not seen\r\n",
                "earlier title",
                "X",
                "AAAA",
                "BBBB",
                "LFPO",
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// What a file and its fields may hold

// A real plan's bytes in each form, each with one value replaced by `value`.
struct FieldCase {
    const char* name;
    // The longest value, in bytes as the plan holds them, that still loads.
    std::size_t bound;
    // Builds a whole file around the value given.
    std::function<std::string(const std::string& value)> file;
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

// Replaces only the first match, so each `from` carries enough of its surroundings to be unique; a
// match that is gone fails the test and names the text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Reads the real plan afresh on each call; prefix and suffix put back what `from` matched around
// the value, so "<Title>EFVA to ESSA<" becomes "<Title>" + value + "<".
std::function<std::string(const std::string&)> inRealPlan(const char* file, std::string from,
                                                          std::string prefix = "",
                                                          std::string suffix = "") {
    // Captures by copy, since the returned lambda outlives these parameters.
    return [=](const std::string& value) {
        return replaced(test::ReadBytes(RealPlan(file)), from, prefix + value + suffix);
    };
}

// The real plans whose bytes the bound tests edit, one in each form.
constexpr char kXml[] = "fsx_IFR_Vaasa_to_Arlanda.PLN";
constexpr char kIni[] = "fs9_EGCCOMDB12L.PLN";

class FieldBoundTest : public ::testing::TestWithParam<FieldCase> {};

// A value at its bound loads; one byte more is beyond any plan, and the file is refused
// without changing anything.
TEST_P(FieldBoundTest, ValueAtItsBoundLoadsAndOneMoreIsRefused) {
    const FieldCase& c = GetParam();
    PlanFolder folder;
    // Exactly at the bound, then one byte past it.
    for (std::size_t length : {c.bound, c.bound + 1}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'Q');
        FlightPlan plan = EarlierPlan();
        const PlanLoadResult result = LoadPlanFile(plan, folder.Write("p.pln", c.file(value)), {});
        if (length <= c.bound) {
            ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
            // Only lengths are compared, as the value is all 'Q' and must land whole in some
            // field.
            std::vector<std::string> fields = {plan.title, plan.departure, plan.destination,
                                               plan.alternate};
            fields.insert(fields.end(), plan.route_points.begin(), plan.route_points.end());
            EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
                return field.size() == length;
            })) << "the value is in no field";
        } else {
            EXPECT_EQ(result.status, PlanLoadStatus::NotConforming);
            EXPECT_EQ(result.message, "plan de vol non conforme");
            EXPECT_EQ(plan, EarlierPlan());
        }
    }
}

// The INI cases edit the route's last point VEDAG, and the alternate, which that file leaves
// empty, so the value goes straight after its '='.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldBoundTest,
    ::testing::Values(
        FieldCase{"xml_title", kMaxPlanTitleBytes,
                  inRealPlan(kXml, "<Title>EFVA to ESSA<", "<Title>", "<")},
        FieldCase{"xml_departure", kMaxPlanNameBytes,
                  inRealPlan(kXml, "<DepartureID>EFVA<", "<DepartureID>", "<")},
        FieldCase{"xml_destination", kMaxPlanNameBytes,
                  inRealPlan(kXml, "<DestinationID>ESSA<", "<DestinationID>", "<")},
        // The last point, after the altitude and every other element.
        FieldCase{"xml_point", kMaxPlanNameBytes, inRealPlan(kXml, "id=\"XILAN\"", "id=\"", "\"")},
        // Counted as the record holds it: the file's two UTF-8 bytes of "É" are one byte
        // once read.
        FieldCase{"xml_utf8_title", kMaxPlanTitleBytes,
                  [](const std::string& value) {
                      // The file holds the two bytes of 'É' and length-1 'Q's, length+1 bytes in
                      // all, while the title held is length bytes, so at the bound it still loads.
                      return std::string(kUtf8Declaration) +
                             "\r\n<SimBase.Document>\r\n<Title>\xC3\x89" + value.substr(1) +
                             "</Title>\r\n</SimBase.Document>\r\n";
                  }},
        FieldCase{"ini_title", kMaxPlanTitleBytes,
                  inRealPlan(kIni, "title=EGCC to OMDB", "title=")},
        FieldCase{"ini_departure", kMaxPlanNameBytes,
                  inRealPlan(kIni, "departure_id=EGCC,", "departure_id=", ",")},
        FieldCase{"ini_destination", kMaxPlanNameBytes,
                  inRealPlan(kIni, "destination_id=OMDB,", "destination_id=", ",")},
        FieldCase{"ini_alternate", kMaxPlanNameBytes,
                  inRealPlan(kIni, "alternate_name=", "alternate_name=")},
        FieldCase{"ini_point", kMaxPlanNameBytes, inRealPlan(kIni, ", VEDAG,", ", ", ",")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanBoundTest, RouteNoLongerThanAFileMayBe) {
    // Read from memory, where no file bound stands before it: points of the longest name
    // each, up to a route just past the bound.
    const std::string id(kMaxPlanNameBytes, 'P');
    // Each point costs its name and a '/' separator, so `fitting` points make a route at least one
    // byte short of the bound; the test expects one more point to be refused.
    const std::size_t fitting = kMaxPlanRouteBytes / (id.size() + 1);
    for (const std::size_t points : {fitting, fitting + 1}) {
        SCOPED_TRACE(points);
        // No mark, no document element and LF line ends; the INI file's first key v=1 is the
        // unexamined one, and each waypoint gives its second field.
        std::string xml = std::string(kUtf8Declaration) + "\n";
        std::string ini = "[flightplan]\nv=1\n";
        for (std::size_t i = 0; i < points; ++i) {
            xml += "<ATCWaypoint id=\"" + id + "\">\n";
            ini += "waypoint." + std::to_string(i) + "=, " + id + ",\n";
        }
        for (const std::string* bytes : {&xml, &ini}) {
            FlightPlan plan = EarlierPlan();
            const PlanLoadResult result = ReadPlanBytes(plan, *bytes);
            if (points == fitting) {
                ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
                EXPECT_EQ(plan.route_points.size(), points);
                EXPECT_LE(plan.route_text.size(), kMaxPlanRouteBytes);
            } else {
                EXPECT_EQ(result.status, PlanLoadStatus::NotConforming);
                EXPECT_EQ(plan, EarlierPlan());
            }
        }
    }
}

// A file of `size` bytes in the XML form: a real plan padded with a comment line.
std::string xmlFileOfSize(std::size_t size) {
    const std::string plan = test::ReadBytes(RealPlan(kXml));
    const std::string comment_open = "<!--", comment_close = "-->\r\n";
    // Four bytes open the comment and five close it with CRLF, so the padding brings the total to
    // exactly `size`: a 2000-byte plan padded to 2100 gets 91 'x'.
    const std::size_t padding = size - plan.size() - comment_open.size() - comment_close.size();
    // The comment follows the closing line, which the loader never reads past, so the plan read is
    // the same at every size.
    return plan + comment_open + std::string(padding, 'x') + comment_close;
}

TEST(PlanBoundTest, FileLargerThanAnyPlanIsRefused) {
    PlanFolder folder;
    const struct {
        std::size_t size;
        bool loaded;
    } cases[] = {{kMaxPlanFileBytes, true}, {kMaxPlanFileBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        FlightPlan plan = EarlierPlan();
        const PlanLoadResult result =
            LoadPlanFile(plan, folder.Write("big.pln", xmlFileOfSize(c.size)), {});
        if (c.loaded) {
            ASSERT_EQ(result.status, PlanLoadStatus::Loaded) << result.message;
            EXPECT_EQ(plan.title, "EFVA to ESSA");
        } else {
            EXPECT_EQ(result.status, PlanLoadStatus::TooLarge);
            EXPECT_EQ(result.message, "plan de vol trop volumineux");
            EXPECT_EQ(plan, EarlierPlan());
        }
    }
    // A gigabyte, sparse on the disk: refused by its size, whatever it begins with.
    const std::string huge = folder.Write("huge.pln", test::ReadBytes(RealPlan(kIni)));
    // resize_file extends the small INI file to 2^30 bytes, a sparse gigabyte, so the refusal must
    // come from the size alone.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result = LoadPlanFile(plan, huge, {});
    EXPECT_EQ(result.status, PlanLoadStatus::TooLarge);
    // Even refused, the result names the file.
    EXPECT_EQ(result.path, huge);
    EXPECT_EQ(plan, EarlierPlan());
}

// GCC says it builds with AddressSanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVORO_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(TAVORO_ADDRESS_SANITIZER)
// The address space of the process this runs in, in bytes.
std::uint64_t addressSpaceNow() {
    // Linux only: the first number in statm is the process's total size in pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Loads `path` with the address space held 2 MiB above what the process has, and ends the
// process: status 0 when the load was refused for want of memory and changed nothing.
[[noreturn]] void loadWithLittleMemory(const std::string& path) {
    rlimit limit{};
    // The soft limit sits 2 MiB (2 << 20 bytes) above the current size; the hard limit stays
    // unlimited.
    limit.rlim_cur = addressSpaceNow() + (std::uint64_t{2} << 20);
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit);
    FlightPlan plan = EarlierPlan();
    const PlanLoadResult result = LoadPlanFile(plan, path, {});
    const bool refused = result.status == PlanLoadStatus::TooLarge &&
                         result.message == kPlanOutOfMemoryMessage && plan == EarlierPlan();
    // The status goes to stderr, where EXPECT_EXIT matches it against its pattern.
    std::fprintf(stderr, "status %d\n", static_cast<int>(result.status));
    // _Exit ends the child at once, without destructors or atexit handlers, so nothing returns
    // into the test framework.
    std::_Exit(refused ? 0 : 1);
}

// Memory that runs out during a load refuses the file and leaves the plan as it was: the
// load runs in a process of its own whose address space is held a little above what it
// already has, too little for the points of a file at the bound. (Not under
// AddressSanitizer, whose shadow memory needs an unlimited address space.)
TEST(PlanBoundDeathTest, MemoryThatRunsOutRefusesTheFileAndEndsNothing) {
    // A process started afresh for the test alone, whose heap holds nothing earlier tests
    // freed: the limit then bites where it is meant to.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlanFolder folder;
    std::string bytes = std::string(kUtf8Declaration) + "\n";
    const std::string point = "<ATCWaypoint id=\"AB\">\n";
    // Each point line is 22 bytes, added while the file stays within kMaxPlanFileBytes, so its
    // size passes and only its many points need memory.
    while (bytes.size() + point.size() <= kMaxPlanFileBytes) {
        bytes += point;
    }
    const std::string path = folder.Write("many.pln", bytes);
    // Exit code 0 and the printed status must both match.
    EXPECT_EXIT(loadWithLittleMemory(path), ::testing::ExitedWithCode(0), "status 4");
    // With the memory it needs, the same file loads.
    FlightPlan plan = EarlierPlan();
    ASSERT_TRUE(LoadPlanFile(plan, path, {}).loaded());
    EXPECT_GT(plan.route_points.size(), 40'000u);
}
#endif

// ---------------------------------------------------------------------------------------
// Finding the file

class PlanFileLocationTest : public ::testing::Test {
protected:
    // Writes a configuration whose FSX_plan section holds the remembered folder, ending in '/',
    // and wires access_ to it.
    void SetUp() override {
        plan_ = EarlierPlan();
        config_path_ = folder_.Path("corvanta.ini");
        // IniFile is built before the file is written; the folder is still read at each load, as
        // RememberedFolderIsReadAfresh shows.
        config_ = std::make_unique<IniFile>(config_path_);
        remembered_ = folder_.Path("plans") + "/";
        test::WriteBytes(config_path_, "[FSX_plan]\npath=" + remembered_ + "\n");
        access_.config = config_.get();
        access_.dialog_folder = "/start/here/";
        // The dialog callback records each request and returns answer_; nullopt means no file was
        // chosen.
        access_.choose_file = [this](const FileDialogRequest& request) {
            requests_.push_back(request);
            return answer_;
        };
    }

    // A file whose title tells which copy was read.
    std::string plan(const char* title) const {
        return xmlFile(std::string("<Title>") + title + "</Title>\r\n");
    }

    PlanFolder folder_;
    std::string config_path_;
    std::unique_ptr<IniFile> config_;
    // The remembered folder, ending in '/', as the configuration holds it.
    std::string remembered_;
    PlanFileAccess access_;
    // Every dialog request, so tests can count and inspect them.
    std::vector<FileDialogRequest> requests_;
    // What the dialog returns; left empty, the dialog acts as cancelled.
    std::optional<std::string> answer_;
    FlightPlan plan_;
};

TEST_F(PlanFileLocationTest, FileAtItsPathIsReadWithoutAsking) {
    const std::string path = folder_.Write("here/KLAX.pln", plan("at its path"));
    // A copy in the remembered folder with another title shows which one was read.
    folder_.Write("plans/KLAX.pln", plan("remembered"));
    EXPECT_TRUE(LoadPlanFile(plan_, path, access_).loaded());
    EXPECT_EQ(plan_.title, "at its path");
    EXPECT_TRUE(requests_.empty());
}

TEST_F(PlanFileLocationTest, MissingFileIsTakenFromTheRememberedFolder) {
    folder_.Write("plans/KLAX.pln", plan("remembered"));
    // The simulator names its plans the Windows way.
    for (const char* name : {"/gone/KLAX.pln", "C:\\Users\\pilot\\Documents\\KLAX.pln"}) {
        SCOPED_TRACE(name);
        // Only the name after the last '/' or '\' is kept and sought in the remembered folder.
        const PlanLoadResult result = LoadPlanFile(plan_, name, access_);
        EXPECT_TRUE(result.loaded()) << result.message;
        EXPECT_EQ(result.path, remembered_ + "KLAX.pln");
        EXPECT_EQ(plan_.title, "remembered");
        // The load reports the found path but does not store it in plan_path.
        EXPECT_EQ(plan_.plan_path, "/earlier/path.pln");
    }
    EXPECT_TRUE(requests_.empty());
}

TEST_F(PlanFileLocationTest, RememberedFolderIsReadAfresh) {
    folder_.Write("moved/KLAX.pln", plan("moved"));
    // Rewritten after SetUp; the load must see the new folder.
    test::WriteBytes(config_path_, "[FSX_plan]\npath=" + folder_.Path("moved") + "/\n");
    EXPECT_TRUE(LoadPlanFile(plan_, "/gone/KLAX.pln", access_).loaded());
    EXPECT_EQ(plan_.title, "moved");
}

TEST_F(PlanFileLocationTest, DialogGivesTheFolderAndTheFirstNameIsKept) {
    // The remembered folder has no KLAX.pln, so the dialog is asked.
    folder_.Write("chosen/KLAX.pln", plan("chosen folder"));
    folder_.Write("chosen/other.pln", plan("picked file"));
    answer_ = folder_.Path("chosen/other.pln");
    const PlanLoadResult result = LoadPlanFile(plan_, "C:\\FS\\KLAX.pln", access_);
    ASSERT_TRUE(result.loaded()) << result.message;
    // The dialog only picks a folder: KLAX.pln inside it is read, not the file chosen.
    EXPECT_EQ(plan_.title, "chosen folder");
    EXPECT_EQ(result.path, folder_.Path("chosen") + "/KLAX.pln");
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].title, "path to flightplan");
    EXPECT_EQ(requests_[0].folder, "/start/here/");
    EXPECT_EQ(requests_[0].filter, kPlanFileFilter);
    // The chosen folder, with a trailing '/', replaces the remembered one.
    EXPECT_EQ(IniFile(config_path_).ReadString("FSX_plan", "path", ""),
              folder_.Path("chosen") + "/");
}

TEST_F(PlanFileLocationTest, ChosenFolderWithoutTheFileFailsToOpenButIsRemembered) {
    folder_.Write("chosen/other.pln", plan("picked file"));
    answer_ = folder_.Path("chosen/other.pln");
    const PlanLoadResult result = LoadPlanFile(plan_, "/gone/KLAX.pln", access_);
    // The folder is saved even though the read then fails, and the message names the path tried.
    EXPECT_EQ(result.status, PlanLoadStatus::Unreadable);
    EXPECT_NE(result.message.find(folder_.Path("chosen") + "/KLAX.pln"), std::string::npos)
        << result.message;
    EXPECT_EQ(plan_, EarlierPlan());
    EXPECT_EQ(IniFile(config_path_).ReadString("FSX_plan", "path", ""),
              folder_.Path("chosen") + "/");
}

TEST_F(PlanFileLocationTest, CancelledDialogSaysWhichFileIsMissingAndChangesNothing) {
    // Kept to prove a cancelled dialog writes nothing to the configuration.
    const std::string config_before = test::ReadBytes(config_path_);
    const PlanLoadResult result = LoadPlanFile(plan_, "/gone/KLAX.pln", access_);
    EXPECT_EQ(result.status, PlanLoadStatus::Unreadable);
    EXPECT_EQ(result.message, "Plan de vol introuvable : /gone/KLAX.pln");
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(plan_, EarlierPlan());
    EXPECT_EQ(test::ReadBytes(config_path_), config_before);
}

TEST_F(PlanFileLocationTest, WithoutConfigurationOrDialogTheMissingFileIsUnreadable) {
    FlightPlan plan = EarlierPlan();
    // An empty access has no configuration to consult and no dialog to ask.
    const PlanLoadResult result = LoadPlanFile(plan, "/gone/KLAX.pln", {});
    EXPECT_EQ(result.status, PlanLoadStatus::Unreadable);
    EXPECT_EQ(result.message, "Plan de vol introuvable : /gone/KLAX.pln");
    EXPECT_EQ(plan, EarlierPlan());
}

TEST_F(PlanFileLocationTest, UnreadableFileChangesNothing) {
    const std::string path = folder_.Write("locked.pln", plan("locked"));
    // Removes every permission bit so the open fails though the file exists.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    test::HeldToPermissionBits held;
    ASSERT_TRUE(held.held());
    const PlanLoadResult result = LoadPlanFile(plan_, path, access_);
    EXPECT_EQ(result.status, PlanLoadStatus::Unreadable);
    EXPECT_NE(result.message.find(path), std::string::npos);
    // An existing but unreadable file is not sought elsewhere, so no dialog opens.
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(plan_, EarlierPlan());
}

TEST_F(PlanFileLocationTest, FolderIsNoPlanFile) {
    // A folder is no file: it is looked for elsewhere like a missing one, and found nowhere.
    std::filesystem::create_directories(folder_.Path("plans/KLAX.pln"));
    const PlanLoadResult result = LoadPlanFile(plan_, folder_.Path("plans/KLAX.pln"), access_);
    EXPECT_EQ(result.status, PlanLoadStatus::Unreadable);
    EXPECT_EQ(result.message, "Plan de vol introuvable : " + folder_.Path("plans/KLAX.pln"));
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(plan_, EarlierPlan());
}

}  // namespace
}  // namespace tavoro
