#include "sim/SimulatorLink.h"

#include <array>
#include <cstring>

#include "core/Text.h"
#include "platform/SimConnectMessages.h"
#include "sim/AircraftConversion.h"

namespace tavoro {
namespace {

constexpr char kClientName[] = "MYAPP";

// Set-up values of the connection.
constexpr std::array<const char*, 4> kEngineFailedData = {
    "GENERAL ENG FAILED:1", "GENERAL ENG FAILED:2", "GENERAL ENG FAILED:3", "GENERAL ENG FAILED:4"};
constexpr std::uint32_t kFirstClientEvent = 4;
constexpr std::array<const char*, 13> kClientEvents = {"TOGGLE_ENGINE1_FAILURE",
                                                       "TOGGLE_ENGINE2_FAILURE",
                                                       "TOGGLE_ENGINE3_FAILURE",
                                                       "TOGGLE_ENGINE4_FAILURE",
                                                       "TOGGLE_ELECTRICAL_FAILURE",
                                                       "TOGGLE_PITOT_BLOCKAGE",
                                                       "TOGGLE_STATIC_PORT_BLOCKAGE",
                                                       "TOGGLE_HYDRAULIC_FAILURE",
                                                       "TOGGLE_TOTAL_BRAKE_FAILURE",
                                                       "TOGGLE_VACUUM_FAILURE",
                                                       "ZULU_HOURS_SET",
                                                       "ZULU_MINUTES_SET",
                                                       "ZULU_DAY_SET"};

constexpr std::uint32_t kNotReadyOffset = 0x3364;

// One polled offset and the field of the record it fills, in the order of the reads.
struct PolledField {
    std::uint32_t offset;
    std::uint32_t size;
    void* field;
};

template <typename T>
PolledField polled(std::uint32_t offset, T& field) {
    return {offset, sizeof field, &field};
}

std::array<PolledField, 16> polledFields(PollingOffsets& raw) {
    return {polled(0x02B4, raw.ground_speed),
            polled(0x0560, raw.latitude),
            polled(0x0568, raw.longitude),
            polled(0x0570, raw.altitude_fraction),
            polled(0x0574, raw.altitude_metres),
            polled(0x0578, raw.pitch),
            polled(0x057C, raw.bank),
            polled(0x0580, raw.heading),
            polled(0x0354, raw.transponder),
            polled(0x0238, raw.local_hour),
            polled(0x0239, raw.local_minute),
            polled(0x023B, raw.zulu_hour),
            polled(0x023C, raw.zulu_minute),
            polled(0x023A, raw.second),
            polled(0x0AEC, raw.engines),
            polled(kNotReadyOffset, raw.not_ready)};
}

FsuipcBatch pollingBatch() {
    PollingOffsets shape;
    FsuipcBatch batch;
    for (const PolledField& field : polledFields(shape)) {
        batch.Read(field.offset, field.size);
    }
    return batch;
}

// The identity's fields, each read whole: offset and length, in the order of the reads.
constexpr std::uint32_t kModel = 0x3500, kModelSize = 24;
constexpr std::uint32_t kType = 0x3160, kTypeSize = 24;
constexpr std::uint32_t kTitle = 0x3D00, kTitleSize = 256;
constexpr std::uint32_t kIdentifier = 0x313C, kIdentifierSize = 12;
constexpr std::uint32_t kAirline = 0x3148, kAirlineSize = 24;

std::string fieldText(const std::string& bytes) {
    return FieldText(bytes.data(), bytes.size());
}

struct Opened {
    bool opened = false;
    int error = kFsuipcOk;
    std::uint32_t sim_version = 0;
};

}  // namespace

SimulatorLink::SimulatorLink(FsuipcExecutor& fsuipc, SimConnectClient& simconnect,
                             AircraftState& state, AircraftIdentity& identity,
                             FailureState& failure_state, TimerFactory& timers, QObject* parent)
    : QObject(parent),
      fsuipc_(fsuipc),
      simconnect_(simconnect),
      state_(state),
      identity_(identity),
      failure_state_(failure_state),
      timer2_(timers.Create("Timer2", 1000)),
      timer3_(timers.Create("Timer3", 1000)) {
    timer2_->OnTick([this] { PollSimulator(); });
    timer3_->OnTick([this] { CheckSimulatorReady(); });
}

void SimulatorLink::setPanel(Rgb colour, Bevel bevel) {
    colour_ = colour;
    bevel_ = bevel;
    emit panelChanged();
}

void SimulatorLink::ToggleSimulatorLink() {
    if (sim_link_up_) {
        CloseSimulatorLink();
    } else {
        OpenSimulatorLink();
    }
}

void SimulatorLink::OpenSimulatorLink() {
    if (opening_) {
        return;  // one opening at a time: a second click waits for the first's answer
    }
    opening_ = true;
    const std::uint64_t generation = ++generation_;
    fsuipc_.Run(
        [](FsuipcClient& client) {
            const bool opened = client.Open(0);
            return Opened{opened, client.error(), client.sim_version()};
        },
        [this, generation](Opened answer) {
            if (!current(generation)) {
                return;  // closed meanwhile; the close that followed undoes it
            }
            opening_ = false;
            linkOpened(answer.opened, answer.error, answer.sim_version);
        });
}

void SimulatorLink::linkOpened(bool opened, int error, std::uint32_t sim_version) {
    if (!opened) {
        // Without FSUIPC there is no aircraft to follow; SimConnect is not tried.
        sim_link_up_ = false;
        setPanel(kRed, Bevel::Raised);
        emit statusMessage(kOpenPanel, ToDisplay(FsuipcErrorText(error)));
        return;
    }
    const bool simconnect_up = simconnect_.Open(kClientName);
    if (simconnect_up) {
        setUpSimConnect();
    }
    sim_link_up_ = true;
    setPanel(kGreen, Bevel::Lowered);
    std::string version = SimVersionName(sim_version);
    if (version.empty()) {
        // Versions past the named ones: the number, so the user can still tell them apart.
        version = "version " + std::to_string(sim_version);
    }
    emit statusMessage(kOpenPanel,
                       ToDisplay(FsuipcErrorText(kFsuipcOk)) + " " + ToDisplay(version));
    reportSimConnect(simconnect_up);
    timer3_->Start();
}

void SimulatorLink::reportSimConnect(bool open) {
    // The pilot is told why the menu, failures, clock, AI traffic and weather are missing:
    // the line comes after "connecté" in panel 0 (the green button already says FSUIPC is
    // up) and stays in the simulator log. The library's texts are UTF-8.
    const SimConnectLibrary& library = simconnect_.library();
    QString line;
    if (open) {
        const std::string in_use = library.LibraryInUse();
        if (in_use.empty()) {
            return;
        }
        line = "SimConnect: " + QString::fromStdString(in_use);
    } else {
        const std::string reason = library.AbsenceReason();
        line = "SimConnect absent: " + (reason.empty() ? QStringLiteral("SimConnect_Open refused")
                                                       : QString::fromStdString(reason));
        emit statusMessage(kOpenPanel, line);
    }
    if (actions_.log) {
        actions_.log(FromDisplay(line));
    }
}

void SimulatorLink::setUpSimConnect() {
    using L = SimConnectLibrary;
    using namespace sim_ids;
    // The results are kept as the last result and not tested: a feature the simulator
    // refused is simply absent.
    simconnect_.Call(&L::MenuAddItem, "Tavoro_Client", kEventMenu, kMenuData);
    simconnect_.Call(&L::MenuAddSubItem, kEventMenu, "Afficher", kEventShow, kMenuData);
    simconnect_.Call(&L::MenuAddSubItem, kEventMenu, "Masquer", kEventHide, kMenuData);
    simconnect_.Call(&L::MenuAddSubItem, kEventMenu, "Terminer", kEventQuit, kMenuData);
    for (const char* datum : kEngineFailedData) {
        simconnect_.Call(&L::AddToDataDefinition, kDefinitionEngineFailures, datum, "Bool",
                         kSimDataFloat32, 0.0f, kSimUnused);
    }
    simconnect_.Call(&L::AddToDataDefinition, kDefinitionWaypoints, "AI Waypoint List", "number",
                     kSimDataWaypoint, 0.0f, kSimUnused);
    for (std::uint32_t i = 0; i < kClientEvents.size(); ++i) {
        simconnect_.Call(&L::MapClientEventToSimEvent, kFirstClientEvent + i, kClientEvents[i]);
    }
    for (std::uint32_t i = 0; i < kClientEvents.size(); ++i) {
        simconnect_.Call(&L::AddClientEventToNotificationGroup, kGroup, kFirstClientEvent + i,
                         false);
    }
    simconnect_.Call(&L::SetNotificationGroupPriority, kGroup, kSimGroupPriorityHighest);
    simconnect_.Call(&L::SubscribeToSystemEvent, kEventObjectAdded, "ObjectAdded");
    simconnect_.Call(&L::SubscribeToSystemEvent, kEventObjectRemoved, "ObjectRemoved");
}

void SimulatorLink::CloseSimulatorLink() {
    stopPolling();
    // Whatever is still on its way belongs to the link being closed.
    opening_ = false;
    ++generation_;
    fsuipc_.Run(FsuipcExecutor::Job([](FsuipcClient& client) -> std::function<void()> {
        client.Close();
        return {};
    }));
    simconnect_.Close();
    sim_link_up_ = false;
    setPanel(kRed, Bevel::Raised);
    // The ready wait goes on while closed, and so keeps saying that the link is not open.
    timer3_->Start();
}

void SimulatorLink::exchangeError(const FsuipcOutcome& outcome) {
    emit statusMessage(kPollingPanel, ToDisplay(outcome.ErrorText()));
}

void SimulatorLink::startPolling() {
    timer2_->Start();
    timer3_->Stop();
    emit pollingStarted();
}

void SimulatorLink::stopPolling() {
    timer2_->Stop();
    emit pollingStopped();
}

void SimulatorLink::CheckSimulatorReady() {
    if (fsuipc_.in_flight() > 0) {
        return;  // the exchange before is still waiting for the simulator
    }
    const std::uint64_t generation = generation_;
    fsuipc_.Run(
        [](FsuipcClient& client) {
            return RunBatch(client, FsuipcBatch().Read(kNotReadyOffset, 1));
        },
        [this, generation](FsuipcOutcome answer) {
            if (!current(generation)) {
                return;
            }
            if (!answer.ok()) {
                exchangeError(answer);
                return;
            }
            if (answer.reads[0][0] == 0) {
                ReadAircraftIdentity();
                startPolling();
            }
        });
}

void SimulatorLink::ReadAircraftIdentity() {
    const std::uint64_t generation = generation_;
    fsuipc_.Run(
        [](FsuipcClient& client) {
            return RunBatch(client, FsuipcBatch()
                                        .Read(kModel, kModelSize)
                                        .Read(kType, kTypeSize)
                                        .Read(kTitle, kTitleSize)
                                        .Read(kIdentifier, kIdentifierSize)
                                        .Read(kAirline, kAirlineSize));
        },
        [this, generation](FsuipcOutcome answer) {
            if (!current(generation)) {
                return;
            }
            if (!answer.ok()) {
                // Nothing was read: the identity keeps what it held, so the callsign on
                // the server link does not turn empty for one exchange that failed.
                exchangeError(answer);
                return;
            }
            identity_.atc_model = fieldText(answer.reads[0]);
            identity_.atc_type = fieldText(answer.reads[1]);
            identity_.aircraft_title = fieldText(answer.reads[2]);
            identity_.atc_identifier = fieldText(answer.reads[3]);
            identity_.atc_airline = fieldText(answer.reads[4]);
            emit identityRead();
        });
}

void SimulatorLink::PollSimulator() {
    // A step that finds the last exchange still waiting for the simulator asks for no
    // other: the aircraft keeps its last known state, and the reports go on with it.
    if (fsuipc_.in_flight() == 0) {
        const std::uint64_t generation = generation_;
        fsuipc_.Run([](FsuipcClient& client) { return RunBatch(client, pollingBatch()); },
                    [this, generation](FsuipcOutcome answer) {
                        if (current(generation)) {
                            pollingAnswered(answer);
                        }
                    });
    }
    // The simulator's messages do not wait for FSUIPC: its menu still answers.
    dispatchSimConnect();
}

void SimulatorLink::pollingAnswered(const FsuipcOutcome& answer) {
    if (!answer.ok()) {
        exchangeError(answer);
        if (answer.stage == FsuipcOutcome::Stage::ProcessFailed &&
            answer.error == kFsuipcSendFailed) {
            CloseSimulatorLink();
            emit logOffRequested();
        }
        return;
    }
    PollingOffsets raw;
    const std::array<PolledField, 16> fields = polledFields(raw);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::memcpy(fields[i].field, answer.reads[i].data(), fields[i].size);
    }
    if (raw.not_ready != 0) {
        stopPolling();
        timer3_->Start();
    } else {
        ApplyPollingOffsets(raw, state_);
        emit stateUpdated();
    }
}

