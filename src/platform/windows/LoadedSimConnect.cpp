/*
 * Drives a SimConnect library loaded at run time on Windows, behind the same calls the program
 * makes elsewhere. Load finds the library through a supplied finder or through the search order
 * and fallback folders, and resolves every entry point into one table. Open then keeps the single
 * connection handle that each later call passes on. CallDispatch routes the library's callbacks
 * through a static trampoline to the program's procedure, holds any messages that arrive after the
 * procedure throws for the next dispatch, and raises the exception again outside the library.
 * Helpers turn module paths, file versions and system errors into UTF-8 text for reports.
 */
#include "platform/windows/LoadedSimConnect.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

namespace tavoro {
namespace {

using Handle = HANDLE;
using Dword = DWORD;
using DispatchProc = void(CALLBACK*)(void* data, Dword size, void* context);

// Gives the library the terminated text it expects: the copy lives until the end of the full
// expression, so its c_str stays valid for the whole library call it is passed to.
std::string z(std::string_view text) {
    return std::string(text);
}

}  // namespace

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    // Two passes of WideCharToMultiByte: the first, with no buffer, measures the UTF-8 length, and
    // the second fills a string of exactly that size. A failed measure gives zero and so an empty
    // string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::string ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // Only a length below the buffer size is the whole name; one equal to it was cut short, so
        // the buffer doubles and the call repeats: a 300-character path first fills all 260, then
        // fits in 520.
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

// Reads the fixed version block of the module's file and prints its four 16-bit parts. The buffer
// does not grow here: a path of MAX_PATH characters or more gives an empty version, as does a file
// with no version resource.
std::string ModuleFileVersion(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return {};
    }
    path.resize(length);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<std::uint8_t> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT info_size = 0;
    // The root query "\\" points info at the VS_FIXEDFILEINFO inside data, and its size is checked
    // before any field is read.
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) ||
        !info || info_size < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    char text[64];
    // Each DWORD holds two parts, high word first: dwFileVersionMS 0x00010002 and dwFileVersionLS
    // 0x00030004 print as 1.2.3.4.
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    return text;
}

std::wstring JoinPath(std::wstring folder, const std::wstring& file) {
    // Windows calls that take a full path (LoadLibraryEx with an altered search path among
    // them) want backslashes: a folder from a configuration may carry forward ones.
    for (wchar_t& c : folder) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // A separator is added only when one is missing: "C:/Sim" and "C:\Sim\" both join with
    // SimConnect.dll into "C:\Sim\SimConnect.dll".
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder + file;
}

std::string SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, hence the cast of the pointer's address; LocalFree releases it
    // below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) {
        ::LocalFree(buffer);
    }
    // System texts can end with a period and a line break; trimming them lets the text sit inside
    // the parentheses callers put round it, as in "(system error 126, <text>)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    std::string out = "system error " + std::to_string(error);
    // With no system text only the number is given, as "system error 126".
    return text.empty() ? out : out + ", " + Utf8FromWide(text);
}

