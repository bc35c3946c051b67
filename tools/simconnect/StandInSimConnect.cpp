// A SimConnect.dll of our own, for tests only: the calls the client makes, carried over a
// named pipe to the stand-in simulator by the same pipe client the program uses in front
// of its bridge. The client, or the bridge for the 32-bit build of it, loads it exactly as
// it loads the simulator's library. The handle it gives out is the connection's address.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/windows/PipeSimConnect.h"

namespace {

using tavoro::PipeSimConnect;

// The handle the caller holds is the PipeSimConnect pointer itself, so turning it back is a plain
// cast. A null handle gives a null connection, which FORWARD and SimConnect_Close answer with
// E_FAIL.
tavoro::PipeSimConnect* connectionOf(HANDLE handle) {
    return static_cast<PipeSimConnect*>(handle);
}

// TAVORO_SIM_PIPE picks the pipe when it is set and not empty, otherwise "tavoro-simconnect" is
// used, always under the local pipe prefix: TAVORO_SIM_PIPE=test1 gives \\.\pipe\test1, and an
// empty variable counts as unset.
std::wstring pipeName() {
    const wchar_t* given = _wgetenv(L"TAVORO_SIM_PIPE");
    return std::wstring(L"\\\\.\\pipe\\") +
           (given && *given ? std::wstring(given) : std::wstring(L"tavoro-simconnect"));
}

// A null C string from the caller becomes an empty std::string, so the connection's methods are
// never handed a null pointer.
std::string text(const char* value) {
    return value ? std::string(value) : std::string();
}

}  // namespace

// Each export has C linkage and the __stdcall convention, so its name is not C++-mangled and the
// callee clears the arguments, as the caller's declarations of these functions need.
#define SIMCONNECT_EXPORT extern "C" __declspec(dllexport) HRESULT __stdcall
// FORWARD needs a parameter named handle in scope and declares a local named connection, so it can
// appear once per function. It returns E_FAIL for a null handle and otherwise whatever the
// connection's method returns.
#define FORWARD(call)                                  \
    PipeSimConnect* connection = connectionOf(handle); \
    return connection ? connection->call : E_FAIL

// *handle is cleared first so that a failed open leaves the caller holding null. The connection is
// kept only when Open returns S_OK; otherwise it is deleted and its result passed back. Only the
// client name is forwarded; the window, message, event and index arguments are not used.
SIMCONNECT_EXPORT SimConnect_Open(HANDLE* handle, const char* name, HWND, DWORD, HANDLE, DWORD) {
    if (!handle) {
        return E_POINTER;
    }
    *handle = nullptr;
    auto* connection = new PipeSimConnect(pipeName());
    const HRESULT result = connection->Open(text(name));
    if (result != S_OK) {
        delete connection;
        return result;
    }
    *handle = connection;
    return S_OK;
}

SIMCONNECT_EXPORT SimConnect_Close(HANDLE handle) {
    PipeSimConnect* connection = connectionOf(handle);
    if (!connection) {
        return E_FAIL;
    }
    // The connection is deleted whatever Close returned, so the handle dangles after this call and
    // must not be passed again, not even to a second SimConnect_Close.
    const HRESULT result = connection->Close();
    delete connection;
    return result;
}

SIMCONNECT_EXPORT SimConnect_CallDispatch(HANDLE handle,
                                          void(CALLBACK* dispatch)(void*, DWORD, void*),
                                          void* context) {
    // Each message the connection dispatches reaches the caller's callback with its size and the
    // caller's context. The const is cast away because the callback takes a non-const pointer.
    // With a null callback CallDispatch still runs and its messages are dropped.
    FORWARD(CallDispatch([&](const std::uint8_t* message, std::uint32_t size) {
        if (dispatch) {
            dispatch(const_cast<std::uint8_t*>(message), size, context);
        }
    }));
}

SIMCONNECT_EXPORT SimConnect_MenuAddItem(HANDLE handle, const char* item, DWORD menu_event,
                                         DWORD data) {
    FORWARD(MenuAddItem(text(item), menu_event, data));
}

SIMCONNECT_EXPORT SimConnect_MenuAddSubItem(HANDLE handle, DWORD menu_event, const char* item,
                                            DWORD sub_event, DWORD data) {
    FORWARD(MenuAddSubItem(menu_event, text(item), sub_event, data));
}

SIMCONNECT_EXPORT SimConnect_MenuDeleteSubItem(HANDLE handle, DWORD menu_event, DWORD sub_event) {
    FORWARD(MenuDeleteSubItem(menu_event, sub_event));
}

