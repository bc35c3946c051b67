#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "atc/AtisSelection.h"
#include "core/Timer.h"

namespace tavoro {

// Told when a text shown in the simulator is over: the failure's text, or nothing when
// it was shown.
using ShownInSimulator = std::function<void(const std::optional<std::string>& failure)>;
// Shows one text in the simulator; `done` follows once the exchange is over, which may
// be later, from the event loop.
using ShowInSimulator = std::function<void(std::string_view text, ShownInSimulator done)>;

// The selected station's ATIS texts on their way to the simulator, one per tick of its
// Timer1 (10 s), which runs while the simulator is polled.
class AtisRelay {
public:
    using FailureReport = std::function<void(const std::string& text)>;
    // True while an exchange with the simulator is still on its way.
    using ExchangeInFlight = std::function<bool()>;

    AtisRelay(AtisSelection& selection, ShowInSimulator show, FailureReport report_failure = {},
              TimerFactory& timers = EventLoopTimers(), ExchangeInFlight in_flight = {});

    // The relay runs while the simulator link polls, and pauses with it.
    void Start() { timer1_->Start(); }
    void Stop() { timer1_->Stop(); }

    // Timer1's step: shows the selected station's oldest ATIS text in the simulator; a
    // failure goes to the report. While another exchange is in flight the step leaves
    // the line for the next tick.
    void RelayAtisLine();

private:
    AtisSelection& selection_;
    ShowInSimulator show_;
    FailureReport report_failure_;
    std::unique_ptr<Timer> timer1_;
    ExchangeInFlight in_flight_;
};

}  // namespace tavoro
