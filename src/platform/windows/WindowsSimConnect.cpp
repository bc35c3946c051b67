/*
 * Chooses, on each Open, which library carries the client's calls: a SimConnect library loaded
 * in-process when it loads, otherwise a bridge process reached through PipeSimConnect. Open
 * records the choice in active_, and every later call, Close and dispatch included, goes to that
 * one object until the next Open chooses again. ensureBridge reuses a bridge that still runs;
 * otherwise it starts one suspended, puts it in a kill-on-close job, resumes it and polls until
 * its pipe is offered, the process ends or start_timeout passes. Why a choice failed is kept in
 * reason_ for AbsenceReason.
 */
#include "platform/windows/WindowsSimConnect.h"

#include <utility>

namespace tavoro {
namespace {

// A command-line argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them, so only then are they doubled, plus
        // one more to escape the quote itself: a\"b is written as a\\\"b and reads back as a\"b.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

// options_ is declared before direct_, so it is already filled when direct_ takes
// options_.library; declaring direct_ first would hand it a moved-from string.
WindowsSimConnect::WindowsSimConnect(Options options)
    : options_(std::move(options)), direct_(options_.library) {}

WindowsSimConnect::~WindowsSimConnect() {
    // Closing first lets the link shut down while the bridge still answers; only then is the
    // bridge ended and the job handle closed.
    Close();
    endBridge();
    if (job_) {
        ::CloseHandle(job_);
    }
}

void WindowsSimConnect::SetSimulatorFolder(std::wstring folder) {
    // Forward slashes become backslashes here as well, so a caller that did not make the path
    // native still yields a folder that LoadLibraryEx and the bridge's command line can use.
    for (wchar_t& c : folder) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    simulator_folder_ = std::move(folder);
    // The folder is handed to the direct library as its fallback list; a bridge started later gets
    // it as --simulator-folder.
    direct_.SetFallbackFolders({simulator_folder_});
}

void WindowsSimConnect::endBridge() {
    if (bridge_) {
        ::TerminateProcess(bridge_, 0);
        ::CloseHandle(bridge_);
        // Cleared so that ensureBridge sees no bridge and starts a new one.
        bridge_ = nullptr;
    }
}

bool WindowsSimConnect::ensureBridge(std::string& reason) {
    // A zero-timeout wait that times out means the process has not ended, so the running bridge
    // and the pipe already set on bridged_ are kept.
    if (bridge_ && ::WaitForSingleObject(bridge_, 0) == WAIT_TIMEOUT) {
        return true;
    }
    // A bridge that ended is released before a new one starts.
    endBridge();
    // Checking the file first gives a reason that names the missing path rather than a bare system
    // error.
    if (options_.bridge.empty() ||
        ::GetFileAttributesW(options_.bridge.c_str()) == INVALID_FILE_ATTRIBUTES) {
        reason = "bridge failed to start (no " + Utf8FromWide(options_.bridge) + ")";
        return false;
    }
    if (!job_) {
        // Closing the job's last handle, which the system does when the client ends in any
        // way, kills the bridge with it.
        job_ = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // If the kill-on-close limit cannot be set the job is dropped and the bridge still starts,
        // outside any job; it then ends with the client only through its own watch on the --client
        // process.
        if (job_ && !::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                                               sizeof limits)) {
            ::CloseHandle(job_);
            job_ = nullptr;
        }
    }
    // A name of this client's own: its process id and the bridge's start count.
    const std::wstring pipe = L"tavoro-simconnect-bridge-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++starts_);
    // The quoted bridge path comes first because the bridge reads its options from the second
    // argument on; for process id 4120 on its second start this gives --pipe
    // "tavoro-simconnect-bridge-4120-2" --client 4120, a name no earlier bridge used.
    std::wstring command = quoted(options_.bridge) + L" --pipe " + quoted(pipe) + L" --client " +
                           std::to_wstring(::GetCurrentProcessId());
    if (!simulator_folder_.empty()) {
        command += L" --simulator-folder " + quoted(simulator_folder_);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Started suspended so it is placed in the job before any of its code runs, with no console
    // window; CreateProcessW may write to its command line, hence the mutable buffer.
    if (!::CreateProcessW(options_.bridge.c_str(), command.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process)) {
        reason = "bridge failed to start (" + SystemErrorText(::GetLastError()) + ")";
        return false;
    }
    if (job_) {
        ::AssignProcessToJobObject(job_, process.hProcess);
    }
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);
    bridge_ = process.hProcess;

