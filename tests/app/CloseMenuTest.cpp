/*
 * Starts the App with its SimConnect side refused, so the main window's own Terminer1 is the only
 * way to end it. Checks that Terminer1 is the last visible menu bar entry, with its name, text and
 * Ctrl+Q shortcut. Then logs in to a separate ATC server process and triggers Terminer1. Expects
 * App::finished once, "#DP" received by the server and the settings written back.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "app/App.h"
#include "app/TForm1.h"
#include "support/AtcServerProcess.h"
#include "support/EventLoop.h"
#include "support/FakeSimulator.h"
#include "support/ManualTimers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempConfig.h"
#include "support/Windows.h"

namespace tavoro {
namespace {

using test::WaitUntil;

// The main window's own "Terminer": with no simulator menu to end the client from (its
// SimConnect side refused), the pilot still closes it, and the close step runs whole.
class CloseMenuTest : public ::testing::Test {
protected:
    CloseMenuTest() { sim_folder_ = config_.MakeSimulatorFolder(); }

    std::unique_ptr<App> startApp(quint16 port) {
        // The port comes from the live server process, and DIR points at the simulator folder made
        // in the constructor.
        config_.Write("[envoi]\navion=1000\n[connect]\nserveur=Tavoro\nadresse=127.0.0.1\nport=" +
                      std::to_string(port) + "\npassword=pw\n[FSX]\nDIR=" + sim_folder_ + "\n");
        auto simconnect = std::make_unique<test::FakeSimConnect>();
        simconnect->refuse_open = true;
        simconnect->absence_reason = "no library found";
        SimulatorPlatform simulator{
            std::make_unique<test::FakeFsuipcServer>(), std::move(simconnect), {}};
        auto app = std::make_unique<App>(
            AppPaths{config_.folder(), config_.folder()}, dialogs_,
            [](const QHostAddress&, QObject*, std::function<void(const QString&)> done) {
                done("atc.example");
            },
            std::move(simulator), timers_);
        app->Start();
        return app;
    }

    std::string sim_folder_;
    test::TempConfig config_;
    test::ScriptedDialogs dialogs_;
    test::LiveTimers timers_;
};

TEST_F(CloseMenuTest, TheMainWindowsTerminerSavesLogsOffAndEnds) {
    test::AtcServerProcess server;
    ASSERT_TRUE(server.started());
    auto app = startApp(server.port());
    TForm1& form = test::TheWindow<TForm1>("Form1");
    EXPECT_FALSE(app->test_view().sim_link.simconnect_open());

    // Last in the menu bar, always shown, with its shortcut.
    const QList<QAction*> items = form.MainMenu1->actions();
    ASSERT_FALSE(items.isEmpty());
    QAction* last = nullptr;
    // Hidden actions are skipped: `last` ends as the last visible one.
    for (QAction* item : items) {
        if (item->isVisible()) {
            last = item;
        }
    }
    ASSERT_EQ(last, form.Terminer1);
    EXPECT_EQ(form.Terminer1->objectName(), "Terminer1");
    EXPECT_EQ(form.Terminer1->text(), "Terminer");
    EXPECT_EQ(form.Terminer1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Clicking the server panel starts the login, which has to finish before Terminer1 is
    // triggered.
    QTest::mouseClick(form.Panel_server, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return app->test_view().link.logged_in(); }));
    // The spy is attached before the trigger so that the finished signal cannot be missed.
    QSignalSpy finished(app.get(), &App::finished);
    form.Terminer1->trigger();
    EXPECT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(server.WaitForReceived("#DP"));
    // The close step wrote the settings back.
    EXPECT_NE(config_.Read().find("[ATIS]\naudio=false\n"), std::string::npos) << config_.Read();
}

}  // namespace
}  // namespace tavoro
