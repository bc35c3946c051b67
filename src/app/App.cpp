/*
 * Builds every part that lives for the whole run, in App.h's member order, then ties them together
 * with lambdas that capture this and with Qt signal connections, and ends by running the creation
 * step. Lines from the server go from link_ to dispatcher_ and out through the DispatchTargets
 * filled here; simulator messages go from sim_link_ through the SimMessageActions filled here.
 * Reads, writes and texts for the simulator are queued on fsuipc_ as a job plus a completion that
 * turns the FsuipcOutcome into the flight-plan panel's own answer types. Several lambdas name
 * members built after them, such as form1_, so none may run while the member list is still being
 * built.
 */
#include "app/App.h"

#include <QDir>
#include <filesystem>

#include "app/SimulatorFolder.h"
#include "atc/Protocol.h"
#include "core/Text.h"
#include "flightplan/PlanPanel.h"

namespace tavoro {
namespace {

// The flight-plan panel's read and write of the simulator's offsets, as the FSUIPC
// client reports them.
SimulatorRead ReadAnswer(const FsuipcOutcome& outcome) {
    // On Done the bytes of the first read are taken, the batch in read_simulator having queued
    // that one read, and the outcome keeps its default; on either failure stage the outcome names
    // the stage and the error becomes text.
    SimulatorRead read;
    switch (outcome.stage) {
        case FsuipcOutcome::Stage::Done:
            read.bytes = outcome.reads.front();
            break;
        case FsuipcOutcome::Stage::NotQueued:
            read.outcome = SimulatorRead::Outcome::NotQueued;
            read.error_text = FsuipcErrorText(outcome.error);
            break;
        case FsuipcOutcome::Stage::ProcessFailed:
            read.outcome = SimulatorRead::Outcome::ProcessFailed;
            read.error_text = FsuipcErrorText(outcome.error);
            break;
    }
    return read;
}

// Like ReadAnswer but with no bytes: Done leaves the write at its defaults, with no error text.
SimulatorWrite WriteAnswer(const FsuipcOutcome& outcome) {
    SimulatorWrite write;
    switch (outcome.stage) {
        case FsuipcOutcome::Stage::Done:
            break;
        case FsuipcOutcome::Stage::NotQueued:
            write.outcome = SimulatorWrite::Outcome::NotQueued;
            write.error_text = FsuipcErrorText(outcome.error);
            break;
        case FsuipcOutcome::Stage::ProcessFailed:
            write.outcome = SimulatorWrite::Outcome::ProcessFailed;
            write.error_text = FsuipcErrorText(outcome.error);
            break;
    }
    return write;
}

}  // namespace

// Members are built in App.h's declaration order, which this list follows: simulator_ before
// fsuipc_, whose factory takes its FSUIPC interface, and fsuipc_ and simconnect_ before sim_link_,
// which takes both. The configuration file is kConfigFileName in the executable folder.
App::App(const AppPaths& paths, Dialogs& dialogs, ReverseLookup reverse_lookup,
         SimulatorPlatform simulator, TimerFactory& timers, const MakeFsuipcExecutor& fsuipc)
    : dialogs_(dialogs),
      ini_(Utf8Path(
          QDir(paths.executable_folder)
              .filePath(QString::fromLatin1(kConfigFileName.data(), kConfigFileName.size()))
              .toStdString())),
      simulator_(std::move(simulator)),
      fsuipc_(fsuipc(*simulator_.fsuipc)),
      simconnect_(*simulator_.simconnect),
      sim_link_(*fsuipc_, simconnect_, state_, identity_, failure_state_, timers),
      link_(settings_, identity_, state_, std::move(reverse_lookup),
            std::make_unique<TcpServerTransport>(), timers),
      dispatcher_(link_, settings_, identity_),
      reports_(link_, identity_, state_, failure_state_),
      stations_(ini_, state_),
      atc_list_(stations_, state_),
      atis_(stations_, atc_list_, identity_,
            [this](std::string_view line) { link_.SendLine(line); }),
      // Its failures go to status panel 0; it ticks only once the window exists.
      atis_relay_(
          atis_,
          [this](std::string_view text, ShownInSimulator done) {
              // The view is copied into a string because showInSimulator keeps the text for an
              // FSUIPC job that runs later.
              showInSimulator(std::string(text), std::move(done));
          },
          [this](const std::string& failure) { form1_.SetStatusText(0, ToDisplay(failure)); },
          timers, [this] { return fsuipc_->in_flight() > 0; }),
      sim_commands_(simconnect_, state_, failure_state_,
                    [this](const std::string& line) { writeSimulatorLog(line); }),
      ai_objects_(simconnect_, state_,
                  [this](const std::string& line) { writeSimulatorLog(line); }),
      form_objet_(ai_objects_, state_),
      weather_injection_(simconnect_,
                         InjectionView{
                             [this] { return form_objet_.InObjectMode(); },
                             [this](const std::string& line) { writeSimulatorLog(line); },
                             [this] {
                                 // The object window is repainted only while it is the active
                                 // window.
                                 if (form_objet_.isActiveWindow()) {
                                     form_objet_.update();
                                 }
                             },
                         }),
      form1_(MainWindowContext{settings_, link_, sim_link_, reports_, atc_list_, atis_, state_,
                               identity_, dialogs_, paths.executable_folder, paths.working_folder}),
      weather_requests_(
          WeatherCalls{
              [this](float latitude, float longitude, float altitude_m) {
                  // All three observation requests use kObservationRequestId, so their answers
                  // arrive under the same id whichever kind was asked.
                  return simconnect_.Call(&SimConnectLibrary::WeatherRequestInterpolatedObservation,
                                          kObservationRequestId, latitude, longitude, altitude_m);
              },
              [this](std::string_view icao) {
                  return simconnect_.Call(&SimConnectLibrary::WeatherRequestObservationAtStation,
                                          kObservationRequestId, icao);
              },
              [this](float latitude, float longitude) {
                  return simconnect_.Call(
                      &SimConnectLibrary::WeatherRequestObservationAtNearestStation,
                      kObservationRequestId, latitude, longitude);
              },
          },
          state_),
      // Errors of the speech go to status panel 0.
      speech_engine_([this](const QString& text) { form1_.SetStatusText(0, text); }),
      speech_(
          speech_engine_, [this](const QString& text) { form1_.SetStatusText(0, text); }, timers) {
    // Each received line, split into fields, goes to the dispatcher; set here, once dispatcher_
    // exists.
    link_.SetDispatcher([this](const FieldList& fields) { dispatcher_.DispatchLine(fields); });
    // A simulator that stopped answering takes the pilot off the network with it. Also
    // with no connection up: the report and receive timers stop all the same, so a later
    // connection does not start reporting before its login is accepted.
    connect(&sim_link_, &SimulatorLink::logOffRequested, &link_, &ServerLink::DisconnectFromServer);

    // The actions are filled, the weather panel's by wireWeatherPanel, and moved into sim_link_
    // once; an entry added after the move would not reach it.
    SimMessageActions actions;
    actions.log = [this](const std::string& line) { writeSimulatorLog(line); };
    actions.show_window = [this] { form1_.Afficher(); };
    actions.hide_window = [this] { form1_.Masquer(); };
    // Closing ends the program; it waits until the dispatch in hand has returned.
    actions.close_window = [this] {
        QMetaObject::invokeMethod(&form1_, &QWidget::close, Qt::QueuedConnection);
    };
    actions.object_id_assigned = [this](std::uint32_t id) { ai_objects_.ObjectIdAssigned(id); };
    actions.object_removed = [this](std::uint32_t id) { ai_objects_.ObjectRemoved(id); };
    wireWeatherPanel(actions);
    sim_link_.SetMessageActions(std::move(actions));
    // Ids and routes go to the simulator right after each dispatch of its messages.
    connect(&sim_link_, &SimulatorLink::dispatched, this, [this] { ai_objects_.AfterDispatch(); });
    connect(&form1_, &TForm1::objectViewRequested, &form_objet_, &TForm_objet::objet1Click);

    // The selected station's texts reach the simulator while it is polled.
    connect(&sim_link_, &SimulatorLink::pollingStarted, this, [this] { atis_relay_.Start(); });
    connect(&sim_link_, &SimulatorLink::pollingStopped, this, [this] { atis_relay_.Stop(); });

    // What the lines received while logged in reach.
    DispatchTargets targets;
    // The station table, the ATIS selection and the speech fill their own entries first, then the
    // simulator, AI and plan entries are added; all must be set before the move into the
    // dispatcher, which gets only what targets holds then.
    stations_.SetTargets(targets);
    atis_.SetTargets(targets);
    speech_.SetTargets(targets);
    targets.zulu = [this](const std::string& hours, const std::string& minutes) {
        sim_commands_.ZuluCommand(hours, minutes);
    };
    targets.failure = [this](const std::string& number) { sim_commands_.FailureCommand(number); };
    targets.metar = [this](const std::optional<std::string>& metar) {
        weather_injection_.InjectServerMetar(metar);
    };
    targets.ai_status = [this](const QString& text) { form1_.SetStatusText(1, text); };
    targets.ai_create = [this](const FieldList& fields) { ai_objects_.Create(fields); };
    targets.ai_remove = [this](const FieldList& fields) { ai_objects_.Remove(fields); };
    targets.ai_route = [this](const FieldList& fields) { ai_objects_.Route(fields); };
    targets.ai_start = [this](const FieldList& fields) { ai_objects_.Start(fields); };
    wirePlanPanel(targets);
    // form1_'s constructor, which ran earlier, connected the ATC list box's Flush to this same
    // signal; Qt calls slots in connection order, so each tick's list is flushed before the
    // facility texts are forgotten.
    connect(&link_, &ServerLink::receiveTickDone, this,
            [this] { stations_.ForgetFacilityTexts(); });
    dispatcher_.SetTargets(std::move(targets));

    connect(&form1_, &TForm1::shown, this, &App::FormShow);
    connect(&form1_, &TForm1::closed, this, &App::FormClose);

    // Runs last, once every part is built and wired, so what it loads and the link it opens reach
    // connected parts.
    FormCreate();
}

App::~App() = default;

// Showing the window, even minimised, sends it a show event that runs TForm1::FormShow, whose
// shown signal runs the plan panel's and this class's show steps.
void App::Start() {
    form1_.showMinimized();
}

void App::Close() {
    form1_.close();
}

App::TestView App::test_view() {
    return {sim_link_, state_, link_, speech_, ai_objects_};
}

// LoadSettings fills settings_ and code_tables_ from ini_; an unreadable file and a conversion
// error are reported separately, and only the conversion error stops creation.
void App::FormCreate() {
    // The link flags start false in the server link itself; the lists that live for the
    // whole run are owned by the subsystems that fill them.
    LoadResult loaded = LoadSettings(ini_, settings_, code_tables_);
    if (loaded.unreadable) {
        // Said once, first: it explains the messages the defaults bring next, and the
        // close step's failed save then says "Impossible d'écrire" for the same file.
        dialogs_.ShowMessage(nullptr, Dialogs::MessageKind::Warning, TForm1::kCaption,
                             QStringLiteral("Impossible de lire %1")
                                 .arg(QString::fromStdString(PathText(ini_.path()))));
    }
    if (loaded.conversion_error) {
        // Creation ends here: no code tables, no simulator link; the window still opens
        // and the user can open the link from its panel.
        dialogs_.ShowMessage(nullptr, Dialogs::MessageKind::Critical, TForm1::kCaption,
                             ToDisplay(*loaded.conversion_error));
        return;
    }
    link_.SetReportInterval(settings_.report_interval_ms);
    // The folder is told before the link opens, so the platform can use it when the link looks for
    // the simulator's library.
    tellSimulatorFolder();
    sim_link_.OpenSimulatorLink();
}

void App::tellSimulatorFolder() {
    // The platform may leave this callback empty; then no folder is told.
    if (!simulator_.simulator_folder_known) {
        return;
    }
    // A value that names no folder ("ERROR" when the key is absent) is told as none.
    const QString folder = DisplayPath(settings_.sim_dir);
    // The emptiness test is needed because a QDir of an empty string names the current folder,
    // which exists; an empty or missing folder is passed as an empty path.
    simulator_.simulator_folder_known(QDir(folder).exists() && !folder.isEmpty()
                                          ? std::filesystem::path(folder.toStdWString())
                                          : std::filesystem::path());
}

// When neither executable is in the configured folder the user is asked for one; a cancelled
// dialog leaves the folder, the settings and the result as they were.
void App::FormShow() {
    QString sim_dir = DisplayPath(settings_.sim_dir);
    SimulatorExecutables found = FindSimulatorExecutables(sim_dir);
    if (found.none()) {
        // The dialog starts in the configured folder when it exists, otherwise in the home folder.
        QString start = QDir(sim_dir).exists() ? sim_dir : QDir::homePath();
        QString chosen =
            dialogs_.OpenFile(nullptr, "Simutator path?", start, "simulateur (*.exe *.EXE)");
        if (!chosen.isEmpty()) {
            // The chosen file's folder, with its trailing separator, replaces the setting and is
            // written to the file at once, not at close; the search then runs again on it and the
            // platform is told.
            sim_dir = FolderWithSeparator(chosen);
            settings_.sim_dir = PathFromDisplay(sim_dir);
            if (!SaveSimulatorFolder(ini_, settings_.sim_dir)) {
                reportUnwritableSettings();
            }
            found = FindSimulatorExecutables(sim_dir);
            tellSimulatorFolder();
        }
    }
    // Prepar3D wins over FSX; with neither found the previous caption stays, which is empty on the
    // first showing.
    sim_type_ = SimTypeOf(found, sim_type_);
    form1_.Panel_FSX->setCaption(sim_type_);
}

// Settings are saved first, before the server and simulator links are taken down; the server is
// left only when logged in.
void App::FormClose() {
    if (!SaveSettings(ini_, settings_)) {
        reportUnwritableSettings();
    }
    if (link_.logged_in()) {
        link_.DisconnectFromServer();
    }
    sim_link_.RemoveSimulatorMenu();
    // The object window may still be open; the program ends with the main window.
    form_objet_.close();
    emit finished();
}

// The panel is built in the main window's weather panel; its entry dialog is 300 wide with a
// 120-wide field. The weather menu asks for local weather, and the simulator's observation or its
// silence goes back to the panel.
void App::wireWeatherPanel(SimMessageActions& actions) {
    meteo_panel_ =
        new MeteoPanel(*form1_.Panel_meteo, weather_requests_, weather_report_, code_tables_,
                       state_, [this](const QString& caption, const QString& prompt) {
                           return dialogs_.EnterLine(&form1_, caption, 300, 120, prompt, QString());
                       });
    connect(&form1_, &TForm1::weatherRequested, this,
            [this] { meteo_panel_->RequestLocalWeather(); });
    actions.weather_observation = [this](const std::string& text) {
        meteo_panel_->ObservationArrived(text);
    };
    actions.weather_no_answer = [this] { meteo_panel_->NoAnswer(); };
}

// Gathers the plan panel's services, converting paths and texts between the program's strings and
// the display's QString at each boundary, then builds the panel and adds the server's three plan
// answers to the targets.
void App::wirePlanPanel(DispatchTargets& targets) {
    PlanPanelServices services;
    services.show_message = [this](const QString& text) {
        dialogs_.ShowMessage(&form1_, Dialogs::MessageKind::Warning, TForm1::kCaption, text);
    };
    services.show_error = [this](const QString& text) {
        dialogs_.ShowMessage(&form1_, Dialogs::MessageKind::Critical, TForm1::kCaption, text);
    };
    // An empty choice means the dialog was cancelled and becomes nullopt.
    services.choose_file = [this](const FileDialogRequest& request) -> std::optional<std::string> {
        const QString chosen =
            dialogs_.OpenFile(&form1_, ToDisplay(request.title), DisplayPath(request.folder),
                              ToDisplay(request.filter));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return PathFromDisplay(chosen);
    };
    services.enter_line = [this](const EntryRequest& request) -> std::optional<std::string> {
        const std::optional<QString> entered = dialogs_.EnterLine(
            &form1_, ToDisplay(request.caption), request.window_width, request.entry_width,
            ToDisplay(request.prompt), ToDisplay(request.initial_text));
        if (!entered) {
            return std::nullopt;
        }
        return FromDisplay(*entered);
    };
    services.show_status = [this](int panel, const QString& text) {
        form1_.SetStatusText(panel, text);
    };
    // The panel gets pointers to the configuration file and the plan-folder setting, so its
    // changes land in the settings FormClose saves.
    services.config = &ini_;
    services.plan_folder = &settings_.plan_folder;
    // The working folder is converted once, here; a later change in the window is not seen.
    services.working_folder = PathFromDisplay(form1_.working_folder());
    services.config_unwritable = [this] { reportUnwritableSettings(); };
    // offset and size are captured by value and done is moved into the completion, because the job
    // and its answer run after this call returns; the write below copies its bytes likewise.
    services.read_simulator = [this](std::uint32_t offset, std::uint32_t size,
                                     std::function<void(const SimulatorRead&)> done) {
        fsuipc_->Run(
            [offset, size](FsuipcClient& client) {
                return RunBatch(client, FsuipcBatch().Read(offset, size));
            },
            [done = std::move(done)](FsuipcOutcome outcome) { done(ReadAnswer(outcome)); });
    };
    services.write_simulator = [this](std::uint32_t offset, const std::string& bytes,
                                      SimulatorWritten done) {
        fsuipc_->Run(
            [offset, bytes](FsuipcClient& client) {
                return RunBatch(client, FsuipcBatch().Write(offset, bytes));
            },
            [done = std::move(done)](FsuipcOutcome outcome) { done(WriteAnswer(outcome)); });
    };
    services.show_in_simulator = [this](const std::string& text, ShownInSimulator done) {
        showInSimulator(text, std::move(done));
    };
    services.identity = &identity_;
    services.logged_in = [this] { return link_.logged_in(); };
    // Sending needs only the socket, not an accepted login; false tells the panel nothing was
    // sent.
    services.send_plan = [this](const FlightPlanLine& v) {
        if (!link_.socket_connected()) {
            return false;
        }
        link_.SendLine(ComposeFlightPlan(identity_.atc_identifier, v));
        return true;
    };
    // With a date only the plans filed on it are asked for; without one, all of them.
    services.query_filed_plans = [this](const std::optional<std::string>& date) {
        link_.SendLine(date ? ComposeFiledPlansByDateQuery(identity_.atc_identifier, *date)
                            : ComposeAllFiledPlansQuery(identity_.atc_identifier));
    };
    services.open_filed_plans = [this](const QString& caption) {
        form_objet_.ShowFiledPlans(caption);
    };
    services.list_filed_plan = [this](const QString& line) { form_objet_.AppendFiledPlan(line); };
    services.repaint = [this] { form1_.update(); };
    services.locale = QLocale::system();
    plan_panel_ = new PlanPanel(*form1_.Panel_FP, flight_plan_, std::move(services));

    targets.filing_acknowledged = [this](const FieldList& fields) {
        plan_panel_->FilingAcknowledged(fields);
    };
    targets.own_filed_plan = [this](const FieldList& fields) { plan_panel_->OwnFiledPlan(fields); };
    targets.filed_plan_listed = [this](const FieldList& fields) {
        plan_panel_->FiledPlanListed(fields);
    };
    // The plan panel applies its state on every paint of the main window.
    connect(&form1_, &TForm1::painted, plan_panel_, &PlanPanel::ApplyPanelState);
    // Before the simulator is looked for, as the show step's order has it.
    connect(&form1_, &TForm1::shown, plan_panel_, &PlanPanel::FormShow);
    connect(&form1_, &TForm1::allFiledPlansRequested, plan_panel_, &PlanPanel::tous1Click);
    connect(&form1_, &TForm1::filedPlansByDateRequested, plan_panel_, &PlanPanel::pardate1Click);
}

void App::reportUnwritableSettings() {
    // The file kept its previous content; the user should know the change is not in it.
    dialogs_.ShowMessage(&form1_, Dialogs::MessageKind::Warning, TForm1::kCaption,
                         QStringLiteral("Impossible d'écrire %1")
                             .arg(QString::fromStdString(PathText(ini_.path()))));
}

// The job owns the text; done may be empty, and then the completion does nothing, otherwise it
// gets the optional failure text the job returned.
void App::showInSimulator(std::string text, ShownInSimulator done) {
    fsuipc_->Run([text = std::move(text)](
                     FsuipcClient& client) { return ShowTextInSimulator(client, text); },
                 [done = std::move(done)](std::optional<std::string> failure) {
                     if (done) {
                         done(failure);
                     }
                 });
}

// Every simulator log line goes to the object window's log.
void App::writeSimulatorLog(const std::string& line) {
    form_objet_.AppendLog(ToDisplay(line));
}

}  // namespace tavoro
