/*
 * Tests the frame format the client and the host exchange: a four-byte little-endian length word,
 * then a payload. SimCallFrame and WireWriter build call frames, and MakeReplyFrame,
 * MakeMessageFrame and MakeNoteFrame build host frames. WireFrameDecoder cuts a byte stream into
 * payloads, WireReader reads arguments back out, and ParseHostFrame checks a host payload before
 * use. The tests cover the exact byte layout, streams cut at any point, the length limits, and
 * readers that must fail on short payloads or leftover bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimConnectLibrary.h"
#include "platform/SimConnectMessages.h"
#include "platform/SimHostWire.h"

namespace tavoro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = WireFrameDecoder::Status;

// Low byte first: a length of 0x0102 gives {2, 1, 0, 0}.
Bytes lengthWord(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// Every payload the decoder hands out until it needs more; the status it stopped on.
Status drain(WireFrameDecoder& decoder, std::vector<Bytes>& out) {
    Bytes payload;
    Status status;
    // Next returns kFrame and fills payload while a whole frame is buffered. The first other
    // status ends the loop and is returned, so a caller can tell kNeedMore from kBroken.
    while ((status = decoder.Next(payload)) == Status::kFrame) {
        out.push_back(payload);
    }
    return status;
}

// Frames of every shape the two sides exchange, one after the other.
struct Stream {
    // frames holds the payloads expected back, with their length words dropped; bytes holds the
    // whole stream as it would arrive.
    std::vector<Bytes> frames;
    Bytes bytes;

    void add(const Bytes& frame) {
        frames.push_back(Bytes(frame.begin() + 4, frame.end()));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
};

// Mixes calls, replies, messages and frames of different lengths, among them a call with no
// arguments and a failing reply, so a cut can fall inside any kind of frame.
Stream mixedStream() {
    Stream stream;
    stream.add(SimCallFrame(SimCall::kOpen, 1).text("MYAPP").Frame());
    stream.add(MakeReplyFrame(1, kSimOk));
    stream.add(MakeMessageFrame(MakeSimWeatherObservation(1, "LFPG 121200Z 24010KT")));
    stream.add(SimCallFrame(SimCall::kWeatherSetModeCustom, 2).Frame());
    stream.add(MakeMessageFrame(MakeSimException(15, 2, 2)));
    stream.add(MakeReplyFrame(2, kSimFail));
    return stream;
}

TEST(SimHostWire, ReplyFrameIsLittleEndianOnTheWire) {
    // Length 12 covers three payload words: the kind word 1, send id 0x107 written 07 01 00 00,
    // then kSimFail's word.
    const Bytes expected = {12, 0, 0, 0, 1, 0, 0, 0, 0x07, 0x01, 0, 0, 0x05, 0x40, 0x00, 0x80};
    EXPECT_EQ(MakeReplyFrame(0x107, kSimFail), expected);
}

TEST(SimHostWire, CallFrameCarriesEveryKindOfArgument) {
    const std::uint8_t block[] = {9, 8, 7};
    // Every writer kind in one frame; the empty text at the end checks that a zero-length text
    // still reads back.
    const Bytes frame = SimCallFrame(SimCall::kAddToDataDefinition, 0xA1B2C3D4)
                            .word(42)
                            .text("GENERAL ENG FAILED:1")
                            .real(1.5f)
                            .real64(-48.75)
                            .blob(block, sizeof block)
                            .text("")
                            .Frame();
    WireFrameDecoder decoder;
    decoder.Feed(frame.data(), frame.size());
    Bytes payload;
    ASSERT_EQ(decoder.Next(payload), Status::kFrame);

    // Read back in the order written; finished() then confirms that no byte was left over.
    WireReader reader(payload.data(), payload.size());
    std::uint32_t call, send_id, word;
    std::string name, empty;
    float single;
    double wide;
    Bytes blob;
    ASSERT_TRUE(reader.word(call) && reader.word(send_id) && reader.word(word) &&
                reader.text(name) && reader.real(single) && reader.real64(wide) &&
                reader.blob(blob) && reader.text(empty));
    EXPECT_TRUE(reader.finished());
    EXPECT_EQ(call, static_cast<std::uint32_t>(SimCall::kAddToDataDefinition));
    EXPECT_EQ(send_id, 0xA1B2C3D4u);
    EXPECT_EQ(word, 42u);
    EXPECT_EQ(name, "GENERAL ENG FAILED:1");
    EXPECT_EQ(single, 1.5f);
    EXPECT_EQ(wide, -48.75);
    EXPECT_EQ(blob, Bytes(block, block + 3));
    EXPECT_EQ(empty, "");
    // The double's low word comes first.
    const Bytes expected_double = {0, 0, 0, 0, 0, 0x60, 0x48, 0xC0};
    // Offset 40 is call 4 + send id 4 + word 4 + text (4-byte length + 20 characters = 24) + real
    // 4, so the double's eight bytes start right after the float.
    EXPECT_EQ(Bytes(payload.begin() + 40, payload.begin() + 48), expected_double);
}

TEST(SimHostWire, DecoderFindsTheSameFramesWhereverTheStreamIsCut) {
    const Stream stream = mixedStream();
    // The cut runs from 0 to the full size, so it includes feeding everything in the second block
    // and everything in the first.
    for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        WireFrameDecoder decoder;
        std::vector<Bytes> frames;
        decoder.Feed(stream.bytes.data(), cut);
        // A partial frame must ask for more and never break. A buffered count of 0 at the end
        // shows that no bytes were left behind.
        ASSERT_EQ(drain(decoder, frames), Status::kNeedMore);
        decoder.Feed(stream.bytes.data() + cut, stream.bytes.size() - cut);
        ASSERT_EQ(drain(decoder, frames), Status::kNeedMore);
        EXPECT_EQ(frames, stream.frames);
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(SimHostWire, DecoderTakesTheStreamOneByteAtATime) {
    const Stream stream = mixedStream();
    WireFrameDecoder decoder;
    std::vector<Bytes> frames;
    // Bytes fed singly hit every partial length word and every partial body.
    for (std::uint8_t byte : stream.bytes) {
        decoder.Feed(&byte, 1);
        ASSERT_EQ(drain(decoder, frames), Status::kNeedMore);
    }
    EXPECT_EQ(frames, stream.frames);
}

TEST(SimHostWire, DecoderRefusesBadLengthsAtOnceAndForGood) {
    struct Case {
        const char* name;
        std::uint32_t length;
        Status after_length;
    };
    // A payload needs at least one word, so lengths 0 and 3 break; 4 and kSimWireMaxFrame wait for
    // their body, and anything above the largest breaks.
    const Case cases[] = {
        {"empty frame", 0, Status::kBroken},
        {"shorter than a word", 3, Status::kBroken},
        {"one word", 4, Status::kNeedMore},
        {"the largest", kSimWireMaxFrame, Status::kNeedMore},
        {"one byte over the largest", kSimWireMaxFrame + 1, Status::kBroken},
        {"all ones", 0xFFFFFFFFu, Status::kBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireFrameDecoder decoder;
        const Bytes length = lengthWord(c.length);
        decoder.Feed(length.data(), length.size());
        Bytes payload;
        // Judged on the length word alone: the body never has to arrive.
        ASSERT_EQ(decoder.Next(payload), c.after_length);
        // Broken stays broken: even a well-formed reply fed afterwards yields kBroken.
        if (c.after_length == Status::kBroken) {
            const Bytes good = MakeReplyFrame(1, kSimOk);
            decoder.Feed(good.data(), good.size());
            EXPECT_EQ(decoder.Next(payload), Status::kBroken);
            EXPECT_TRUE(decoder.broken());
        }
    }
}

TEST(SimHostWire, ReaderFailsOnEveryShortenedPayloadAndOnStrayBytes) {
    // The payload holds the call word, the send id, one word and a text.
    const Bytes frame =
        SimCallFrame(SimCall::kWeatherSetObservation, 5).word(0).text("LFPG 1200Z").Frame();
    const Bytes payload(frame.begin() + 4, frame.end());
    // Returns whether every read succeeded and whether the reader then stood at the end.
    auto readAll = [](const std::uint8_t* data, std::size_t size) {
        WireReader reader(data, size);
        std::uint32_t call, send_id, seconds;
        std::string text;
        const bool read =
            reader.word(call) && reader.word(send_id) && reader.word(seconds) && reader.text(text);
        return std::pair{read, reader.finished()};
    };
    EXPECT_EQ(readAll(payload.data(), payload.size()), std::pair(true, true));
    // Each cut from 0 bytes up to one short of the whole must fail, and a failed reader must not
    // report itself finished.
    for (std::size_t size = 0; size < payload.size(); ++size) {
        SCOPED_TRACE("payload cut to " + std::to_string(size) + " bytes");
        // Read from a copy of exactly that size, so a read past it would be a read out of
        // bounds, not of the rest of the frame.
        const Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(readAll(cut.data(), cut.size()), std::pair(false, false));
    }
    Bytes longer = payload;
    longer.push_back(0);
    // One extra byte: every read succeeds, but finished() is false, which is how stray bytes are
    // caught.
    EXPECT_EQ(readAll(longer.data(), longer.size()), std::pair(true, false));
}

TEST(SimHostWire, ReaderRefusesATextLengthBeyondThePayload) {
    // A length near 2^32 must not wrap round when added to the position.
    const Bytes payload = {0xFC, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'};
    // The length word reads 0xFFFFFFFC, and 4 bytes follow it; 4 + 0xFFFFFFFC is 2^32, which is 0
    // in 32 bits and would pass a plain end check.
    WireReader reader(payload.data(), payload.size());
    std::string text;
    EXPECT_FALSE(reader.text(text));
    std::uint32_t word;
    // After one failed read every later read fails too, and ok() reports the failure.
    EXPECT_FALSE(reader.word(word));
    EXPECT_FALSE(reader.ok());
}

TEST(SimHostWire, HostFramesAreCheckedBeforeUse) {
    // The message's own first word is its size, so cutting it to 8 bytes or setting its low byte
    // to 30 breaks the agreement that ParseHostFrame must check.
    const Bytes message = MakeSimEvent(kSimUnused, 1, 12345);
    auto payloadOf = [](const Bytes& frame) { return Bytes(frame.begin() + 4, frame.end()); };
    Bytes short_message = message;
    short_message.resize(8);
    Bytes wrong_size = message;
    wrong_size[0] = 30;
    Bytes reply_with_extra = payloadOf(MakeReplyFrame(3, kSimOk));
    reply_with_extra.push_back(0);
    Bytes short_reply = payloadOf(MakeReplyFrame(3, kSimOk));
    short_reply.pop_back();
    Bytes unknown_kind = payloadOf(MakeReplyFrame(3, kSimOk));
    // The first payload word is the kind, and 4 is none of the three known kinds.
    unknown_kind[0] = 4;
    Bytes note_with_extra = payloadOf(MakeNoteFrame("SimConnect.dll 10.0.61259.0"));
    note_with_extra.push_back(0);
    Bytes note_cut_short = payloadOf(MakeNoteFrame("SimConnect.dll 10.0.61259.0"));
    note_cut_short.pop_back();

    struct Case {
        const char* name;
        Bytes payload;
        bool accepted;
    };
    const Case cases[] = {
        {"reply", payloadOf(MakeReplyFrame(3, kSimFail)), true},
        {"message", payloadOf(MakeMessageFrame(message)), true},
        {"reply with a stray byte", reply_with_extra, false},
        {"reply cut short", short_reply, false},
        {"message shorter than its header", payloadOf(MakeMessageFrame(short_message)), false},
        {"message whose size word disagrees", payloadOf(MakeMessageFrame(wrong_size)), false},
        {"note", payloadOf(MakeNoteFrame("no library found")), true},
        {"empty note", payloadOf(MakeNoteFrame("")), true},
        {"note with a stray byte", note_with_extra, false},
        {"note cut short", note_cut_short, false},
        {"unknown kind", unknown_kind, false},
        {"nothing", Bytes{}, false},
    };
    // Only acceptance is checked here; the fields of accepted frames are checked below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SimHostFrame> frame = ParseHostFrame(c.payload);
        ASSERT_EQ(frame.has_value(), c.accepted);
    }

    const std::optional<SimHostFrame> reply =
        ParseHostFrame(payloadOf(MakeReplyFrame(3, kSimFail)));
    EXPECT_EQ(reply->kind, SimHostKind::kReply);
    EXPECT_EQ(reply->send_id, 3u);
    EXPECT_EQ(reply->result, kSimFail);
    const std::optional<SimHostFrame> event = ParseHostFrame(payloadOf(MakeMessageFrame(message)));
    EXPECT_EQ(event->kind, SimHostKind::kMessage);
    EXPECT_EQ(event->message, message);
    const std::optional<SimHostFrame> note = ParseHostFrame(payloadOf(MakeNoteFrame("absent")));
    EXPECT_EQ(note->kind, SimHostKind::kNote);
    EXPECT_EQ(note->note, "absent");
}

}  // namespace
}  // namespace tavoro
