/*
 * Runs the image side of a camera: it negotiates frame transfers, plans how frames fall into the
 * caller's buffers and receives them isochronously. Requests go out by register write and their
 * answers come back in the param range, one exchange at a time. OpenFrameTransfer stores the
 * camera's sequence, StartAcquisition turns it into a list of driver requests, and the
 * Image-Thread submits and collects these. Received bytes are booked per frame in the completion
 * table. The events go_, started_ and idle_ hand control between caller and thread; the device
 * flags record which resources exist.
 */
#include "vexilink/windows/RecvFrames.h"

#include "vexilink/windows/Device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kAbortTimeout = 3000;
constexpr uint32_t kCloseTimeout = 3000;
constexpr uint32_t kRequestTimeout = 1000;
constexpr uint32_t kStartTimeout = 2000;
constexpr size_t kOpenMax = 40; // the slot table; a request could carry 44 indices
constexpr size_t kSequenceMax = 44;

// Copied bytewise, so the offset needs no alignment; the caller must make sure that four bytes lie
// behind it.
uint32_t dataQuadlet(const vlk_frame_param_t& a, size_t offset) {
    uint32_t q;
    std::memcpy(&q, a.data + offset, 4);
    return q;
}

// Set features and inquiries: -2 -> 6, camera error 16..21 -> e + 23, anything else not 0 -> 1.
int featureResult(int r) {
    if (r == 0)
        return 0;
    if (r == -2)
        return 6;
    if (r >= 16 && r <= 21)
        return r + 23;
    return 1;
}

} // namespace

// Turns the raw answer to an open request into checked values. The output is written only at the
// very end, so a false result leaves the caller's structure as it was.
bool ReadOpenAnswer(const uint8_t* wire, size_t length, size_t requested, OpenAnswer* out) {
    if (!wire || length < 4 || length > VLK_FRAME_PARAM_SIZE)
        return false;
    // The answer may be shorter than a full record; the zeroed copy gives the decoder a whole
    // buffer to read from.
    uint8_t padded[VLK_FRAME_PARAM_SIZE] = {};
    std::memcpy(padded, wire, length);
    vlk_frame_param_t a;
    size_t received = 0;
    if (!vlk_decode_frame_param(padded, length, &a, &received) || a.action != VLK_FRM_ACTION_OPEN)
        return false;
    // A length below the channel quadlet would make the entry count underflow.
    if (a.length < 4)
        return false;
    vlk_open_answer_t open;
    if (!vlk_parse_open_answer(a, received, &open))
        return false;
    // The smallest bound wins. With a length of 16 the answer has room for (16 - 4) / 4 = 3
    // entries, and if only 2 were requested, 2 are taken; the 40 keeps the loop inside the slot
    // table.
    const size_t entries = std::min({open.entries, size_t(a.length - 4) / 4, requested, size_t(40)});
    OpenAnswer r{};
    for (size_t i = 0; i < entries; ++i) {
        // Frame sizes are kept in 32 bits, so one frame that needs more makes the whole answer
        // unusable.
        const uint64_t bytes = vlk_frame_bytes(open.packetsPerFrame[i], open.packetSize);
        if (bytes > 0xFFFFFFFFu)
            return false;
        r.repetitions[i] = open.repetitions[i];
        r.frameBytes[i] = uint32_t(bytes);
        r.packetsPerCycle += uint64_t(open.packetsPerFrame[i]) * open.repetitions[i];
    }
    r.channel = open.channel;
    // The speed code is an exponent: code 2 gives the factor 4.
    r.speedFactor = 1u << (open.speed & 7u);
    r.packetSize = open.packetSize;
    r.entries = entries;
    *out = r;
    return true;
}

// ---------------------------------------------------------------- completion table

void CompletionTable::Reset(std::vector<CompletionEntry> entries) {
    std::lock_guard lock(m_);
    entries_ = std::move(entries);
    // Frame number 0 marks a slot that holds no frame. Numbering restarts with the table, so the
    // first frame begun afterwards is number 1.
    for (CompletionEntry& e : entries_)
        e.frame = 0;
    begun_ = 0;
}

void CompletionTable::Clear() {
    Reset({});
}

size_t CompletionTable::Size() const {
    std::lock_guard lock(m_);
    return entries_.size();
}

// Starts a new frame in the slot and gives it the next running number. In an endless acquisition
// the slots come round again, so a frame nobody has taken by then loses its number and can no
// longer be found. A slot outside the table is ignored and uses up no number.
void CompletionTable::Begin(size_t slot, bool discontinuity) {
    std::lock_guard lock(m_);
    if (slot >= entries_.size())
        return;
    entries_[slot].received = 0;
    entries_[slot].discontinuity = discontinuity;
    entries_[slot].frame = ++begun_;
}

void CompletionTable::Add(size_t slot, uint32_t bytes, bool discontinuity) {
    std::lock_guard lock(m_);
    if (slot >= entries_.size())
        return;
    CompletionEntry& e = entries_[slot];
    // The sum is formed in 64 bits and stops at the 32-bit maximum; a wrap to a small value would
    // make a full frame look incomplete.
    e.received = uint32_t(std::min<uint64_t>(uint64_t(e.received) + bytes, 0xFFFFFFFFu));
    e.discontinuity = e.discontinuity || discontinuity;
}

