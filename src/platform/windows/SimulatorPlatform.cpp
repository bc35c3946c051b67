#include "platform/SimulatorPlatform.h"

#include "platform/windows/Win32FsuipcTransport.h"
#include "platform/windows/WindowsSimConnect.h"

namespace tavoro {
namespace {

// The folder of the running program, where the package puts the bridge.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

SimulatorPlatform MakeSimulatorPlatform() {
    WindowsSimConnect::Options options;
    options.bridge = programFolder() + L"tavoro-simconnect-bridge.exe";
    auto simconnect = std::make_unique<WindowsSimConnect>(std::move(options));
    WindowsSimConnect* library = simconnect.get();
    SimulatorPlatform platform;
    platform.fsuipc = std::make_unique<Win32FsuipcTransport>();
    platform.simconnect = std::move(simconnect);
    platform.simulator_folder_known = [library](const std::filesystem::path& folder) {
        // Native separators: the folder goes to LoadLibraryEx and to the bridge's command
        // line, and [FSX] DIR may hold forward ones.
        library->SetSimulatorFolder(std::filesystem::path(folder).make_preferred().wstring());
    };
    return platform;
}

}  // namespace tavoro
