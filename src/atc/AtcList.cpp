/*
 * Shows the station table as the text lines of a list box: one line per station in the table's
 * order, or a single ATIS header, followed by any appended text lines. The list registers as the
 * table's listener for its lifetime, and a change to the station list rebuilds the view. A listed
 * station about to change has its shown values kept, so its line stays as listed until the next
 * refresh. Lines are formed on demand by line(), and line_count() tells how many there are.
 */
#include "atc/AtcList.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace tavoro {
namespace {

// Appends `text` to `out`, followed by blanks up to `width` characters; nothing added
// when it is as wide. Texts are 8-bit: a character is a byte.
void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    const std::size_t characters = text.size();
    // A wider text is kept whole, not cut: ten characters at width 8 stay ten.
    if (characters < width) {
        out.append(width - characters, ' ');
    }
}

std::string padded(std::string_view text, std::size_t width) {
    std::string out;
    appendPadded(out, text, width);
    return out;
}

}  // namespace

AtcList::AtcList(StationTable& table, const AircraftState& aircraft)
    : table_(table), aircraft_(aircraft) {
    // The listener is cleared again in the destructor, so the table stops calling this list once
    // it is gone.
    table_.SetListener(this);
}

AtcList::~AtcList() {
    table_.SetListener(nullptr);
}

void AtcList::RefreshAtcList() {
    shown_ = Shown::Stations;
    ++generation_;
    appended_lines_.clear();
    // Only slots that hold kept values are reset, so the index keeps its size and the reset costs
    // one step per kept station.
    for (const ShownValues& kept : kept_values_) {
        kept_index_[kept.slot] = 0;
    }
    kept_values_.clear();
    // Distances are measured from where the aircraft is at this refresh and stay fixed until the
    // next one.
    shown_distances_ = DistanceFromAircraft(aircraft_.latitude, aircraft_.longitude);
}

void AtcList::ShowAtisHeader(std::size_t slot) {
    const AtcStation& station = table_.stations().at(slot);
    ++generation_;
    appended_lines_.clear();
    shown_ = Shown::Header;
    header_ = padded(station.callsign, 9) + "  " + station.frequency + "    ATIS:";
}

void AtcList::AppendText(const std::string& text) {
    // A text longer than kTextLineWidth becomes two lines: its first kTextLineWidth characters,
    // then all the rest, however long.
    std::size_t cut = std::min(text.size(), kTextLineWidth);
    appended_lines_.push_back(text.substr(0, cut));
    if (cut < text.size()) {
        appended_lines_.push_back(text.substr(cut));
    }
}

std::size_t AtcList::line_count() const {
    switch (shown_) {
        case Shown::Stations:
            return table_.station_order().size() + appended_lines_.size();
        case Shown::Header:
            return 1 + appended_lines_.size();
        case Shown::Nothing:
            break;
    }
    return appended_lines_.size();
}

std::string AtcList::line(std::size_t index) const {
    std::size_t base = 0;
    if (shown_ == Shown::Stations) {
        const std::vector<std::size_t>& order = table_.station_order();
        if (index < order.size()) {
            return stationLine(order[index]);
        }
        base = order.size();
    } else if (shown_ == Shown::Header) {
        if (index == 0) {
            return header_;
        }
        base = 1;
    }
    // at() throws std::out_of_range for an index at or past line_count().
    return appended_lines_.at(index - base);
}

void AtcList::ListedStationChanging(std::size_t slot) {
    if (shown_ != Shown::Stations) {
        return;
    }
    // The index grows to the table's current size, so the slot must lie within the table.
    if (kept_index_.size() <= slot) {
        kept_index_.resize(table_.stations().size());
    }
    // Only the first change since the refresh is kept, so the line goes on showing the values it
    // was listed with.
    if (kept_index_[slot] != 0) {
        return;
    }
    const AtcStation& station = table_.stations()[slot];
    kept_values_.push_back(ShownValues{station.callsign, station.facility, station.frequency,
                                       station.visual_range, station.latitude, station.longitude,
                                       slot});
    // Stored as the position plus one, so that 0 means no kept values.
    kept_index_[slot] = static_cast<std::uint32_t>(kept_values_.size());
}

const AtcList::ShownValues* AtcList::keptValues(std::size_t slot) const {
    if (slot >= kept_index_.size() || kept_index_[slot] == 0) {
        return nullptr;
    }
    return &kept_values_[kept_index_[slot] - 1];
}

void AtcList::StationListChanged() {
    RefreshAtcList();
}

std::string AtcList::stationLine(std::size_t slot) const {
    const AtcStation& station = table_.stations()[slot];
    const ShownValues* kept = keptValues(slot);
    const std::string& callsign = kept ? kept->callsign : station.callsign;
    const std::string& facility = kept ? kept->facility : station.facility;
    const std::string& frequency = kept ? kept->frequency : station.frequency;
    const std::string& visual_range = kept ? kept->visual_range : station.visual_range;
    const int distance = shown_distances_.To(kept ? kept->latitude : station.latitude,
                                             kept ? kept->longitude : station.longitude);
    // Formed in one buffer: the list box asks for thousands of these in one tick.
    char digits[16];
    // to_chars writes no terminator; end.ptr marks one past the last digit, and 16 characters hold
    // any int.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, distance);
    std::string out;
    // For callsign "AB" this gives "AB" and six blanks, a blank, the facility padded to 10, the
    // frequency, then a distance of 42 as "42nm (" and the visual range with "nm)".
    appendPadded(out, callsign, 8);
    out += ' ';
    appendPadded(out, facility, 10);
    out += ' ';
    out += frequency;
    out += ' ';
    out.append(digits, end.ptr);
    out += "nm (";
    out += visual_range;
    out += "nm)";
    return out;
}

}  // namespace tavoro
