#include "flightplan/PlanFile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/Fields.h"
#include "core/IniFile.h"
#include "core/Numbers.h"
#include "core/Settings.h"
#include "core/Text.h"

namespace tavoro {
namespace {

constexpr std::string_view kIniHeader = "[FLIGHTPLAN]";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf8Declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Planning tools declare the Windows code page their texts are written in.
constexpr std::string_view kWindowsDeclaration = R"(<?xml version="1.0" encoding="Windows-1252"?>)";
constexpr std::string_view kClosingLine = "</SimBase.Document>";

// Spaces and control characters off both ends, as plan lines are compared.
std::string_view trimControls(std::string_view text) {
    auto isControlOrSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isControlOrSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isControlOrSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

enum class TextEncoding { Utf8, Windows1252 };

// The encoding the XML declaration names, with or without a byte-order mark before it;
// nothing when the line is no declaration of the form. A byte-order mark is UTF-8's own
// first bytes: a file that starts with one is UTF-8, whatever its declaration says.
std::optional<TextEncoding> xmlDeclaration(std::string_view first_line) {
    const bool marked = StartsWith(first_line, kByteOrderMark);
    if (marked) {
        first_line.remove_prefix(kByteOrderMark.size());
    }
    if (first_line == kUtf8Declaration) {
        return TextEncoding::Utf8;
    }
    if (first_line == kWindowsDeclaration) {
        return marked ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    }
    return std::nullopt;
}

// The line end at or after `from`: its position and length (LF, CR LF or a lone CR); the
// text's size and 0 when the rest is one unended line.
std::pair<std::size_t, std::size_t> lineEnd(std::string_view text, std::size_t from) {
    std::size_t at = text.find_first_of("\r\n", from);
    if (at == std::string_view::npos) {
        return {text.size(), 0};
    }
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        return {at, 2};
    }
    return {at, 1};
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto [end, length] = lineEnd(text, start);
        lines.push_back(text.substr(start, end - start));
        start = end + length;
    }
    return lines;
}

// The file-name part of a path as Windows or Linux writes it: the simulator names its
// plans with backslashes.
std::string fileNamePart(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFile(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).isFile();
}

std::string unreadableMessage(const std::string& path, const QString& reason) {
    return "Impossible de lire le plan de vol " + Utf8ToWindows1252(path) + " (" +
           FromDisplay(reason) + ")";
}

// The name to open: `name` when it is a file, else the same file name in the remembered
// folder, else in the folder the user picks, which is then remembered.
std::string locate(const std::string& name, const PlanFileAccess& access, PlanLoadResult& result) {
    if (isFile(name)) {
        return name;
    }
    const std::string file_name = fileNamePart(name);
    const std::string remembered =
        access.config ? access.config->ReadString("FSX_plan", "path", "error") : "error";
    std::string fallback = remembered + file_name;
    if (isFile(fallback)) {
        return fallback;
    }
    std::optional<std::string> chosen;
    if (access.choose_file) {
        chosen = access.choose_file(FileDialogRequest{std::string(kMissingPlanDialogTitle),
                                                      access.dialog_folder,
                                                      std::string(kPlanFileFilter)});
    }
    if (!chosen) {
        result.status = PlanLoadStatus::Unreadable;
        result.message = std::string(kPlanNotFoundMessage) + Utf8ToWindows1252(name);
        return fallback;
    }
    // The folder only: the user pointed at where the plans are, the name stays the one the
    // simulator gave.
    const std::string folder = FolderOf(*chosen);
    if (access.config && !SavePlanFolder(*access.config, folder)) {
        result.config_unwritable = true;
    }
    return folder + file_name;
}

struct XmlValues {
    std::optional<std::string> rules;
    std::optional<std::string> altitude;
};

// The characters after `prefix` up to the line's first "</"; empty when it has none.
std::string elementValue(std::string_view line, std::size_t prefix_length) {
    auto close = line.find("</");
    if (close == std::string_view::npos || close < prefix_length) {
        return {};
    }
    return std::string(line.substr(prefix_length, close - prefix_length));
}

// The identifier of an `<ATCWaypoint id="...">` line: from its 18th character up to the
// one before the character that precedes the first ">". A line without ">" is an element cut
// short (a copy that stops inside it), which names no point: nothing.
std::optional<std::string> waypointIdentifier(std::string_view line) {
    constexpr std::size_t kStart = 17;
    auto greater = line.find('>');
    if (greater == std::string_view::npos) {
        return std::nullopt;
    }
    if (greater < kStart + 1) {
        return std::string();
    }
    return std::string(line.substr(kStart, greater - 1 - kStart));
}

// A value beyond what any plan holds: the file is refused whole, the plan left as it was.
struct BeyondBounds {};

std::string bounded(std::string value, std::size_t bound) {
    if (value.size() > bound) {
        throw BeyondBounds{};
    }
    return value;
}

// The level of a cruising altitude, which must be one the level's three-digit box can show:
// "21474836" or "-5" would reach the box as other digits than the record holds and be filed
// as no level is. Such an altitude is in no real plan, so the file is refused as no plan
// rather than given a level it does not have.
std::string levelOfFile(std::string_view feet) {
    std::string level = CruiseLevelFromFeet(feet);
    if (level.front() == '-' || level.size() > std::to_string(kMaxPlanLevel).size()) {
        throw BeyondBounds{};
    }
    return level;
}

void applyLoadedDefaults(FlightPlan& plan) {
    plan.speed = kLoadedSpeed;
    plan.actual_time = kLoadedActualTime;
    plan.time_enroute = kLoadedTimeEnroute;
    plan.time_fuel = kLoadedTimeFuel;
}

void loadXml(FlightPlan& plan, std::string_view body, TextEncoding encoding) {
    // Texts are kept as the 8-bit bytes the panel and the wire take. A character of a UTF-8
    // file that Windows-1252 has no room for becomes '?', as a Windows planner saving in
    // its code page would write it; a byte that is not UTF-8 at all is kept as it is.
    auto text = [encoding](std::string value) {
        return encoding == TextEncoding::Utf8 ? Utf8ToWindows1252(value) : value;
    };
    plan.route_points.clear();
    plan.route_text.clear();
    XmlValues raw;
    // A file that ends before its closing line (a copy cut short) is applied as far as it
    // was read: what it holds is the plan as far as it goes.
    for (std::string_view whole_line : splitLines(body)) {
        const std::string_view line = trimControls(whole_line);
        if (line == kClosingLine) {
            break;
        }
        if (StartsWith(line, "<Title>")) {
            plan.title = bounded(text(elementValue(line, 7)), kMaxPlanTitleBytes);
        }
        if (StartsWith(line, "<FPType>")) {
            raw.rules = text(elementValue(line, 8));
        }
        if (StartsWith(line, "<CruisingAlt>")) {
            raw.altitude = text(elementValue(line, 13));
        }
        if (StartsWith(line, "<DepartureID>")) {
            plan.departure = bounded(text(elementValue(line, 13)), kMaxPlanNameBytes);
        }
        if (StartsWith(line, "<DestinationID>")) {
            plan.destination = bounded(text(elementValue(line, 15)), kMaxPlanNameBytes);
        }
        if (StartsWith(line, "<ATCWaypoint id=")) {
            std::optional<std::string> found = waypointIdentifier(line);
            if (!found) {
                continue;
            }
            std::string id = bounded(text(std::move(*found)), kMaxPlanNameBytes);
            if (id != plan.departure && id != plan.destination) {
                // Appended in place: a copy of the route so far for each point would make a
                // long route quadratic.
                if (!plan.route_text.empty()) {
                    plan.route_text += '/';
                }
                plan.route_text += id;
                if (plan.route_text.size() > kMaxPlanRouteBytes) {
                    throw BeyondBounds{};
                }
                plan.route_points.push_back(std::move(id));
            }
        }
    }
    // An element the file does not have leaves its field as it was.
    if (raw.rules) {
        plan.flight_rules = *raw.rules == "IFR" ? "I" : "V";
    }
    if (raw.altitude) {
        plan.cruise_level = levelOfFile(*raw.altitude);
    }
    applyLoadedDefaults(plan);
}

void removeFirst(std::vector<std::string>& points, const std::string& value) {
    auto found = std::find(points.begin(), points.end(), value);
    if (found != points.end()) {
        points.erase(found);
    }
}

// "N43* 38.10'": a latitude as the INI form writes it.
bool isIniLatitude(std::string_view text) {
    text = TrimBlanks(text);
    return text.size() >= 2 && (text[0] == 'N' || text[0] == 'S') && text[1] >= '0' &&
           text[1] <= '9';
}

// The identifier of a waypoint value. Two layouts are found in real files: the later one
// "region, ident, , name, type, lat, lon, alt, airway", where the identifier is the second
// part, and the older "ident, type, lat, lon, alt," whose second part is only the type
// letter, told apart by the latitude in its third part. A value without a comma names no
// point of either layout and is skipped.
std::optional<std::string> iniWaypointIdentifier(const FieldList& parts) {
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const bool older_layout = parts.size() >= 3 && isIniLatitude(parts[2]);
    return std::string(TrimBlanks(older_layout ? parts[0] : parts[1]));
}

void loadIni(FlightPlan& plan, std::string_view content, std::string_view section) {
    plan.route_points.clear();
    plan.route_text.clear();
    // The section is read once, with its values: a read per key would search the section
    // again for each, which makes a long route quadratic.
    const std::vector<std::pair<std::string, std::string>> entries =
        ReadIniSection(content, section);
    // Reused for every value: a long route then allocates almost nothing per point.
    FieldList parts;
    // The section's first key is never examined: the files put a version or the title there.
    for (std::size_t k = 1; k < entries.size(); ++k) {
        const std::string& key = entries[k].first;
        const std::string& value = entries[k].second;
        SplitTextInto(value, ',', parts);
        if (key == "title") {
            plan.title = bounded(value, kMaxPlanTitleBytes);
        } else if (key == "type") {
            plan.flight_rules = value == "IFR" ? "I" : "V";
        } else if (key == "departure_id") {
            plan.departure = bounded(parts[0], kMaxPlanNameBytes);
        } else if (key == "destination_id") {
            plan.destination = bounded(parts[0], kMaxPlanNameBytes);
        } else if (key == "alternate_name") {
            plan.alternate = bounded(value, kMaxPlanNameBytes);
        } else if (key == "cruising_altitude") {
            plan.cruise_level = levelOfFile(value);
        } else if (StartsWith(key, "waypoint")) {
            if (std::optional<std::string> id = iniWaypointIdentifier(parts)) {
                plan.route_points.push_back(bounded(std::move(*id), kMaxPlanNameBytes));
            }
        }
    }
    removeFirst(plan.route_points, plan.departure);
    removeFirst(plan.route_points, plan.destination);
    RebuildRouteText(plan);
    if (plan.route_text.size() > kMaxPlanRouteBytes) {
        throw BeyondBounds{};
    }
    applyLoadedDefaults(plan);
}

}  // namespace