    // Polls in turns, up to 50 ms for the pipe and 20 ms on the process, so a bridge that exits
    // early is reported with its exit code instead of waiting out start_timeout.
    const std::wstring full = L"\\\\.\\pipe\\" + pipe;
    const auto deadline = std::chrono::steady_clock::now() + options_.start_timeout;
    for (;;) {
        if (::WaitNamedPipeW(full.c_str(), 50)) {
            // Only the name is stored; the connection itself is made by the next bridged_.Open.
            bridged_.SetPipe(full);
            return true;
        }
        DWORD exit_code = 0;
        if (::WaitForSingleObject(bridge_, 20) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(bridge_, &exit_code);
            reason =
                "bridge failed to start (it ended with code " + std::to_string(exit_code) + ")";
            endBridge();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Whole seconds by integer division: the default 15000 ms reads "15 s", and 2500 ms
            // would read "2 s".
            reason = "bridge failed to start (no pipe after " +
                     std::to_string(options_.start_timeout.count() / 1000) + " s)";
            endBridge();
            return false;
        }
    }
}

SimResult WindowsSimConnect::Open(std::string_view name) {
    // Close goes to whichever library the previous Open chose, so the old link ends before the
    // choice is made again.
    Close();
    active_ = nullptr;
    reason_.clear();
    // A 64-bit library that loads is the simulator's own way in: used directly, and what
    // its Open answers is the answer.
    if (direct_.Load()) {
        // When the direct library loads, the bridge is not started, and one already running is
        // left as it is.
        active_ = &direct_;
        const SimResult result = direct_.Open(name);
        if (result != kSimOk) {
            reason_ = direct_.AbsenceReason();
        }
        return result;
    }
    std::string reason;
    // A bridge that cannot start leaves active_ null, so every forwarded call fails until a later
    // Open chooses a library.
    if (!ensureBridge(reason)) {
        reason_ = reason;
        return kSimFail;
    }
    active_ = &bridged_;
    const SimResult result = bridged_.Open(name);
    // The host's note wins as the reason; without one, a zero-timeout wait on the bridge process
    // tells an ended bridge from one that did not answer.
    if (result != kSimOk) {
        if (!bridged_.note().empty()) {
            reason_ = bridged_.note();
        } else if (::WaitForSingleObject(bridge_, 0) == WAIT_OBJECT_0) {
            reason_ = "bridge failed to start (it ended)";
        } else {
            reason_ = "bridge failed to start (no answer)";
        }
    }
    return result;
}

SimResult WindowsSimConnect::Close() {
    // Nothing to close when no Open has chosen a library yet or the last one failed before
    // choosing.
    if (!active_) {
        return kSimFail;
    }
    return active_->Close();
}

std::string WindowsSimConnect::LibraryInUse() const {
    // Empty when no library is chosen; the bridged name is whatever the host's note last said.
    if (active_ == &direct_) {
        return direct_.LibraryInUse() + ", 64-bit";
    }
    if (active_ == &bridged_) {
        return bridged_.note() + ", 32-bit, through the bridge";
    }
    return {};
}

std::string WindowsSimConnect::AbsenceReason() const {
    return reason_;
}

// Every call below goes to the library in use; with none, it fails as on a closed link.
#define TAVORO_FORWARD(call) return active_ ? active_->call : kSimFail

SimResult WindowsSimConnect::MenuAddItem(std::string_view text, std::uint32_t menu_event,
                                         std::uint32_t data) {
    TAVORO_FORWARD(MenuAddItem(text, menu_event, data));
}

SimResult WindowsSimConnect::MenuAddSubItem(std::uint32_t menu_event, std::string_view text,
                                            std::uint32_t sub_event, std::uint32_t data) {
    TAVORO_FORWARD(MenuAddSubItem(menu_event, text, sub_event, data));
}

SimResult WindowsSimConnect::MenuDeleteSubItem(std::uint32_t menu_event, std::uint32_t sub_event) {
    TAVORO_FORWARD(MenuDeleteSubItem(menu_event, sub_event));
}

SimResult WindowsSimConnect::MenuDeleteItem(std::uint32_t menu_event) {
    TAVORO_FORWARD(MenuDeleteItem(menu_event));
}

SimResult WindowsSimConnect::AddToDataDefinition(std::uint32_t define_id,
                                                 std::string_view datum_name,
                                                 std::string_view units, std::uint32_t datum_type,
                                                 float epsilon, std::uint32_t datum_id) {
    TAVORO_FORWARD(
        AddToDataDefinition(define_id, datum_name, units, datum_type, epsilon, datum_id));
}

SimResult WindowsSimConnect::MapClientEventToSimEvent(std::uint32_t event_id,
                                                      std::string_view event_name) {
    TAVORO_FORWARD(MapClientEventToSimEvent(event_id, event_name));
}

SimResult WindowsSimConnect::AddClientEventToNotificationGroup(std::uint32_t group_id,
                                                               std::uint32_t event_id,
                                                               bool maskable) {
    TAVORO_FORWARD(AddClientEventToNotificationGroup(group_id, event_id, maskable));
}

SimResult WindowsSimConnect::SetNotificationGroupPriority(std::uint32_t group_id,
                                                          std::uint32_t priority) {
    TAVORO_FORWARD(SetNotificationGroupPriority(group_id, priority));
}

SimResult WindowsSimConnect::SubscribeToSystemEvent(std::uint32_t event_id,
                                                    std::string_view system_event_name) {
    TAVORO_FORWARD(SubscribeToSystemEvent(event_id, system_event_name));
}

SimResult WindowsSimConnect::RequestDataOnSimObjectType(std::uint32_t request_id,
                                                        std::uint32_t define_id,
                                                        std::uint32_t radius_m,
                                                        std::uint32_t object_type) {
    TAVORO_FORWARD(RequestDataOnSimObjectType(request_id, define_id, radius_m, object_type));
}

SimResult WindowsSimConnect::CallDispatch(const SimMessageProc& proc) {
    // Dispatch follows the same choice as every other call, so messages come only from the library
    // that answered the last Open.
    TAVORO_FORWARD(CallDispatch(proc));
}

SimResult WindowsSimConnect::SetDataOnSimObject(std::uint32_t define_id, std::uint32_t object_id,
                                                std::uint32_t flags, std::uint32_t count,
                                                std::uint32_t unit_size, const void* data) {
    TAVORO_FORWARD(SetDataOnSimObject(define_id, object_id, flags, count, unit_size, data));
}

SimResult WindowsSimConnect::TransmitClientEvent(std::uint32_t object_id, std::uint32_t event_id,
                                                 std::uint32_t data, std::uint32_t group_id,
                                                 std::uint32_t flags) {
    TAVORO_FORWARD(TransmitClientEvent(object_id, event_id, data, group_id, flags));
}

SimResult WindowsSimConnect::AICreateSimulatedObject(std::string_view container_title,
                                                     const SimInitPosition& position,
                                                     std::uint32_t request_id) {
    TAVORO_FORWARD(AICreateSimulatedObject(container_title, position, request_id));
}

SimResult WindowsSimConnect::AIRemoveObject(std::uint32_t object_id, std::uint32_t request_id) {
    TAVORO_FORWARD(AIRemoveObject(object_id, request_id));
}

SimResult WindowsSimConnect::WeatherRequestObservationAtStation(std::uint32_t request_id,
                                                                std::string_view icao) {
    TAVORO_FORWARD(WeatherRequestObservationAtStation(request_id, icao));
}

SimResult WindowsSimConnect::WeatherRequestObservationAtNearestStation(std::uint32_t request_id,
                                                                       float latitude,
                                                                       float longitude) {
    TAVORO_FORWARD(WeatherRequestObservationAtNearestStation(request_id, latitude, longitude));
}

SimResult WindowsSimConnect::WeatherRequestInterpolatedObservation(std::uint32_t request_id,
                                                                   float latitude, float longitude,
                                                                   float altitude_m) {
    TAVORO_FORWARD(
        WeatherRequestInterpolatedObservation(request_id, latitude, longitude, altitude_m));
}

SimResult WindowsSimConnect::WeatherSetModeCustom() {
    TAVORO_FORWARD(WeatherSetModeCustom());
}

SimResult WindowsSimConnect::WeatherSetObservation(std::uint32_t seconds, std::string_view metar) {
    // Results come back unchanged and nothing here retries, so a lost bridge fails calls until the
    // next Open starts it again.
    TAVORO_FORWARD(WeatherSetObservation(seconds, metar));
}

#undef TAVORO_FORWARD

}  // namespace tavoro
