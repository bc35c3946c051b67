/*
 * PipeSimConnect carries the SimConnect client calls over a named pipe to a host process. Each
 * call is written as a frame with a fresh send id, then the pipe is polled and decoded until the
 * reply with that id comes or a timeout passes. Frames read meanwhile are sorted: simulator
 * messages are queued for the next CallDispatch, notes are kept, and replies to other ids are
 * dropped. A read, write or decode failure, or a queue past its limits, marks the link lost: that
 * queues a quit message once and closes the handle, while CallDispatch can still hand out what was
 * queued.
 */
#include "platform/windows/PipeSimConnect.h"

#include <utility>

#include "platform/SimConnectMessages.h"

namespace tavoro {
namespace {

// What may wait between two dispatches, as on Linux: a host that sends more is taken for
// broken rather than let our memory grow.
constexpr std::size_t kMaxKeptMessages = 8192;
// Both limits are checked in takeFrames; going past either counts as a broken stream and loses the
// link.
constexpr std::size_t kMaxKeptBytes = 8 * 1024 * 1024;

}  // namespace

// Only keeps the pipe's name; nothing connects until Open.
PipeSimConnect::PipeSimConnect(std::wstring pipe) : pipe_(std::move(pipe)) {}

// Closes the handle only: no kClose call is sent to the host from here.
PipeSimConnect::~PipeSimConnect() {
    disconnect();
}

// Safe to repeat, since the handle is reset to INVALID_HANDLE_VALUE; open_ and the queued messages
// are left as they are.
void PipeSimConnect::disconnect() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

// The quit message is queued once per connection and only after a successful Open; open_ stays
// true, so CallDispatch still delivers it and what came before it, and lost_ stays set until the
// next Open.
void PipeSimConnect::lose() {
    if (open_ && !lost_) {
        // As the real library tells of a simulator that went away.
        messages_.push_back(SimRecvBuilder(kSimRecvQuit).bytes());
    }
    lost_ = true;
    disconnect();
}

// Empties the pipe without blocking: PeekNamedPipe tells how many bytes wait, exactly that many
// are read and fed to the decoder, and it loops until none wait. False on any failed Windows call,
// such as a pipe the host closed. The decoder joins frames that arrive split across reads.
bool PipeSimConnect::readAvailable() {
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            // True only means nothing more waits; it says nothing about complete frames.
            return true;
        }
        std::vector<std::uint8_t> buffer(available);
        DWORD read = 0;
        if (!::ReadFile(handle_, buffer.data(), available, &read, nullptr)) {
            return false;
        }
        decoder_.Feed(buffer.data(), read);
    }
}

// Takes every complete frame out of the decoder; true when it needs more bytes, false on a broken
// or unparsable frame or a full queue, which the caller treats as a lost link. `result` is set
// only by a reply carrying `send_id`.
bool PipeSimConnect::takeFrames(std::uint32_t send_id, std::optional<SimResult>& result) {
    std::vector<std::uint8_t> payload;
    for (;;) {
        const WireFrameDecoder::Status status = decoder_.Next(payload);
        if (status == WireFrameDecoder::Status::kNeedMore) {
            return true;
        }
        if (status == WireFrameDecoder::Status::kBroken) {
            return false;
        }
        std::optional<SimHostFrame> frame = ParseHostFrame(payload);
        if (!frame) {
            return false;
        }
        switch (frame->kind) {
            case SimHostKind::kMessage:
                // Written as a subtraction because kept_bytes_ never exceeds kMaxKeptBytes, so it
                // cannot wrap. With 100 bytes of room left, a 200-byte message fails.
                if (messages_.size() >= kMaxKeptMessages ||
                    frame->message.size() > kMaxKeptBytes - kept_bytes_) {
                    return false;
                }
                kept_bytes_ += frame->message.size();
                messages_.push_back(std::move(frame->message));
                break;
            case SimHostKind::kNote:
                note_ = std::move(frame->note);
                break;
            case SimHostKind::kReply:
                // The late reply of a call that gave up is passed over.
                if (frame->send_id == send_id) {
                    result = frame->result;
                }
                break;
        }
    }
}