// The library's calls as its public reference declares them; every id and enumeration
// travels as a 32-bit word, BOOL as int.
struct LoadedSimConnect::Calls {
    HRESULT(WINAPI* Open)(Handle*, const char*, HWND, Dword, Handle, Dword);
    HRESULT(WINAPI* Close)(Handle);
    HRESULT(WINAPI* MenuAddItem)(Handle, const char*, Dword, Dword);
    HRESULT(WINAPI* MenuAddSubItem)(Handle, Dword, const char*, Dword, Dword);
    HRESULT(WINAPI* MenuDeleteSubItem)(Handle, Dword, Dword);
    HRESULT(WINAPI* MenuDeleteItem)(Handle, Dword);
    HRESULT(WINAPI* AddToDataDefinition)
    (Handle, Dword, const char*, const char*, Dword, float, Dword);
    HRESULT(WINAPI* MapClientEventToSimEvent)(Handle, Dword, const char*);
    HRESULT(WINAPI* AddClientEventToNotificationGroup)(Handle, Dword, Dword, BOOL);
    HRESULT(WINAPI* SetNotificationGroupPriority)(Handle, Dword, Dword);
    HRESULT(WINAPI* SubscribeToSystemEvent)(Handle, Dword, const char*);
    HRESULT(WINAPI* RequestDataOnSimObjectType)(Handle, Dword, Dword, Dword, Dword);
    // The library hands each message to the DispatchProc together with the context pointer passed
    // here; CallDispatch below passes dispatchTrampoline and this object.
    HRESULT(WINAPI* CallDispatch)(Handle, DispatchProc, void*);
    HRESULT(WINAPI* SetDataOnSimObject)(Handle, Dword, Dword, Dword, Dword, Dword, void*);
    HRESULT(WINAPI* TransmitClientEvent)(Handle, Dword, Dword, Dword, Dword, Dword);
    // The initial position goes by value, as declared.
    HRESULT(WINAPI* AICreateSimulatedObject)(Handle, const char*, SimInitPosition, Dword);
    HRESULT(WINAPI* AIRemoveObject)(Handle, Dword, Dword);
    HRESULT(WINAPI* WeatherRequestObservationAtStation)(Handle, Dword, const char*);
    HRESULT(WINAPI* WeatherRequestObservationAtNearestStation)(Handle, Dword, float, float);
    HRESULT(WINAPI* WeatherRequestInterpolatedObservation)(Handle, Dword, float, float, float);
    HRESULT(WINAPI* WeatherSetModeCustom)(Handle);
    HRESULT(WINAPI* WeatherSetObservation)(Handle, Dword, const char*);
};

// The library is looked up by this name first, then in each fallback folder; the other constructor
// leaves the whole search to a supplied finder.
LoadedSimConnect::LoadedSimConnect(std::wstring library, std::vector<std::wstring> fallback_folders)
    : library_(std::move(library)), fallback_folders_(std::move(fallback_folders)) {}

LoadedSimConnect::LoadedSimConnect(LibraryFinder finder) : finder_(std::move(finder)) {}

FoundLibrary LoadedSimConnect::findBySearchOrder(std::string& error) const {
    FoundLibrary found;
    found.module = ::LoadLibraryW(library_.c_str());
    found.how = "by the system's search order";
    // Kept so that the report names the search order's error unless a folder gives a more telling
    // one.
    DWORD last = found.module ? 0 : ::GetLastError();
    // Folders are tried in order and the first that loads ends the search; empty entries are
    // passed over. how is set for each folder tried, but it is only read once a module has loaded.
    for (const std::wstring& folder : fallback_folders_) {
        if (found.module) {
            break;
        }
        if (folder.empty()) {
            continue;
        }
        // Its own dependencies are looked for beside it, not beside us.
        found.module = ::LoadLibraryExW(JoinPath(folder, L"SimConnect.dll").c_str(), nullptr,
                                        LOAD_WITH_ALTERED_SEARCH_PATH);
        found.how = "in the simulator's folder";
        // A library there that is not for us (a 32-bit one: error 193) says more than
        // the search order's "not found".
        if (!found.module && ::GetLastError() != ERROR_MOD_NOT_FOUND) {
            last = ::GetLastError();
        }
    }
    // Reports the latest error that was not a plain "module not found", or the search order's own
    // when every folder merely lacked the file.
    if (!found.module) {
        error = "SimConnect library not found (" + SystemErrorText(last) + ")";
    }
    return found;
}

LoadedSimConnect::~LoadedSimConnect() {
    // Closed first, because Close calls into the library through the table, which must still be
    // loaded.
    Close();
    if (module_) {
        ::FreeLibrary(module_);
    }
}