void SimulatorLink::dispatchSimConnect() {
    if (!simconnect_.is_open()) {
        return;
    }
    using L = SimConnectLibrary;
    // A connection lost for good is told by the quit message, as the Windows library
    // tells of a simulator that quit: a failing call or dispatch alone could not tell a
    // lost connection from one refused request.
    bool quit = false;
    const SimMessageProc proc = [this, &quit](const std::uint8_t* message, std::uint32_t size) {
        if ((SimRecvWord(message, size, sim_recv::kId) & 0xFF) == kSimRecvQuit) {
            quit = true;
            return;
        }
        OnSimConnectMessage(message, size, failure_state_, actions_);
    };
    // Whatever goes wrong in the library or in a handler costs this step's messages only.
    try {
        simconnect_.Call(&L::RequestDataOnSimObjectType, sim_ids::kRequestUserAircraft,
                         sim_ids::kDefinitionEngineFailures, 0u, kSimObjectUser);
        simconnect_.Call(&L::CallDispatch, proc);
    } catch (...) {
    }
    if (quit) {
        simConnectLost();
        return;
    }
    emit dispatched();
}

void SimulatorLink::simConnectLost() {
    // The leg closes as if it had never opened: the FSUIPC values keep flowing, polling
    // makes no SimConnect call, and any other fails in the closed library, until the link
    // is opened again. Close still lets the library's handle go.
    simconnect_.Close();
    emit statusMessage(kOpenPanel, QStringLiteral("SimConnect: connexion perdue"));
}

void SimulatorLink::RemoveSimulatorMenu() {
    using L = SimConnectLibrary;
    try {
        simconnect_.Call(&L::MenuDeleteSubItem, sim_ids::kEventMenu, sim_ids::kEventShow);
        simconnect_.Call(&L::MenuDeleteItem, sim_ids::kEventMenu);
    } catch (...) {
    }
}

}  // namespace tavoro
