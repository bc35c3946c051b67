#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/Aircraft.h"
#include "platform/SimConnectMessages.h"
#include "platform/windows/Win32FsuipcTransport.h"
#include "platform/windows/WindowsSimConnect.h"
#include "sim/FsuipcExecutor.h"
#include "sim/SimConnectClient.h"
#include "sim/SimulatorLink.h"
#include "windows/WindowsSimHost.h"

namespace tavoro {
namespace {

using test::ProgramFolder;
using test::WindowsSimHost;

constexpr char kAssembly[] = "Microsoft.FlightSimulator.SimConnect";

void usePipe(const QString& pipe) {
    _wputenv_s(L"TAVORO_SIM_PIPE", pipe.toStdWString().c_str());
}

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The 32-bit builds, which scripts/build-windows.sh puts beside the tests: the bridge as
// the package has it, the stand-in library for 32 bits in x86/.
QString bridgeProgram() {
    return QDir(ProgramFolder()).filePath("tavoro-simconnect-bridge.exe");
}
QString standIn32() {
    return QDir(ProgramFolder()).filePath("x86/SimConnect.dll");
}

// The manifest of a private side-by-side assembly holding the stand-in as the simulator's
// library. Windows and Wine look for it beside the program that asks for the assembly.
QByteArray assemblyManifest(const QString& version) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
               "  <assemblyIdentity type=\"win32\" name=\"%1\" version=\"%2\" "
               "processorArchitecture=\"x86\" publicKeyToken=\"67c7c14424d61b5b\"/>\n"
               "  <file name=\"SimConnect.dll\"/>\n"
               "</assembly>\n")
        .arg(kAssembly, version)
        .toUtf8();
}

// Ends every bridge started from `folder`, as a crash or the task manager would.
int killBridgesIn(const QString& folder) {
    const std::wstring program = native(QDir(folder).filePath("tavoro-simconnect-bridge.exe"));
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int killed = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process =
            ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                          FALSE, entry.th32ProcessID);
        if (!process) {
            continue;
        }
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        if (::QueryFullProcessImageNameW(process, 0, path, &size) &&
            ::CompareStringOrdinal(path, -1, program.c_str(), -1, TRUE) == CSTR_EQUAL) {
            ::TerminateProcess(process, 9);
            ::WaitForSingleObject(process, 10000);
            ++killed;
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return killed;
}

// Dispatches until a message of `id` comes, or `attempts` dispatches 20 ms apart pass.
bool dispatchUntil(SimConnectLibrary& library, std::uint32_t id, int attempts = 200) {
    bool found = false;
    for (int attempt = 0; attempt < attempts && !found; ++attempt) {
        library.CallDispatch([&](const std::uint8_t* message, std::uint32_t size) {
            found = found || SimRecvWord(message, size, sim_recv::kId) == id;
        });
        if (!found) {
            ::Sleep(20);
        }
    }
    return found;
}