bool CompletionTable::TakeFrame(uint64_t frame, Vexil_BUFFER* buffer, bool* discontinuity) {
    std::lock_guard lock(m_);
    // Idle slots carry number 0, so a search for 0 would wrongly match one of them.
    if (frame == 0)
        return false;
    for (CompletionEntry& e : entries_) {
        if (e.frame != frame)
            continue;
        // An incomplete frame keeps its number and its bytes, so a later call can still take it.
        if (e.expected == 0 || e.received < e.expected)
            return false;
        *buffer = e.buffer;
        *discontinuity = e.discontinuity;
        e.received = 0;
        e.discontinuity = false;
        e.frame = 0; // taken: a late status of the same frame finds nothing
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- RecvFrames

RecvFrames::RecvFrames(Device& device) : device_(device), thread_(*this) {
    // go_ and started_ reset themselves and release one waiter for each signal. idle_ is a manual
    // event that starts out set, so a wait for it passes while nothing has run yet and releases
    // all waiters at once.
    go_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    started_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    idle_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

RecvFrames::~RecvFrames() {
    // The thread waits on go_ and sets the other events, so it has to end before the handles are
    // closed.
    thread_.StopThread();
    Close();
    param_.Close();
    CloseHandle(go_);
    CloseHandle(started_);
    CloseHandle(idle_);
}

// Performs one exchange with the camera. The result is the camera's own success code (0 for
// success), -2 when no answer came in time, or -1 when sending, waiting or decoding failed. With a
// timeout of 0 it only writes and returns 0 or 1. The mutex is held through the exchange, since
// all requests share one answer range.
int RecvFrames::SendFrameRequest(const vlk_frame_request_t& request, uint32_t timeoutMs) {
    uint8_t wire[VLK_FRAME_REQUEST_SIZE];
    vlk_record_to_wire(request, wire);
    std::lock_guard lock(requestMutex_);
    if (timeoutMs == 0)
        return device_.WriteRegister(C1394_ADDR_START_FRM_REQUEST, wire, sizeof wire, VHPD_NO_TIME_LIMIT) ? 1 : 0;
    const bool abort = request.action == VLK_FRM_ACTION_ABORT;
    if (abort) {
        // Set before the request is sent; AbortAcquisition reads it and does not send a second
        // first abort.
        device_.SetFlag(kFlagAbortRequested, true);
        device_.Trace(kTraceFrames, "Abort requested\n");
    }
    // Armed before the write, because the camera may answer before the write call returns and that
    // answer would be missed.
    if (param_.AddressRangeArmWait() != VHPD_STATUS_SUCCESS)
        return -1;
    const VHPD_STATUS ws = device_.WriteRegister(C1394_ADDR_START_FRM_REQUEST, wire, sizeof wire, VHPD_NO_TIME_LIMIT);
    if (abort) {
        if (ws == VHPD_STATUS_SUCCESS)
            device_.Trace(kTraceFrames, "Abort successful sended\n");
        else
            device_.Trace(kTraceFrames, "Abort sending failed vhpdstate=%8.8X\n", unsigned(ws));
    }
    if (ws != VHPD_STATUS_SUCCESS)
        return -1;
    DWORD offset = 0, length = 0;
    const VHPD_STATUS s = param_.AddressRangeWait(timeoutMs, &offset, &length);
    if (s == VHPD_STATUS_REQUEST_TIMEOUT)
        return -2;
    if (s != VHPD_STATUS_SUCCESS || offset != 0 || length > VLK_FRAME_PARAM_SIZE || length < 4)
        return -1;
    uint8_t got[VLK_FRAME_PARAM_SIZE];
    if (param_.AddressRangeReadBuffer(0, got, DWORD(vlk_padded_length(length))) != VHPD_STATUS_SUCCESS)
        return -1;
    vlk_frame_param_t a;
    size_t received = 0;
    if (!vlk_decode_frame_param(got, length, &a, &received))
        return -1;
    device_.Trace(kTraceFrames, "FrameParam answer action=%d success=%d\n", a.action, a.success);
    // An answer to another action, such as a late one to a request that timed out, must not be
    // taken for this one.
    if (a.action != request.action) {
        device_.Trace(kTraceGeneral, "error:SendFrameRequest\n");
        device_.Trace(kTraceGeneral, "request=%X, answer=%X\n", request.action, a.action);
        return -1;
    }
    // Stored only after every check, so answer_ is the last matching answer. After a negative
    // result it still holds an older one, and callers must look at the result before they read it.
    answer_ = a;
    answerBytes_ = received;
    // The raw bytes are kept too, because OpenFrameTransfer has ReadOpenAnswer decode them again
    // with its own checks.
    std::memcpy(answerWire_, got, sizeof got);
    answerWireLength_ = length;
    return a.success;
}

int RecvFrames::SendClose() {
    vlk_frame_request_t r;
    vlk_build_frame_close(&r);
    const int res = SendFrameRequest(r, kCloseTimeout);
    // The flag is cleared only when the camera confirms; after a failed close the transfer still
    // counts as open.
    if (res == 0) {
        device_.SetFlag(kFlagFrameTransferOpen, false);
        return 0;
    }
    return 1;
}

int RecvFrames::CloseFrameTransfer() {
    return SendClose();
}

int RecvFrames::GetFrameTransferMode() const {
    return device_.Flag(kFlagFrameTransferOpen) ? 1 : -1;
}

int RecvFrames::OpenFrameTransfer(Vexil_FRAME_SEQUENCE* sequence) {
    if (!sequence || sequence->count <= 0 || size_t(sequence->count) > kOpenMax)
        return 5;
    // The result is ignored on purpose of this step alone: the camera may have no transfer open,
    // and the open request below decides.
    SendClose();
    // Resources of an earlier start that no longer receives go back before the camera plans anew.
    if (device_.Flag(kFlagIsochAllocated) && !device_.Flag(kFlagReceiving)) {
        IsoFreeResources();
        device_.SetFlag(kFlagIsochAllocated, false);
    }
    device_.SetFlag(kFlagStopRequested, false);
    const size_t count = size_t(sequence->count);
    uint32_t indices[kOpenMax];
    // Only the low byte of an index is sent, and StartAcquisition compares by the same byte.
    for (size_t i = 0; i < count; ++i)
        indices[i] = sequence->entry[i].index & 0xFFu;
    vlk_frame_request_t r;
    vlk_build_frame_open(&r, indices, count);
    // Failures get their own return ranges: no answer gives 6, a failed exchange 38, camera codes
    // 1 to 10 become 30 to 39, and higher codes give 32. Code 3, for example, is returned as 32.
    const int res = SendFrameRequest(r, kRequestTimeout);
    if (res == -2)
        return 6;
    if (res == -1)
        return 38;
    if (res > 10)
        return 32;
    if (res > 0)
        return 29 + res;
    OpenAnswer open;
    if (!ReadOpenAnswer(answerWire_, answerWireLength_, count, &open))
        return 38;
    // The camera may answer fewer entries than were requested; the rest are dropped and the
    // caller's count shrinks to match.
    const size_t entries = open.entries;
    std::vector<MapEntry> seq(entries);
    // Answers are matched by position: entry i describes the i-th requested index. The caller's
    // structure is changed only below, after the whole answer has been accepted.
    for (size_t i = 0; i < entries; ++i)
        seq[i] = {indices[i], open.repetitions[i], open.frameBytes[i]};
    channel_ = open.channel;
    speedFactor_ = open.speedFactor;
    packetSize_ = open.packetSize;
    packetsPerCycle_ = open.packetsPerCycle;
    sequence->count = int32_t(entries);
    for (size_t i = 0; i < entries; ++i) {
        sequence->entry[i].repetitions = seq[i].repetitions;
        sequence->entry[i].frameBytes = seq[i].frameBytes;
    }
    openSequence_ = std::move(seq);
    device_.Trace(kTraceFrames, "IsoPacketSize=%d, PacketCount=%d\n", int(packetSize_), int(packetsPerCycle_));
    device_.SetFlag(kFlagFrameTransferOpen, true);
    modeActive_ = true;
    return 0;
}

int RecvFrames::ConfigureFrameEx(Vexil_FRAME_FEATURES* features, int mode) {
    if (!features || mode < 0 || mode > 2 || features->count < 0 || size_t(features->count) > VLK_SET_FEATURES_MAX)
        return 5;
    vlk_frame_request_t r;
    // The count was checked against the record's capacity above, as each entry takes four data
    // bytes. The loop below sets the third of them to bits 16 to 23 of the value: 0x123456 puts
    // 0x12 there.
    vlk_build_frame_set(&r, features->frame, uint32_t(mode), features->entry, size_t(features->count));
    // This build sends 24-bit values.
    for (int i = 0; i < features->count; ++i)
        r.data[4 * i + 2] = uint8_t(features->entry[i].value >> 16);
    return featureResult(SendFrameRequest(r, kRequestTimeout));
}

// Sends one inquiry and returns what SendFrameRequest returns; on 0 the reply lies in answer_
// until the next request replaces it. The ids are copied without a check, so the caller must keep
// their count within the record's data.
int RecvFrames::Inquiry(uint32_t subCode, uint32_t byte1, uint32_t byte2, const uint8_t* ids, size_t count) {
    vlk_frame_request_t r;
    vlk_build_frame_inquiry(&r, subCode, 0, nullptr, 0);
    r.byte1 = uint8_t(byte1);
    r.byte2 = uint8_t(byte2);
    r.byte3 = uint8_t(subCode);
    for (size_t i = 0; i < count; ++i)
        r.data[i] = ids[i];
    return SendFrameRequest(r, kRequestTimeout);
}

// Asks for the values of the listed features of one frame type. QueryFrame has already checked the
// pointer and the count. Entries beyond the limit of one inquiry are neither sent nor changed.
int RecvFrames::ValueInquiry(Vexil_FRAME_FEATURES* f, uint32_t subCode) {
    const size_t count = std::min<size_t>(size_t(f->count), VLK_VALUE_INQUIRY_MAX);
    uint8_t ids[VLK_VALUE_INQUIRY_MAX];
    for (size_t i = 0; i < count; ++i)
        ids[i] = uint8_t(f->entry[i].id);
    const int res = Inquiry(subCode, uint32_t(count), f->frame & 0xFFu, ids, count);
    if (res != 0)
        return featureResult(res);
    const size_t bytes = vlk_frame_param_data_bytes(answer_, answerBytes_);
    // A short answer fills only the entries it has data for.
    const size_t n = std::min(count, bytes / 4);
    for (size_t i = 0; i < n; ++i) {
        // Each quadlet carries the id in its top byte and the value in its low 16 bits: 0x30000064
        // gives id 48 and value 100.
        const uint32_t q = dataQuadlet(answer_, 4 * i);
        f->entry[i].value = q & 0xFFFFu;
        f->entry[i].id = q >> 24;
    }
    return 0;
}

int RecvFrames::QueryFrame(Vexil_FRAME_FEATURES* f) {
    if (!f || f->count < 0)
        return 5;
    // The top byte of the frame number selects the inquiry and the low byte the frame type:
    // 0x12000005 means sub-code 0x12 for type 5.
    const uint32_t sub = f->frame >> 24;
    const size_t capacity = size_t(f->count);
    if (sub == VLK_INQUIRY_COUNTS) {
        const int res = Inquiry(sub, 0, 0, nullptr, 0);
        if (res != 0)
            return featureResult(res);
        uint32_t features = 0, blocks = 0;
        // Both numbers share the first entry; with no room the camera is still asked, and the call
        // returns 0 without storing anything.
        if (capacity >= 1 && vlk_parse_counts_answer(answer_, answerBytes_, &features, &blocks)) {
            f->entry[0].id = features;
            f->entry[0].value = blocks;
        }
        return 0;
    }
    if (sub == VLK_INQUIRY_SUBACTIONS_2 || sub == VLK_INQUIRY_SUBACTIONS) {
        const int res = Inquiry(sub, 0, 0, nullptr, 0);
        if (res != 0)
            return featureResult(res);
        const size_t bytes = vlk_frame_param_data_bytes(answer_, answerBytes_);
        if (sub == VLK_INQUIRY_SUBACTIONS_2) {
            // The length byte, then the sub-action codes.
            if (capacity >= 1)
                f->entry[0].id = answer_.length;
            // The length took the first entry, so the codes move up by one: room for 4 entries
            // holds the length and 3 codes.
            for (size_t i = 0; i + 1 < capacity && i < bytes; ++i)
                f->entry[i + 1].id = answer_.data[i];
        } else {
            for (size_t i = 0; i < capacity && i < bytes; ++i)
                f->entry[i].id = answer_.data[i];
        }
        return 0;
    }
    if (sub == VLK_INQUIRY_FEATURE_IDS) {
        // The sub-actions say whether the camera counts blocks; then the ids block by block.
        int res = Inquiry(VLK_INQUIRY_SUBACTIONS_2, 0, 0, nullptr, 0);
        if (res != 0)
            return featureResult(res);
        uint32_t blocks = 1;
        const size_t listed = vlk_frame_param_data_bytes(answer_, answerBytes_);
        // This scan must be finished before the next inquiry, which overwrites answer_.
        bool counts = false;
        for (size_t i = 0; i < listed && i < 47; ++i)
            counts = counts || answer_.data[i] == VLK_INQUIRY_COUNTS;
        // If the count cannot be read, one block is assumed and the ids are still fetched.
        if (counts && Inquiry(VLK_INQUIRY_COUNTS, 0, 0, nullptr, 0) == 0) {
            uint32_t features = 0;
            if (!vlk_parse_counts_answer(answer_, answerBytes_, &features, &blocks))
                blocks = 1;
        }
        size_t total = 0;
        // The block number travels in a single byte, hence at most 256 blocks. A full entry list
        // ends the loop early.
        for (uint32_t b = 0; b < blocks && b < 256 && total < capacity; ++b) {
            // A block that fails ends the listing; the ids collected so far are kept and the call
            // still reports success.
            res = Inquiry(VLK_INQUIRY_FEATURE_IDS, 0, b, nullptr, 0);
            if (res != 0)
                break;
            const size_t bytes = vlk_frame_param_data_bytes(answer_, answerBytes_);
            for (size_t q = 0; q + 4 <= bytes && total < capacity; q += 4)
                f->entry[total++].id = dataQuadlet(answer_, q) >> 24;
        }
        // Tells the caller how many entries were filled, which may be fewer than it offered.
        f->count = int32_t(total);
        return 0;
    }
    return ValueInquiry(f, sub);
}

bool RecvFrames::CameraPresent() {
    VHPD_NODE_ID id{VHPD_NODE_DEVICE, 0};
    return device_.GetNodeId(&id) == VHPD_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- planning

std::vector<uint32_t> RecvFrames::PlannedRequestBytes() const {
    std::vector<uint32_t> out;
    for (const Request& r : requests_)
        out.push_back(r.iso.Length);
    return out;
}

// Computes which driver request fills which part of which buffer. The caller holds planMutex_ and
// has set map_. One cycle is the whole map with its repetitions: type A twice at 1000 bytes and
// type B once at 500 give 3 frames and 2500 bytes. Returns 0, or 5 when the buffers do not fit the
// plan.
int RecvFrames::Plan(const Vexil_ACQPARA& acq, bool endless) {
    uint64_t perCycleFrames = 0, perCycleBytes = 0;
    for (const MapEntry& e : map_) {
        perCycleFrames += e.repetitions;
        perCycleBytes += uint64_t(e.repetitions) * e.frameBytes;
    }
    if (perCycleFrames == 0 || packetSize_ == 0)
        return 5;
    // Whole cycles only: 7 buffers at 3 frames a cycle give 2 cycles, and an endless run leaves
    // the seventh buffer unused.
    const uint64_t cycles = acq.bufferCount / perCycleFrames;
    const uint64_t repeat = endless ? 0 : acq.repeat;
    uint64_t plannedCycles;
    bool single = false;
    if (endless) {
        // An endless run needs at least two cycles of buffers, so that one can be filled while the
        // other is being used.
        if (cycles < 2)
            return 5;
        plannedCycles = cycles;
    } else {
        if (acq.bufferCount == 0 || repeat == 0)
            return 5;
        // A single buffer takes all frames end to end, so it must hold every cycle: 4 repeats of
        // 2500 bytes need 10000. Otherwise there must be one buffer for each frame.
        if (acq.bufferCount == 1) {
            if (!acq.buffers[0] || acq.buffers[0]->length < repeat * perCycleBytes)
                return 5;
            single = true;
        } else if (cycles < repeat) {
            return 5;
        }
        plannedCycles = repeat;
    }
    // Header flags: bit 9 of the answered value marks frame types whose frames begin with a header.
    std::vector<bool> header(map_.size(), false);
    // When the inquiry fails or brings no full quadlet, the flag stays false and frames of this
    // entry are not checked for a header.
    for (size_t i = 0; i < map_.size(); ++i) {
        uint8_t id = i == 0 ? 0 : 48;
        if (Inquiry(0x00, 1, map_[i].index, &id, 1) == 0 && vlk_frame_param_data_bytes(answer_, answerBytes_) >= 4)
            header[i] = (dataQuadlet(answer_, 0) >> 9) & 1u;
    }
    // The plan is built in local lists and moved into the members only once it is complete, so a
    // return in between leaves the old requests and slots in place.
    std::vector<CompletionEntry> slots;
    std::vector<Request> reqs;
    uint32_t largest = 0;
    uint64_t singleOffset = 0;
    // Slots follow the order in which frames are expected: two cycles of A twice and B once give A
    // A B A A B, and slot n uses buffer n.
    for (uint64_t c = 0; c < plannedCycles; ++c)
        for (size_t m = 0; m < map_.size(); ++m)
            for (uint32_t rep = 0; rep < map_[m].repetitions; ++rep) {
                const size_t slot = slots.size();
                const uint32_t bytes = map_[m].frameBytes;
                uint8_t* base;
                if (single) {
                    base = static_cast<uint8_t*>(acq.buffers[0]->address) + singleOffset;
                    singleOffset += bytes;
                } else {
                    const Vexil_BUFFER* b = acq.buffers[slot];
                    if (!b || !b->address)
                        return 5;
                    if (b->length != bytes) {
                        // Traced whatever the report bits say.
                        char line[96];
                        std::snprintf(line, sizeof line, "Vexil:SetExpectedBytes_A:idxBuf=%d\n", int(slot));
                        OutputDebugStringA(line);
                        std::snprintf(line, sizeof line, "   bufLen=%d, frmSize=%d\n", int(b->length), int(bytes));
                        OutputDebugStringA(line);
                    }
                    // The driver would write past a buffer shorter than its frame.
                    if (b->length < bytes)
                        return 5;
                    base = static_cast<uint8_t*>(b->address);
                }
                slots.push_back({Vexil_BUFFER{base, bytes}, bytes, 0, false, 0});
                // A frame smaller than one packet cannot be received and fails the plan.
                const uint64_t packets = bytes / packetSize_;
                if (packets == 0)
                    return 5;
                // The odd remainder goes first and full requests follow. If the limit were 100
                // packets, a frame of 250 would be split into 50, 100 and 100; a frame of 200 has
                // no remainder and gives two full requests.
                uint64_t rest = packets % kMaxRequestPackets;
                uint64_t done = 0;
                bool first = true;
                while (done < packets) {
                    const uint64_t n = rest ? rest : std::min<uint64_t>(kMaxRequestPackets, packets - done);
                    rest = 0;
                    Request r{};
                    r.iso.Data = base + done * packetSize_;
                    r.iso.Length = uint32_t(n * packetSize_);
                    r.slot = uint32_t(slot);
                    r.firstOfFrame = first;
                    r.headerCheck = first && header[m];
                    largest = std::max(largest, r.iso.Length);
                    reqs.push_back(r);
                    done += n;
                    first = false;
                }
            }
    requests_ = std::move(reqs);
    // The back pointers are set last, as the vector may move its elements while it grows. From
    // then on requests_ must not change size while the driver holds any of its buffers.
    for (Request& r : requests_)
        r.iso.Context = &r;
    planSlots_ = std::move(slots);
    largestRequest_ = largest;
    return 0;
}

// ---------------------------------------------------------------- start and abort

int RecvFrames::StartAcquisition(Vexil_ACQPARA* acq) {
    // Starts reception on the host first and at the camera last, so that the first packets already
    // find submitted buffers. Returns 0 on success, 5 for unusable parameters or resources, 16
    // while still receiving, 4 when reception did not start and 48 when the camera refused or did
    // not answer.
    device_.SetFlag(kFlagReceptionConfirmed, false);
    device_.SetFlag(kFlagAbortFailed, false);
    // A set flag would make the next AbortAcquisition skip its request to the camera.
    device_.SetFlag(kFlagAbortRequested, false);
    if (!acq || acq->sequenceLength > kSequenceMax || !acq->buffers || !acq->callback) {
        device_.Trace(kTraceGeneral, "ILLEGAL_PARAMETER\n");
        return 5;
    }
    if (device_.Flag(kFlagReceiving))
        return 16;
    device_.Trace(kTraceFrames, "SecndVhpd:StartAcquisition called\n");
    const bool endless = acq->repeat == Vexil_REPEAT_ENDLESS;
    endless_ = endless;
    device_.SetFlag(kFlagStopRequested, false);
    // The Image-Thread holds this mutex for its entire run, so the plan cannot be replaced while
    // requests of the previous run are still being collected.
    std::unique_lock plan(planMutex_);
    // 1. The sequence map.
    std::vector<MapEntry> map;
    // A given sequence picks entries of the open transfer by index, in its own order and with
    // repeats allowed; an index that was not opened is refused. An empty one uses the whole open
    // transfer.
    if (acq->sequenceLength > 0) {
        if (acq->sequenceLength > kOpenMax)
            return 5;
        for (uint32_t i = 0; i < acq->sequenceLength; ++i) {
            auto it = std::find_if(openSequence_.begin(), openSequence_.end(),
                                   [&](const MapEntry& e) { return e.index == (acq->sequence[i] & 0xFFu); });
            if (it == openSequence_.end())
                return 5;
            map.push_back(*it);
        }
    } else {
        map = openSequence_;
    }
    for (uint32_t i = 0; i < acq->bufferCount; ++i)
        if (!acq->buffers[i])
            return 5;
    map_ = std::move(map);
    // 2.-4. Completion table and plan.
    if (int res = Plan(*acq, endless)) {
        device_.Trace(kTraceGeneral, "SetupRequest() FAILED\n");
        return res;
    }
    device_.Trace(kTraceFrames, "SetupRequest() OK\n");
    // The frame numbers restart here, together with the status counters reset below.
    device_.Completion().Reset(planSlots_);
    // 6. Isochronous resources.
    if (device_.Flag(kFlagIsochAllocated)) {
        IsoFreeResources();
        device_.SetFlag(kFlagIsochAllocated, false);
    }
    // The driver is told the number of requests and the size of the largest, so this can only
    // follow the planning.
    VHPD_ISOCH_ALLOC_RES res{2, channel_, speedFactor_, packetSize_, uint32_t(requests_.size()), largestRequest_, 1};
    const VHPD_STATUS as = IsoAllocResources(&res);
    device_.Trace(kTraceFrames, "IsoAllocResources(&AllocRes) Result= 0x%8.8X\n", unsigned(as));
    if (as != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceFrames, "IsoAllocResources FAILED\n");
        return 5;
    }
    device_.Trace(kTraceFrames, "IsoAllocResources OK\n");
    device_.SetFlag(kFlagIsochAllocated, true);
    // Without this flag IsoFunction returns at once and submits nothing.
    device_.SetFlag(kFlagIsochStartable, true);
    const uint32_t slots = uint32_t(planSlots_.size());
    device_.m_xRecvFrmStatus.ResetCounters(slots, endless ? uint32_t(acq->bufferCount / std::max<size_t>(1, slots)) : 1);
    // 7. The start request.
    vlk_frame_request_t start;
    vlk_build_frame_start(&start, acq->sequence, acq->sequenceLength, acq->repeat);
    if (endless)
        start.byte2 = 1;
    // The Image-Thread takes this mutex first of all; holding it across the wait below would block
    // both threads for good.
    plan.unlock();
    // 8. The Image-Thread submits its requests and starts reception.
    ResetEvent(started_);
    SetEvent(go_);
    // This wait has no limit and relies on IsoFunction setting started_ on each of its early
    // returns as well as after the start of reception.
    WaitForSingleObject(started_, INFINITE);
    if (!device_.Flag(kFlagReceptionConfirmed)) {
        InternalAbort();
        // The thread reset idle_ before it set started_, so this wait ends with the current run
        // and not with an earlier one.
        WaitForSingleObject(idle_, INFINITE);
        return 4;
    }
    // The callback is installed also when the camera is started otherwise (id 1): a start that answers 0
    // would else never report a frame.
    device_.SetFlag(kFlagStatusList, true);
    {
        std::lock_guard lock(callbackMutex_);
        callback_ = acq->callback;
        user_ = acq->user;
    }
    if (device_.Flag(kFlagStartWithoutRequest))
        return 0;
    // Reception is running by now. If the camera does not confirm, the host side is taken down
    // again, and the wait for idle_ makes sure the buffers are back before the caller sees the
    // error.
    if (SendFrameRequest(start, kStartTimeout) != 0) {
        InternalAbort();
        WaitForSingleObject(idle_, INFINITE);
        return 48;
    }
    device_.Trace(kTraceFrames, "signal to start acquisition sended\n");
    return 0;
}

// Takes down the host side only; the camera is not told. It does not wait for the Image-Thread
// either, so callers that need the buffers back must wait for idle_ afterwards.
void RecvFrames::InternalAbort() {
    {
        std::lock_guard lock(callbackMutex_);
        callback_ = nullptr;
        user_ = nullptr;
    }
    // The flags come before the cancel: the returned requests wake the Image-Thread, which must
    // then see the stop and not submit them again.
    device_.SetFlag(kFlagIsochStartable, false);
    device_.SetFlag(kFlagStopRequested, true);
    IsoCancelRequests();
    if (device_.Flag(kFlagReceiving))
        IsoStop();
    if (device_.Flag(kFlagIsochAllocated)) {
        IsoFreeResources();
        device_.SetFlag(kFlagIsochAllocated, false);
    }
    device_.SetFlag(kFlagStatusList, false);
    device_.Trace(kTraceFrames, "AbortIntern called\n");
}

// Stops the camera, then the host, and returns once the Image-Thread is idle and the caller's
// buffers are free again. The result is 1 only when the camera still refused after the last trial.
// It must not run on the Image-Thread, for instance from a frame callback made by Handle, as it
// would wait for its own thread.
int RecvFrames::AbortAcquisition() {
    int result = 0;
    {
        std::lock_guard section(abortMutex_);
        {
            std::lock_guard lock(callbackMutex_);
            callback_ = nullptr;
            user_ = nullptr;
        }
        if (device_.Flag(kFlagReceiving))
            device_.SetFlag(kFlagStopRequested, true);
        if (device_.Flag(kFlagFrameTransferOpen) || device_.Flag(kFlagAbortFailed)) {
            // A camera that is gone gets no request, which would only run into timeouts; the host
            // side is still cleaned up below.
            if (CameraPresent()) {
                int r = 0;
                if (!device_.Flag(kFlagAbortRequested)) {
                    vlk_frame_request_t abort;
                    vlk_build_frame_abort(&abort);
                    r = SendFrameRequest(abort, device_.AbortTimeoutMs());
                    // A missing answer counts as done here, so only a failed exchange or a refusal
                    // by the camera leads to further trials.
                    if (r == -2 || vlk_frame_request_succeeded(VLK_FRM_ACTION_ABORT, uint8_t(r)))
                        r = 0;
                }
                device_.SetFlag(kFlagAbortFailed, r != 0);
                device_.Trace(kTraceFrames, "AbortRequest to Camera: result=%d\n", r);
                // Up to five further trials, 20 ms apart, ending with the first that succeeds.
                for (int trial = 1; trial <= 5 && device_.Flag(kFlagAbortFailed); ++trial) {
                    Sleep(20);
                    vlk_frame_request_t abort;
                    vlk_build_frame_abort(&abort);
                    r = SendFrameRequest(abort, device_.AbortTimeoutMs());
                    if (r == -2 || vlk_frame_request_succeeded(VLK_FRM_ACTION_ABORT, uint8_t(r)))
                        r = 0;
                    device_.SetFlag(kFlagAbortFailed, r != 0);
                    device_.Trace(kTraceFrames, "AbortRequest trial : %d to Camera: result=%d\n", trial, r);
                }
                result = r ? 1 : 0;
            }
        }
        // Also a transfer closed while it still received must give its requests back, or the wait below hangs.
        if (device_.Flag(kFlagFrameTransferOpen) || device_.Flag(kFlagReceiving) || device_.Flag(kFlagIsochAllocated))
            InternalAbort();
        device_.SetFlag(kFlagSameSequence, false);
    }
    // Waited for outside abortMutex_, so another aborting thread is not held up; as idle_ is a
    // manual event, both are released.
    WaitForSingleObject(idle_, INFINITE);
    device_.Trace(kTraceFrames, "Ready for next start\n");
    return result;
}

void RecvFrames::SetTransferMode(int mode) {
    if (mode < 1 || mode > 4)
        return;
    // A running transfer belongs to the old mode, so it is stopped and closed before the switch;
    // the caller has to open it again.
    if (device_.Flag(kFlagFrameTransferOpen)) {
        AbortAcquisition();
        SendClose();
    }
    // Mode 1 is the only one with handlers; the others leave frame answers unhandled.
    modeActive_ = mode == 1;
}

// ---------------------------------------------------------------- Image-Thread

void RecvFrames::RecvThread::OnThreadWake() {
    // The thread may be sleeping on go_ without a start pending; the signal lets it reach its
    // StopRequested check.
    SetEvent(owner_.go_);
}

// Runs one acquisition for each go_ signal. idle_ is reset for exactly the time IsoFunction runs,
// which is what the aborting callers wait for. As go_ keeps its signal until a wait takes it, a
// start given just before the thread waits again is not lost.
void RecvFrames::RecvThread::OnThreadRun() {
    owner_.device_.Trace(kTraceGeneral, "RecvFrames ThreadRoutine started TreadID = %d (0x%8.8x)\n", int(ThreadId()),
                         unsigned(ThreadId()));
    SetEvent(owner_.idle_);
    WaitForSingleObject(owner_.go_, INFINITE);
    while (!StopRequested()) {
        ResetEvent(owner_.idle_);
        owner_.device_.Trace(kTraceFrames, "Next main loop\n");
        owner_.IsoFunction();
        SetEvent(owner_.idle_);
        WaitForSingleObject(owner_.go_, INFINITE);
    }
    owner_.device_.Trace(kTraceGeneral, "RecvFrames ThreadRoutine terminated TreadID = %d (0x%8.8x)\n",
                         int(ThreadId()), unsigned(ThreadId()));
}

bool RecvFrames::Submit(size_t index) {
    Request& r = requests_[index];
    VHPD_ISOCH_READ_PARAMS p{packetSize_, {}};
    device_.Trace(kTraceFrames, "Submit Buffer Nr. %d for %d Bytes\n", int(index), int(r.iso.Length));
    if (IsoSubmitReadBuffer(&r.iso, &p) != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceFrames, "IsoSubmitReadBuffer failed\n");
        device_.Trace(kTraceFrames, "IsoSubmitReadBuffer: Buf->mStatus=%lX\n", static_cast<unsigned long>(r.iso.mStatus));
        return false;
    }
    return true;
}

// Carries one acquisition from the first submission to the return of the last buffer. planMutex_
// is held throughout, because the driver works on pointers into requests_. A finite run submits
// each request once; an endless one goes round the list as a ring.
void RecvFrames::IsoFunction() {
    std::unique_lock plan(planMutex_);
    const size_t total = requests_.size();
    // started_ must be set here as well, or StartAcquisition would wait forever.
    if (total == 0 || !device_.Flag(kFlagIsochStartable)) {
        SetEvent(started_);
        return;
    }
    const bool ring = endless_;
    // next is the first request not yet submitted; outstanding and bytes describe what the driver
    // holds. With a 32 MiB limit and requests of 12 MiB, two are submitted at first, as a third
    // would make 36. A single request above the limit still goes out when nothing else does.
    size_t next = 0, outstanding = 0;
    uint64_t bytes = 0;
    // 1. Submit while less than 32 MiB is outstanding.
    while (!device_.Flag(kFlagStopRequested) && next < total &&
           (outstanding == 0 || bytes + requests_[next].iso.Length <= kMaxOutstandingBytes)) {
        // A failure this early gives up the run: what was submitted is cancelled and collected,
        // and since reception was never confirmed StartAcquisition returns 4.
        if (!Submit(next)) {
            IsoCancelRequests();
            for (VHPD_ISOCH_BUFFER* b = nullptr; IsoWaitCompleted(&b, VHPD_NO_TIME_LIMIT) == VHPD_STATUS_SUCCESS;)
                ;
            SetEvent(started_);
            return;
        }
        bytes += requests_[next].iso.Length;
        ++next;
        ++outstanding;
    }
    // 2. Reception.
    if (device_.Flag(kFlagIsochStartable) && !device_.Flag(kFlagReceiving) && IsoStart() == VHPD_STATUS_SUCCESS) {
        // The first flag says that reception is running now and is cleared at the end; the second
        // stays set, so StartAcquisition can tell a successful start even if the run ends quickly.
        device_.SetFlag(kFlagReceiving, true);
        device_.SetFlag(kFlagReceptionConfirmed, true);
    }
    // Set whether or not the start worked. After a failed start the loop below waits until
    // InternalAbort, called by StartAcquisition, cancels the requests.
    SetEvent(started_);
    // 3. Completed requests in submission order.
    int failures = 0;
    size_t handled = 0;
    while (true) {
        VHPD_ISOCH_BUFFER* b = nullptr;
        if (IsoWaitCompleted(&b, VHPD_NO_TIME_LIMIT) != VHPD_STATUS_SUCCESS)
            break;
        --outstanding;
        bytes -= b->Length;
        Request& r = *static_cast<Request*>(b->Context);
        device_.Trace(kTraceFrames, "CVhpd-Buffer received: mStatus=%u (0x%x ), %ld Bytes at 0x%8.8lX\n",
                      unsigned(b->mStatus), unsigned(b->mStatus), static_cast<long>(b->BytesReceived),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b->Data)));
        // Checked before the request is handled, so that cancelled requests are not booked as
        // received data.
        if (device_.Flag(kFlagStopRequested))
            break;
        Handle(r);
        ++handled;
        if (device_.Flag(kFlagStopRequested))
            break;
        // The value total means that nothing is left to submit. In a ring of 6 with 4 outstanding,
        // the completion of request 0 submits 4, that of 1 submits 5, and that of 2 wraps to 6 % 6
        // = 0.
        size_t candidate = total;
        if (ring)
            candidate = next % total;
        else if (next < total)
            candidate = next;
        if (candidate < total) {
            // After a failed submission next stays as it was, so the same request is tried again
            // at the next completion. The failures add up over the run and end it at the limit.
            if (Submit(candidate)) {
                bytes += requests_[candidate].iso.Length;
                ++outstanding;
                next = candidate + 1;
            } else if (++failures >= kMaxFailedSubmissions) {
                break;
            }
        }
        if (!ring && handled >= total)
            break;
    }
    // 4. Drain what is still submitted.
    if (outstanding > 0)
        IsoCancelRequests();
    // Every buffer must be collected before the mutex is released and idle_ is set, since the plan
    // may then be replaced and the caller may free its memory. The number traced is the distance
    // of the request from the start of requests_.
    for (VHPD_ISOCH_BUFFER* b = nullptr; IsoWaitCompleted(&b, VHPD_NO_TIME_LIMIT) == VHPD_STATUS_SUCCESS;)
        device_.Trace(kTraceFrames, "#Buffer Nr. %d received: %ld Bytes at 0x%8.8lX,mark=%ld\n",
                      int(static_cast<Request*>(b->Context) - requests_.data()), static_cast<long>(b->BytesReceived),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b->Data)), 0l);
    IsoStop();
    // From here on StartAcquisition no longer answers 16.
    device_.SetFlag(kFlagReceiving, false);
    device_.Trace(kTraceFrames, "IsoFunc() finished\n");
}

