/*
 * Turns a WeatherReport into one line of JSON, either whole or with only the members that differ
 * from an earlier record. JsonObject writes straight into one shared string: its constructor opens
 * the brace, its destructor closes it, and Key puts the commas between members, so nesting follows
 * C++ scopes. Members pairs a record with an optional earlier one and lets a field through only
 * when it changed. AppendLayers writes each list through a per-kind writer, and ReportJson walks
 * the record's fields in order for both public entry points.
 */
#include "weather/ReportJson.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace tavoro {
namespace {

// Writes one JSON object, members in the order they are added.
class JsonObject {
public:
    // The closing brace is written only when the object is destroyed, so the string is complete
    // only after the object's scope ends.
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // The member's name and colon; its value is written next.
    std::string& Key(std::string_view name) {
        // Every member after the first gets a comma first: Text("a", "x") then Flag("b", true)
        // gives {"a":"x","b":true}.
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        AppendString(out_, name);
        out_ += ':';
        // Returning the output string lets the caller append a plain value, or open a nested
        // object or array right after the colon, as ReportJson does for the surface wind and the
        // lists.
        return out_;
    }

    void Text(std::string_view name, std::string_view bytes) { AppendString(Key(name), bytes); }
    void Flag(std::string_view name, bool value) { Key(name) += value ? "true" : "false"; }
    void Number(std::string_view name, int value) { Key(name) += std::to_string(value); }

    // A JSON string of the display form of `bytes`: quotes, backslashes and control
    // characters escaped, everything else as UTF-8.
    static void AppendString(std::string& out, std::string_view bytes) {
        // The conversion runs before escaping, so the loop sees UTF-8. The bytes of a multi-byte
        // character are all 0x80 or above and go out as they are.
        const std::string utf8 = Windows1252ToUtf8(bytes);
        out += '"';
        for (const char c : utf8) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                      static_cast<unsigned>(static_cast<unsigned char>(c)));
                        out += escaped;
                    } else {
                        out += c;
                    }
            }
        }
        out += '"';
    }

private:
    std::string& out_;
    bool first_ = true;
};

// A JSON array of objects, each written by `write(JsonObject&, const Layer&)`.
template <typename Layer, typename Write>
void AppendLayers(std::string& out, const std::vector<Layer>& layers, Write write) {
    // An empty vector gives "[]".
    out += '[';
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // Each element's object is destroyed at the end of its iteration, so its '}' is written
        // before the next comma.
        JsonObject object(out);
        write(object, layers[i]);
    }
    out += ']';
}

// Writes the members of a record, or with `before` only those that differ from it.
template <typename Record>
class Members {
public:
    Members(JsonObject& object, const Record& record, const Record* before)
        : object_(object), record_(record), before_(before) {}

    template <typename Value>
    bool Changed(Value Record::*member) const {
        // With no earlier record every member counts as changed. Otherwise the member's own ==
        // decides; for a vector that means a different size or any differing element.
        return before_ == nullptr || !(record_.*member == before_->*member);
    }
    // Only string members go through here; the number, flags, surface wind and lists call Changed
    // directly in ReportJson.
    void Text(std::string_view name, std::string Record::*member) {
        if (Changed(member)) {
            object_.Text(name, record_.*member);
        }
    }

private:
    JsonObject& object_;
    const Record& record_;
    const Record* before_;
};

// With `before`, only the surface wind's differing members are written; each wind aloft is written
// with every member.
void WriteWind(JsonObject& object, const WindLayer& wind, const WindLayer* before) {
    Members<WindLayer> members(object, wind, before);
    members.Text("altitude", &WindLayer::altitude);
    members.Text("appendix_value", &WindLayer::appendix_value);
    members.Text("direction", &WindLayer::direction);
    members.Text("variable_from", &WindLayer::variable_from);
    members.Text("variable_to", &WindLayer::variable_to);
    members.Text("speed", &WindLayer::speed);
    members.Text("unit", &WindLayer::unit);
    members.Text("gust", &WindLayer::gust);
    members.Text("depth", &WindLayer::depth);
    members.Text("turbulence", &WindLayer::turbulence);
    members.Text("shear", &WindLayer::shear);
}