std::string CruiseLevelFromFeet(std::string_view feet) {
    double value = 0;
    try {
        value = ParseWholeNumber(feet);
    } catch (const ConversionError&) {
        // Later planners write "25000.000": a decimal number is read alike, within the range
        // of a whole number, and the message for anything else stays the whole number's.
        const std::optional<double> decimal = ParseDecimalNumber(feet);
        if (!decimal || std::fabs(*decimal) > std::numeric_limits<int>::max()) {
            throw;
        }
        value = *decimal;
    }
    // A half of a hundred is exact in a double, so the default rounding takes it to even.
    const auto level = static_cast<long long>(std::nearbyint(value / 100.0));
    return std::to_string(level);
}

std::string FolderOf(const std::string& file_path) {
    std::string folder = QFileInfo(QString::fromStdString(file_path)).absolutePath().toStdString();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

PlanLoadResult ReadPlanBytes(FlightPlan& plan, std::string_view bytes) {
    PlanLoadResult result;
    auto [first_end, first_end_length] = lineEnd(bytes, 0);
    const std::string_view first_line = bytes.substr(0, first_end);
    const bool ini = EqualsIgnoringCase(first_line, kIniHeader);
    const std::optional<TextEncoding> encoding = ini ? std::nullopt : xmlDeclaration(first_line);
    if (!ini && !encoding) {
        result.status = PlanLoadStatus::NotConforming;
        result.message = kNotConformingMessage;
        return result;
    }
    result.form = ini ? PlanFileForm::Ini : PlanFileForm::Xml;
    // Read into a copy, so that a value beyond the bounds, which may come last, leaves the
    // plan as it was.
    FlightPlan loaded = plan;
    try {
        if (ini) {
            loadIni(loaded, bytes, first_line.substr(1, 10));
        } else {
            loadXml(loaded, bytes.substr(first_end + first_end_length), *encoding);
        }
    } catch (const ConversionError& error) {
        result.status = PlanLoadStatus::ConversionFailed;
        result.message = error.what();
    } catch (const BeyondBounds&) {
        result.status = PlanLoadStatus::NotConforming;
        result.message = kNotConformingMessage;
        return result;
    }
    plan = std::move(loaded);
    return result;
}

PlanLoadResult LoadPlanFile(FlightPlan& plan, const std::string& name,
                            const PlanFileAccess& access) {
    PlanLoadResult located;
    located.path = locate(name, access, located);
    if (!located.loaded()) {
        return located;
    }
    auto unreadable = [&located](const QString& reason) {
        located.status = PlanLoadStatus::Unreadable;
        located.message = unreadableMessage(located.path, reason);
        return located;
    };
    auto refused = [&located](std::string_view message) {
        located.status = PlanLoadStatus::TooLarge;
        located.message = message;
        return located;
    };
    // Whatever a file holds, it must not end the program: memory that runs out while it is
    // read or loaded refuses it, and the plan stays as it was.
    try {
        QFile file(QString::fromStdString(located.path));
        if (!file.open(QIODevice::ReadOnly)) {
            return unreadable(file.errorString());
        }
        constexpr auto kBound = static_cast<qint64>(kMaxPlanFileBytes);
        if (file.size() > kBound) {
            return refused(kPlanTooLargeMessage);
        }
        // The whole file is read before anything changes, so a read error leaves the plan as
        // it was. One byte past the bound tells a file that grew since its size was taken,
        // or whose size says nothing (a device), without reading more of it.
        const QByteArray bytes = file.read(kBound + 1);
        if (file.error() != QFileDevice::NoError) {
            return unreadable(file.errorString());
        }
        if (bytes.size() > kBound) {
            return refused(kPlanTooLargeMessage);
        }
        PlanLoadResult result = ReadPlanBytes(
            plan, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        result.path = std::move(located.path);
        result.config_unwritable = located.config_unwritable;
        return result;
    } catch (const std::bad_alloc&) {
        return refused(kPlanOutOfMemoryMessage);
    } catch (const std::length_error&) {
        return refused(kPlanOutOfMemoryMessage);
    }
}

}  // namespace tavoro