// Books one completed request in the completion table. The first request of a frame begins its
// entry, and all of them add their bytes, so the table knows when the frame has reached its
// expected size.
void RecvFrames::Handle(Request& r) {
    const VHPD_ISOCH_BUFFER& b = r.iso;
    const bool gap = b.mStatus == VHPD_STATUS_DISCONTINUITY;
    if (gap)
        device_.Trace(kTraceFrames, "VHPD_STATUS_DISCONTINUITY\n");
    const bool bad = b.mStatus != VHPD_STATUS_SUCCESS;
    // A request with a discontinuity counts with its full length, so a frame with lost packets
    // still completes; the loss is passed on through the mark set by Add.
    const uint32_t got = gap ? b.Length : b.BytesReceived;
    CompletionTable& table = device_.Completion();
    if (r.firstOfFrame) {
        device_.Trace(kTraceFrames, "actcomplindex=%d\n", int(r.slot));
        table.Begin(r.slot, false);
    }
    // The first two bytes of such a frame must be 0xFFFF. With any other word the frame is
    // reported at once with an error status and these bytes are not booked, so the entry stays
    // below its expected size and TakeFrame does not deliver it.
    if (r.headerCheck) {
        uint16_t word;
        std::memcpy(&word, b.Data, 2);
        if (word != 0xFFFF) {
            device_.Trace(kTraceFrameWord, "Header %4.4X\n", word);
            if (!device_.Flag(kFlagStopRequested)) {
                // A fully received request, including one with a gap, is reported as a transfer
                // error, a shorter one as an aborted transfer.
                const bool full = got >= b.Length && (b.mStatus == VHPD_STATUS_SUCCESS || gap);
                Vexil_BUFFER frame = planSlots_[r.slot].buffer;
                CallFrameCallback(full ? FRM_STATUS_TRANSFER_ERROR : FRM_STATUS_ABORT_TRANSFER, &frame);
            }
            return;
        }
    }
    device_.Trace(kTraceFrames, "actcomplindex=%d, receivedBytes=%d\n", int(r.slot), int(got));
    table.Add(r.slot, got, bad);
}

