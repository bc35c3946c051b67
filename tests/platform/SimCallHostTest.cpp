/*
 * Tests the host side that serves one call frame at a time. ServeSimCall reads a call payload,
 * makes the matching call on the library it is given, and hands each frame it sends back to a
 * callback; the fixture strips those frames to payloads and ParseHostFrame reads them. The tests
 * check that every call reaches the library with the client's arguments, and that the reply
 * carries the call's send id and result. They also check that Open sends a note before its reply,
 * that a dispatch sends each pending message before the reply, and that an unreadable frame
 * reaches no library and gets no answer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/SimCallHost.h"
#include "platform/SimConnectMessages.h"
#include "platform/SimHostWire.h"
#include "support/FakeSimulator.h"

namespace tavoro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drops the four-byte length word at the head of every frame, leaving the payload that
// ServeSimCall and ParseHostFrame take; the frame must hold at least those four bytes.
Bytes payloadOf(const Bytes& frame) {
    return Bytes(frame.begin() + 4, frame.end());
}

// The fake library, also keeping the bytes and position the two blob calls carried.
class Library : public test::FakeSimConnect {
public:
    // Copies count times unit_size bytes before passing the call on, so the test can compare the
    // exact bytes that reached the library: in the SetDataOnSimObject case below that is 2 × 4 = 8
    // bytes, the whole waypoints array.
    SimResult SetDataOnSimObject(std::uint32_t define_id, std::uint32_t object_id,
                                 std::uint32_t flags, std::uint32_t count, std::uint32_t unit_size,
                                 const void* data) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        set_data.assign(bytes, bytes + std::size_t(count) * unit_size);
        return FakeSimConnect::SetDataOnSimObject(define_id, object_id, flags, count, unit_size,
                                                  data);
    }
    // Keeps the starting position, which the call texts do not show; they name only the title and
    // the request id.
    SimResult AICreateSimulatedObject(std::string_view title, const SimInitPosition& position,
                                      std::uint32_t request_id) override {
        created_at = position;
        return FakeSimConnect::AICreateSimulatedObject(title, position, request_id);
    }
    // Each call overwrites these, so they hold the last blob and position seen; tests read them
    // only where one call of that kind was served.
    Bytes set_data;
    SimInitPosition created_at;
};

class SimCallHostTest : public ::testing::Test {
protected:
    // Serves one frame; the frames sent back, payloads only.
    std::vector<Bytes> serve(const WireWriter& call, bool expect_served = true) {
        std::vector<Bytes> sent;
        // The return value says whether the frame was served; the unreadable-frame test passes
        // false. Only frames sent during this one call are collected, so earlier replies never
        // leak into a test's result.
        EXPECT_EQ(ServeSimCall(library_, payloadOf(call.Frame()),
                               [&](const Bytes& frame) { sent.push_back(payloadOf(frame)); }),
                  expect_served);
        return sent;
    }
    // A payload that does not parse fails the test and yields a default frame, so the checks that
    // follow fail instead of reading an empty optional.
    static SimHostFrame parsed(const Bytes& payload) {
        std::optional<SimHostFrame> frame = ParseHostFrame(payload);
        EXPECT_TRUE(frame.has_value());
        return frame.value_or(SimHostFrame{});
    }
    // Every call except Open needs an opened client first. Clearing the log afterwards keeps Open
    // out of the later CallTexts comparisons.
    void open() {
        serve(SimCallFrame(SimCall::kOpen, 1).text("MYAPP"));
        library_.calls.clear();
    }

    Library library_;
};

// Each call reaches the library with the arguments the client wrote, and its result comes
// back under its send id.
TEST_F(SimCallHostTest, EveryCallReachesTheLibraryWithItsArguments) {
    open();
    SimInitPosition position;
    position.latitude = 41.8;
    position.heading = 135;
    position.airspeed = 120;
    // The final word 2 is the request id, which the expected text shows after the title; the
    // position's fields go in between through AddInitPosition.
    WireWriter create = SimCallFrame(SimCall::kAICreateSimulatedObject, 9);
    create.text("Beech Baron 58");
    AddInitPosition(create, position);
    create.word(2);
    // Eight bytes match count 2 times unit size 4 in the SetDataOnSimObject case, so the host has
    // exactly the block it needs to carry.
    const std::uint8_t waypoints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        WireWriter call;
        std::string expected;
    };
    // Words, texts and reals written in order come out as the call's arguments in that order;
    // reals show six decimals, and kSimUnused shows as 4294967295. The last word 0 of
    // AddClientEventToNotificationGroup prints as "not maskable".
    const Case cases[] = {
        {SimCallFrame(SimCall::kMenuAddItem, 2).text("Tavoro_Client").word(0).word(12345),
         "MenuAddItem(Tavoro_Client, 0, 12345)"},
        {SimCallFrame(SimCall::kMenuAddSubItem, 3).word(0).text("Terminer").word(3).word(12345),
         "MenuAddSubItem(0, Terminer, 3, 12345)"},
        {SimCallFrame(SimCall::kMenuDeleteSubItem, 4).word(0).word(1), "MenuDeleteSubItem(0, 1)"},
        {SimCallFrame(SimCall::kMenuDeleteItem, 5).word(0), "MenuDeleteItem(0)"},
        {SimCallFrame(SimCall::kAddToDataDefinition, 6)
             .word(0)
             .text("GENERAL ENG FAILED:1")
             .text("Bool")
             .word(3)
             .real(0.5f)
             .word(kSimUnused),
         "AddToDataDefinition(0, GENERAL ENG FAILED:1, Bool, 3, 0.500000, 4294967295)"},
        {SimCallFrame(SimCall::kMapClientEventToSimEvent, 7).word(14).text("ZULU_HOURS_SET"),
         "MapClientEventToSimEvent(14, ZULU_HOURS_SET)"},
        {SimCallFrame(SimCall::kAddClientEventToNotificationGroup, 8).word(0).word(4).word(0),
         "AddClientEventToNotificationGroup(0, 4, not maskable)"},
        {SimCallFrame(SimCall::kSetNotificationGroupPriority, 10).word(0).word(1),
         "SetNotificationGroupPriority(0, 1)"},
        {SimCallFrame(SimCall::kSubscribeToSystemEvent, 11).word(18).text("ObjectRemoved"),
         "SubscribeToSystemEvent(18, ObjectRemoved)"},
        {SimCallFrame(SimCall::kRequestDataOnSimObjectType, 12).word(0).word(0).word(0).word(0),
         "RequestDataOnSimObjectType(0, 0, 0, 0)"},
        {SimCallFrame(SimCall::kSetDataOnSimObject, 13)
             .word(1)
             .word(1000)
             .word(0)
             .word(2)
             .word(4)
             .blob(waypoints, sizeof waypoints),
         "SetDataOnSimObject(1, 1000, 0, 2, 4)"},
        {SimCallFrame(SimCall::kTransmitClientEvent, 14).word(0).word(4).word(0).word(1).word(16),
         "TransmitClientEvent(0, 4, 0, 1, 16)"},
        {create, "AICreateSimulatedObject(Beech Baron 58, 2)"},
        {SimCallFrame(SimCall::kAIRemoveObject, 15).word(1000).word(2), "AIRemoveObject(1000, 2)"},
        {SimCallFrame(SimCall::kWeatherRequestObservationAtStation, 16).word(1).text("LIRF"),
         "WeatherRequestObservationAtStation(1, LIRF)"},
        {SimCallFrame(SimCall::kWeatherRequestObservationAtNearestStation, 17)
             .word(1)
             .real(41.5f)
             .real(12.25f),
         "WeatherRequestObservationAtNearestStation(1, 41.500000, 12.250000)"},
        {SimCallFrame(SimCall::kWeatherRequestInterpolatedObservation, 18)
             .word(1)
             .real(41.5f)
             .real(12.25f)
             .real(300.0f),
         "WeatherRequestInterpolatedObservation(1, 41.500000, 12.250000, 300.000000)"},
        {SimCallFrame(SimCall::kWeatherSetModeCustom, 19), "WeatherSetModeCustom()"},
        {SimCallFrame(SimCall::kWeatherSetObservation, 20).word(0).text("LIRF 1200Z 24012KT"),
         "WeatherSetObservation(0, LIRF 1200Z 24012KT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Cleared for each case, so CallTexts holds only this case's call and must equal the
        // single expected text.
        library_.calls.clear();
        const std::vector<Bytes> sent = serve(c.call);
        ASSERT_EQ(library_.CallTexts(), std::vector<std::string>{c.expected});
        ASSERT_EQ(sent.size(), 1u);
        const SimHostFrame reply = parsed(sent[0]);
        EXPECT_EQ(reply.kind, SimHostKind::kReply);
        EXPECT_EQ(reply.result, kSimOk);
        // The expected id is read from the case's own payload rather than written as a constant,
        // so each case proves that its own send id came back.
        EXPECT_EQ(reply.send_id, SimRecvWord(payloadOf(c.call.Frame()).data(), 8, 4));
    }
    // Only one case sends a blob, so set_data still holds its bytes after the loop; the same goes
    // for the one creation below.
    EXPECT_EQ(library_.set_data, Bytes(waypoints, waypoints + sizeof waypoints));
    EXPECT_DOUBLE_EQ(library_.created_at.latitude, 41.8);
    EXPECT_DOUBLE_EQ(library_.created_at.heading, 135);
    EXPECT_EQ(library_.created_at.airspeed, 120u);
}

// A failing call answers its failure under its own send id.
TEST_F(SimCallHostTest, AFailureComesBackUnderTheCallsSendId) {
    open();
    // Names in failing make the fake return a failure for those calls.
    library_.failing = {"MenuDeleteItem"};
    const std::vector<Bytes> sent = serve(SimCallFrame(SimCall::kMenuDeleteItem, 77).word(0));
    ASSERT_EQ(sent.size(), 1u);
    // Send id 77 differs from Open's id 1, so the reply cannot be carrying an id left from an
    // earlier call.
    EXPECT_EQ(parsed(sent[0]).send_id, 77u);
    EXPECT_EQ(parsed(sent[0]).result, kSimFail);
}

// Open tells, before its reply, the library in use or why there is none.
TEST_F(SimCallHostTest, OpenSendsItsNoteBeforeTheReply) {
    struct Case {
        bool refuse;
        const char* note;
        SimResult result;
    };
    library_.in_use = "SimConnect.dll 10.0.61259.0";
    library_.absence_reason = "no library found";
    // Both outcomes share one fixture: refuse_open picks whether the note carries in_use with
    // kSimOk, or absence_reason with kSimFail.
    for (const Case& c : {Case{false, "SimConnect.dll 10.0.61259.0", kSimOk},
                          Case{true, "no library found", kSimFail}}) {
        SCOPED_TRACE(c.note);
        library_.refuse_open = c.refuse;
        const std::vector<Bytes> sent = serve(SimCallFrame(SimCall::kOpen, 5).text("MYAPP"));
        // Exactly two frames, with the note first, whether the library opened or not.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(parsed(sent[0]).kind, SimHostKind::kNote);
        EXPECT_EQ(parsed(sent[0]).note, c.note);
        EXPECT_EQ(parsed(sent[1]).kind, SimHostKind::kReply);
        EXPECT_EQ(parsed(sent[1]).send_id, 5u);
        EXPECT_EQ(parsed(sent[1]).result, c.result);
    }
}

// What a dispatch delivers goes out as messages, in order, and the reply closes it.
TEST_F(SimCallHostTest, ADispatchSendsItsMessagesThenTheReply) {
    open();
    // Pending messages are what the fake hands out on the next dispatch, in this order.
    library_.pending = {MakeSimEvent(0, 3, 12345), MakeSimAssignedObjectId(2, 1001)};
    const std::vector<Bytes> sent = serve(SimCallFrame(SimCall::kCallDispatch, 8));
    // Two messages and then the reply, and nothing else.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(parsed(sent[0]).message, MakeSimEvent(0, 3, 12345));
    EXPECT_EQ(parsed(sent[1]).message, MakeSimAssignedObjectId(2, 1001));
    EXPECT_EQ(parsed(sent[2]).kind, SimHostKind::kReply);
    EXPECT_EQ(parsed(sent[2]).send_id, 8u);
}

// A frame that cannot be read reaches no library and gets no answer: the host then drops
// the connection.
TEST_F(SimCallHostTest, AnUnreadableFrameIsRefused) {
    open();
    const std::uint8_t four[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        WireWriter call;
    };
    // SimCallFrame always writes a send id, so a frame holding only the call word has to be built
    // by hand.
    WireWriter no_send_id;
    no_send_id.word(static_cast<std::uint32_t>(SimCall::kMenuDeleteItem));
    // MenuDeleteItem takes one word, so two is a stray; MenuDeleteSubItem takes two, so one is
    // missing; in the last case count 2 times size 4 asks for 8 bytes, but the blob holds only 4.
    const Case cases[] = {
        {"stray word", SimCallFrame(SimCall::kMenuDeleteItem, 2).word(0).word(0)},
        {"missing argument", SimCallFrame(SimCall::kMenuDeleteSubItem, 2).word(0)},
        {"unknown call", SimCallFrame(static_cast<SimCall>(99), 2)},
        {"call 0", SimCallFrame(static_cast<SimCall>(0), 2)},
        {"no send id", no_send_id},
        {"data shorter than count by size", SimCallFrame(SimCall::kSetDataOnSimObject, 2)
                                                .word(1)
                                                .word(1000)
                                                .word(0)
                                                .word(2)
                                                .word(4)
                                                .blob(four, sizeof four)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_.calls.clear();
        // With false, serve checks that ServeSimCall reports the frame unserved. Nothing sent and
        // no library call means the frame was dropped before any call was made.
        EXPECT_TRUE(serve(c.call, false).empty());
        EXPECT_TRUE(library_.calls.empty());
    }
}

}  // namespace
}  // namespace tavoro
