#pragma once

#include <windows.h>

#include <string>

#include "platform/SimConnectLibrary.h"

namespace tavoro {

// The bridge's side of its pipe: one client connection at a time, each frame carried out
// on the library (ServeSimCall) and answered. A connection that ends, or sends a frame that
// cannot be read, closes the library's link if it is open; the next client may then
// connect. Serving ends when the client process ends.
class BridgeHost {
public:
    BridgeHost(SimConnectLibrary& library, HANDLE client_process)
        : library_(library), client_process_(client_process) {}

    // Serves the pipe `name` (full "\\.\pipe\..." name): false when it cannot be made,
    // true once the client process has ended.
    bool Serve(const std::wstring& name);

private:
    // Waits for the overlapped operation; false when the client process ended first.
    bool wait(HANDLE pipe, OVERLAPPED& overlapped, DWORD& transferred);
    // One connection, until it ends; false when the client process ended.
    bool serveConnection(HANDLE pipe);
    bool write(HANDLE pipe, const std::vector<std::uint8_t>& frame);

    SimConnectLibrary& library_;
    HANDLE client_process_;
    bool link_open_ = false;
};

}  // namespace tavoro
