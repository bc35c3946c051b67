// tavoro-metar as a user runs it: observation files or standard input, a configuration
// file's code tables, one JSON line per observation.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace {

// Both paths come from definitions given at build time. kCodes is the configuration whose code
// tables turn codes into the words that ExpectDecoded compares.
const QString kTool = TAVORO_METAR_TOOL;
const QString kCodes = QString(TAVORO_METAR_DATA) + "/codes.ini";

// Three observations in a fixed order: a full one, one ending in CR LF, and a NIL report.
// ExpectDecoded checks the records by position, so reordering or splitting this text changes which
// assertions meet which line.
constexpr char kObservations[] =
    "KSEA&A131 000000Z 00000KT&D985NG 100KM&B-581&D3048 2CU053&CU000FNMN-19N 15/05 Q1013 "
    "@@@ 65 15 270 20 | 196 15 270 25 |\n"
    // Written on Windows: the CR is no part of the observation.
    "CWEZ&A24 000000Z 04612G15KT&D985NG 036V056 06315G18KT&A1416LG 058V068 32KM&B-33&D2000 "
    "7ST046&ST001FNHS000L -2/-4 Q1001 @@@ 47 -9 63 15 |\r\n"
    "KABC 130000Z NIL\n";

// exit_code stays -1 when the tool crashed or was killed instead of exiting, so comparisons with
// 0, 1 or 2 fail rather than read a meaningless code.
struct ToolRun {
    int exit_code = -1;
    QByteArray output;
    QByteArray errors;
};

// A start failing within 30 s or an end not coming within 60 s is recorded as a test failure, but
// the run still returns whatever was read.
ToolRun RunTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(kTool, arguments);
    EXPECT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    // The input is written and the channel closed even when files are named, so a tool reading
    // standard input gets end of input at once instead of waiting out the 60 s.
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    // Both channels are read only after the process finished, so each holds everything the tool
    // wrote to it.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Every output line, which must each be one JSON object.
