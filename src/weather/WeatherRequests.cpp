/*
 * Sends the simulator's three observation calls, records which kind of request was made as the
 * origin text, and keeps the text of the latest answer. Invoke makes a missing call count as
 * kSimFail. Only RequestStation checks the result: the local and nearest requests set their origin
 * whatever the call returns.
 */
#include "weather/WeatherRequests.h"

#include <cmath>
#include <utility>

namespace tavoro {
namespace {

SimResult Invoke(const auto& call, auto... args) {
    // Calling an empty std::function would throw std::bad_function_call; an unset call reports
    // failure instead.
    return call ? call(args...) : kSimFail;
}

}  // namespace

std::string StationIdentifier(std::string_view typed) {
    // Four 8-bit characters, one byte each: what the simulator's call takes.
    std::string identifier(typed.substr(0, 4));
    // Only ASCII a to z are upper-cased; every other byte is kept, and a text shorter than four
    // bytes is kept whole.
    for (char& c : identifier) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return identifier;
}

long long RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    auto whole = static_cast<long long>(floor);
    // Example 2501.5: floor 2501, rest 0.5, 2501 is odd, so 2502. Example -2.5: floor -3, rest
    // 0.5, -3 % 2 is -1, so -2. Both land on the even neighbour.
    if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) {
        ++whole;
    }
    return whole;
}

WeatherRequests::WeatherRequests(WeatherCalls calls, const AircraftState& aircraft)
    : calls_(std::move(calls)), aircraft_(aircraft) {}

QString WeatherRequests::RequestLocalWeather() {
    // The call takes metres, so the altitude is converted from feet here. The returned label at
    // 487 uses the unconverted feet.
    Invoke(calls_.interpolated, static_cast<float>(aircraft_.latitude),
           static_cast<float>(aircraft_.longitude),
           static_cast<float>(aircraft_.altitude_ft * kMetresPerFoot));
    weather_origin_ = kOriginLocal;
    return QString::number(RoundHalfEven(aircraft_.altitude_ft));
}

bool WeatherRequests::RequestStation(std::string_view typed) {
    const std::string icao = StationIdentifier(typed);
    if (Invoke(calls_.at_station, std::string_view(icao)) == kSimOk) {
        weather_origin_ = kOriginStation;
        return true;
    }
    // A failed call clears the stored observation and sets the origin to "no answer", so old text
    // is not shown with a new origin.
    NoAnswer();
    return false;
}

void WeatherRequests::RequestNearest() {
    Invoke(calls_.nearest, static_cast<float>(aircraft_.latitude),
           static_cast<float>(aircraft_.longitude));
    weather_origin_ = kOriginNearest;
}

void WeatherRequests::ObservationArrived(std::string text) {
    observation_text_ = std::move(text);
}

void WeatherRequests::NoAnswer() {
    weather_origin_ = kOriginNoAnswer;
    observation_text_.clear();
}

}  // namespace tavoro
