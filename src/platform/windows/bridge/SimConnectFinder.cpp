#include "platform/windows/bridge/SimConnectFinder.h"

namespace tavoro {
namespace {

std::wstring modulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Loads "SimConnect.dll" with the activation context of one manifest resource active:
// the assembly's file, wherever Windows keeps it. Nothing when the assembly is not there
// (CreateActCtx refuses a context whose dependency it cannot find).
HMODULE loadThroughAssembly(const std::wstring& self, const std::wstring& folder, int resource,
                            DWORD& error) {
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID |
                      ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    context.lpSource = self.c_str();
    context.hModule = ::GetModuleHandleW(nullptr);
    context.lpResourceName = MAKEINTRESOURCEW(resource);
    // A private assembly is looked for beside the bridge.
    context.lpAssemblyDirectory = folder.c_str();
    HANDLE handle = ::CreateActCtxW(&context);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return nullptr;
    }
    ULONG_PTR cookie = 0;
    HMODULE module = nullptr;
    if (::ActivateActCtx(handle, &cookie)) {
        module = ::LoadLibraryW(L"SimConnect.dll");
        error = module ? 0 : ::GetLastError();
        ::DeactivateActCtx(0, cookie);
    } else {
        error = ::GetLastError();
    }
    ::ReleaseActCtx(handle);
    return module;
}

}  // namespace

FoundLibrary FindSimConnectForBridge(const std::wstring& bridge_folder,
                                     const std::wstring& simulator_folder, std::string& error) {
    const std::wstring self = modulePath(nullptr);
    const std::wstring beside = JoinPath(bridge_folder, L"SimConnect.dll");
    std::string tried = "assembly Microsoft.FlightSimulator.SimConnect";
    for (std::size_t i = 0; i < kSimConnectAssemblyVersions.size(); ++i) {
        DWORD last = 0;
        HMODULE module = loadThroughAssembly(self, bridge_folder,
                                             kFirstSimConnectManifest + static_cast<int>(i), last);
        tried += std::string(i ? ", " : " ") + kSimConnectAssemblyVersions[i];
        if (!module) {
            continue;
        }
        // Were the context to redirect nothing, the search order would have found the copy
        // beside us: say so rather than name an assembly that did not serve.
        if (samePath(modulePath(module), beside)) {
            return {module, "beside the bridge"};
        }
        return {module, std::string("assembly Microsoft.FlightSimulator.SimConnect ") +
                            kSimConnectAssemblyVersions[i]};
    }
    // Its own dependencies are looked for beside it, not beside us.
    if (HMODULE module = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        return {module, "beside the bridge"};
    }
    tried += "; SimConnect.dll beside the bridge";
    if (!simulator_folder.empty()) {
        const std::wstring in_simulator = JoinPath(simulator_folder, L"SimConnect.dll");
        if (HMODULE module =
                ::LoadLibraryExW(in_simulator.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
            return {module, "in the simulator's folder"};
        }
        tried += " and in the simulator's folder";
    }
    error = "tried the " + tried;
    return {};
}

}  // namespace tavoro