// The mutex is held during the call. Clearing the callback in InternalAbort or AbortAcquisition
// therefore waits for a running call, and no new one starts afterwards.
void RecvFrames::CallFrameCallback(uint32_t status, Vexil_BUFFER* buffer) {
    std::lock_guard lock(callbackMutex_);
    if (callback_)
        callback_(status, user_, buffer);
}

// ---------------------------------------------------------------- connect and disconnect

int RecvFrames::PrepareReception() {
    // A running thread means that everything below is already set up, so a second call changes
    // nothing.
    if (thread_.IsThreadRunning())
        return 1;
    if (param_.IsOpen())
        param_.Close();
    if (device_.OpenHandle(param_) != VHPD_STATUS_SUCCESS)
        return 0;
    paramRange_ = VHPD_ADDRESS_RANGE{};
    paramRange_.length = VLK_FRAME_PARAM_SIZE;
    paramRange_.access = VHPD_ACCESS_CAMERA_WRITES;
    if (device_.Ranges().Allocate(&paramRange_, param_) != VHPD_STATUS_SUCCESS)
        return 0;
    const uint64_t start = (uint64_t(paramRange_.startHigh) << 32) | paramRange_.startLow;
    // The range must accept writes before the camera learns its address. If either step fails, the
    // mapping and the list entry are both undone here; later failures leave that to ExitReception,
    // which goes by the flag.
    if (param_.EnableAddressRange() != VHPD_STATUS_SUCCESS ||
        device_.Announce(VLK_RANGE_FRAME_PARAM, start, false) != VHPD_STATUS_SUCCESS) {
        param_.FreeAddressRange();
        device_.Ranges().Free(paramRange_);
        return 0;
    }
    device_.SetFlag(kFlagFrameParam, true);
    // Ends a transfer the camera may still have open from before. This is the earliest point for
    // it, as the answer needs the range just announced.
    SendClose();
    if (IsOpen())
        Close();
    // Isochronous reception uses a handle of its own, apart from the one that waits for answers.
    if (device_.OpenHandle(*this) != VHPD_STATUS_SUCCESS || !thread_.StartThread(THREAD_PRIORITY_ABOVE_NORMAL))
        return 0;
    device_.Trace(kTraceGeneral, "Image-Thread running, ThreadID=0x%8.8X\n", unsigned(thread_.ThreadId()));
    device_.SetFlag(kFlagImageThread, true);
    return 1;
}

