#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FsuipcTransport.h"
#include "sim/FsuipcClient.h"

namespace tavoro {

// One exchange's requests, kept by value: the job that runs it queues them on the client
// and reads into buffers of its own, so nothing the user-interface thread holds is
// written while the exchange is in flight.
struct FsuipcBatch {
    struct Request {
        bool write = false;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::string data;  // a write's bytes
    };
    std::vector<Request> requests;

    FsuipcBatch& Read(std::uint32_t offset, std::uint32_t size);
    FsuipcBatch& Write(std::uint32_t offset, std::string bytes);
};

// What one exchange gave: which step failed, if any, with the client's code, and the
// bytes of each read, in the order they were asked.
struct FsuipcOutcome {
    enum class Stage {
        Done,
        NotQueued,      // the first request could not be queued
        ProcessFailed,  // the exchange failed
    };
    Stage stage = Stage::Done;
    int error = kFsuipcOk;
    std::vector<std::string> reads;

    bool ok() const { return stage == Stage::Done; }
    // "Reading: " or "Processing: " followed by the error's text; empty when it worked.
    std::string ErrorText() const;
};

// Queues the batch and runs the exchange, as every caller of the client does: only the
// first request's refusal stops it (the later ones then fail alike).
FsuipcOutcome RunBatch(FsuipcClient& client, const FsuipcBatch& batch);

// Where the FSUIPC client is used. An exchange with a busy simulator waits up to ten
// tries of two seconds, which on the user-interface thread would freeze the window and
// stop the position reports, so the program runs every exchange through this: one job
// at a time, in the order asked, each job's result handed back on the user-interface
// thread in that same order. The executor owns the client: only its jobs touch the
// client and its block.
class FsuipcExecutor {
public:
    // Runs with the client where the executor runs its jobs; what it returns runs on the
    // user-interface thread afterwards (it may be empty).
    using Job = std::function<std::function<void()>(FsuipcClient& client)>;

    virtual ~FsuipcExecutor() = default;
    FsuipcExecutor(const FsuipcExecutor&) = delete;
    FsuipcExecutor& operator=(const FsuipcExecutor&) = delete;

    // Queues `job`. From the user-interface thread only.
    void Run(Job job);
    // `work` runs with the client, then `done` with what it returned, on the
    // user-interface thread.
    template <typename Work, typename Done>
    void Run(Work work, Done done) {
        Run(Job([work = std::move(work),
                 done = std::move(done)](FsuipcClient& client) mutable -> std::function<void()> {
            auto result = work(client);
            return [done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            };
        }));
    }
    // Jobs asked whose result has not been applied yet; a timer's step that finds one
    // skips its own exchange rather than queue behind a simulator that does not answer.
    std::size_t in_flight() const { return in_flight_; }

protected:
    FsuipcExecutor() = default;
    // Queues the job; the implementation calls Finish on the user-interface thread with
    // what it returned, in the order the jobs were queued.
    virtual void Post(Job job) = 0;
    void Finish(const std::function<void()>& done);

private:
    std::size_t in_flight_ = 0;
};

// Runs each job at once, on the caller's thread: for tests that drive the client by hand
// and look at its server between two steps.
class InlineFsuipcExecutor : public FsuipcExecutor {
public:
    explicit InlineFsuipcExecutor(FsuipcTransport& transport) : client_(transport) {}

    // The caller's own thread runs every job, so it may look at the client too.
    FsuipcClient& client() { return client_; }

protected:
    void Post(Job job) override;

private:
    FsuipcClient client_;
};

// The program's executor: one thread of its own for the life of the link, which runs
// the jobs in order and posts each result to the user-interface thread's event loop.
// Its end gives up a stalled exchange at the next try (at most one two-second wait
// left), drops the jobs not started and the results not yet applied, and closes the
// client once the thread has ended.
class WorkerFsuipcExecutor : public FsuipcExecutor {
public:
    explicit WorkerFsuipcExecutor(FsuipcTransport& transport);
    ~WorkerFsuipcExecutor() override;

protected:
    void Post(Job job) override;

private:
    void work();

    FsuipcClient client_;
    // Lives on the user-interface thread; the results are posted to it, and go with it.
    std::unique_ptr<QObject> receiver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// How the program builds its executor over the platform's transport.
using MakeFsuipcExecutor = std::function<std::unique_ptr<FsuipcExecutor>(FsuipcTransport&)>;
MakeFsuipcExecutor WorkerFsuipcExecutors();

}  // namespace tavoro