std::vector<QJsonObject> Objects(const QByteArray& output) {
    // Splitting "a\nb\n" gives "a", "b" and an empty last piece; that empty piece proves the final
    // line break and is dropped before parsing.
    std::vector<QJsonObject> objects;
    QList<QByteArray> lines = output.split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the output ends with a line break";
    lines.removeLast();
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A line that does not parse, or is not an object, still pushes an empty object, so the
        // count checks that follow see every line.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

class MetarToolTest : public ::testing::Test {
protected:
    // The file lands in dir_, which is removed with the fixture. A failed open is recorded and the
    // path is returned anyway.
    QString Write(const QString& name, const QByteArray& content) {
        const QString path = QDir(dir_.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The three observations, each checked in the record printed after it.
    static void ExpectDecoded(const std::vector<QJsonObject>& objects) {
        // An assertion here ends ExpectDecoded, so the indexing below never reads past the end.
        ASSERT_EQ(objects.size(), 3u);
        const QJsonObject& sea = objects[0];
        EXPECT_EQ(sea["station"], "KSEA");
        EXPECT_EQ(sea["elevation"], 131);
        EXPECT_EQ(sea["surface_wind"].toObject()["turbulence"], "none");
        EXPECT_EQ(sea["surface_wind"].toObject()["shear"], "gradual");
        EXPECT_EQ(sea["winds_aloft"].toArray().size(), 2);
        // Decoded values are compared as the strings the tool prints; only elevation is compared
        // as a number.
        EXPECT_EQ(sea["winds_aloft"].toArray().at(1).toObject()["altitude"], "19600");
        EXPECT_EQ(sea["visibility"].toArray().at(0).toObject()["distance"], "100KM");
        EXPECT_EQ(sea["clouds"].toArray().at(0).toObject()["cover"], "2/8 cumulus");
        EXPECT_EQ(sea["clouds"].toArray().at(0).toObject()["base"], "-1900");
        EXPECT_EQ(sea["pressure"], "1013mB");

        // The lines after the first name only what their observation changed.
        const QJsonObject& ez = objects[1];
        // These keys were in the first record; their absence shows the line prints only
        // differences from the record before.
        EXPECT_FALSE(ez.contains("report_type"));
        EXPECT_FALSE(ez.contains("cavok"));
        EXPECT_FALSE(ez["surface_wind"].toObject().contains("depth"));  // 985 both times
        EXPECT_EQ(ez["surface_wind"].toObject()["speed"], "12");
        EXPECT_EQ(ez["station"], "CWEZ");
        EXPECT_EQ(ez["surface_wind"].toObject()["variable_from"], "036");
        EXPECT_EQ(ez["winds_aloft"].toArray().at(0).toObject()["turbulence"], "light");
        EXPECT_EQ(ez["clouds"].toArray().at(0).toObject()["precipitation_type"], "snow");
        EXPECT_EQ(ez["temperatures"].toArray().at(0).toObject()["dewpoint"], "-4");
        EXPECT_EQ(ez["pressure"], "1001mB");

        // The record is carried: after NIL only the station and time are new, and the
        // winds aloft are cleared; the rest stays as the line before left it.
        const QJsonObject& nil = objects[2];
        // QJsonObject::keys() returns the keys sorted, so this list is in alphabetical order, not
        // print order.
        EXPECT_EQ(nil.keys(), (QStringList{"station", "time", "winds_aloft"}));
        EXPECT_EQ(nil["station"], "KABC");
        EXPECT_EQ(nil["time"], "130000Z");
        EXPECT_TRUE(nil["winds_aloft"].toArray().isEmpty());
    }

    // Each test gets its own temporary folder, deleted with the files in it when the fixture is
    // destroyed.
    QTemporaryDir dir_;
};

TEST_F(MetarToolTest, DecodesAFileWithTheConfigurationsCodeTables) {
    const ToolRun run = RunTool({"--config", kCodes, Write("observations.txt", kObservations)});
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ExpectDecoded(Objects(run.output));
}

TEST_F(MetarToolTest, ReadsStandardInputWithoutAFile) {
    // No file is named, so the tool reads the same text from standard input.
    const ToolRun run = RunTool({"--config", kCodes}, kObservations);
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ExpectDecoded(Objects(run.output));
}

TEST_F(MetarToolTest, CarriesTheRecordFromOneFileToTheNext) {
    const QByteArray text(kObservations);
    // second is the offset just past the first line break. a.txt gets the KSEA line; b.txt gets
    // the CR LF line and the NIL line, so the second and third records depend on state kept across
    // files.
    const qsizetype second = text.indexOf('\n') + 1;
    const ToolRun run = RunTool(
        {"--config", kCodes, Write("a.txt", text.left(second)), Write("b.txt", text.mid(second))});
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    ExpectDecoded(Objects(run.output));
}

// A record that carries much prints it once: each later line adds what it changed, so
// the output stays about the size of the input.
TEST_F(MetarToolTest, ACarriedRecordIsPrintedOnce) {
    // The obscuration is 20003 bytes. Printing it whole after each of the 500 NIL lines would make
    // about 10 MB of output, far above the bound checked below.
    const QByteArray obscuration = "BKN" + QByteArray(20000, '9');
    QByteArray input = "KSEA&A131 000000Z 00000KT&D985NG 100KM&B-581&D3048 " + obscuration +
                       " 2CU053 15/05 Q1013\n";
    for (int i = 0; i < 500; ++i) {
        // i = 0 gives "KABC 131000Z NIL" and i = 499 gives "131499Z", the time checked on the last
        // record.
        input += "KABC 13" + QByteArray::number(1000 + i) + "Z NIL\n";
    }
    const ToolRun run = RunTool({"--config", kCodes}, input);
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_LT(run.output.size(), 2 * input.size());
    const std::vector<QJsonObject> objects = Objects(run.output);
    ASSERT_EQ(objects.size(), 501u);
    EXPECT_EQ(objects[0]["obscuration"].toString().size(), obscuration.size());
    // The first line here has no winds aloft, so unlike the NIL record in ExpectDecoded nothing
    // else is cleared, and only station and time appear.
    EXPECT_EQ(objects[1].keys(), (QStringList{"station", "time"}));
    EXPECT_EQ(objects[500]["time"], "131499Z");

    // The same line again changes nothing.
    const ToolRun again = RunTool({}, "KABC 131000Z NIL\nKABC 131000Z NIL\n");
    const std::vector<QJsonObject> twice = Objects(again.output);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_TRUE(twice[1].isEmpty());
}

TEST_F(MetarToolTest, AByteOrderMarkOpensAFileAndIsSkipped) {
    // The UTF-8 byte order mark.
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray text(kObservations);
    const qsizetype second = text.indexOf('\n') + 1;
    // Each file may open with one; standard input too.
    const ToolRun files = RunTool({"--config", kCodes, Write("a.txt", mark + text.left(second)),
                                   Write("b.txt", mark + text.mid(second))});
    EXPECT_EQ(files.exit_code, 0) << files.errors.toStdString();
    ExpectDecoded(Objects(files.output));
    const ToolRun input = RunTool({"--config", kCodes}, mark + text);
    ExpectDecoded(Objects(input.output));

    // Only at the start: further on the bytes are the observation's.
    const ToolRun inside = RunTool({}, "KSEA 000000Z NIL\n" + mark + "LFPG 000000Z NIL\n");
    const std::vector<QJsonObject> objects = Objects(inside.output);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(objects[1]["station"], "LFPG");
    EXPECT_TRUE(objects[1].contains("station"));
}

TEST_F(MetarToolTest, WithoutConfigurationNoCodeHasAWord) {
    // Without --config, codes pass through unchanged and their word fields are empty strings.
    const ToolRun run = RunTool({Write("observations.txt", kObservations)});
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    const std::vector<QJsonObject> objects = Objects(run.output);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["station"], "KSEA");
    EXPECT_EQ(objects[0]["surface_wind"].toObject()["depth"], "985");
    EXPECT_EQ(objects[0]["surface_wind"].toObject()["turbulence"], "");
    EXPECT_EQ(objects[0]["clouds"].toArray().at(0).toObject()["cover"], "");
}

TEST_F(MetarToolTest, ConfigurationStoppedBeforeItsTablesGivesNoWords) {
    QFile codes(kCodes);
    ASSERT_TRUE(codes.open(QIODevice::ReadOnly));
    // Giving this key a non-numeric value makes the configuration fail to load its tables. The run
    // must still exit 0, naming the section and key on standard error.
    const QString config =
        Write("corvanta.ini", codes.readAll().replace("avion=5000", "avion=often"));
    const ToolRun run = RunTool({"--config", config}, kObservations);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.errors.contains("[envoi] avion")) << run.errors.toStdString();
    const std::vector<QJsonObject> objects = Objects(run.output);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["surface_wind"].toObject()["turbulence"], "");
}

TEST_F(MetarToolTest, MissingConfigurationStopsBeforeDecoding) {
    const ToolRun run =
        RunTool({"--config", QDir(dir_.path()).filePath("none.ini")}, kObservations);
    // Exit code 2 with no output: a configuration that cannot be read stops the tool before any
    // observation is decoded.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.errors.contains("none.ini")) << run.errors.toStdString();
    EXPECT_TRUE(run.output.isEmpty());
}

TEST_F(MetarToolTest, MissingFileIsReportedAndTheOthersDecoded) {
    const ToolRun run = RunTool({"--config", kCodes, QDir(dir_.path()).filePath("none.txt"),
                                 Write("observations.txt", kObservations)});
    // A missing input file gives exit code 1 and names the file, while the file after it is still
    // decoded in full.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.errors.contains("none.txt")) << run.errors.toStdString();
    ExpectDecoded(Objects(run.output));
}

}  // namespace
