#include "sim/FsuipcExecutor.h"

#include <QMetaObject>

namespace tavoro {

FsuipcBatch& FsuipcBatch::Read(std::uint32_t offset, std::uint32_t size) {
    requests.push_back(Request{false, offset, size, {}});
    return *this;
}

FsuipcBatch& FsuipcBatch::Write(std::uint32_t offset, std::string bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    requests.push_back(Request{true, offset, size, std::move(bytes)});
    return *this;
}

std::string FsuipcOutcome::ErrorText() const {
    switch (stage) {
        case Stage::Done:
            return {};
        case Stage::NotQueued:
            return std::string("Reading: ") + FsuipcErrorText(error);
        case Stage::ProcessFailed:
            return std::string("Processing: ") + FsuipcErrorText(error);
    }
    return {};
}

FsuipcOutcome RunBatch(FsuipcClient& client, const FsuipcBatch& batch) {
    FsuipcOutcome outcome;
    std::size_t reads = 0;
    for (const FsuipcBatch::Request& request : batch.requests) {
        reads += request.write ? 0 : 1;
    }
    // Sized before anything is queued: the client keeps pointers into these buffers
    // until Process.
    outcome.reads.resize(reads);
    std::size_t next_read = 0;
    bool first = true;
    for (const FsuipcBatch::Request& request : batch.requests) {
        bool queued;
        if (request.write) {
            queued = client.Write(request.offset, request.size, request.data.data());
        } else {
            std::string& buffer = outcome.reads[next_read++];
            buffer.assign(request.size, '\0');
            queued = client.Read(request.offset, request.size, buffer.data());
        }
        if (!queued && first) {
            outcome.stage = FsuipcOutcome::Stage::NotQueued;
            outcome.error = client.error();
            return outcome;
        }
        first = false;
    }
    if (!client.Process()) {
        outcome.stage = FsuipcOutcome::Stage::ProcessFailed;
        outcome.error = client.error();
    }
    return outcome;
}

void FsuipcExecutor::Run(Job job) {
    ++in_flight_;
    Post(std::move(job));
}

void FsuipcExecutor::Finish(const std::function<void()>& done) {
    // Counted off first: what the result starts may ask for the next exchange.
    --in_flight_;
    if (done) {
        done();
    }
}

void InlineFsuipcExecutor::Post(Job job) {
    Finish(job(client_));
}

WorkerFsuipcExecutor::WorkerFsuipcExecutor(FsuipcTransport& transport)
    : client_(transport), receiver_(std::make_unique<QObject>()) {
    client_.SetGiveUp([this] { return stopping_.load(); });
    thread_ = std::thread([this] { work(); });
}

WorkerFsuipcExecutor::~WorkerFsuipcExecutor() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
    // The results still posted go with their receiver, never applied; the client closes
    // here, on this thread, now that no job can touch it.
    receiver_.reset();
    client_.Close();
}

void WorkerFsuipcExecutor::Post(Job job) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerFsuipcExecutor::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::function<void()> done;
        try {
            done = job(client_);
        } catch (...) {
            // A job that throws costs its own result only; the count still comes down.
            done = nullptr;
        }
        job = nullptr;
        // Posted events to one receiver are delivered in the order posted: the results
        // keep the order of their jobs.
        QMetaObject::invokeMethod(
            receiver_.get(), [this, done = std::move(done)] { Finish(done); },
            Qt::QueuedConnection);
    }
}

MakeFsuipcExecutor WorkerFsuipcExecutors() {
    return [](FsuipcTransport& transport) -> std::unique_ptr<FsuipcExecutor> {
        return std::make_unique<WorkerFsuipcExecutor>(transport);
    };
}

}  // namespace tavoro