bool LoadedSimConnect::Load() {
    // One load is enough: later calls, and an Open after a Close, reuse the module already held.
    if (module_) {
        return true;
    }
    std::string error;
    // A supplied finder replaces the whole search and reports its failure through the same error
    // string.
    const FoundLibrary found = finder_ ? finder_(error) : findBySearchOrder(error);
    HMODULE module = found.module;
    if (!module) {
        load_error_ = error;
        return false;
    }
    auto calls = std::make_unique<Calls>();
    bool complete = true;
    // Every entry point is still looked up after one is missing, but only the first missing name
    // is kept in load_error_.
    auto find = [&](auto& call, const char* name) {
        FARPROC address = ::GetProcAddress(module, name);
        if (!address) {
            if (complete) {
                load_error_ = std::string("SimConnect library without ") + name;
            }
            complete = false;
            return;
        }
        // FARPROC is cast through void (*)() to the field's own pointer type, which decltype finds
        // behind the reference.
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
            reinterpret_cast<void (*)()>(address));
    };
    find(calls->Open, "SimConnect_Open");
    find(calls->Close, "SimConnect_Close");
    find(calls->MenuAddItem, "SimConnect_MenuAddItem");
    find(calls->MenuAddSubItem, "SimConnect_MenuAddSubItem");
    find(calls->MenuDeleteSubItem, "SimConnect_MenuDeleteSubItem");
    find(calls->MenuDeleteItem, "SimConnect_MenuDeleteItem");
    find(calls->AddToDataDefinition, "SimConnect_AddToDataDefinition");
    find(calls->MapClientEventToSimEvent, "SimConnect_MapClientEventToSimEvent");
    find(calls->AddClientEventToNotificationGroup, "SimConnect_AddClientEventToNotificationGroup");
    find(calls->SetNotificationGroupPriority, "SimConnect_SetNotificationGroupPriority");
    find(calls->SubscribeToSystemEvent, "SimConnect_SubscribeToSystemEvent");
    find(calls->RequestDataOnSimObjectType, "SimConnect_RequestDataOnSimObjectType");
    find(calls->CallDispatch, "SimConnect_CallDispatch");
    find(calls->SetDataOnSimObject, "SimConnect_SetDataOnSimObject");
    find(calls->TransmitClientEvent, "SimConnect_TransmitClientEvent");
    find(calls->AICreateSimulatedObject, "SimConnect_AICreateSimulatedObject");
    find(calls->AIRemoveObject, "SimConnect_AIRemoveObject");
    find(calls->WeatherRequestObservationAtStation,
         "SimConnect_WeatherRequestObservationAtStation");
    find(calls->WeatherRequestObservationAtNearestStation,
         "SimConnect_WeatherRequestObservationAtNearestStation");
    find(calls->WeatherRequestInterpolatedObservation,
         "SimConnect_WeatherRequestInterpolatedObservation");
    find(calls->WeatherSetModeCustom, "SimConnect_WeatherSetModeCustom");
    find(calls->WeatherSetObservation, "SimConnect_WeatherSetObservation");
    // A library that lacks any entry is released whole: module_ stays null, so the next Load
    // searches again and AbsenceReason reports the missing name.
    if (!complete) {
        ::FreeLibrary(module);
        return false;
    }
    // A successful load clears the reason left by an earlier failed one.
    load_error_.clear();
    module_ = module;
    how_ = found.how;
    calls_ = std::move(calls);
    return true;
}

std::string LoadedSimConnect::LibraryInUse() const {
    if (!module_) {
        return {};
    }
    const std::string version = ModuleFileVersion(module_);
    return ModulePath(module_) + (version.empty() ? "" : " " + version) +
           (how_.empty() ? "" : ", " + how_);
}

