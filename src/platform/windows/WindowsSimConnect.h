#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/SimConnectLibrary.h"
#include "platform/windows/LoadedSimConnect.h"
#include "platform/windows/PipeSimConnect.h"

namespace tavoro {

// The client's SimConnect on Windows. A 64-bit SimConnect.dll that loads is used directly.
// Without one, the 32-bit bridge beside the program is started (once, and again should it
// end) and the calls go to it over a pipe private to this client: the simulators our
// pilots fly ship a 32-bit library only, which a 64-bit program cannot load. The bridge
// runs in a job that kills it when the client ends; its own end reaches the client as the
// library's quit message.
class WindowsSimConnect : public SimConnectLibrary {
public:
    struct Options {
        // Looked for directly, by the system's search order, then in the simulator's folder.
        std::wstring library = L"SimConnect.dll";
        // The bridge's full path.
        std::wstring bridge;
        // How long a starting bridge may take to offer its pipe.
        std::chrono::milliseconds start_timeout{15000};
    };
    explicit WindowsSimConnect(Options options);
    ~WindowsSimConnect() override;
    WindowsSimConnect(const WindowsSimConnect&) = delete;
    WindowsSimConnect& operator=(const WindowsSimConnect&) = delete;

    // Where the simulator's own library may lie, for the direct load and for the bridge.
    void SetSimulatorFolder(std::wstring folder);

    SimResult Open(std::string_view name) override;
    SimResult Close() override;
    std::string LibraryInUse() const override;
    std::string AbsenceReason() const override;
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
    // A bridge serving its pipe, started when none runs; false with the reason otherwise.
    bool ensureBridge(std::string& reason);
    void endBridge();

    Options options_;
    std::wstring simulator_folder_;
    LoadedSimConnect direct_;
    PipeSimConnect bridged_;
    SimConnectLibrary* active_ = nullptr;
    std::string reason_;
    HANDLE job_ = nullptr;
    HANDLE bridge_ = nullptr;
    unsigned starts_ = 0;
};

}  // namespace tavoro