// Undoes PrepareReception, also after a partial start: the flags tell which parts exist. The
// thread ends first, then the camera loses the answer range, and only then are the handles closed
// and the plan dropped.
void RecvFrames::ExitReception() {
    if (device_.Flag(kFlagImageThread)) {
        // Abort and close need a camera that still answers; without a connection only the host
        // side is stopped.
        if (device_.Flag(kFlagConnected)) {
            AbortAcquisition();
            SendClose();
        } else {
            InternalAbort();
        }
        thread_.StopThread();
        IsoCancelRequests();
    }
    if (device_.Flag(kFlagFrameParam)) {
        // Withdrawn at the camera before it is unmapped and given back, so that no answer is
        // written to addresses that may belong to another part by then.
        device_.Announce(VLK_RANGE_FRAME_PARAM, 0, true);
        param_.FreeAddressRange();
        device_.Ranges().Free(paramRange_);
    }
    param_.Close();
    Close();
    {
        std::lock_guard plan(planMutex_);
        requests_.clear();
        planSlots_.clear();
    }
    device_.Completion().Clear();
    device_.SetFlag(kFlagFrameParam, false);
    device_.SetFlag(kFlagImageThread, false);
    device_.SetFlag(kFlagFrameTransferOpen, false);
    device_.SetFlag(kFlagIsochAllocated, false);
}
