#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/AtcServerProcess.h"
#include "support/EventLoop.h"

namespace tavoro {
namespace {

using test::AtcServerProcess;
using test::WaitUntil;

constexpr char kWine[] = "/usr/lib/wine/wine64";
constexpr char kAssembly[] = "Microsoft.FlightSimulator.SimConnect";

// A Windows program under Wine, its output read line by line. Killed when destroyed.
class WineProcess {
public:
    WineProcess(const QString& folder, const QString& program, const QStringList& arguments,
                const QString& pipe) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("WINEDEBUG", "-all");
        // The test's own platform choice is not the Windows program's.
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("TAVORO_SIM_PIPE", pipe);
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(kWine, QStringList{QDir(folder).filePath(program)} + arguments);
        process_.waitForStarted(30000);
    }
    ~WineProcess() {
        process_.kill();
        process_.waitForFinished(10000);
    }

    // One command and its answer line; empty when none came.
    QString Command(const QString& line) {
        process_.write((line + "\n").toUtf8());
        process_.waitForBytesWritten(10000);
        return NextLine();
    }
    QString NextLine() {
        QString line;
        WaitUntil(
            [&] {
                pending_ += process_.readAllStandardOutput();
                const int end = pending_.indexOf('\n');
                if (end < 0) {
                    return process_.state() == QProcess::NotRunning;
                }
                line = QString::fromUtf8(pending_.left(end)).trimmed();
                pending_.remove(0, end + 1);
                return true;
            },
            std::chrono::seconds(60));
        return line;
    }
    QJsonObject Dump() { return QJsonDocument::fromJson(Command("dump").toUtf8()).object(); }
    // True when the program ended by itself with exit code 0 within the time.
    bool EndsCleanly(int timeout_ms) {
        return process_.waitForFinished(timeout_ms) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QProcess process_;
    QByteArray pending_;
};

// An X tool's output, or the empty text when it failed.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Copies every file below `from` into `to`, folders included.
void copyFolder(const QDir& from, const QDir& to) {
    for (const QFileInfo& entry :
         from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            to.mkpath(entry.fileName());
            copyFolder(QDir(entry.filePath()), QDir(to.filePath(entry.fileName())));
        } else {
            QFile::copy(entry.filePath(), to.filePath(entry.fileName()));
        }
    }
}

// The Windows path Wine gives a Linux one (its drive Z: is the root).
QString windowsPath(const QString& path) {
    return "Z:" + QString(path).replace('/', '\\');
}

class WindowsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.started());
        ASSERT_TRUE(folder_.isValid());
        pipe_ = QStringLiteral("tavoro-e2e-%1").arg(QCoreApplication::applicationPid());
        // The package as a pilot unpacks it, with the stand-in simulator beside it; each
        // test puts the stand-in SimConnect library where the simulator's would be found.
        const QDir package(bin_.filePath("../package/tavoro"));
        const QDir program(folder_.path());
        ASSERT_TRUE(package.exists("tavoro.exe")) << "no package: run scripts/build-windows.sh";
        ASSERT_TRUE(package.exists("tavoro-simconnect-bridge.exe"));
        copyFolder(package, program);
        ASSERT_TRUE(QFile::copy(bin_.filePath("tavoro-simhost.exe"),
                                program.filePath("tavoro-simhost.exe")));
        program.mkdir("sim");
        QFile(program.filePath("sim/FSX.exe")).open(QIODevice::WriteOnly);
        const QString config =
            run("bash", {TAVORO_DEMO_CONFIG, windowsPath(program.filePath("sim")),
                         QString::number(server_.port())})
                .replace(QRegularExpression("^DIR=.*$", QRegularExpression::MultilineOption),
                         "DIR=" + windowsPath(program.filePath("sim")) + "\\");
        ASSERT_FALSE(config.isEmpty());
        QFile ini(program.filePath("corvanta.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(config.toUtf8() + "\n");
    }

    // The 64-bit stand-in library beside the program, loaded directly.
    void installDirectLibrary() {
        ASSERT_TRUE(QFile::copy(bin_.filePath("SimConnect.dll"),
                                QDir(folder_.path()).filePath("SimConnect.dll")));
    }
    // The 32-bit stand-in library as the simulator's side-by-side assembly, private to the
    // program's folder: only the bridge can load it.
    void installAssembly() {
        const QDir assembly(QDir(folder_.path()).filePath(kAssembly));
        QDir().mkpath(assembly.path());
        ASSERT_TRUE(
            QFile::copy(bin_.filePath("x86/SimConnect.dll"), assembly.filePath("SimConnect.dll")));
        QFile manifest(assembly.filePath(QString(kAssembly) + ".manifest"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                "manifestVersion=\"1.0\">\n"
                "  <assemblyIdentity type=\"win32\" name=\"%1\" version=\"10.0.61259.0\" "
                "processorArchitecture=\"x86\" publicKeyToken=\"67c7c14424d61b5b\"/>\n"
                "  <file name=\"SimConnect.dll\"/>\n</assembly>\n")
                .arg(kAssembly)
                .toUtf8());
    }
    // Starts the stand-in simulator with the aircraft the tests expect.
    void startSimulator(std::unique_ptr<WineProcess>& sim) {
        sim = std::make_unique<WineProcess>(folder_.path(), "tavoro-simhost.exe",
                                            QStringList{"--pipe", pipe_}, pipe_);
        ASSERT_TRUE(sim->NextLine().startsWith("serving"))
            << "the Windows stand-in simulator did not start";
        for (const char* command :
             {"set lat 48.7251", "set lon 2.3552", "set alt_ft 350", "set gs_kt 0",
              "set heading 270", "set xpd 1200", "set id F-GTAV", "set type C172",
              "set model C172SP", "set engines 1", "set zulu 12:30:00", "set local 14:30"}) {
            ASSERT_EQ(sim->Command(command), "ok") << command;
        }
    }
    // Logs in with a click on the server panel of the shown window.
    void logIn(const QString& window) {
        ASSERT_TRUE(WaitUntil([&] {
            return run("xwininfo", {"-id", window}).contains("Map State: IsViewable");
        }));
        test::RunEventsFor(std::chrono::seconds(1));
        run("xdotool", {"mousemove", "--window", window, "97", "37", "click", "1"});
        ASSERT_TRUE(server_.WaitForReceived("#APF-GTAV:SERVER:Tavoro demo:demo:C172:C172SP:1"))
            << server_.ReceivedLines().join("\n").toStdString();
    }
    // Whether a bridge started from this test's folder still runs.
    bool bridgeRuns() {
        return !run("pgrep", {"-f", "tavoro-simconnect-bridge"}).isEmpty() &&
               run("bash", {"-c", "pgrep -af tavoro-simconnect-bridge | grep -F -- '" +
                                      QFileInfo(folder_.path()).fileName() + "'"})
                   .contains("tavoro-simconnect-bridge");
    }

    // The main window's X id, once its caption carries the simulator's clock.
    QString waitForWindow() {
        QString window;
        WaitUntil(
            [&] {
                window = run("xdotool", {"search", "--name", "^Tavoro 3\\.81    Zulu:"})
                             .section('\n', 0, 0);
                return !window.isEmpty();
            },
            std::chrono::seconds(90));
        return window;
    }

    const QDir bin_{TAVORO_WINDOWS_BIN};
    AtcServerProcess server_;
    QTemporaryDir folder_;
    QString pipe_;
};

