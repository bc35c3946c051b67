/*
 * Links to a server over a shared memory block: Open registers the message, makes an atom, a
 * mapping and a view through the transport, then checks the server's versions. Read and Write only
 * queue requests in the block, advancing position_ and, for reads, recording each in reads_.
 * Process closes the queue with an end word, sends it with retries, and copies each read's answer
 * to its destination. Every failure goes through fail, which leaves the code in error_ and returns
 * false. Close releases whatever Open made, guarded by flags, and the destructor calls it.
 */
#include "sim/FsuipcClient.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/Text.h"
#include "platform/LittleEndian.h"

namespace tavoro {
namespace {

constexpr std::uint32_t kReadId = 1;
constexpr std::uint32_t kWriteId = 2;
// The fourth word of a read's header holds that read's index in reads_.
constexpr std::size_t kReadHeader = 16;   // id, offset, size, a word of the client's own
constexpr std::size_t kWriteHeader = 12;  // id, offset, size
// The zero word Process writes after the last request; queue counts it in, so Process never writes
// past kQueueLimit.
constexpr std::size_t kEndWord = 4;
constexpr int kSendAttempts = 10;
constexpr int kSendTimeoutMs = 2000;
constexpr int kOpenAttempts = 5;
constexpr char kMessageName[] = "FsasmLib:IPC";

// The block is little-endian whatever the host.
}  // namespace

// Codes outside 0 to 15 give the empty text, so an unknown code shows nothing.
const char* FsuipcErrorText(int code) {
    static constexpr std::array<const char*, 16> kTexts = {
        "connecté"_cp1252.data(),
        "Attempt to Open when already Open",
        "Cannot link to FSUIPC or WideClient",
        "Failed to Register common message with Windows",
        "Failed to create Atom for mapping filename",
        "Failed to create a file mapping object",
        "Failed to open a view to the file map",
        "Incorrect version of FSUIPC, or not FSUIPC",
        "Sim is not version requested",
        "Call cannot execute, link not Open",
        "Call cannot execute: no requests accumulated",
        "IPC timed out all retries",
        "IPC sendmessage failed all retries",
        "IPC request contains bad data",
        "Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC",
        "Read or Write request cannot be added, memory for Process is full",
    };
    return code >= 0 && code < static_cast<int>(kTexts.size()) ? kTexts[code] : "";
}

std::string SimVersionName(std::uint32_t sim_version) {
    static constexpr std::array<const char*, 9> kNames = {"Any", "FS98",   "FS2K", "CFS2", "CFS1",
                                                          "FLY", "FS2002", "FS9",  "FSX"};
    // Versions past the named ones have no name: the panel then shows the bare text.
    return sim_version < kNames.size() ? kNames[sim_version] : "";
}

FsuipcClient::FsuipcClient(FsuipcTransport& transport) : transport_(transport) {}

FsuipcClient::~FsuipcClient() {
    Close();
}

bool FsuipcClient::fail(int code) {
    error_ = code;
    return false;
}

// The versions are reset first, so the retry loop below runs until both have been read back
// non-zero.
bool FsuipcClient::Open(std::uint32_t requested_version) {
    if (view_) {
        return fail(kFsuipcAlreadyOpen);
    }
    fsuipc_version_ = 0;
    sim_version_ = 0;

    FsuipcTransport::ServerWindow window = transport_.FindServerWindow();
    if (window == FsuipcTransport::ServerWindow::None) {
        return fail(kFsuipcNoServer);
    }
    // Only the Fs98main window answering changes how a failed version check at the end is
    // reported.
    bool fallback = window == FsuipcTransport::ServerWindow::Fs98main;
    if (!transport_.RegisterMessage(kMessageName)) {
        return fail(kFsuipcRegisterFailed);
    }

    char name[64];
    // A process id of 0x1A4 gives "FsasmLib:IPC:1A4:1".
    std::snprintf(name, sizeof name, "%s:%X:%X", kMessageName, transport_.CurrentProcessId(), 1u);
    // Close leaves error_ alone, so fail sets the code after the cleanup.
    auto closeAndFail = [this](int code) {
        Close();
        return fail(code);
    };
    if (!transport_.AddBlockAtom(name)) {
        return closeAndFail(kFsuipcAtomFailed);
    }
    atom_ = true;
    if (!transport_.CreateMapping(name, kBlockSize)) {
        return closeAndFail(kFsuipcMappingFailed);
    }
    mapping_ = true;
    view_ = transport_.MapView();
    if (!view_) {
        return closeAndFail(kFsuipcViewFailed);
    }
    position_ = 0;
    reads_.clear();

    for (int attempt = 0; attempt < kOpenAttempts && (fsuipc_version_ == 0 || sim_version_ == 0);
         ++attempt) {
        bool queued = Read(0x3304, 4, &fsuipc_version_) && Read(0x3308, 4, &sim_version_);
        // The library version is queued only on the first attempt, so a retry does not write it
        // again.
        if (queued && attempt == 0) {
            queued = Write(0x330A, 2, &kLibraryVersion);
        }
        if (!queued || !Process()) {
            // The code of whichever of Read, Write or Process failed is the one reported.
            int code = error_;
            return closeAndFail(code);
        }
        // The pause only gives a starting server time before the next attempt: once both
        // versions are read there is none, and the link opens at once.
        if (fsuipc_version_ == 0 || sim_version_ == 0) {
            transport_.Sleep(100);
        }
    }

    // The upper half of the simulator word must be 0xFADE; the lower half is kept as the version,
    // so 0xFADE0008 becomes 8.
    if (fsuipc_version_ >= 0x19980005u && (sim_version_ >> 16) == 0xFADEu) {
        sim_version_ &= 0xFFFFu;
        // A requested version of 0 accepts any simulator.
        if (requested_version != 0 && requested_version != sim_version_) {
            return closeAndFail(kFsuipcSimVersionMismatch);
        }
        error_ = kFsuipcOk;
        return true;
    }
    return closeAndFail(fallback ? kFsuipcWideClientNoServer : kFsuipcWrongVersion);
}

// Each release is guarded by its flag, so a second Close, as from the destructor after a failed
// Open, releases nothing twice.
void FsuipcClient::Close() {
    transport_.ForgetWindow();
    position_ = 0;
    reads_.clear();
    if (atom_) {
        transport_.DeleteBlockAtom();
        atom_ = false;
    }
    if (view_) {
        transport_.UnmapView();
        view_ = nullptr;
    }
    if (mapping_) {
        transport_.CloseMapping();
        mapping_ = false;
    }
}

bool FsuipcClient::Read(std::uint32_t offset, std::uint32_t size, void* destination) {
    return queue(kReadId, offset, size, nullptr, destination);
}

bool FsuipcClient::Write(std::uint32_t offset, std::uint32_t size, const void* source) {
    return queue(kWriteId, offset, size, source, nullptr);
}

bool FsuipcClient::queue(std::uint32_t id, std::uint32_t offset, std::uint32_t size,
                         const void* source, void* destination) {
    if (!view_) {
        return fail(kFsuipcNotOpen);
    }
    std::size_t header = id == kReadId ? kReadHeader : kWriteHeader;
    // Counted wide, so a huge size cannot wrap round and pass the limit.
    std::uint64_t needed = std::uint64_t{position_} + kEndWord + header + size;
    if (needed > kQueueLimit) {
        return fail(kFsuipcQueueFull);
    }
    std::uint8_t* at = view_ + position_;
    StoreLe32(at, id);
    StoreLe32(at + 4, offset);
    StoreLe32(at + 8, size);
    if (id == kReadId) {
        StoreLe32(at + 12, static_cast<std::uint32_t>(reads_.size()));
        // The answer's space is reserved right after the header and zeroed before sending.
        std::memset(at + header, 0, size);
        // The header's place, offset, size and destination are kept so Process can check the
        // answer and copy it.
        reads_.push_back(QueuedRead{position_, offset, size, destination});
    } else if (size > 0) {
        std::memcpy(at + header, source, size);
    }
    position_ += header + size;
    error_ = kFsuipcOk;
    return true;
}

bool FsuipcClient::Process() {
    if (!view_) {
        return fail(kFsuipcNotOpen);
    }
    if (position_ == 0) {
        return fail(kFsuipcNothingQueued);
    }
    StoreLe32(view_ + position_, 0);
    // The queue is emptied before sending: after a failed Process the requests are gone and their
    // destinations keep their old values.
    position_ = 0;
    std::vector<QueuedRead> reads = std::move(reads_);
    reads_.clear();

    FsuipcTransport::SendResult sent;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        // give_up_ is asked only before a retry, never before the first send; at most ten sends,
        // with 100 ms between them.
        if (attempt > 0 && give_up_ && give_up_()) {
            break;
        }
        sent = transport_.SendRequest(kSendTimeoutMs);
        if (sent.sent) {
            break;
        }
        transport_.Sleep(100);
    }
    if (!sent.sent) {
        // A system error reads as a send failure; otherwise every attempt timed out.
        return fail(sent.system_error ? kFsuipcSendFailed : kFsuipcTimedOut);
    }
    if (sent.result != 1) {
        return fail(kFsuipcBadData);
    }

    // The answers are taken from where this client put its requests and copied with the
    // sizes it asked for: nothing in the returned block can steer a copy elsewhere.
    for (const QueuedRead& read : reads) {
        const std::uint8_t* at = view_ + read.header;
        // The header must still hold the read id, offset and size this client wrote; at the first
        // mismatch the whole call fails, though earlier reads were already copied.
        if (LoadLe32(at) != kReadId || LoadLe32(at + 4) != read.offset ||
            LoadLe32(at + 8) != read.size) {
            return fail(kFsuipcBadData);
        }
        if (read.destination && read.size > 0) {
            std::memcpy(read.destination, at + kReadHeader, read.size);
        }
    }
    error_ = kFsuipcOk;
    return true;
}

std::optional<std::string> ShowTextInSimulator(FsuipcClient& client, std::string_view text) {
    std::array<char, 128> buffer{};
    // At most 127 characters, so the 128-byte block keeps a terminating zero; all 128 bytes are
    // written.
    std::memcpy(buffer.data(), text.data(), std::min<std::size_t>(text.size(), 127));
    if (!client.Write(0x3380, buffer.size(), buffer.data())) {
        return std::string("Reading: ") + FsuipcErrorText(client.error());
    }
    if (!client.Process()) {
        return std::string("Processing: ") + FsuipcErrorText(client.error());
    }
    // The display control is queued after the text has been processed.
    const std::int16_t display_control = -1;
    client.Write(0x32FA, sizeof display_control, &display_control);
    return std::nullopt;
}

}  // namespace tavoro
