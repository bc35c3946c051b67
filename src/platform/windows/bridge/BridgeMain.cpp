// The 32-bit SimConnect bridge: the simulators our pilots fly ship a 32-bit SimConnect
// library only, which the 64-bit client cannot load. The client starts this program with
// a pipe name private to it and its own process id; the bridge binds the simulator's
// library and makes the client's calls on it, forwarding what each dispatch delivers. It
// ends with its client.
//
//     tavoro-simconnect-bridge.exe --pipe NAME --client PID [--simulator-folder DIR]
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/windows/LoadedSimConnect.h"
#include "platform/windows/bridge/BridgeHost.h"
#include "platform/windows/bridge/SimConnectFinder.h"

namespace {

// Exit codes the client may read when the bridge ends before serving.
constexpr int kBadArguments = 2;
constexpr int kNoClient = 3;
constexpr int kNoPipe = 4;

std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) {
        return kBadArguments;
    }
    std::wstring pipe, simulator_folder;
    DWORD client = 0;
    for (int i = 1; i + 1 < count; i += 2) {
        const std::wstring option = arguments[i];
        if (option == L"--pipe") {
            pipe = arguments[i + 1];
        } else if (option == L"--client") {
            client = static_cast<DWORD>(std::wcstoul(arguments[i + 1], nullptr, 10));
        } else if (option == L"--simulator-folder") {
            simulator_folder = arguments[i + 1];
        } else {
            return kBadArguments;
        }
    }
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    ::LocalFree(arguments);
    if (pipe.empty() || client == 0) {
        return kBadArguments;
    }
    // Its job ends us with the client; this handle ends our serving should the job not.
    HANDLE client_process = ::OpenProcess(SYNCHRONIZE, FALSE, client);
    if (!client_process) {
        return kNoClient;
    }
    const std::wstring bridge_folder = folderOf(self);
    tavoro::LoadedSimConnect library([&](std::string& error) {
        return tavoro::FindSimConnectForBridge(bridge_folder, simulator_folder, error);
    });
    tavoro::BridgeHost host(library, client_process);
    const bool served = host.Serve(L"\\\\.\\pipe\\" + pipe);
    ::CloseHandle(client_process);
    return served ? 0 : kNoPipe;
}
