#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/App.h"
#include "app/TForm1.h"
#include "flightplan/PlanPanel.h"
#include "standin/EightBitText.h"
#include "support/EndToEnd.h"
#include "support/EventLoop.h"

namespace tavoro {
namespace {

using test::WaitUntil;

// What a stand-in printed, as the bytes it saw: the stand-ins print the wire's
// Windows-1252 bytes as their characters, which their own table turns back.
QByteArray bytesOf(const QString& printed) {
    return standin::EightBitFromConsole(printed.toUtf8());
}

// The whole client against both stand-ins, with texts that hold 8-bit characters: they
// cross the wire and the simulator as their Windows-1252 bytes, both ways, and show in the
// widgets as the characters those bytes are.
class EightBitEndToEndTest : public test::EndToEnd {
protected:
    QList<QByteArray> textsShown() {
        QList<QByteArray> texts;
        for (const QJsonValue& value : host_.Dump()["texts_shown"].toArray()) {
            texts << bytesOf(value.toString());
        }
        return texts;
    }

    QByteArray receivedStartingWith(const QByteArray& start) {
        for (const QString& line : server_.ReceivedLines()) {
            const QByteArray bytes = bytesOf(line);
            if (bytes.startsWith(start)) {
                return bytes;
            }
        }
        return {};
    }

    static PlanPanel& panel() {
        auto* found = mainWindow().Panel_FP->findChild<PlanPanel*>();
        if (!found) {
            throw std::runtime_error("no plan panel");
        }
        return *found;
    }
};

TEST_F(EightBitEndToEndTest, StationTextsCrossTheWireAndTheSimulatorAsTheirBytes) {
    SimulatorSays(
        {"set lat 48.72528", "set lon 2.35944", "set gs_kt 0", "set id F-GTAV", "set ready 1"});
    // The configuration's texts are Windows-1252 too.
    MakeProgramFolder(0, "[facility]\nTWR=Contr\xF4le\n");
    std::unique_ptr<App> app = MakeApp();
    timer("Timer1").SetInterval(100);
    app->Start();
    TForm1& form = mainWindow();
    ASSERT_TRUE(WaitUntil([&] { return timer("Timer1").IsActive(); }));
    LogIn(*app);

    // Typed on the server's console in UTF-8, sent as 0xC9 and 0x80.
    server_.Command(QString::fromUtf8("send #AALFP\xC3\x89\xE2\x82\xAC_TWR"));
    server_.Command(
        QString::fromUtf8("send %LFP\xC3\x89\xE2\x82\xAC_TWR:18.250:TWR:20:1:48.72528:2.35944:0"));
    const QString station = QString::fromUtf8("LFP\xC3\x89\xE2\x82\xAC_TWR");
    ASSERT_TRUE(WaitUntil([&] {
        form.listeATC1->trigger();
        return form.ListBox_ATC->count() == 1 &&
               form.ListBox_ATC->item(0)->text() ==
                   station + QString::fromUtf8(" Contr\xC3\xB4le   118.250 0nm (20nm)");
    })) << (form.ListBox_ATC->count() ? form.ListBox_ATC->item(0)->text().toStdString() : "");

    // The callsign goes back in the query as the bytes it came in.
    emit form.ListBox_ATC->itemClicked(form.ListBox_ATC->item(0));
    ASSERT_TRUE(WaitUntil([&] { return !receivedStartingWith("$CQ").isEmpty(); }));
    EXPECT_EQ(receivedStartingWith("$CQ"), QByteArray("$CQF-GTAV:LFP\xC9\x80_TWR:ATIS"));

    server_.Command(
        QString::fromUtf8("send #TMLFP\xC3\x89\xE2\x82\xAC_TWR:F-GTAV:Piste ferm\xC3\xA9"
                          "e \xC5\x93"));
    ASSERT_TRUE(WaitUntil([&] { return form.ListBox_ATC->count() == 2; }));
    EXPECT_EQ(form.ListBox_ATC->item(1)->text(), QString::fromUtf8("Piste ferm\xC3\xA9"
                                                                   "e \xC5\x93"));
    ASSERT_TRUE(WaitUntil([&] { return !textsShown().isEmpty(); }));
    EXPECT_EQ(textsShown(), QList<QByteArray>{"Piste ferm\xE9"
                                              "e \x9C"});
}

TEST_F(EightBitEndToEndTest, ThePlanFromAnAccentedFolderIsFiledInWindows1252) {
    // The simulator names a plan in a folder with an accent, in its 8-bit code page.
    QTemporaryDir plans;
    ASSERT_TRUE(plans.isValid());
    const QString folder = plans.filePath(QString::fromUtf8("Vols d'\xC3\xA9t\xC3\xA9"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/LFOJ-LFPO.pln");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written by the simulator: a byte-order mark and UTF-8.
    file.write(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SimBase.Document>\r\n"
        "<Title>Orl\xC3\xA9"
        "ans \xE2\x80\x94 Orly</Title>\r\n<FPType>IFR</FPType>\r\n"
        "<CruisingAlt>12000</CruisingAlt>\r\n<DepartureID>LFOJ</DepartureID>\r\n"
        "<DestinationID>LFPO</DestinationID>\r\n<ATCWaypoint id=\"AMB\xC3\x89\">\r\n"
        "</SimBase.Document>\r\n");
    file.close();
    SimulatorSays({"set model C172SP", "set id F-GTAV", "set ready 1"});
    ASSERT_EQ(host_.Command("set plan_path " + folder + "/LFOJ-LFPO.pln"), "ok");
    const QString dump_path = host_.Dump()["plan_path"].toString();
    EXPECT_EQ(bytesOf(dump_path), (folder + "/LFOJ-LFPO.pln").toLatin1());
    MakeProgramFolder(60000);

    auto app = StartApp();
    TForm1& form = mainWindow();
    ASSERT_TRUE(WaitUntil([&] { return form.Label_ID->text() == "F-GTAV/C172SP"; }));
    PlanPanel& p = panel();
    form.Plandevol1->trigger();
    p.Button_charge->click();
    // The path comes back from the simulator's exchange before the plan is read.
    ASSERT_TRUE(WaitUntil([&] { return p.ListBox2->count() > 0; }));
    EXPECT_EQ(p.Label_titre->text(), QString::fromUtf8("Orl\xC3\xA9"
                                                       "ans \xE2\x80\x94 Orly"));
    ASSERT_EQ(p.ListBox2->count(), 1);
    EXPECT_EQ(p.ListBox2->item(0)->text(), QString::fromUtf8("AMB\xC3\x89"));
    EXPECT_FALSE(p.Label_fpactif->isHidden());

    p.Memo1->setPlainText(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    LogIn(*app);
    p.Button_envoi->click();
    ASSERT_TRUE(WaitUntil([&] { return !receivedStartingWith("$FP").isEmpty(); }));
    const QByteArray filed = receivedStartingWith("$FP");
    EXPECT_TRUE(filed.startsWith("$FPF-GTAV:SERVER:I:C172SP:000:LFOJ:")) << filed.toStdString();
    EXPECT_TRUE(filed.endsWith(":0000:120:LFPO:00:00:00:00:: caf\xE9 \x80:AMB\xC9"))
        << filed.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return textsShown().size() >= 2; }));
    EXPECT_EQ(textsShown()[0], QByteArray("Plan de vol envoy\xE9"));
}

}  // namespace
}  // namespace tavoro
