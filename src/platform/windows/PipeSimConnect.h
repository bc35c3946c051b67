#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SimConnectLibrary.h"
#include "platform/SimHostWire.h"

namespace tavoro {

// The library's calls carried over a named pipe on the call/reply/message wire
// (SimHostWire.h) to a host that makes them: the 32-bit bridge in front of the simulator's
// own library, or the stand-in simulator. One connection per Open, one call at a time;
// every wait is bounded, so a hung host costs a call its timeout, not forever. Free of Qt:
// the stand-in library for tests is built on it too.
class PipeSimConnect : public SimConnectLibrary {
public:
    // `pipe` is the full name, "\\.\pipe\...".
    explicit PipeSimConnect(std::wstring pipe = {});
    ~PipeSimConnect() override;
    PipeSimConnect(const PipeSimConnect&) = delete;
    PipeSimConnect& operator=(const PipeSimConnect&) = delete;

    // Where the next Open connects.
    void SetPipe(std::wstring pipe) { pipe_ = std::move(pipe); }
    // How long a call waits for its reply; Open, which may load a library first, and
    // CallDispatch have their own.
    void SetTimeouts(std::chrono::milliseconds call, std::chrono::milliseconds open) {
        call_timeout_ = call;
        open_timeout_ = open;
    }
    // What the host last said of its library: the one it opened, or why it could not.
    const std::string& note() const { return note_; }
    // The pipe broke or the host sent what we cannot read or keep.
    bool lost() const { return lost_; }

    SimResult Open(std::string_view name) override;
    SimResult Close() override;
    SimResult MenuAddItem(std::string_view text, std::uint32_t menu_event,
                          std::uint32_t data) override;
    SimResult MenuAddSubItem(std::uint32_t menu_event, std::string_view text,
                             std::uint32_t sub_event, std::uint32_t data) override;
    SimResult MenuDeleteSubItem(std::uint32_t menu_event, std::uint32_t sub_event) override;
    SimResult MenuDeleteItem(std::uint32_t menu_event) override;
    SimResult AddToDataDefinition(std::uint32_t define_id, std::string_view datum_name,
                                  std::string_view units, std::uint32_t datum_type, float epsilon,
                                  std::uint32_t datum_id) override;
    SimResult MapClientEventToSimEvent(std::uint32_t event_id,
                                       std::string_view event_name) override;
    SimResult AddClientEventToNotificationGroup(std::uint32_t group_id, std::uint32_t event_id,
                                                bool maskable) override;
    SimResult SetNotificationGroupPriority(std::uint32_t group_id, std::uint32_t priority) override;
    SimResult SubscribeToSystemEvent(std::uint32_t event_id,
                                     std::string_view system_event_name) override;
    SimResult RequestDataOnSimObjectType(std::uint32_t request_id, std::uint32_t define_id,
                                         std::uint32_t radius_m,
                                         std::uint32_t object_type) override;
    SimResult CallDispatch(const SimMessageProc& proc) override;
    SimResult SetDataOnSimObject(std::uint32_t define_id, std::uint32_t object_id,
                                 std::uint32_t flags, std::uint32_t count, std::uint32_t unit_size,
                                 const void* data) override;
    SimResult TransmitClientEvent(std::uint32_t object_id, std::uint32_t event_id,
                                  std::uint32_t data, std::uint32_t group_id,
                                  std::uint32_t flags) override;
    SimResult AICreateSimulatedObject(std::string_view container_title,
                                      const SimInitPosition& position,
                                      std::uint32_t request_id) override;
    SimResult AIRemoveObject(std::uint32_t object_id, std::uint32_t request_id) override;
    SimResult WeatherRequestObservationAtStation(std::uint32_t request_id,
                                                 std::string_view icao) override;
    SimResult WeatherRequestObservationAtNearestStation(std::uint32_t request_id, float latitude,
                                                        float longitude) override;
    SimResult WeatherRequestInterpolatedObservation(std::uint32_t request_id, float latitude,
                                                    float longitude, float altitude_m) override;
    SimResult WeatherSetModeCustom() override;
    SimResult WeatherSetObservation(std::uint32_t seconds, std::string_view metar) override;

private:
    SimResult call(WireWriter& frame, std::uint32_t send_id, std::chrono::milliseconds timeout);
    WireWriter start(SimCall number, std::uint32_t& send_id);
    // Reads what has arrived without waiting; false when the pipe broke.
    bool readAvailable();
    // Moves the complete frames into the kept messages and notes; the reply to `send_id`
    // into `result`. False on a frame that cannot be read or kept.
    bool takeFrames(std::uint32_t send_id, std::optional<SimResult>& result);
    // The connection is gone for good: told by the library's quit message.
    void lose();
    void disconnect();

    std::wstring pipe_;
    std::chrono::milliseconds call_timeout_{2000};
    std::chrono::milliseconds open_timeout_{10000};
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool open_ = false;
    bool lost_ = false;
    std::uint32_t next_send_id_ = 1;
    WireFrameDecoder decoder_;
    std::deque<std::vector<std::uint8_t>> messages_;
    std::size_t kept_bytes_ = 0;
    std::string note_;
};

}  // namespace tavoro
