#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/SimConnectLibrary.h"

namespace tavoro {

// The host side of the call/reply/message wire in front of a library: carries out one
// client → host frame payload on `library` (the call its number names, with the arguments
// read from the frame) and hands `send` the frames that answer it, in order: the messages a
// dispatch delivered, the note of an Open (the library in use, or why there is none), then
// the reply. False when the frame cannot be read: the caller drops the connection.
using SimFrameSink = std::function<void(const std::vector<std::uint8_t>& frame)>;
bool ServeSimCall(SimConnectLibrary& library, const std::vector<std::uint8_t>& payload,
                  const SimFrameSink& send);

}  // namespace tavoro
