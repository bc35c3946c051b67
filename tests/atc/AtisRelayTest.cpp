#include <gtest/gtest.h>

#include "StationPipeline.h"
#include "atc/AtisRelay.h"
#include "sim/FsuipcClient.h"
#include "support/FakeSimulator.h"

namespace tavoro {
namespace {

using test::StationPipeline;

std::string shownText(test::FakeFsuipcServer& server) {
    std::string text;
    for (std::uint32_t at = 0x3380; server.memory[at] != 0 && at < 0x3380 + 128; ++at) {
        text += static_cast<char>(server.memory[at]);
    }
    return text;
}

// Timer1's relay from the pipeline's selection to the simulator behind `client`; the
// failures go to `failures`, and `in_flight` says whether another exchange is on its way.
AtisRelay relayThrough(StationPipeline& pipe, FsuipcClient& client,
                       std::vector<std::string>& failures, const bool& in_flight) {
    return AtisRelay(
        pipe.selection,
        [&client](std::string_view text, ShownInSimulator done) {
            done(ShowTextInSimulator(client, text));
        },
        [&failures](const std::string& text) { failures.push_back(text); }, EventLoopTimers(),
        [&in_flight] { return in_flight; });
}

TEST(AtisRelayTest, OneLineLeavesPerTickInArrivalOrder) {
    test::FakeFsuipcServer server;
    FsuipcClient client(server);
    ASSERT_TRUE(client.Open(0));
    StationPipeline pipe;
    std::vector<std::string> failures;
    const bool in_flight = false;
    AtisRelay relay = relayThrough(pipe, client, failures, in_flight);
    pipe.Receive({"#AALFPG_TWR"});
    // Nothing selected: nothing to relay.
    const int sends = server.sends;
    relay.RelayAtisLine();
    EXPECT_EQ(server.sends, sends);

    pipe.selection.SelectStation(0);
    pipe.Receive({"#TMLFPG_TWR:ABC12:one", "#TMLFPG_TWR:ABC12:two", "#TMLFPG_TWR:ABC12:three"});
    // All three show in the window at once.
    EXPECT_EQ(pipe.list.line_count(), 4u);

    for (const char* expected : {"one", "two", "three"}) {
        relay.RelayAtisLine();
        EXPECT_EQ(shownText(server), expected);
    }
    const int after = server.sends;
    relay.RelayAtisLine();
    EXPECT_EQ(server.sends, after);
    EXPECT_TRUE(failures.empty());
}

// Behind an exchange still on its way the tick shows nothing and keeps the line, which
// leaves at the first tick after.
TEST(AtisRelayTest, ATickBehindAnExchangeInFlightKeepsItsLine) {
    test::FakeFsuipcServer server;
    FsuipcClient client(server);
    ASSERT_TRUE(client.Open(0));
    StationPipeline pipe;
    std::vector<std::string> failures;
    bool in_flight = true;
    AtisRelay relay = relayThrough(pipe, client, failures, in_flight);
    pipe.Receive({"#AALFPG_TWR"});
    pipe.selection.SelectStation(0);
    pipe.Receive({"#TMLFPG_TWR:ABC12:one", "#TMLFPG_TWR:ABC12:two"});

    const int sends = server.sends;
    relay.RelayAtisLine();
    EXPECT_EQ(server.sends, sends);
    EXPECT_EQ(pipe.selection.atis_lines().size(), 2u);

    in_flight = false;
    relay.RelayAtisLine();
    EXPECT_EQ(shownText(server), "one");
    EXPECT_EQ(pipe.selection.atis_lines().size(), 1u);
}

TEST(AtisRelayTest, AFailureIsReportedAndTheLineLeavesAnyway) {
    test::FakeFsuipcServer server;
    FsuipcClient client(server);  // never opened
    StationPipeline pipe;
    std::vector<std::string> failures;
    const bool in_flight = false;
    AtisRelay relay = relayThrough(pipe, client, failures, in_flight);
    pipe.Receive({"#AALFPG_TWR"});
    pipe.selection.SelectStation(0);
    pipe.Receive({"#TMLFPG_TWR:ABC12:one"});

    relay.RelayAtisLine();
    EXPECT_EQ(failures, std::vector<std::string>{"Reading: Call cannot execute, link not Open"});
    EXPECT_TRUE(pipe.selection.atis_lines().empty());
}

}  // namespace
}  // namespace tavoro
