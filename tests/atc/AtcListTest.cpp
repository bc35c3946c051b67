/*
 * Tests run received server lines through a StationPipeline and compare the list box lines it
 * reports. The first suite sends one "%" position line per case and checks how the callsign and
 * facility name are padded. It then selects station 0, so the list shows only that station's ATIS
 * header. The second suite registers a station, selects it and sends one "#TM" text. It checks
 * that the text appears below the header cut at 45 bytes, while the selection keeps it as one
 * entry.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "StationPipeline.h"
#include "atc/AtcList.h"

namespace tavoro {
namespace {

using test::PositionLine;
using test::StationPipeline;

// ---------------------------------------------------------------------------------------
// List lines and the ATIS header

struct PaddingCase {
    const char* name;
    const char* callsign;
    const char* facility_code;
    // Expected list line: the callsign is padded to 8 then a space, and the facility name to 10
    // then a space, so "EGLL" takes 5 blanks; a longer name such as "Information de vol" (18
    // bytes) is not cut.
    const char* line;
    const char* header;
};

void PrintTo(const PaddingCase& c, std::ostream* out) {
    *out << c.name;
}

class StationLineTest : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(StationLineTest, PadsCallsignAndFacilityByCharacters) {
    const PaddingCase& c = GetParam();
    StationPipeline pipe;
    // Frequency "18.250" shows as 118.250 and the default range 20 as "(20nm)"; a code missing
    // from kFacilities, such as XXX, shows "error".
    pipe.Receive({PositionLine(c.callsign, "18.250", c.facility_code, "0", "0")});
    EXPECT_EQ(pipe.Shown(), std::vector<std::string>{c.line});

    // Selecting replaces the station lines with the header of the selected station.
    pipe.selection.SelectStation(0);
    EXPECT_EQ(pipe.Shown(), std::vector<std::string>{c.header});
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StationLineTest,
    ::testing::Values(
        PaddingCase{"eight_characters", "LFPG_TWR", "TWR", "LFPG_TWR Tour       118.250 0nm (20nm)",
                    "LFPG_TWR   118.250    ATIS:"},
        PaddingCase{"nine_characters", "LFMN_ATIS", "APP",
                    "LFMN_ATIS Approche   118.250 0nm (20nm)", "LFMN_ATIS  118.250    ATIS:"},
        PaddingCase{"ten_characters", "EDDF_N_TWR", "TWR",
                    "EDDF_N_TWR Tour       118.250 0nm (20nm)", "EDDF_N_TWR  118.250    ATIS:"},
        PaddingCase{"short_callsign_accented_facility", "EGLL", "CTR",
                    "EGLL     Contr\xF4le   118.250 0nm (20nm)", "EGLL       118.250    ATIS:"},
        PaddingCase{"facility_wider_than_its_column", "LFPG_FSS", "FSS",
                    "LFPG_FSS Information de vol 118.250 0nm (20nm)",
                    "LFPG_FSS   118.250    ATIS:"},
        PaddingCase{"unknown_facility", "LFPB_TWR", "XXX", "LFPB_TWR error      118.250 0nm (20nm)",
                    "LFPB_TWR   118.250    ATIS:"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Texts below the list

struct CutCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

// Concatenates piece `times` times; zero or fewer gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

class StationTextTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(StationTextTest, ShowsInLinesOf45CharactersAndIsKeptWhole) {
    const CutCase& c = GetParam();
    StationPipeline pipe;
    pipe.Receive({"#AALFPG_TWR"});
    pipe.selection.SelectStation(0);
    pipe.Receive({"#TMLFPG_TWR:ABC12:" + c.text});

    // No "%" yet: the header has no frequency between its blanks.
    std::vector<std::string> expected{"LFPG_TWR" + std::string(7, ' ') + "ATIS:"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(pipe.Shown(), expected);
    EXPECT_EQ(pipe.selection.atis_lines(), std::vector<std::string>{c.text});
}

// 100 bytes of cycling digits, so each expected cut is visible by its position.
const std::string kHundred = repeated("0123456789", 10);

// Only the first 45 bytes form one line and the rest stays whole on a second, so 100 bytes give 45
// and 55. Cuts count bytes: 25 two-byte pairs (50 bytes) split after 22 pairs plus one byte.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StationTextTest,
    ::testing::Values(
        CutCase{"hundred", kHundred, {kHundred.substr(0, 45), kHundred.substr(45)}},
        CutCase{"exactly_45", kHundred.substr(0, 45), {kHundred.substr(0, 45)}},
        CutCase{"46", kHundred.substr(0, 46), {kHundred.substr(0, 45), "5"}},
        CutCase{"empty", "", {""}},
        // Every byte is one 8-bit character, whatever it would be in UTF-8: a cut may fall
        // between the two bytes of what a Linux editor would write as one "é".
        CutCase{"eight_bit", repeated("\xE9", 50), {repeated("\xE9", 45), repeated("\xE9", 5)}},
        CutCase{"utf8_pairs",
                repeated("\xC3\xA9", 25),
                {repeated("\xC3\xA9", 22) + "\xC3", "\xA9" + repeated("\xC3\xA9", 2)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavoro
