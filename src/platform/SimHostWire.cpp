/*
 * Implements the byte format between client and host. WireWriter builds little-endian frames whose
 * first four bytes give the length of what follows, and WireReader takes fields back out of a
 * payload, failing every read after the first one that fails. WireFrameDecoder cuts a byte stream
 * into payloads, and ParseHostFrame checks one host payload as a reply, a note or a message.
 * Numbers travel as 32-bit words and doubles as two words with the low half first, while texts and
 * blobs are a size word followed by the bytes.
 */
#include "platform/SimHostWire.h"

#include <cstring>

#include "platform/LittleEndian.h"
#include "platform/SimConnectMessages.h"

namespace tavoro {
namespace {

// Compacting only once the consumed part is large keeps Next() cheap on a long stream
// without letting the buffer grow past one frame and one read.
constexpr std::size_t kCompactAbove = 64 * 1024;

}  // namespace

// Four placeholder bytes hold the place of the length word, which Frame fills in.
WireWriter::WireWriter() {
    bytes_.resize(4);
}

WireWriter& WireWriter::word(std::uint32_t value) {
    AppendLe32(bytes_, value);
    return *this;
}

WireWriter& WireWriter::real(float value) {
    return word(FloatBits(value));
}

WireWriter& WireWriter::real64(double value) {
    const std::uint64_t bits = DoubleBits(value);
    word(static_cast<std::uint32_t>(bits));
    // Low half first, the order WireReader::real64 joins them back in.
    return word(static_cast<std::uint32_t>(bits >> 32));
}

WireWriter& WireWriter::text(std::string_view value) {
    return blob(value.data(), value.size());
}

// A blob is its size as one word followed by the bytes themselves.
WireWriter& WireWriter::blob(const void* data, std::size_t size) {
    return word(static_cast<std::uint32_t>(size)).raw(data, size);
}

WireWriter& WireWriter::raw(const void* data, std::size_t size) {
    if (size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + size);
    }
    return *this;
}

std::vector<std::uint8_t> WireWriter::Frame() const {
    std::vector<std::uint8_t> frame = bytes_;
    // The stored length leaves out the length word itself. A reply carries three words, so its
    // frame is 16 bytes with 12 stored in front.
    StoreLe32(frame.data(), static_cast<std::uint32_t>(frame.size() - 4));
    return frame;
}

void AddInitPosition(WireWriter& writer, const SimInitPosition& position) {
    writer.real64(position.latitude)
        .real64(position.longitude)
        .real64(position.altitude)
        .real64(position.pitch)
        .real64(position.bank)
        .real64(position.heading)
        .word(position.on_ground)
        .word(position.airspeed);
}

// The signed result travels as its unsigned bit pattern, and ParseHostFrame casts it back.
std::vector<std::uint8_t> MakeReplyFrame(std::uint32_t send_id, std::int32_t result) {
    return WireWriter()
        .word(static_cast<std::uint32_t>(SimHostKind::kReply))
        .word(send_id)
        .word(static_cast<std::uint32_t>(result))
        .Frame();
}

std::vector<std::uint8_t> MakeMessageFrame(const std::vector<std::uint8_t>& message) {
    // The message goes bare, not as a blob: its own size word already says how long it is.
    return WireWriter()
        .word(static_cast<std::uint32_t>(SimHostKind::kMessage))
        .raw(message.data(), message.size())
        .Frame();
}

std::vector<std::uint8_t> MakeNoteFrame(std::string_view note) {
    return WireWriter().word(static_cast<std::uint32_t>(SimHostKind::kNote)).text(note).Frame();
}

// Comparing against the remaining bytes instead of adding `at_ + count` cannot overflow, even for
// a size word of 0xFFFFFFFF. Once ok_ is false every later take fails, even one that would fit,
// and `out` is left untouched.
bool WireReader::take(std::size_t count, const std::uint8_t*& out) {
    if (!ok_ || size_ - at_ < count) {
        ok_ = false;
        return false;
    }
    out = data_ + at_;
    at_ += count;
    return true;
}

bool WireReader::word(std::uint32_t& value) {
    const std::uint8_t* at;
    if (!take(4, at)) {
        return false;
    }
    value = LoadLe32(at);
    return true;
}

bool WireReader::real(float& value) {
    std::uint32_t bits;
    if (!word(bits)) {
        return false;
    }
    value = FloatFromBits(bits);
    return true;
}

bool WireReader::real64(double& value) {
    std::uint32_t low;
    std::uint32_t high;
    if (!word(low) || !word(high)) {
        return false;
    }
    value = DoubleFromBits(std::uint64_t{high} << 32 | low);
    return true;
}

bool WireReader::text(std::string& value) {
    std::uint32_t size;
    const std::uint8_t* at;
    // A size larger than what remains fails inside take before anything is copied or allocated.
    if (!word(size) || !take(size, at)) {
        return false;
    }
    value.assign(reinterpret_cast<const char*>(at), size);
    return true;
}

bool WireReader::blob(std::vector<std::uint8_t>& value) {
    std::uint32_t size;
    const std::uint8_t* at;
    if (!word(size) || !take(size, at)) {
        return false;
    }
    value.assign(at, at + size);
    return true;
}

// Hands back everything left and moves to the end; after a failed read it returns an empty vector.
std::vector<std::uint8_t> WireReader::rest() {
    const std::uint8_t* at = data_ + at_;
    const std::size_t count = ok_ ? size_ - at_ : 0;
    at_ = size_;
    return std::vector<std::uint8_t>(at, at + count);
}

void WireFrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
    // A broken decoder ignores all further input: a stream that lost its framing cannot be
    // resynchronised.
    if (broken_ || size == 0) {
        return;
    }
    // Compacts only when more than 64 KiB is consumed and that part is over half the buffer: a
    // start of 70000 in a 100000-byte buffer is erased, and one of 70000 in 150000 is kept.
    if (start_ > kCompactAbove && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

// Yields at most one payload per call; the caller loops until kNeedMore or kBroken.
WireFrameDecoder::Status WireFrameDecoder::Next(std::vector<std::uint8_t>& payload) {
    if (broken_) {
        return Status::kBroken;
    }
    const std::size_t available = buffer_.size() - start_;
    if (available < 4) {
        return Status::kNeedMore;
    }
    const std::uint32_t length = LoadLe32(&buffer_[start_]);
    // Judged on the length word alone, before the rest arrives, so a bad length never
    // makes us wait for (or store) a megabyte of garbage.
    if (length < 4 || length > kSimWireMaxFrame) {
        // Breaking is permanent: the buffer is dropped, and Feed and Next refuse all that follows.
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return Status::kBroken;
    }
    // The subtraction cannot wrap, because `available` is at least 4 here.
    if (available - 4 < length) {
        return Status::kNeedMore;
    }
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4);
    // The payload excludes the length word: its first word is the kind or the call number.
    payload.assign(begin, begin + length);
    start_ += 4 + length;
    // A fully consumed buffer is reset here, so the common case never needs compaction.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Status::kFrame;
}

std::optional<SimHostFrame> ParseHostFrame(const std::vector<std::uint8_t>& payload) {
    WireReader reader(payload.data(), payload.size());
    std::uint32_t kind;
    if (!reader.word(kind)) {
        return std::nullopt;
    }
    SimHostFrame frame;
    if (kind == static_cast<std::uint32_t>(SimHostKind::kReply)) {
        std::uint32_t result;
        // A reply must be exactly kind, send id and result, with no trailing bytes.
        if (!reader.word(frame.send_id) || !reader.word(result) || !reader.finished()) {
            return std::nullopt;
        }
        frame.kind = SimHostKind::kReply;
        frame.result = static_cast<std::int32_t>(result);
        return frame;
    }
    if (kind == static_cast<std::uint32_t>(SimHostKind::kNote)) {
        frame.kind = SimHostKind::kNote;
        if (!reader.text(frame.note) || !reader.finished()) {
            return std::nullopt;
        }
        return frame;
    }
    if (kind == static_cast<std::uint32_t>(SimHostKind::kMessage)) {
        frame.kind = SimHostKind::kMessage;
        // A message takes every byte after the kind, with no size word of its own on the wire.
        frame.message = reader.rest();
        const auto size = static_cast<std::uint32_t>(frame.message.size());
        // The message procedure trusts the size word to bound its reads.
        if (size < sim_recv::kHeaderSize ||
            SimRecvWord(frame.message.data(), size, sim_recv::kSize) != size) {
            return std::nullopt;
        }
        return frame;
    }
    // Any other kind is refused.
    return std::nullopt;
}

}  // namespace tavoro
