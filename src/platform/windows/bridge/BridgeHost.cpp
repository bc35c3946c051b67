/*
 * Serves one named pipe for a bridge: a single client at a time, whose frames are decoded, carried
 * out on the library by ServeSimCall and answered with the frames it writes back. Each connect,
 * read and write is overlapped and waited on together with the client process handle, so the
 * client process ending cancels pending I/O and stops serving. link_open_ follows the Open and
 * Close frames served, so a connection's end can close a link its client left open before the next
 * client connects.
 */
#include "platform/windows/bridge/BridgeHost.h"

#include <vector>

#include "platform/LittleEndian.h"
#include "platform/SimCallHost.h"
#include "platform/SimHostWire.h"

namespace tavoro {
namespace {

// Size of each read and of the pipe buffers; a longer frame arrives over several reads and the
// decoder joins them.
constexpr DWORD kPipeBuffer = 64 * 1024;

struct Event {
    // Manual-reset and initially unsignalled, so each operation resets it before starting.
    Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { ::CloseHandle(handle); }
    HANDLE handle;
};

}  // namespace

bool BridgeHost::wait(HANDLE pipe, OVERLAPPED& overlapped, DWORD& transferred) {
    const HANDLE handles[] = {overlapped.hEvent, client_process_};
    const DWORD count = client_process_ ? 2 : 1;
    // Any other outcome, the client process ending or the wait failing, cancels the I/O and waits
    // for the cancel to finish, so the OVERLAPPED on the caller's stack is no longer written once
    // this returns.
    if (::WaitForMultipleObjects(count, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIo(pipe);
        ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
        return false;
    }
    return true;
}

bool BridgeHost::write(HANDLE pipe, const std::vector<std::uint8_t>& frame) {
    Event done;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.handle;
    DWORD written = 0;
    if (!::WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &overlapped) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    if (!wait(pipe, overlapped, written)) {
        return false;
    }
    return ::GetOverlappedResult(pipe, &overlapped, &written, TRUE) && written == frame.size();
}

bool BridgeHost::serveConnection(HANDLE pipe) {
    WireFrameDecoder decoder;
    std::vector<std::uint8_t> buffer(kPipeBuffer);
    std::vector<std::uint8_t> payload;
    Event readable;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = readable.handle;
        ::ResetEvent(readable.handle);
        DWORD read = 0;
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                        &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            // A read that fails outright means the pipe broke; true tells Serve the client process
            // may still live.
            return true;  // the client hung up
        }
        if (!wait(pipe, overlapped, read)) {
            return false;
        }
        // ERROR_MORE_DATA still delivers the bytes read; the decoder joins them with the rest.
        if (!::GetOverlappedResult(pipe, &overlapped, &read, TRUE) &&
            ::GetLastError() != ERROR_MORE_DATA) {
            return true;
        }
        decoder.Feed(buffer.data(), read);
        for (;;) {
            const WireFrameDecoder::Status status = decoder.Next(payload);
            if (status == WireFrameDecoder::Status::kNeedMore) {
                break;
            }
            bool written = true;
            // Any status but kFrame counts as unserved, as does a frame ServeSimCall rejects;
            // after one failed reply write, later writes are skipped.
            const bool served =
                status == WireFrameDecoder::Status::kFrame &&
                ServeSimCall(library_, payload, [&](const std::vector<std::uint8_t>& frame) {
                    written = written && write(pipe, frame);
                });
            // The call number is the payload's first little-endian 32 bits; it alone sets
            // link_open_, not what the library answered.
            if (served && payload.size() >= 4) {
                const std::uint32_t call = LoadLe32(payload.data());
                if (call == static_cast<std::uint32_t>(SimCall::kOpen)) {
                    link_open_ = true;
                } else if (call == static_cast<std::uint32_t>(SimCall::kClose)) {
                    link_open_ = false;
                }
            }
            if (!served || !written) {
                return ::WaitForSingleObject(client_process_, 0) != WAIT_OBJECT_0;
            }
        }
    }
}

bool BridgeHost::Serve(const std::wstring& name) {
    // One instance, made by us first: nobody else can serve under our client's name.
    DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    HANDLE pipe = ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        mode, 1, kPipeBuffer, kPipeBuffer, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return false;
    }
    Event connected;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.handle;
        ::ResetEvent(connected.handle);
        bool ready = false;
        // A client that connected before this call shows as ERROR_PIPE_CONNECTED; any other error
        // leaves ready false.
        if (::ConnectNamedPipe(pipe, &overlapped)) {
            ready = true;
        } else if (::GetLastError() == ERROR_PIPE_CONNECTED) {
            ready = true;
        } else if (::GetLastError() == ERROR_IO_PENDING) {
            DWORD ignored = 0;
            if (!wait(pipe, overlapped, ignored)) {
                break;
            }
            ready = ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE) ||
                    ::GetLastError() == ERROR_PIPE_CONNECTED;
        }
        // A failed connect skips serving and counts the client as alive, so the loop only retries.
        const bool client_alive = !ready || serveConnection(pipe);
        // A client gone leaves the simulator's link to close, so that the next one starts
        // from a fresh Open, as it would with the library itself.
        if (link_open_) {
            library_.Close();
            link_open_ = false;
        }
        ::DisconnectNamedPipe(pipe);
        // Disconnecting frees the single instance for the next client; serving stops once the
        // client process has ended, which also returns true.
        if (!client_alive || ::WaitForSingleObject(client_process_, 0) == WAIT_OBJECT_0) {
            break;
        }
        if (!ready) {
            ::Sleep(50);  // a failed connect must not spin
        }
    }
    ::CloseHandle(pipe);
    return true;
}

}  // namespace tavoro