SIMCONNECT_EXPORT SimConnect_MenuDeleteItem(HANDLE handle, DWORD menu_event) {
    FORWARD(MenuDeleteItem(menu_event));
}

SIMCONNECT_EXPORT SimConnect_AddToDataDefinition(HANDLE handle, DWORD define_id,
                                                 const char* datum_name, const char* units,
                                                 DWORD datum_type, float epsilon, DWORD datum_id) {
    FORWARD(AddToDataDefinition(define_id, text(datum_name), text(units), datum_type, epsilon,
                                datum_id));
}

SIMCONNECT_EXPORT SimConnect_MapClientEventToSimEvent(HANDLE handle, DWORD event_id,
                                                      const char* event_name) {
    FORWARD(MapClientEventToSimEvent(event_id, text(event_name)));
}

SIMCONNECT_EXPORT SimConnect_AddClientEventToNotificationGroup(HANDLE handle, DWORD group_id,
                                                               DWORD event_id, BOOL maskable) {
    // Any nonzero BOOL counts as maskable, not only TRUE.
    FORWARD(AddClientEventToNotificationGroup(group_id, event_id, maskable != FALSE));
}

SIMCONNECT_EXPORT SimConnect_SetNotificationGroupPriority(HANDLE handle, DWORD group_id,
                                                          DWORD priority) {
    FORWARD(SetNotificationGroupPriority(group_id, priority));
}

SIMCONNECT_EXPORT SimConnect_SubscribeToSystemEvent(HANDLE handle, DWORD event_id,
                                                    const char* name) {
    FORWARD(SubscribeToSystemEvent(event_id, text(name)));
}

SIMCONNECT_EXPORT SimConnect_RequestDataOnSimObjectType(HANDLE handle, DWORD request_id,
                                                        DWORD define_id, DWORD radius_m,
                                                        DWORD object_type) {
    FORWARD(RequestDataOnSimObjectType(request_id, define_id, radius_m, object_type));
}

SIMCONNECT_EXPORT SimConnect_SetDataOnSimObject(HANDLE handle, DWORD define_id, DWORD object_id,
                                                DWORD flags, DWORD count, DWORD unit_size,
                                                void* data) {
    FORWARD(SetDataOnSimObject(define_id, object_id, flags, count, unit_size, data));
}

SIMCONNECT_EXPORT SimConnect_TransmitClientEvent(HANDLE handle, DWORD object_id, DWORD event_id,
                                                 DWORD data, DWORD group_id, DWORD flags) {
    FORWARD(TransmitClientEvent(object_id, event_id, data, group_id, flags));
}

// The initial position arrives as a SimInitPosition passed by value and is handed on unchanged
// with the title and request number.
SIMCONNECT_EXPORT SimConnect_AICreateSimulatedObject(HANDLE handle, const char* title,
                                                     tavoro::SimInitPosition position,
                                                     DWORD request_id) {
    FORWARD(AICreateSimulatedObject(text(title), position, request_id));
}

SIMCONNECT_EXPORT SimConnect_AIRemoveObject(HANDLE handle, DWORD object_id, DWORD request_id) {
    FORWARD(AIRemoveObject(object_id, request_id));
}

SIMCONNECT_EXPORT SimConnect_WeatherRequestObservationAtStation(HANDLE handle, DWORD request_id,
                                                                const char* icao) {
    FORWARD(WeatherRequestObservationAtStation(request_id, text(icao)));
}

SIMCONNECT_EXPORT SimConnect_WeatherRequestObservationAtNearestStation(HANDLE handle,
                                                                       DWORD request_id,
                                                                       float latitude,
                                                                       float longitude) {
    FORWARD(WeatherRequestObservationAtNearestStation(request_id, latitude, longitude));
}

SIMCONNECT_EXPORT SimConnect_WeatherRequestInterpolatedObservation(HANDLE handle, DWORD request_id,
                                                                   float latitude, float longitude,
                                                                   float altitude_m) {
    FORWARD(WeatherRequestInterpolatedObservation(request_id, latitude, longitude, altitude_m));
}

SIMCONNECT_EXPORT SimConnect_WeatherSetModeCustom(HANDLE handle) {
    FORWARD(WeatherSetModeCustom());
}

SIMCONNECT_EXPORT SimConnect_WeatherSetObservation(HANDLE handle, DWORD seconds,
                                                   const char* metar) {
    FORWARD(WeatherSetObservation(seconds, text(metar)));
}
