/*
 * Checks the two FSUIPC executors against an in-memory server. The worker executor runs each job
 * on one thread of its own and hands the results back to the calling thread in the order the jobs
 * were queued. When destroyed, it abandons an exchange that is stalled in its retries. The inline
 * executor applies each result before Run returns. The waits are where the test thread gets to
 * apply the results that were handed back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/FsuipcExecutor.h"
#include "support/EventLoop.h"
#include "support/FakeSimulator.h"

namespace tavoro {
namespace {

using test::FakeFsuipcServer;
using test::WaitUntil;

// The in-memory server, which once told to stall leaves every message unanswered.
class StallingServer : public FakeFsuipcServer {
public:
    // While stalled, each send is counted and held for 20 ms before returning unanswered, so the
    // exchange retries slowly enough for the test to catch it mid-way and count the tries made
    // before the executor ends.
    SendResult SendRequest(int timeout_ms) override {
        if (stalled) {
            ++stalled_sends;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return {false, false, 0};
        }
        return FakeFsuipcServer::SendRequest(timeout_ms);
    }

    // Atomics, because the test thread sets stalled and reads stalled_sends while the executor's
    // thread does the reverse.
    std::atomic<bool> stalled{false};
    std::atomic<int> stalled_sends{0};
};

TEST(FsuipcExecutorTest, JobsRunOnOneOtherThreadAndTheirResultsComeBackInOrder) {
    FakeFsuipcServer server;
    const std::thread::id here = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on(20);
    std::vector<int> applied;
    bool applied_here = true;
    {
        WorkerFsuipcExecutor executor(server);
        for (int i = 0; i < 20; ++i) {
            executor.Run(
                [i, &ran_on](FsuipcClient&) {
                    ran_on[i] = std::this_thread::get_id();
                    return i;
                },
                [&, here](int i) {
                    applied.push_back(i);
                    applied_here = applied_here && std::this_thread::get_id() == here;
                });
        }
        // All 20 jobs still count as in flight: results are applied only on this thread, which has
        // not waited yet.
        EXPECT_EQ(executor.in_flight(), 20u);
        ASSERT_TRUE(WaitUntil([&] { return applied.size() == 20; }));
        EXPECT_EQ(executor.in_flight(), 0u);
    }
    std::vector<int> in_order(20);
    for (int i = 0; i < 20; ++i) {
        in_order[i] = i;
    }
    EXPECT_EQ(applied, in_order);
    EXPECT_TRUE(applied_here);
    // The jobs ran off the test thread, and the loop below shows they all ran on the same one.
    EXPECT_NE(ran_on[0], here);
    for (const std::thread::id id : ran_on) {
        EXPECT_EQ(id, ran_on[0]);
    }
}

TEST(FsuipcExecutorTest, AnExchangeRunsOnTheClientWithBuffersOfItsOwn) {
    FakeFsuipcServer server;
    const std::uint16_t code = 0x7700;
    // Stored as a native uint16, so on a little-endian machine the two bytes read back at 0x0354
    // are 0x00 then 0x77, as the second outcome expects.
    server.Poke(0x0354, &code, 2);
    WorkerFsuipcExecutor executor(server);
    std::vector<FsuipcOutcome> outcomes;
    auto remember = [&](FsuipcOutcome outcome) { outcomes.push_back(std::move(outcome)); };
    executor.Run(
        [](FsuipcClient& client) { return RunBatch(client, FsuipcBatch().Read(0x0354, 2)); },
        remember);
    executor.Run([](FsuipcClient& client) { return client.Open(0); }, [](bool) {});
    executor.Run(
        [](FsuipcClient& client) { return RunBatch(client, FsuipcBatch().Read(0x0354, 2)); },
        remember);
    executor.Run(
        [](FsuipcClient& client) {
            return RunBatch(client, FsuipcBatch().Write(0x0130, std::string(256, 'p')));
        },
        remember);
    ASSERT_TRUE(WaitUntil([&] { return outcomes.size() == 3; }));
    // This read was queued before the Open job, so it fails without being queued and carries the
    // link-not-open text.
    EXPECT_EQ(outcomes[0].stage, FsuipcOutcome::Stage::NotQueued);
    EXPECT_EQ(outcomes[0].ErrorText(), "Reading: Call cannot execute, link not Open");
    ASSERT_TRUE(outcomes[1].ok()) << outcomes[1].ErrorText();
    EXPECT_EQ(outcomes[1].reads, std::vector<std::string>{std::string("\x00\x77", 2)});
    // A batch that only writes succeeds with no read buffers at all.
    EXPECT_TRUE(outcomes[2].ok());
    EXPECT_TRUE(outcomes[2].reads.empty());
}

// The program's end gives up a stalled exchange at its next try, drops the jobs behind it
// and applies no result: it does not wait out the ten tries.
TEST(FsuipcExecutorTest, ItsEndGivesUpAStalledExchange) {
    StallingServer server;
    bool applied = false;
    bool opened = false;
    auto executor = std::make_unique<WorkerFsuipcExecutor>(server);
    executor->Run([](FsuipcClient& client) { return client.Open(0); },
                  [&](bool ok) { opened = ok; });
    ASSERT_TRUE(WaitUntil([&] { return opened; }));
    server.stalled = true;
    executor->Run(
        [](FsuipcClient& client) { return RunBatch(client, FsuipcBatch().Read(0x3364, 1)); },
        [&](FsuipcOutcome) { applied = true; });
    executor->Run([](FsuipcClient&) { return 0; }, [&](int) { applied = true; });
    // Two stalled sends show the read exchange is mid-retry, so the reset below must give up at
    // its next try rather than run all ten.
    ASSERT_TRUE(WaitUntil([&] { return server.stalled_sends >= 2; }));
    executor.reset();
    EXPECT_LT(server.stalled_sends, 10);
    // Any result that had been handed back would be applied within this window; none may be.
    test::RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(applied);
    EXPECT_FALSE(server.mapped);  // the client closed with it
}

TEST(FsuipcExecutorTest, TheInlineExecutorAppliesEachResultBeforeRunReturns) {
    FakeFsuipcServer server;
    InlineFsuipcExecutor executor(server);
    std::vector<std::size_t> in_flight_seen;
    executor.Run([](FsuipcClient& client) { return client.Open(0); },
                 [&](bool) { in_flight_seen.push_back(executor.in_flight()); });
    EXPECT_EQ(in_flight_seen, std::vector<std::size_t>{0});
    EXPECT_TRUE(executor.client().is_open());
}

}  // namespace
}  // namespace tavoro