TEST_F(WindowsEndToEndTest, TheWindowsClientFliesAgainstTheStandIns) {
    installDirectLibrary();
    std::unique_ptr<WineProcess> simulator;
    ASSERT_NO_FATAL_FAILURE(startSimulator(simulator));
    WineProcess& sim = *simulator;
    WineProcess client(folder_.path(), "tavoro.exe", {}, pipe_);

    // The window appears with the simulator's clock in its caption.
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(QRegularExpression(R"(^Tavoro 3\.81    Zulu:12:3\d Local:14:3\d$)")
                    .match(run("xdotool", {"getwindowname", window}))
                    .hasMatch())
        << run("xdotool", {"getwindowname", window}).toStdString();

    // A second start ends at once, with no window of its own.
    WineProcess second(folder_.path(), "tavoro.exe", {}, pipe_);
    EXPECT_TRUE(second.EndsCleanly(60000));
    EXPECT_EQ(run("xdotool", {"search", "--name", "^Tavoro 3\\.81"}).split('\n').size(), 1);

    // The simulator's menu shows it (it starts minimized), and a click on the server panel
    // logs in.
    ASSERT_EQ(sim.Command("menu 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(logIn(window));

    // The exact position report from the stand-in's aircraft, its 350 ft included.
    EXPECT_TRUE(server_.WaitForReceived("@S:F-GTAV:1200:1:48.72510: 2.35520:  350:   0:270:1:0"))
        << server_.ReceivedLines().join("\n").toStdString();

    // A failure pushed by the server reaches the simulator.
    server_.Command("failure 0");
    EXPECT_TRUE(WaitUntil(
        [&] { return sim.Dump()["failures"].toObject()["TOGGLE_ENGINE1_FAILURE"].toBool(); }));
}

// FSX's case: no 64-bit library, the simulator's 32-bit one as its side-by-side assembly.
// The client starts the bridge, which binds it; the menu, failures and weather go through,
// the menu's "Terminer" ends the client, and the bridge ends with it.
TEST_F(WindowsEndToEndTest, ThroughTheBridgeTheWholeSimConnectSideWorks) {
    installAssembly();
    std::unique_ptr<WineProcess> simulator;
    ASSERT_NO_FATAL_FAILURE(startSimulator(simulator));
    WineProcess& sim = *simulator;
    auto client = std::make_unique<WineProcess>(folder_.path(), "tavoro.exe", QStringList{}, pipe_);
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !sim.Dump()["menu_items"].toArray().isEmpty(); }))
        << QJsonDocument(sim.Dump()).toJson().toStdString();
    EXPECT_TRUE(bridgeRuns());

    ASSERT_EQ(sim.Command("menu 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(logIn(window));
    server_.Command("failure 2");
    EXPECT_TRUE(WaitUntil(
        [&] { return sim.Dump()["failures"].toObject()["TOGGLE_ENGINE3_FAILURE"].toBool(); }));
    const QString metar = "LIRF 101050Z 24012KT 9999 FEW030 SCT080 16/09 Q1014";
    server_.Command("metar " + metar);
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonObject weather = sim.Dump()["weather"].toObject();
        return weather["custom_mode"].toBool() &&
               weather["injected"].toArray().contains(QJsonValue(metar));
    })) << QJsonDocument(sim.Dump()).toJson().toStdString();

    ASSERT_EQ(sim.Command("menu 3"), "ok");
    EXPECT_TRUE(client->EndsCleanly(60000));
    EXPECT_TRUE(server_.WaitForReceived("#DPF-GTAV"));
    EXPECT_TRUE(WaitUntil([&] { return !bridgeRuns(); }));
}

}  // namespace
}  // namespace tavoro