void WriteVisibility(JsonObject& object, const VisibilityLayer& layer) {
    object.Text("distance", layer.distance);
    object.Text("base", layer.base);
    object.Text("depth", layer.depth);
}

void WriteRunwayRange(JsonObject& object, const RunwayRange& range) {
    object.Text("runway", range.runway);
    object.Text("range", range.range);
}

void WriteCloud(JsonObject& object, const CloudLayer& cloud) {
    object.Text("height", cloud.height);
    object.Text("cover", cloud.cover);
    object.Text("top", cloud.top);
    object.Text("turbulence", cloud.turbulence);
    object.Text("precipitation_intensity", cloud.precipitation_intensity);
    object.Text("precipitation_type", cloud.precipitation_type);
    object.Text("base", cloud.base);
    object.Text("icing", cloud.icing);
}

void WriteTemperature(JsonObject& object, const TemperatureLayer& layer) {
    object.Text("temperature", layer.temperature);
    object.Text("dewpoint", layer.dewpoint);
    object.Text("altitude", layer.altitude);
}

// The whole report, or with `before` only what differs from it. A list is written whole
// when it differs: a decode that reaches one builds it anew.
std::string ReportJson(const WeatherReport& report, const WeatherReport* before) {
    using R = WeatherReport;
    std::string out;
    {
        // Example: before and after differ only in station, so the changes give {"station":"…"}.
        // Identical records give "{}".
        JsonObject object(out);
        Members<R> members(object, report, before);
        members.Text("station", &R::station);
        if (members.Changed(&R::elevation)) {
            object.Number("elevation", report.elevation);
        }
        members.Text("report_type", &R::report_type);
        if (members.Changed(&R::automatic)) {
            object.Flag("automatic", report.automatic);
        }
        if (members.Changed(&R::corrected)) {
            object.Flag("corrected", report.corrected);
        }
        members.Text("time", &R::time);
        if (members.Changed(&R::surface_wind)) {
            // The nested object opens right after "surface_wind": and closes when `wind` leaves
            // its block, before the next member's comma.
            JsonObject wind(object.Key("surface_wind"));
            WriteWind(wind, report.surface_wind, before ? &before->surface_wind : nullptr);
        }
        if (members.Changed(&R::winds_aloft)) {
            // The lambda supplies the null `before` that WriteWind needs, so any change writes the
            // whole list.
            AppendLayers(
                object.Key("winds_aloft"), report.winds_aloft,
                [](JsonObject& layer, const WindLayer& wind) { WriteWind(layer, wind, nullptr); });
        }
        if (members.Changed(&R::cavok)) {
            object.Flag("cavok", report.cavok);
        }
        if (members.Changed(&R::visibility)) {
            AppendLayers(object.Key("visibility"), report.visibility, WriteVisibility);
        }
        if (members.Changed(&R::runway_ranges)) {
            AppendLayers(object.Key("runway_ranges"), report.runway_ranges, WriteRunwayRange);
        }
        members.Text("weather_prefix", &R::weather_prefix);
        members.Text("weather_descriptor", &R::weather_descriptor);
        members.Text("weather_phenomenon", &R::weather_phenomenon);
        members.Text("obscuration", &R::obscuration);
        if (members.Changed(&R::clouds)) {
            AppendLayers(object.Key("clouds"), report.clouds, WriteCloud);
        }
        if (members.Changed(&R::temperatures)) {
            AppendLayers(object.Key("temperatures"), report.temperatures, WriteTemperature);
        }
        members.Text("pressure", &R::pressure);
    }
    // The inner block above has already ended here, so the outer '}' is in `out` before it is
    // returned.
    return out;
}

}  // namespace

std::string WeatherReportJson(const WeatherReport& report) {
    return ReportJson(report, nullptr);
}

std::string WeatherReportChangesJson(const WeatherReport& before, const WeatherReport& after) {
    return ReportJson(after, &before);
}

}  // namespace tavoro
