#include "atc/AtisRelay.h"

namespace tavoro {

AtisRelay::AtisRelay(AtisSelection& selection, ShowInSimulator show, FailureReport report_failure,
                     TimerFactory& timers, ExchangeInFlight in_flight)
    : selection_(selection),
      show_(std::move(show)),
      report_failure_(std::move(report_failure)),
      timer1_(timers.Create("Timer1", 10000)),
      in_flight_(std::move(in_flight)) {
    timer1_->OnTick([this] { RelayAtisLine(); });
}

void AtisRelay::RelayAtisLine() {
    // Behind a simulator that does not answer, lines wait in the list rather than in a
    // queue of exchanges: they still leave one per tick, in order, once it answers.
    if (in_flight_ && in_flight_()) {
        return;
    }
    std::optional<std::string> line = selection_.TakeRelayLine();
    if (!line || !show_) {
        return;
    }
    // The line leaves the list whether or not it could be shown: one line every tick.
    show_(*line, [this](const std::optional<std::string>& failure) {
        if (failure && report_failure_) {
            report_failure_(*failure);
        }
    });
}

}  // namespace tavoro
