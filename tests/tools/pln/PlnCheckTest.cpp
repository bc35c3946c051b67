/*
 * Runs the tavoro-pln program as a child process on plan files and checks its output against the
 * plan loader run inside the test itself. The program writes one JSON object per line on standard
 * output, one per file and in argument order. check collects the exit code, those objects and
 * standard error. loadedHere rebuilds the expected object from LoadPlanFile, so each output object
 * can be compared whole. The tests cover exit code 0 when every file loads, 1 when any is refused
 * and 2 when no file is given, along with the size and level limits and Windows-1252 text coming
 * out as Unicode.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/Text.h"
#include "flightplan/PlanFile.h"

namespace tavoro {
namespace {

// exit_code stays -1 when the program timed out or did not exit normally.
struct CheckRun {
    int exit_code = -1;
    std::vector<QJsonObject> objects;
    QByteArray error_output;
};

// TAVORO_PLN_PATH names the program under test. A run that outlasts 60 seconds records a failure
// and returns an empty run, so the callers' count assertions fail instead of the test hanging.
CheckRun check(const QStringList& files) {
    QProcess process;
    process.start(TAVORO_PLN_PATH, files);
    CheckRun run;
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "tavoro-pln did not finish";
        return run;
    }
    // A crash reports -1, because exitCode carries no meaning after a CrashExit.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.error_output = process.readAllStandardError();
    // The output ends with a newline, so the last piece of the split is empty and is skipped. A
    // line that is not an object still pushes an empty object, which keeps the positions aligned
    // with the files.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        run.objects.push_back(document.object());
    }
    return run;
}

// The same string is passed to the program, so the "file" field it echoes compares equal to the
// expected one.
QString realPlan(const QString& name) {
    return QString(TAVORO_PLN_DATA) + "/" + name;
}

// What the loader gives for `file` in this process, in the program's JSON shape.
QJsonObject loadedHere(const QString& file) {
    FlightPlan plan;
    const PlanLoadResult result = LoadPlanFile(plan, file.toStdString(), {});
    // A refused plan carries only file, loaded and refused. The program must emit no plan fields
    // for it, or the whole-object comparison fails.
    QJsonObject object{{"file", file}, {"loaded", result.loaded()}};
    if (!result.loaded()) {
        object["refused"] = ToDisplay(result.message);
        return object;
    }
    QJsonArray points;
    for (const std::string& point : plan.route_points) {
        points.append(ToDisplay(point));
    }
    // Any form other than Ini is reported as "xml".
    object["form"] = result.form == PlanFileForm::Ini ? "ini" : "xml";
    object["title"] = ToDisplay(plan.title);
    object["flight_rules"] = ToDisplay(plan.flight_rules);
    object["departure"] = ToDisplay(plan.departure);
    object["destination"] = ToDisplay(plan.destination);
    object["alternate"] = ToDisplay(plan.alternate);
    object["cruise_level"] = ToDisplay(plan.cruise_level);
    object["route_points"] = points;
    object["route_text"] = ToDisplay(plan.route_text);
    return object;
}

// Both spellings of the extension are listed. The count of 19 catches a data file that is missing
// or added. The absent file appended last must be refused, which makes the exit code 1 even though
// the other files load.
TEST(PlnCheckTest, FolderOfRealPlansGivesOneObjectEachAndFailsForTheRefused) {
    QStringList files;
    for (const QString& name : QDir(TAVORO_PLN_DATA).entryList({"*.pln", "*.PLN"}, QDir::Files)) {
        files << realPlan(name);
    }
    ASSERT_EQ(files.size(), 19);
    files << realPlan("no such plan.pln");
    const CheckRun run = check(files);
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.objects.size(), static_cast<std::size_t>(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        EXPECT_EQ(run.objects[i], loadedHere(files[i]));
    }

    // A few read off the files by hand.
    auto objectFor = [&](const QString& name) {
        // A file's position in files is also the position of its object in the output.
        return run.objects[static_cast<std::size_t>(files.indexOf(realPlan(name)))];
    };
    const QJsonObject binary = objectFor("fs9_BINARY_nav3Sven_afr_first.pln");
    EXPECT_FALSE(binary["loaded"].toBool());
    EXPECT_EQ(binary["refused"].toString(), "plan de vol non conforme");
    const QJsonObject missing = objectFor("no such plan.pln");
    EXPECT_FALSE(missing["loaded"].toBool());
    // The not-found message carries the path exactly as it was passed.
    EXPECT_EQ(missing["refused"].toString(),
              "Plan de vol introuvable : " + realPlan("no such plan.pln"));
    const QJsonObject windows = objectFor("fsx_GCLP-KDTW.PLN");
    EXPECT_EQ(windows["form"].toString(), "xml");
    EXPECT_EQ(windows["title"].toString(), "GCLP to KDTW");
    EXPECT_EQ(windows["cruise_level"].toString(), "550");
    EXPECT_EQ(windows["route_points"].toArray().size(), 19);
    const QJsonObject decimal = objectFor("msfs_simbrief-mfs.pln");
    EXPECT_EQ(decimal["cruise_level"].toString(), "250");
    EXPECT_EQ(decimal["flight_rules"].toString(), "I");
    const QJsonObject ini = objectFor("fs9_the.last.bit.home.fs9.pln");
    EXPECT_EQ(ini["form"].toString(), "ini");
    EXPECT_EQ(ini["departure"].toString(), "AYKV");
    EXPECT_EQ(ini["destination"].toString(), "TNCM");
    EXPECT_EQ(ini["route_text"].toString(),
              "PTKK/PGSN/RJAW/RJAA/UHSS/UHPP/PASY/PASN/PAGA/PATA/CYVQ/CYPY/CYGM/KORD/KSUA/KPBI/"
              "MDST");
}

// Every file loads, so the exit code is 0.
TEST(PlnCheckTest, EveryFileLoadedExitsWithZero) {
    const CheckRun run =
        check({realPlan("fsx_VFR_Gillespie_to_Van_Nuys.PLN"), realPlan("fs9_EGCCOMDB12L.PLN")});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.objects.size(), 2u);
    EXPECT_EQ(run.objects[0]["route_text"].toString(), "KMYF");
    EXPECT_EQ(run.objects[0]["flight_rules"].toString(), "V");
    EXPECT_EQ(run.objects[1]["title"].toString(), "EGCC to OMDB");
    // An absent alternate comes out as an empty string, not as a missing key.
    EXPECT_EQ(run.objects[1]["alternate"].toString(), "");
}

// The tool holds to the loader's bounds: a file larger than any plan is refused by its size
// (a sparse gigabyte, which is never read), and a level the box cannot show as no plan.
TEST(PlnCheckTest, FilesBeyondAnyPlanAreRefusedWithTheirReason) {
    // Both files live in a temporary folder that is removed when the test ends.
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.pln");
    const QString level = dir.filePath("level.pln");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[flightplan]\r\nv=1\r\ntitle=Big\r\n");
        // 1 << 30 is 1073741824 bytes. Resizing extends the file past the short header without
        // writing the data.
        ASSERT_TRUE(file.resize(qint64{1} << 30));
        QFile other(level);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // 2147483647 is the largest 32-bit signed value.
        other.write("[flightplan]\r\nv=1\r\ncruising_altitude=2147483647\r\n");
    }
    // A valid plan placed after the two refused ones still loads, so one refusal does not stop the
    // rest. The exit code is 1 because of the refusals.
    const CheckRun run = check({huge, level, realPlan("fs9_EGCCOMDB12L.PLN")});
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.objects.size(), 3u);
    EXPECT_EQ(run.objects[0],
              (QJsonObject{
                  {"file", huge}, {"loaded", false}, {"refused", "plan de vol trop volumineux"}}));
    EXPECT_EQ(
        run.objects[1],
        (QJsonObject{{"file", level}, {"loaded", false}, {"refused", "plan de vol non conforme"}}));
    EXPECT_TRUE(run.objects[2]["loaded"].toBool());
}

TEST(PlnCheckTest, TextsComeOutAsUnicode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("orleans.pln");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is split after \xE9 so the hex escape stops there. Otherwise the following "a"
    // would be read as part of the escape.
    file.write(
        "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<SimBase.Document>\r\n"
        "<Title>Orl\xE9"
        "ans</Title>\r\n</SimBase.Document>\r\n");
    // Closing flushes the bytes before the child process reads the file.
    file.close();
    const CheckRun run = check({path});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.objects.size(), 1u);
    EXPECT_EQ(run.objects[0]["title"].toString(), QString::fromUtf8("Orléans"));
}

// With no argument the program prints nothing on standard output, writes its usage to standard
// error and exits with 2.
TEST(PlnCheckTest, NoFileIsAWrongCommandLine) {
    const CheckRun run = check({});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.objects.empty());
    EXPECT_TRUE(run.error_output.startsWith("usage: tavoro-pln FILE..."));
}

}  // namespace
}  // namespace tavoro
