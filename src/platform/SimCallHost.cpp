/*
 * Carries out one client call frame on the SimConnectLibrary. ServeSimCall reads the call number
 * and the send id, and carryOut reads that call's arguments in a fixed order and calls the
 * matching library method. The result goes back as a reply frame tagged with the send id.
 * Arguments go through readField overloads chosen by each local's type, and read accepts a payload
 * only if it ends right after the last argument. Any message or note frames for the call reach the
 * sink before its reply.
 */
#include "platform/SimCallHost.h"

#include <optional>
#include <string>

#include "platform/SimHostWire.h"

namespace tavoro {
namespace {

// The overload set decides the wire form of each argument: a word for integers, a 32-bit real for
// floats, and a size-prefixed text or blob for strings and byte vectors.
bool readField(WireReader& reader, std::uint32_t& value) {
    return reader.word(value);
}
bool readField(WireReader& reader, float& value) {
    return reader.real(value);
}
bool readField(WireReader& reader, std::string& value) {
    return reader.text(value);
}
bool readField(WireReader& reader, std::vector<std::uint8_t>& value) {
    return reader.blob(value);
}
// Six doubles then two words, the order AddInitPosition writes them in.
bool readField(WireReader& reader, SimInitPosition& value) {
    return reader.real64(value.latitude) && reader.real64(value.longitude) &&
           reader.real64(value.altitude) && reader.real64(value.pitch) &&
           reader.real64(value.bank) && reader.real64(value.heading) &&
           reader.word(value.on_ground) && reader.word(value.airspeed);
}

// Every argument, and nothing after them.
template <typename... Fields>
bool read(WireReader& reader, Fields&... fields) {
    // The && fold stops at the first field that fails, leaving the later ones at their zero
    // values; the result is then discarded anyway.
    return (readField(reader, fields) && ...) && reader.finished();
}

using L = SimConnectLibrary;

// Returns nothing when the arguments do not read, which ServeSimCall turns into a dropped
// connection, and otherwise the library's result word. The locals are scratch slots whose meaning
// changes with each case: `a` is a request id in one call and an object id in another.
std::optional<SimResult> carryOut(SimConnectLibrary& library, SimCall call, WireReader& r,
                                  const SimFrameSink& send) {
    std::uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    float x = 0, y = 0, z = 0;
    std::string text, other;
    switch (call) {
        case SimCall::kOpen: {
            if (!read(r, text)) {
                return std::nullopt;
            }
            const SimResult result = library.Open(text);
            // The note goes out here, inside carryOut, so it always precedes the reply that
            // ServeSimCall sends afterwards.
            send(
                MakeNoteFrame(result == kSimOk ? library.LibraryInUse() : library.AbsenceReason()));
            return result;
        }
        case SimCall::kClose:
            return read(r) ? std::optional(library.Close()) : std::nullopt;
        case SimCall::kMenuAddItem:
            return read(r, text, a, b) ? std::optional(library.MenuAddItem(text, a, b))
                                       : std::nullopt;
        case SimCall::kMenuAddSubItem:
            return read(r, a, text, b, c) ? std::optional(library.MenuAddSubItem(a, text, b, c))
                                          : std::nullopt;
        case SimCall::kMenuDeleteSubItem:
            return read(r, a, b) ? std::optional(library.MenuDeleteSubItem(a, b)) : std::nullopt;
        case SimCall::kMenuDeleteItem:
            return read(r, a) ? std::optional(library.MenuDeleteItem(a)) : std::nullopt;
        case SimCall::kAddToDataDefinition:
            return read(r, a, text, other, b, x, c)
                       ? std::optional(library.AddToDataDefinition(a, text, other, b, x, c))
                       : std::nullopt;
        case SimCall::kMapClientEventToSimEvent:
            return read(r, a, text) ? std::optional(library.MapClientEventToSimEvent(a, text))
                                    : std::nullopt;
        case SimCall::kAddClientEventToNotificationGroup:
            // The third word becomes the maskable flag: any nonzero value counts as true.
            return read(r, a, b, c)
                       ? std::optional(library.AddClientEventToNotificationGroup(a, b, c != 0))
                       : std::nullopt;
        case SimCall::kSetNotificationGroupPriority:
            return read(r, a, b) ? std::optional(library.SetNotificationGroupPriority(a, b))
                                 : std::nullopt;
        case SimCall::kSubscribeToSystemEvent:
            return read(r, a, text) ? std::optional(library.SubscribeToSystemEvent(a, text))
                                    : std::nullopt;
        case SimCall::kRequestDataOnSimObjectType:
            return read(r, a, b, c, d)
                       ? std::optional(library.RequestDataOnSimObjectType(a, b, c, d))
                       : std::nullopt;
        case SimCall::kSetDataOnSimObject: {
            std::vector<std::uint8_t> data;
            // `d` is the count and `e` the unit size. Their product is taken in 64 bits so that,
            // say, 0x10000 × 0x10000 cannot wrap to 0 and match an empty blob.
            if (!read(r, a, b, c, d, e, data) || std::uint64_t(d) * e != data.size()) {
                return std::nullopt;
            }
            // An empty blob reaches the library as a null pointer rather than a pointer to no
            // bytes.
            return library.SetDataOnSimObject(a, b, c, d, e, data.empty() ? nullptr : data.data());
        }
        case SimCall::kTransmitClientEvent:
            return read(r, a, b, c, d, e)
                       ? std::optional(library.TransmitClientEvent(a, b, c, d, e))
                       : std::nullopt;
        case SimCall::kAICreateSimulatedObject: {
            SimInitPosition position;
            // The position sits between the container title and the request id on the wire.
            return read(r, text, position, a)
                       ? std::optional(library.AICreateSimulatedObject(text, position, a))
                       : std::nullopt;
        }
        case SimCall::kAIRemoveObject:
            return read(r, a, b) ? std::optional(library.AIRemoveObject(a, b)) : std::nullopt;
        case SimCall::kWeatherRequestObservationAtStation:
            return read(r, a, text)
                       ? std::optional(library.WeatherRequestObservationAtStation(a, text))
                       : std::nullopt;
        case SimCall::kWeatherRequestObservationAtNearestStation:
            return read(r, a, x, y)
                       ? std::optional(library.WeatherRequestObservationAtNearestStation(a, x, y))
                       : std::nullopt;
        case SimCall::kWeatherRequestInterpolatedObservation:
            return read(r, a, x, y, z)
                       ? std::optional(library.WeatherRequestInterpolatedObservation(a, x, y, z))
                       : std::nullopt;
        case SimCall::kWeatherSetModeCustom:
            return read(r) ? std::optional(library.WeatherSetModeCustom()) : std::nullopt;
        case SimCall::kWeatherSetObservation:
            return read(r, a, text) ? std::optional(library.WeatherSetObservation(a, text))
                                    : std::nullopt;
        case SimCall::kCallDispatch: {
            if (!read(r)) {
                return std::nullopt;
            }
            // Each message goes out as the library hands it over, before the reply that
            // ends this dispatch on the client's side.
            return library.CallDispatch([&](const std::uint8_t* message, std::uint32_t size) {
                send(MakeMessageFrame(std::vector<std::uint8_t>(message, message + size)));
            });
        }
    }
    // A number inside the accepted range that names no case here is treated as unreadable.
    return std::nullopt;
}

}  // namespace

bool ServeSimCall(SimConnectLibrary& library, const std::vector<std::uint8_t>& payload,
                  const SimFrameSink& send) {
    WireReader reader(payload.data(), payload.size());
    std::uint32_t number = 0, send_id = 0;
    // Numbers outside kOpen to kCallDispatch are refused before they are cast to SimCall.
    if (!reader.word(number) || !reader.word(send_id) ||
        number < static_cast<std::uint32_t>(SimCall::kOpen) ||
        number > static_cast<std::uint32_t>(SimCall::kCallDispatch)) {
        return false;
    }
    std::optional<SimResult> result;
    // The catch covers all of carryOut, so an exception thrown by `send` while it forwards a note
    // or a message also becomes kSimFail.
    try {
        result = carryOut(library, static_cast<SimCall>(number), reader, send);
    } catch (...) {
        // A library that throws answers this call with a failure; the link goes on.
        result = kSimFail;
    }
    // Only unreadable arguments get here; library failures arrive as result words and are still
    // replied to.
    if (!result) {
        return false;
    }
    // The reply always comes last, after any note or message frames for the same call.
    send(MakeReplyFrame(send_id, *result));
    return true;
}

}  // namespace tavoro