std::string LoadedSimConnect::AbsenceReason() const {
    // Without a module the load error explains the absence; with one, the last result of Open is
    // shown.
    if (!module_) {
        return "no library found (" + load_error_ + ")";
    }
    char result[16];
    // Printed as the 32-bit pattern of the result: -2147467259 shows as 0x80004005.
    std::snprintf(result, sizeof result, "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(open_result_)));
    return "library found but SimConnect_Open refused (" + std::string(result) + ", " +
           ModulePath(module_) + ")";
}

SimResult LoadedSimConnect::Open(std::string_view name) {
    // One connection serves the program: opening again starts over on a new one.
    Close();
    // A failed load is recorded as kSimFail, but AbsenceReason, finding no module, reports
    // load_error_ instead.
    if (!Load()) {
        open_result_ = kSimFail;
        return kSimFail;
    }
    Handle handle = nullptr;
    // No window, message number or event handle is given, so the program collects the library's
    // messages by calling CallDispatch.
    const HRESULT result = calls_->Open(&handle, z(name).c_str(), nullptr, 0, nullptr, 0);
    // Only S_OK counts as connected; any other result leaves connection_ null, so every later call
    // fails without reaching the library.
    if (result == S_OK) {
        connection_ = handle;
    }
    open_result_ = static_cast<SimResult>(result);
    return open_result_;
}

SimResult LoadedSimConnect::Close() {
    // Held messages belong to the connection being closed and are dropped even when there is none,
    // so none reaches a later connection's dispatch.
    held_.clear();
    if (!connection_) {
        return kSimFail;
    }
    const HRESULT result = calls_->Close(connection_);
    // The handle is given up whatever Close returns, so the library is never asked again about the
    // same connection.
    connection_ = nullptr;
    return static_cast<SimResult>(result);
}

// Every call below: closed, it fails without reaching the library.
#define TAVORO_CALL(expression) \
    if (!connection_) {         \
        return kSimFail;        \
    }                           \
    return static_cast<SimResult>(calls_->expression)

SimResult LoadedSimConnect::MenuAddItem(std::string_view text, std::uint32_t menu_event,
                                        std::uint32_t data) {
    // The connection is checked before the expression is evaluated, so a closed one builds no
    // terminated copy of the text.
    TAVORO_CALL(MenuAddItem(connection_, z(text).c_str(), menu_event, data));
}

SimResult LoadedSimConnect::MenuAddSubItem(std::uint32_t menu_event, std::string_view text,
                                           std::uint32_t sub_event, std::uint32_t data) {
    TAVORO_CALL(MenuAddSubItem(connection_, menu_event, z(text).c_str(), sub_event, data));
}

SimResult LoadedSimConnect::MenuDeleteSubItem(std::uint32_t menu_event, std::uint32_t sub_event) {
    TAVORO_CALL(MenuDeleteSubItem(connection_, menu_event, sub_event));
}

SimResult LoadedSimConnect::MenuDeleteItem(std::uint32_t menu_event) {
    TAVORO_CALL(MenuDeleteItem(connection_, menu_event));
}

SimResult LoadedSimConnect::AddToDataDefinition(std::uint32_t define_id,
                                                std::string_view datum_name, std::string_view units,
                                                std::uint32_t datum_type, float epsilon,
                                                std::uint32_t datum_id) {
    TAVORO_CALL(AddToDataDefinition(connection_, define_id, z(datum_name).c_str(), z(units).c_str(),
                                    datum_type, epsilon, datum_id));
}

SimResult LoadedSimConnect::MapClientEventToSimEvent(std::uint32_t event_id,
                                                     std::string_view event_name) {
    TAVORO_CALL(MapClientEventToSimEvent(connection_, event_id, z(event_name).c_str()));
}

SimResult LoadedSimConnect::AddClientEventToNotificationGroup(std::uint32_t group_id,
                                                              std::uint32_t event_id,
                                                              bool maskable) {
    // The declared parameter is a BOOL, an int, hence the explicit TRUE or FALSE.
    TAVORO_CALL(AddClientEventToNotificationGroup(connection_, group_id, event_id,
                                                  maskable ? TRUE : FALSE));
}

SimResult LoadedSimConnect::SetNotificationGroupPriority(std::uint32_t group_id,
                                                         std::uint32_t priority) {
    TAVORO_CALL(SetNotificationGroupPriority(connection_, group_id, priority));
}

SimResult LoadedSimConnect::SubscribeToSystemEvent(std::uint32_t event_id,
                                                   std::string_view system_event_name) {
    TAVORO_CALL(SubscribeToSystemEvent(connection_, event_id, z(system_event_name).c_str()));
}

SimResult LoadedSimConnect::RequestDataOnSimObjectType(std::uint32_t request_id,
                                                       std::uint32_t define_id,
                                                       std::uint32_t radius_m,
                                                       std::uint32_t object_type) {
    TAVORO_CALL(
        RequestDataOnSimObjectType(connection_, request_id, define_id, radius_m, object_type));
}

// Runs inside the library's CallDispatch, once per message, with this object as context; called
// with no dispatch in progress it does nothing.
void CALLBACK LoadedSimConnect::dispatchTrampoline(void* data, DWORD size, void* context) {
    auto* self = static_cast<LoadedSimConnect*>(context);
    if (!self->dispatching_) {
        return;
    }
    // Once the procedure has thrown, the rest of this dispatch's messages wait for the
    // next one: the exception is raised again in our own frames when the library returns.
    if (self->dispatch_error_) {
        // The bytes are copied, since held_ keeps them after this callback has returned and the
        // pointer is the library's.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        self->held_.emplace_back(bytes, bytes + size);
        return;
    }
    // An exception must not pass through the library's own frames, so it is caught here and stored
    // for CallDispatch to raise again.
    try {
        (*self->dispatching_)(static_cast<const std::uint8_t*>(data), size);
    } catch (...) {
        self->dispatch_error_ = std::current_exception();
    }
}

SimResult LoadedSimConnect::CallDispatch(const SimMessageProc& proc) {
    if (!connection_) {
        return kSimFail;
    }
    // Messages held from an earlier dispatch go first, in their order of arrival. Each leaves
    // held_ before the procedure sees it, so one that throws is lost alone and the rest stay held.
    while (!held_.empty()) {
        const std::vector<std::uint8_t> message = std::move(held_.front());
        held_.pop_front();
        if (proc) {
            proc(message.data(), static_cast<std::uint32_t>(message.size()));
        }
    }
    // Set for the trampoline to find, with the stored error reset, so that only an exception from
    // this dispatch is raised afterwards.
    dispatching_ = &proc;
    dispatch_error_ = nullptr;
    const HRESULT result = calls_->CallDispatch(connection_, &dispatchTrampoline, this);
    dispatching_ = nullptr;
    // An exception from the procedure takes precedence over the library's result, which is then
    // not returned.
    if (std::exception_ptr error = std::exchange(dispatch_error_, nullptr)) {
        std::rethrow_exception(error);
    }
    return static_cast<SimResult>(result);
}

SimResult LoadedSimConnect::SetDataOnSimObject(std::uint32_t define_id, std::uint32_t object_id,
                                               std::uint32_t flags, std::uint32_t count,
                                               std::uint32_t unit_size, const void* data) {
    // The declared signature takes a non-const pointer, so the constness is cast away for the
    // call.
    TAVORO_CALL(SetDataOnSimObject(connection_, define_id, object_id, flags, count, unit_size,
                                   const_cast<void*>(data)));
}

SimResult LoadedSimConnect::TransmitClientEvent(std::uint32_t object_id, std::uint32_t event_id,
                                                std::uint32_t data, std::uint32_t group_id,
                                                std::uint32_t flags) {
    TAVORO_CALL(TransmitClientEvent(connection_, object_id, event_id, data, group_id, flags));
}

SimResult LoadedSimConnect::AICreateSimulatedObject(std::string_view container_title,
                                                    const SimInitPosition& position,
                                                    std::uint32_t request_id) {
    // The position goes into the call by value, matching the table's declaration.
    TAVORO_CALL(
        AICreateSimulatedObject(connection_, z(container_title).c_str(), position, request_id));
}

SimResult LoadedSimConnect::AIRemoveObject(std::uint32_t object_id, std::uint32_t request_id) {
    TAVORO_CALL(AIRemoveObject(connection_, object_id, request_id));
}

SimResult LoadedSimConnect::WeatherRequestObservationAtStation(std::uint32_t request_id,
                                                               std::string_view icao) {
    TAVORO_CALL(WeatherRequestObservationAtStation(connection_, request_id, z(icao).c_str()));
}

SimResult LoadedSimConnect::WeatherRequestObservationAtNearestStation(std::uint32_t request_id,
                                                                      float latitude,
                                                                      float longitude) {
    // Latitude and longitude go to the library as floats, as the table declares them.
    TAVORO_CALL(
        WeatherRequestObservationAtNearestStation(connection_, request_id, latitude, longitude));
}

SimResult LoadedSimConnect::WeatherRequestInterpolatedObservation(std::uint32_t request_id,
                                                                  float latitude, float longitude,
                                                                  float altitude_m) {
    TAVORO_CALL(WeatherRequestInterpolatedObservation(connection_, request_id, latitude, longitude,
                                                      altitude_m));
}

SimResult LoadedSimConnect::WeatherSetModeCustom() {
    TAVORO_CALL(WeatherSetModeCustom(connection_));
}

SimResult LoadedSimConnect::WeatherSetObservation(std::uint32_t seconds, std::string_view metar) {
    TAVORO_CALL(WeatherSetObservation(connection_, seconds, z(metar).c_str()));
}

#undef TAVORO_CALL

}  // namespace tavoro
