#pragma once

#include <string>

#include "weather/WeatherReport.h"

namespace tavoro {

// The whole report as one line of JSON (no line break), every field under its own name and
// in the record's order, so that a reader sees the fields as the weather panel lists them.
// Texts are the observation's Windows-1252 bytes, written as the characters the panel
// shows for them.
std::string WeatherReportJson(const WeatherReport& report);

// The same object with only the fields of `after` that differ from `before`, a list whole
// when any of it differs, the surface wind with only its differing members: "{}" when
// nothing changed. What one observation changed in a record carried from an earlier one.
std::string WeatherReportChangesJson(const WeatherReport& before, const WeatherReport& after);

}  // namespace tavoro