// Ids rise by one per call and wrap past zero: when next_send_id_ is 0xFFFFFFFF, this call takes
// 0xFFFFFFFF and the next one takes 1.
WireWriter PipeSimConnect::start(SimCall number, std::uint32_t& send_id) {
    send_id = next_send_id_++;
    if (next_send_id_ == 0) {
        next_send_id_ = 1;  // 0 is never a call's
    }
    return SimCallFrame(number, send_id);
}

// Writes the frame, then polls every millisecond for the matching reply. A timeout fails the call
// but keeps the link, and a reply arriving later is passed over because later calls carry other
// ids; write, read or decode failures lose the link.
SimResult PipeSimConnect::call(WireWriter& writer, std::uint32_t send_id,
                               std::chrono::milliseconds timeout) {
    if (handle_ == INVALID_HANDLE_VALUE) {
        return kSimFail;
    }
    // An oversized payload fails before anything is written, and the link stays up.
    if (writer.payload_size() > kSimWireMaxFrame) {
        return kSimFail;
    }
    const std::vector<std::uint8_t> frame = writer.Frame();
    DWORD written = 0;
    if (!::WriteFile(handle_, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) ||
        written != frame.size()) {
        lose();
        return kSimFail;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<SimResult> result;
    for (;;) {
        // Messages and notes that arrive while waiting are kept even when this call ends by
        // timeout.
        if (!readAvailable() || !takeFrames(send_id, result)) {
            lose();
            return kSimFail;
        }
        if (result) {
            return *result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return kSimFail;
        }
        ::Sleep(1);
    }
}

SimResult PipeSimConnect::Open(std::string_view name) {
    // One connection at a time: opening again starts over on a new one.
    Close();
    note_.clear();
    lost_ = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    const auto deadline = std::chrono::steady_clock::now() + call_timeout_;
    for (;;) {
        file = ::CreateFileW(pipe_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
        // Only a busy pipe is retried, in waits of up to 100 ms until call_timeout_; an absent
        // pipe or any other error stops at once.
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        ::WaitNamedPipeW(pipe_.c_str(), 100);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return kSimFail;
    }
    handle_ = file;
    // A fresh decoder, so bytes left from the last connection are not mixed into this one's
    // frames.
    decoder_ = WireFrameDecoder();
    std::uint32_t send_id = 0;
    WireWriter writer = start(SimCall::kOpen, send_id);
    writer.text(name);
    const SimResult result = call(writer, send_id, open_timeout_);
    // A refused Open closes the handle and drops whatever the host sent meanwhile; open_ stays
    // false, so a loss during this call queued no quit message.
    if (result != kSimOk) {
        disconnect();
        messages_.clear();
        kept_bytes_ = 0;
        return result;
    }
    open_ = true;
    return kSimOk;
}

// The queue is emptied first, so undelivered messages are dropped even on failure. Never opened,
// it only closes any handle and fails; otherwise kClose is sent and the link counts as closed
// whatever the reply.
SimResult PipeSimConnect::Close() {
    messages_.clear();
    kept_bytes_ = 0;
    if (!open_) {
        disconnect();
        return kSimFail;
    }
    std::uint32_t send_id = 0;
    WireWriter writer = start(SimCall::kClose, send_id);
    const SimResult result = call(writer, send_id, call_timeout_);
    open_ = false;
    disconnect();
    return result;
}

// With the handle still there, the host is asked to dispatch, and call queues the messages it
// sends as a side effect; then every queued message is delivered. After a loss it delivers what is
// left, the quit message included, without the host, and fails only when nothing is left.
SimResult PipeSimConnect::CallDispatch(const SimMessageProc& proc) {
    if (!open_) {
        return kSimFail;
    }
    SimResult result = kSimOk;
    if (handle_ != INVALID_HANDLE_VALUE) {
        std::uint32_t send_id = 0;
        WireWriter writer = start(SimCall::kCallDispatch, send_id);
        result = call(writer, send_id, call_timeout_);
    } else if (messages_.empty()) {
        return kSimFail;
    }
    // One by one, so that a procedure that throws loses only the message in hand: the rest
    // wait for the next dispatch.
    while (!messages_.empty()) {
        // Popped and counted out before the procedure runs, so if it throws only this message is
        // gone and kept_bytes_ still matches the queue.
        const std::vector<std::uint8_t> message = std::move(messages_.front());
        messages_.pop_front();
        kept_bytes_ -= message.size();
        // With no procedure the queue is emptied without delivery.
        if (proc) {
            proc(message.data(), static_cast<std::uint32_t>(message.size()));
        }
    }
    // Messages delivered count as a dispatch even when the host's reply did not come.
    return lost_ ? kSimOk : result;
}

// Every call below: closed, it fails without reaching the host.
#define TAVORO_PIPE_CALL(number, arguments) \
    if (!open_) {                           \
        return kSimFail;                    \
    }                                       \
    std::uint32_t send_id = 0;              \
    WireWriter w = start(number, send_id);  \
    arguments;                              \
    return call(w, send_id, call_timeout_)

SimResult PipeSimConnect::MenuAddItem(std::string_view text, std::uint32_t menu_event,
                                      std::uint32_t data) {
    // Fields go in the order the host reads them: text, then menu event, then data.
    TAVORO_PIPE_CALL(SimCall::kMenuAddItem, w.text(text).word(menu_event).word(data));
}

SimResult PipeSimConnect::MenuAddSubItem(std::uint32_t menu_event, std::string_view text,
                                         std::uint32_t sub_event, std::uint32_t data) {
    TAVORO_PIPE_CALL(SimCall::kMenuAddSubItem,
                     w.word(menu_event).text(text).word(sub_event).word(data));
}

SimResult PipeSimConnect::MenuDeleteSubItem(std::uint32_t menu_event, std::uint32_t sub_event) {
    TAVORO_PIPE_CALL(SimCall::kMenuDeleteSubItem, w.word(menu_event).word(sub_event));
}

SimResult PipeSimConnect::MenuDeleteItem(std::uint32_t menu_event) {
    TAVORO_PIPE_CALL(SimCall::kMenuDeleteItem, w.word(menu_event));
}

SimResult PipeSimConnect::AddToDataDefinition(std::uint32_t define_id, std::string_view datum_name,
                                              std::string_view units, std::uint32_t datum_type,
                                              float epsilon, std::uint32_t datum_id) {
    TAVORO_PIPE_CALL(SimCall::kAddToDataDefinition, w.word(define_id)
                                                        .text(datum_name)
                                                        .text(units)
                                                        .word(datum_type)
                                                        .real(epsilon)
                                                        .word(datum_id));
}

SimResult PipeSimConnect::MapClientEventToSimEvent(std::uint32_t event_id,
                                                   std::string_view event_name) {
    TAVORO_PIPE_CALL(SimCall::kMapClientEventToSimEvent, w.word(event_id).text(event_name));
}

SimResult PipeSimConnect::AddClientEventToNotificationGroup(std::uint32_t group_id,
                                                            std::uint32_t event_id, bool maskable) {
    // The flag goes out as a word, 1 or 0.
    TAVORO_PIPE_CALL(SimCall::kAddClientEventToNotificationGroup,
                     w.word(group_id).word(event_id).word(maskable ? 1 : 0));
}

SimResult PipeSimConnect::SetNotificationGroupPriority(std::uint32_t group_id,
                                                       std::uint32_t priority) {
    TAVORO_PIPE_CALL(SimCall::kSetNotificationGroupPriority, w.word(group_id).word(priority));
}

SimResult PipeSimConnect::SubscribeToSystemEvent(std::uint32_t event_id,
                                                 std::string_view system_event_name) {
    TAVORO_PIPE_CALL(SimCall::kSubscribeToSystemEvent, w.word(event_id).text(system_event_name));
}

SimResult PipeSimConnect::RequestDataOnSimObjectType(std::uint32_t request_id,
                                                     std::uint32_t define_id,
                                                     std::uint32_t radius_m,
                                                     std::uint32_t object_type) {
    TAVORO_PIPE_CALL(SimCall::kRequestDataOnSimObjectType,
                     w.word(request_id).word(define_id).word(radius_m).word(object_type));
}

SimResult PipeSimConnect::SetDataOnSimObject(std::uint32_t define_id, std::uint32_t object_id,
                                             std::uint32_t flags, std::uint32_t count,
                                             std::uint32_t unit_size, const void* data) {
    // Computed in 64 bits so count times unit_size cannot wrap: 65536 by 65536 gives 2^32 and is
    // refused, where 32 bits would give 0. A null pointer passes only for zero bytes.
    const std::uint64_t size = std::uint64_t(count) * unit_size;
    if (size > kSimWireMaxFrame - 64 || (size > 0 && data == nullptr)) {
        return kSimFail;
    }
    // After a loss open_ is still true, so the call reaches call, which fails at once on the
    // closed handle.
    TAVORO_PIPE_CALL(SimCall::kSetDataOnSimObject,
                     w.word(define_id).word(object_id).word(flags).word(count).word(unit_size).blob(
                         data, static_cast<std::size_t>(size)));
}

SimResult PipeSimConnect::TransmitClientEvent(std::uint32_t object_id, std::uint32_t event_id,
                                              std::uint32_t data, std::uint32_t group_id,
                                              std::uint32_t flags) {
    TAVORO_PIPE_CALL(SimCall::kTransmitClientEvent,
                     w.word(object_id).word(event_id).word(data).word(group_id).word(flags));
}

SimResult PipeSimConnect::AICreateSimulatedObject(std::string_view container_title,
                                                  const SimInitPosition& position,
                                                  std::uint32_t request_id) {
    // Two statements fill the argument slot: the position is written between the title and the
    // request id.
    TAVORO_PIPE_CALL(SimCall::kAICreateSimulatedObject, w.text(container_title);
                     AddInitPosition(w, position); w.word(request_id));
}

SimResult PipeSimConnect::AIRemoveObject(std::uint32_t object_id, std::uint32_t request_id) {
    TAVORO_PIPE_CALL(SimCall::kAIRemoveObject, w.word(object_id).word(request_id));
}

SimResult PipeSimConnect::WeatherRequestObservationAtStation(std::uint32_t request_id,
                                                             std::string_view icao) {
    TAVORO_PIPE_CALL(SimCall::kWeatherRequestObservationAtStation, w.word(request_id).text(icao));
}

SimResult PipeSimConnect::WeatherRequestObservationAtNearestStation(std::uint32_t request_id,
                                                                    float latitude,
                                                                    float longitude) {
    TAVORO_PIPE_CALL(SimCall::kWeatherRequestObservationAtNearestStation,
                     w.word(request_id).real(latitude).real(longitude));
}

SimResult PipeSimConnect::WeatherRequestInterpolatedObservation(std::uint32_t request_id,
                                                                float latitude, float longitude,
                                                                float altitude_m) {
    TAVORO_PIPE_CALL(SimCall::kWeatherRequestInterpolatedObservation,
                     w.word(request_id).real(latitude).real(longitude).real(altitude_m));
}

SimResult PipeSimConnect::WeatherSetModeCustom() {
    // No arguments; (void)w only fills the macro's argument slot.
    TAVORO_PIPE_CALL(SimCall::kWeatherSetModeCustom, (void)w);
}

SimResult PipeSimConnect::WeatherSetObservation(std::uint32_t seconds, std::string_view metar) {
    // The seconds go before the METAR text, as the host reads them.
    TAVORO_PIPE_CALL(SimCall::kWeatherSetObservation, w.word(seconds).text(metar));
}

#undef TAVORO_PIPE_CALL

}  // namespace tavoro
