#pragma once

#include <cstddef>
#include <deque>

#include "sim/FsuipcExecutor.h"

namespace tavoro::test {

// Keeps each job until the test lets it run, on the test's own thread: an exchange still
// in flight, as a simulator that does not answer leaves it.
class HeldFsuipcExecutor : public FsuipcExecutor {
public:
    explicit HeldFsuipcExecutor(FsuipcTransport& transport) : client_(transport) {}

    FsuipcClient& client() { return client_; }
    std::size_t held() const { return jobs_.size(); }
    // Runs the oldest job and applies its result; false when none is held.
    bool RunNext() {
        if (jobs_.empty()) {
            return false;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        Finish(job(client_));
        return true;
    }
    void RunAll() {
        while (RunNext()) {
        }
    }

protected:
    void Post(Job job) override { jobs_.push_back(std::move(job)); }

private:
    FsuipcClient client_;
    std::deque<Job> jobs_;
};

}  // namespace tavoro::test
