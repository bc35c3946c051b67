/*
 * Checks that AtcListBox, which binds a QListWidget to the station list and selection of a
 * StationPipeline, redraws only at Flush, appends received texts below the rows it already shows,
 * shows eight-bit bytes as Windows-1252 characters and treats a click on a stale row as a redraw.
 * A randomized test then feeds the same seeded lines to the pipeline and to ReferenceTable, a
 * plain model that rebuilds every row each time. After each block and each random click or
 * refresh, it compares the rows shown, the slot callsigns, the slot order, the selection and the
 * ATIS lines.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QSignalSpy>
#include <map>
#include <random>

#include "StationPipeline.h"
#include "atc/AtcListBox.h"
#include "core/Numbers.h"
#include "core/Text.h"

namespace tavoro {
namespace {

using test::PositionLine;
using test::StationPipeline;

// Each row goes back through FromDisplay, so the box compares directly with the std::string rows
// of pipe_.Shown() and ReferenceTable::shown.
std::vector<std::string> itemsOf(const QListWidget& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) {
        items.push_back(FromDisplay(box.item(i)->text()));
    }
    return items;
}

// The received-line path with ListBox_ATC bound to the list and the selection.
class AtcListBoxTest : public ::testing::Test {
protected:
    StationPipeline pipe_;
    QListWidget box_;
    // Members are built in declaration order, so pipe_ and box_ already exist when the binder
    // takes references to them.
    AtcListBox binder_{box_, pipe_.list, pipe_.selection};
};

TEST_F(AtcListBoxTest, AWholeBlockOfStationsIsDrawnOnceAtItsFlush) {
    std::vector<std::string> block;
    for (int i = 0; i < 300; ++i) {
        block.push_back("#AASTN" + std::to_string(i));
    }
    for (int i = 0; i < 300; ++i) {
        block.push_back(PositionLine("STN" + std::to_string(i), "18.1", "TWR", "48", "2"));
    }
    QSignalSpy rebuilds(box_.model(), &QAbstractItemModel::modelReset);
    pipe_.Receive(block);
    // Six hundred lines received, yet the box stays empty until Flush.
    EXPECT_EQ(box_.count(), 0);

    binder_.Flush();
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(itemsOf(box_), pipe_.Shown());
    ASSERT_EQ(box_.count(), 300);
    // Drawn as the last "#AA" left them: the "%" lines came after that rebuild.
    EXPECT_EQ(itemsOf(box_)[0], "STN0" + std::string(17, ' ') + "0nm (nm)");
}

TEST_F(AtcListBoxTest, TextsAreAppendedBelowWhatTheBoxShows) {
    pipe_.Receive({"#AALFPG_TWR", "#AAEGLL_TWR"});
    binder_.Flush();
    binder_.SelectLine(box_.item(0));
    EXPECT_EQ(pipe_.sent, std::vector<std::string>{"$CQABC12:LFPG_TWR:ATIS\r\n"});
    ASSERT_EQ(box_.count(), 1);
    // Marks the header row so the check below proves it was kept as it was, not rebuilt, when the
    // texts were appended.
    box_.item(0)->setData(Qt::UserRole, "header drawn once");

    pipe_.Receive({"#TMLFPG_TWR:ABC12:Information Alpha", "#TMLFPG_TWR:ABC12:QNH 1013"});
    binder_.Flush();
    EXPECT_EQ(itemsOf(box_), pipe_.Shown());
    EXPECT_EQ(box_.count(), 3);
    EXPECT_EQ(box_.item(0)->data(Qt::UserRole).toString(), "header drawn once");

    // The menu brings the list back; the texts that follow show below it.
    binder_.ShowStations();
    pipe_.Receive({"#TMLFPG_TWR:ABC12:Information Bravo"});
    binder_.Flush();
    // The two station rows plus the one new text make three.
    EXPECT_EQ(itemsOf(box_).size(), 3u);
    EXPECT_EQ(itemsOf(box_).back(), "Information Bravo");
}

TEST_F(AtcListBoxTest, EightBitTextsShowAsTheirWindows1252Characters) {
    pipe_.Receive({"#AALFP\xC9_TWR"});
    binder_.Flush();
    binder_.SelectLine(box_.item(0));
    EXPECT_EQ(pipe_.sent, std::vector<std::string>{"$CQABC12:LFP\xC9_TWR:ATIS\r\n"});
    // 46 bytes: cut after 45 of them, each one character.
    const std::string text =
        "Piste 27 ferm\xE9"
        "e, a\xE9roport \x80 " +
        std::string(17, '-') + "\x9C";
    // 14 + 14 + 17 bytes reach 45 before the final byte, so the split leaves that byte alone on
    // the third row, below the header and a 45-character row.
    ASSERT_EQ(text.size(), 46u);
    pipe_.Receive({"#TMLFP\xC9_TWR:ABC12:" + text});
    binder_.Flush();
    ASSERT_EQ(box_.count(), 3);
    EXPECT_EQ(box_.item(0)->text().left(8), QString::fromUtf8("LFP\xC3\x89_TWR"));
    EXPECT_EQ(box_.item(1)->text(), QString::fromUtf8("Piste 27 ferm\xC3\xA9"
                                                      "e, a\xC3\xA9roport \xE2\x82\xAC ") +
                                        QString(17, '-'));
    EXPECT_EQ(box_.item(2)->text(), QString::fromUtf8("\xC5\x93"));
    EXPECT_EQ(itemsOf(box_), pipe_.Shown());
}

TEST_F(AtcListBoxTest, AClickOnAListRebuiltSinceItWasDrawnOnlyRedrawsIt) {
    pipe_.Receive({"#AALFPG_TWR", "#AAEGLL_TWR"});
    binder_.Flush();
    QListWidgetItem* stale = box_.item(1);
    pipe_.Receive({"#DALFPG_TWR"});

    // The item still points to the row drawn before "#DA" removed LFPG_TWR, so the click must send
    // no request.
    binder_.SelectLine(stale);
    EXPECT_TRUE(pipe_.sent.empty());
    EXPECT_EQ(itemsOf(box_), pipe_.Shown());
}

// ---------------------------------------------------------------------------------------
// The same lines through the table and through a plain table that forms every line at
// every rebuild must show the same.

// The table as simply as it can be written: linear searches, and every rebuild forms
// all the lines at once.
class ReferenceTable {
public:
    // One slot. A slot whose callsign is empty counts as free, so a station received with an empty
    // callsign can later be overwritten.
    struct Station {
        std::string callsign, frequency, facility, visual_range;
        double latitude = 0, longitude = 0;
        std::vector<std::string> atis_lines;
    };

    ReferenceTable(std::map<std::string, std::string> facilities, const AircraftState& aircraft)
        : facilities_(std::move(facilities)), aircraft_(aircraft) {}

    // A line's first field picks the action: "#AA" adds a station, "%" sets or adds position
    // values, "#DA" frees a slot and "#TM" appends text for the selected station.
    void Receive(const std::string& line) {
        FieldList f = SplitText(line, ':');
        const std::string& type = f[0];
        if (StartsWith(type, "#AA")) {
            std::size_t slot = freeSlot();
            stations[slot].callsign = type.substr(3);
            order.push_back(slot);
            Refresh();
        }
        if (StartsWith(type, "%")) {
            if (auto slot = find(type.substr(1))) {
                // A known station only takes the new values. Its row changes at the next rebuild,
                // not now.
                setValues(*slot, f);
                return;
            }
            std::size_t slot = freeSlot();
            stations[slot].callsign = type.substr(1);
            // A new station whose values fail stays out of order and is not drawn, but its slot
            // keeps the callsign.
            if (!setValues(slot, f)) {
                return;
            }
            order.push_back(slot);
            Refresh();
        }
        if (StartsWith(type, "#DA")) {
            if (auto slot = find(type.substr(3))) {
                stations[*slot].callsign.clear();
                // Emptying the callsign is what makes freeSlot hand this slot out again.
                stations[*slot].latitude = 9999;
                auto entry = std::find(order.begin(), order.end(), *slot);
                if (entry != order.end()) {
                    order.erase(entry);
                }
                Refresh();
            }
        }
        // Texts are appended whether or not the list is showing, below whatever rows are there.
        if (StartsWith(type, "#TM") && selected && type.substr(3) == stations[*selected].callsign) {
            const std::string& text = Field(f, 2);
            // The display cuts at 45 bytes. A 60-letter text gives a 45-letter row and a 15-letter
            // row, while atis_lines keeps the whole text.
            shown.push_back(text.substr(0, 45));
            if (text.size() > 45) {
                shown.push_back(text.substr(45));
            }
            stations[*selected].atis_lines.push_back(text);
        }
    }

    // Rebuilding always returns to list mode, which is what re-enables Click.
    void Refresh() {
        list_mode = true;
        shown.clear();
        for (std::size_t slot : order) {
            const Station& s = stations[slot];
            std::string callsign = s.callsign, facility = s.facility;
            // Padding counts bytes: "X" becomes "X" plus seven spaces, and callsigns longer than 8
            // are left whole.
            callsign.resize(std::max<std::size_t>(callsign.size(), 8), ' ');
            facility.resize(std::max<std::size_t>(facility.size(), 10), ' ');
            int nm = DistanceNm(s.latitude, s.longitude, aircraft_.latitude, aircraft_.longitude);
            shown.push_back(callsign + " " + facility + " " + s.frequency + " " +
                            std::to_string(nm) + "nm (" + s.visual_range + "nm)");
        }
    }

    void Click(int row) {
        // Ignored while a station's texts are showing and for any row outside the order.
        if (!list_mode || row < 0 || row >= static_cast<int>(order.size())) {
            return;
        }
        selected = order[static_cast<std::size_t>(row)];
        Station& s = stations[*selected];
        // Selecting starts the station's text list afresh, even when the same station is picked
        // again.
        s.atis_lines.clear();
        std::string callsign = s.callsign;
        callsign.resize(std::max<std::size_t>(callsign.size(), 9), ' ');
        // The callsign is padded to 9 here, not 8 as in list rows: "LFPG_TWR" becomes "LFPG_TWR ",
        // then two spaces, the frequency, four spaces and "ATIS:".
        shown = {callsign + "  " + s.frequency + "    ATIS:"};
        list_mode = false;
    }

    std::vector<Station> stations;
    std::vector<std::size_t> order;
    std::optional<std::size_t> selected;
    bool list_mode = false;
    std::vector<std::string> shown;

private:
    std::optional<std::size_t> find(const std::string& callsign) const {
        // Searches from the last slot down, so with repeated callsigns the highest slot wins.
        for (std::size_t i = stations.size(); i-- > 0;) {
            if (stations[i].callsign == callsign) {
                return i;
            }
        }
        return std::nullopt;
    }

    std::size_t freeSlot() {
        // Reuses the highest free slot before growing the vector.
        if (auto slot = find("")) {
            return *slot;
        }
        stations.emplace_back();
        return stations.size() - 1;
    }

    bool setValues(std::size_t slot, const FieldList& f) {
        Station& s = stations[slot];
        // The frequency field lacks its leading digit: "18.100" is stored as "118.100".
        s.frequency = "1" + Field(f, 1);
        auto facility = facilities_.find(Field(f, 2));
        // Unknown codes such as "ZZZ" show as "error". Unparseable coordinates such as "N48"
        // become 0.
        s.facility = facility == facilities_.end() ? "error" : facility->second;
        s.visual_range = Field(f, 3);
        s.latitude = ParseDecimalNumber(Field(f, 5)).value_or(0);
        s.longitude = ParseDecimalNumber(Field(f, 6)).value_or(0);
        try {
            // Only the whole-number check on field 7 can reject a line: an altitude of "12a" makes
            // it fail.
            ParseWholeNumber(Field(f, 7));
        } catch (const ConversionError&) {
            return false;
        }
        return true;
    }

    std::map<std::string, std::string> facilities_;
    const AircraftState& aircraft_;
};

// Random received lines over a few callsigns, so that slots are reused, callsigns repeat,
// removals miss, and the selected station talks while the list is shown and while not.
class LineSource {
public:
    explicit LineSource(unsigned seed) : random_(seed) {}

    // Kinds are drawn 25% "#AA", 35% position, 20% "#DA" and 20% "#TM". The empty callsign and "X"
    // test slot reuse and short padding.
    std::string Next() {
        static const std::vector<std::string> kCallsigns = {
            "LFPG_TWR", "LFMN_ATIS", "EGLL_APP", "EDDF_N_TWR", "KJFK", "X", "",
        };
        const std::string& callsign = kCallsigns[pick(kCallsigns.size())];
        int kind = static_cast<int>(pick(100));
        if (kind < 25) {
            return "#AA" + callsign;
        }
        if (kind < 60) {
            static const std::vector<std::string> kCodes = {"TWR", "APP", "CTR", "ZZZ"};
            // One line in ten carries a latitude that does not parse, and one in ten an altitude
            // that does not.
            std::string latitude = pick(10) == 0 ? "N48" : FormatFixed(degrees(80), 0, 4);
            std::string altitude = pick(10) == 0 ? "12a" : std::to_string(pick(40000));
            return PositionLine(
                callsign, FormatFixed(18 + degrees(1), 0, 3), kCodes[pick(kCodes.size())], latitude,
                FormatFixed(degrees(179), 0, 4), std::to_string(pick(100)), altitude);
        }
        if (kind < 80) {
            return "#DA" + callsign;
        }
        std::string text;
        // Texts run from 0 to 100 letters, so some exceed 45 and split into two rows.
        for (std::size_t n = pick(101); n > 0; --n) {
            text += static_cast<char>('a' + pick(26));
        }
        return "#TM" + callsign + ":ABC12:" + text;
    }

    std::size_t pick(std::size_t below) {
        // Uniform over 0 to below − 1, so below must be at least 1.
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
    }
    double degrees(double limit) {
        return std::uniform_real_distribution<double>(-limit, limit)(random_);
    }

private:
    std::mt19937 random_;
};

class AtcListEquivalenceTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(AtcListEquivalenceTest, ShowsWhatRebuildingAtEveryStepWouldShow) {
    // Plain facility names: the reference pads by bytes.
    StationPipeline pipe("[facility]\nTWR=Tour\nAPP=Approche\nCTR=Controle\n");
    QListWidget box;
    AtcListBox binder(box, pipe.list, pipe.selection);
    ReferenceTable reference({{"TWR", "Tour"}, {"APP", "Approche"}, {"CTR", "Controle"}},
                             pipe.aircraft);
    LineSource source(GetParam());

    // Twenty-five blocks of 0 to 149 lines each. The reference takes the lines one by one while
    // the pipeline takes the block whole.
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> block;
        for (std::size_t n = source.pick(150); n > 0; --n) {
            block.push_back(source.Next());
        }
        pipe.Receive(block);
        for (const std::string& line : block) {
            reference.Receive(line);
        }
        binder.Flush();
        // The first comparison is right after Flush, before any click, so it checks the drawing of
        // the block alone.
        ASSERT_EQ(itemsOf(box), reference.shown);

        std::vector<std::string> callsigns;
        for (const auto& station : pipe.table.stations()) {
            callsigns.push_back(station.callsign);
        }
        std::vector<std::string> expected_callsigns;
        for (const auto& station : reference.stations) {
            expected_callsigns.push_back(station.callsign);
        }
        // Comparing every slot, freed ones included, proves both sides reuse the same slots.
        ASSERT_EQ(callsigns, expected_callsigns);
        ASSERT_EQ(pipe.table.station_order(), reference.order);
        ASSERT_EQ(pipe.selection.selected_station(), reference.selected);
        if (reference.selected) {
            ASSERT_EQ(pipe.selection.atis_lines(),
                      reference.stations[*reference.selected].atis_lines);
        }

        // Between blocks the pilot flies on and clicks about.
        pipe.aircraft.latitude = source.degrees(80);
        // Distances in list rows change only at the next rebuild, so moving the aircraft tests
        // that neither side redraws early.
        pipe.aircraft.longitude = source.degrees(179);
        std::size_t action = source.pick(3);
        // Action 0 clicks a random row, 1 brings the list back and 2 does nothing.
        if (action == 0 && box.count() > 0) {
            int row = static_cast<int>(source.pick(static_cast<std::size_t>(box.count())));
            binder.SelectLine(box.item(row));
            reference.Click(row);
        } else if (action == 1) {
            binder.ShowStations();
            reference.Refresh();
        }
        ASSERT_EQ(itemsOf(box), reference.shown);
    }
}

// Fixed seeds make any failing sequence replay exactly.
INSTANTIATE_TEST_SUITE_P(Seeds, AtcListEquivalenceTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace tavoro