// A program folder with the bridge in it, and a simulator folder beside it.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QFile::exists(standIn32())) << "no 32-bit stand-in: run build-windows.sh";
        program_ = QDir(folder_.path()).filePath("program");
        simulator_ = QDir(folder_.path()).filePath("simulator");
        QDir().mkpath(program_);
        QDir().mkpath(simulator_);
        ASSERT_TRUE(
            QFile::copy(bridgeProgram(), QDir(program_).filePath("tavoro-simconnect-bridge.exe")));
    }
    void TearDown() override { killBridgesIn(program_); }

    // The stand-in as a private assembly of `version` beside the bridge.
    void installAssembly(const QString& version) {
        const QDir dir(QDir(program_).filePath(kAssembly));
        QDir().mkpath(dir.path());
        QFile manifest(dir.filePath(QString(kAssembly) + ".manifest"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(assemblyManifest(version));
        manifest.close();
        ASSERT_TRUE(QFile::copy(standIn32(), dir.filePath("SimConnect.dll")));
    }
    void installIn(const QString& folder) {
        ASSERT_TRUE(QFile::copy(standIn32(), QDir(folder).filePath("SimConnect.dll")));
    }

    // The client's library, with no 64-bit SimConnect.dll to load directly.
    std::unique_ptr<WindowsSimConnect> library(const QString& bridge = {}) {
        WindowsSimConnect::Options options;
        options.library = L"NoSuchSimConnect.dll";
        options.bridge = native(
            bridge.isEmpty() ? QDir(program_).filePath("tavoro-simconnect-bridge.exe") : bridge);
        auto made = std::make_unique<WindowsSimConnect>(std::move(options));
        // Forward slashes, as [FSX] DIR may hold them: the library makes them native.
        made->SetSimulatorFolder(simulator_.toStdWString() + L"/");
        return made;
    }

    QTemporaryDir folder_;
    QString program_;
    QString simulator_;
};

// Through the bridge, each version of the assembly the bridge asks for binds the stand-in
// by an activation context; one it does not ask for is not found.
TEST_F(BridgeTest, TheBridgeBindsTheAssemblyAtRunTime) {
    struct Case {
        const char* version;
        bool bound;
    };
    for (const Case& c : {Case{"10.0.61259.0", true}, Case{"10.0.61242.0", true},
                          Case{"10.0.60905.0", true}, Case{"10.0.62615.0", false}}) {
        SCOPED_TRACE(c.version);
        killBridgesIn(program_);
        QDir(QDir(program_).filePath(kAssembly)).removeRecursively();
        installAssembly(c.version);
        WindowsSimHost sim;
        ASSERT_TRUE(sim.started());
        usePipe(sim.pipe());
        auto simconnect = library();
        const SimResult opened = simconnect->Open("MYAPP");
        if (!c.bound) {
            EXPECT_NE(opened, kSimOk);
            EXPECT_EQ(simconnect->AbsenceReason().rfind("no library found (tried the assembly", 0),
                      0u)
                << simconnect->AbsenceReason();
            continue;
        }
        ASSERT_EQ(opened, kSimOk) << simconnect->AbsenceReason();
        const std::string in_use = simconnect->LibraryInUse();
        EXPECT_NE(
            in_use.find(QDir::toNativeSeparators(QDir(program_).filePath(kAssembly)).toStdString() +
                        "\\SimConnect.dll 10.0.61259.0"),
            std::string::npos)
            << in_use;
        EXPECT_NE(in_use.find(std::string("assembly ") + kAssembly + " " + c.version),
                  std::string::npos)
            << in_use;
        EXPECT_NE(in_use.find("32-bit, through the bridge"), std::string::npos) << in_use;
        // A call goes through to the simulator, and its message comes back.
        ASSERT_EQ(simconnect->MenuAddItem("Tavoro_Client", 0, 12345), kSimOk);
        ASSERT_EQ(sim.Command("menu 0"), "ok");
        EXPECT_TRUE(dispatchUntil(*simconnect, kSimRecvEvent));
        EXPECT_EQ(simconnect->Close(), kSimOk);
    }
}

// Without the assembly, the library beside the bridge, then the one in the simulator's
// folder; nowhere, the pilot is told what was tried.
TEST_F(BridgeTest, FallsBackToTheLibraryBesideItThenInTheSimulatorsFolder) {
    WindowsSimHost sim;
    ASSERT_TRUE(sim.started());
    usePipe(sim.pipe());
    struct Case {
        const char* name;
        QString folder;  // where the stand-in lies; none when empty
        const char* in_use;
    };
    for (const Case& c : {Case{"beside", program_, "beside the bridge"},
                          Case{"simulator", simulator_, "in the simulator's folder"},
                          Case{"nowhere", QString(), nullptr}}) {
        SCOPED_TRACE(c.name);
        killBridgesIn(program_);
        QFile::remove(QDir(program_).filePath("SimConnect.dll"));
        QFile::remove(QDir(simulator_).filePath("SimConnect.dll"));
        if (!c.folder.isEmpty()) {
            installIn(c.folder);
        }
        auto simconnect = library();
        const SimResult opened = simconnect->Open("MYAPP");
        if (!c.in_use) {
            EXPECT_NE(opened, kSimOk);
            EXPECT_EQ(simconnect->AbsenceReason(),
                      std::string("no library found (tried the assembly ") + kAssembly +
                          " 10.0.61259.0, 10.0.61242.0, 10.0.60905.0; SimConnect.dll beside the "
                          "bridge and in the simulator's folder)");
            continue;
        }
        ASSERT_EQ(opened, kSimOk) << simconnect->AbsenceReason();
        const std::string path =
            QDir::toNativeSeparators(QDir(c.folder).filePath("SimConnect.dll")).toStdString();
        EXPECT_EQ(simconnect->LibraryInUse(),
                  path + " 10.0.61259.0, " + c.in_use + ", 32-bit, through the bridge");
        ASSERT_EQ(simconnect->MenuAddItem("Tavoro_Client", 0, 12345), kSimOk);
        EXPECT_EQ(sim.Command("menu 0"), "ok");
    }
}

// The bridge's other failures, each with its reason.
TEST_F(BridgeTest, EachAbsenceHasItsReason) {
    // A library that the simulator does not answer: no simulator listens on the pipe.
    installIn(program_);
    usePipe("tavoro-no-such-simulator");
    auto refused = library();
    EXPECT_NE(refused->Open("MYAPP"), kSimOk);
    EXPECT_EQ(
        refused->AbsenceReason().rfind(
            "library found but SimConnect_Open refused (0x80004005, " +
                QDir::toNativeSeparators(QDir(program_).filePath("SimConnect.dll")).toStdString(),
            0),
        0u)
        << refused->AbsenceReason();
    // No bridge in the package.
    auto missing = library(QDir(folder_.path()).filePath("nowhere/tavoro-simconnect-bridge.exe"));
    EXPECT_NE(missing->Open("MYAPP"), kSimOk);
    EXPECT_EQ(missing->AbsenceReason().rfind("bridge failed to start (no ", 0), 0u)
        << missing->AbsenceReason();
    // A bridge that cannot run: not a program at all.
    const QString broken = QDir(folder_.path()).filePath("broken.exe");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close();
    auto unrunnable = library(broken);
    EXPECT_NE(unrunnable->Open("MYAPP"), kSimOk);
    EXPECT_EQ(unrunnable->AbsenceReason().rfind("bridge failed to start (system error ", 0), 0u)
        << unrunnable->AbsenceReason();
}

// A 64-bit library that loads is used directly, with no bridge.
TEST_F(BridgeTest, ASixtyFourBitLibraryIsUsedDirectly) {
    WindowsSimHost sim;
    ASSERT_TRUE(sim.started());
    usePipe(sim.pipe());
    WindowsSimConnect::Options options;
    options.library = native(QDir(ProgramFolder()).filePath("SimConnect.dll"));
    options.bridge = native(QDir(program_).filePath("tavoro-simconnect-bridge.exe"));
    WindowsSimConnect simconnect(std::move(options));
    ASSERT_EQ(simconnect.Open("MYAPP"), kSimOk) << simconnect.AbsenceReason();
    EXPECT_NE(simconnect.LibraryInUse().find("10.0.61259.0, by the system's search order, 64-bit"),
              std::string::npos)
        << simconnect.LibraryInUse();
    EXPECT_EQ(killBridgesIn(program_), 0);
}

// The bridge killed: the client hears the library's quit message, the SimConnect leg
// closes with "SimConnect: connexion perdue" while FSUIPC goes on, and the next opening
// starts a bridge again.
TEST_F(BridgeTest, AKilledBridgeEndsTheSimConnectLeg) {
    installAssembly("10.0.61259.0");
    WindowsSimHost sim;
    ASSERT_TRUE(sim.started());
    usePipe(sim.pipe());
    auto simconnect = library();
    Win32FsuipcTransport transport;
    // Each step's exchange is done when the step returns, so the test reads its outcome.
    InlineFsuipcExecutor fsuipc(transport);
    SimConnectClient client(*simconnect);
    AircraftState state;
    AircraftIdentity identity;
    FailureState failures{};
    SimulatorLink link(fsuipc, client, state, identity, failures);
    QString panel0;
    QObject::connect(&link, &SimulatorLink::statusMessage, [&](int panel, const QString& text) {
        if (panel == SimulatorLink::kOpenPanel) {
            panel0 = text;
        }
    });
    link.OpenSimulatorLink();
    ASSERT_TRUE(link.sim_link_up()) << panel0.toStdString();
    ASSERT_TRUE(link.simconnect_open()) << panel0.toStdString();
    EXPECT_EQ(panel0, "connecté FSX");

    ASSERT_EQ(killBridgesIn(program_), 1);
    link.PollSimulator();
    EXPECT_FALSE(link.simconnect_open());
    EXPECT_TRUE(link.sim_link_up());
    EXPECT_EQ(panel0, "SimConnect: connexion perdue");

    link.CloseSimulatorLink();
    link.OpenSimulatorLink();
    EXPECT_TRUE(link.simconnect_open()) << panel0.toStdString();
    link.CloseSimulatorLink();
}

}  // namespace
}  // namespace tavoro
