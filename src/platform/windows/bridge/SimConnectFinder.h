#pragma once

#include <array>
#include <string>

#include "platform/windows/LoadedSimConnect.h"

namespace tavoro {

// The versions of the simulator's side-by-side assembly the bridge asks for, newest first,
// and the resource ids of the manifests (in the bridge itself) that name each, in the same
// order. No id is 1: that one would be the program's own manifest, and a missing assembly
// would then stop the bridge from starting at all.
inline constexpr std::array<const char*, 3> kSimConnectAssemblyVersions = {
    "10.0.61259.0", "10.0.61242.0", "10.0.60905.0"};
inline constexpr int kFirstSimConnectManifest = 101;

// Finds the simulator's 32-bit library: through an activation context made at run time
// for each version of the assembly, newest first (Windows looks in WinSxS and, for a
// private assembly, in the bridge's folder); then "SimConnect.dll" beside the bridge; then
// in the simulator's folder, when one is known.
FoundLibrary FindSimConnectForBridge(const std::wstring& bridge_folder,
                                     const std::wstring& simulator_folder, std::string& error);

}  // namespace tavoro
