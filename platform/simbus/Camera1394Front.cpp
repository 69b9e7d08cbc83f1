/*
 * Plays the camera's side of a simulated 1394 bus. Host reads and writes reach a small register
 * map under mutex_, while commands and requests become jobs for one worker thread, which serves
 * them ahead of the next frame packet. The worker gets results from core_ and writes them into
 * address ranges the host announced earlier. A job carries a copy of the owner and its ranges from
 * the moment it was queued, so later register writes do not redirect its answer. Delays and data
 * transfers run with mutex_ released, and epoch_ tells the worker afterwards that a reset or
 * unplug has dropped its frame.
 */
#include "platform/simbus/Camera1394Front.h"

#include "platform/simbus/Wire.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace simbus {

using wire::getBe32;
using wire::getLe16;
using wire::getLe32;
using wire::putBe32;
using wire::putLe16;
using wire::swapQuadlets;

namespace {
constexpr uint64_t kBase = C1394_ADDR_START_HOSTGUID;
constexpr uint64_t kUserEnd = C1394_ADDR_START_LARGE_CMD;
} // namespace

Camera1394Front::Camera1394Front(SimBus& bus, NodeHandle node, const CameraModel& model, uint64_t guid, Personality p,
                                 int card)
    : bus_(bus), node_(node), guid_(guid), core_(model, guid, p, &bus.log()), card_(card) {
    // Started in the body, after all members are constructed, because run() uses them at once.
    worker_ = std::thread([this] { run(); });
}

Camera1394Front::~Camera1394Front() {
    {
        // stop_ changes under the mutex so that the worker cannot miss it between testing it and
        // going to sleep. Jobs still in the queue are not carried out.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // After the join no worker is left, so core_ is used below without the lock.
    worker_.join();
    if (core_.channel() >= 0)
        bus_.releaseChannel(card_, core_.channel());
    core_.saveFlash();
}

int Camera1394Front::card() const {
    std::lock_guard lock(mutex_);
    return card_;
}

Personality Camera1394Front::personality() const {
    std::lock_guard lock(mutex_);
    return core_.personality();
}

void Camera1394Front::addFault(const Fault& f) {
    std::lock_guard lock(mutex_);
    core_.addFault(f);
}

uint64_t Camera1394Front::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

uint32_t Camera1394Front::validFlag() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

std::optional<uint64_t> Camera1394Front::announced(uint64_t hostGuid, int type) const {
    std::lock_guard lock(mutex_);
    auto it = announcements_.find(hostGuid);
    // The type is checked before it indexes the array. An unknown host, a type outside 1 to 5 and
    // a withdrawn range all give no address.
    if (it == announcements_.end() || type < 1 || type > 5 || !it->second[size_t(type)].set)
        return std::nullopt;
    return it->second[size_t(type)].addr;
}

std::vector<uint8_t> Camera1394Front::flash() const {
    std::lock_guard lock(mutex_);
    return core_.flash();
}

void Camera1394Front::sendMessage(const std::array<uint8_t, 128>& message) {
    std::lock_guard lock(mutex_);
    // Goes through the worker's queue, so the message keeps its place behind commands already
    // waiting. The claim is taken now, not when it is sent.
    jobs_.push_back(Job{JobKind::Message, 0, claimLocked(), std::vector<uint8_t>(message.begin(), message.end())});
    cv_.notify_all();
}

bool Camera1394Front::waitIdle(int timeoutMs) {
    std::unique_lock lk(mutex_);
    // busy_ covers the job that has left the queue but is still being handled. Streaming must have
    // ended as well; the result is false if the time runs out first.
    return idleCv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                            [&] { return jobs_.empty() && !busy_ && !cur_.active && !core_.streaming(); });
}

bool Camera1394Front::waitQuiet(int timeoutMs) {
    std::unique_lock lk(mutex_);
    // Differs from waitIdle in that a camera that is still streaming counts as quiet while its
    // frames are held. A frame already begun must finish in either case.
    return idleCv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return jobs_.empty() && !busy_ && !cur_.active && (framesHeld_ || !core_.streaming());
    });
}

void Camera1394Front::holdFrames(bool held) {
    {
        std::lock_guard lock(mutex_);
        framesHeld_ = held;
    }
    // The worker may be asleep without a time limit, so releasing the frames has to wake it.
    cv_.notify_all();
}

void Camera1394Front::setCard(int card) {
    std::lock_guard lock(mutex_);
    card_ = card;
}

// Takes no lock itself, so it can be called with mutex_ held or free.
void Camera1394Front::logEvent(const char* kind, uint64_t addr, int64_t code, const std::string& note) {
    LogEntry e;
    e.actor = guid_;
    e.kind = kind;
    e.address = addr;
    e.code = code;
    e.note = note;
    bus_.log().append(std::move(e));
}

// ---------------------------------------------------------------- registers

Camera1394Front::Claim Camera1394Front::claimLocked() const {
    Claim c;
    c.valid = valid_ == C1394_HOSTGUID_VALID;
    c.owner = owner_;
    auto it = announcements_.find(owner_);
    if (it != announcements_.end())
        c.ranges = it->second;
    return c;
}

bool Camera1394Front::claimOk(const Claim& c) const {
    return c.valid || core_.settings().answerWithoutOwner;
}

void Camera1394Front::announceLocked(uint64_t srcGuid, uint32_t q0, uint32_t q1) {
    // The top bit of q1 withdraws, the next 15 bits are the range type and the low 16 bits are the
    // upper part of the address. With q0 = 0x00001000 and q1 = 0x0002ABCD, range 2 is announced at
    // 0xABCD00001000.
    const bool withdraw = (q1 & 0x80000000u) != 0;
    const int type = int((q1 >> 16) & 0x7FFF);
    const uint64_t addr = (uint64_t(q1 & 0xFFFF) << 32) | q0;
    if (type < 1 || type > 5) {
        logEvent("announce_ignored", addr, type);
        return;
    }
    // Stored under the sender's GUID whether or not it owns the camera, so a host may announce its
    // ranges before it claims ownership.
    Range& r = announcements_[srcGuid][size_t(type)];
    if (withdraw) {
        r = Range{};
        logEvent("withdraw", addr, type);
    } else {
        r = Range{addr, true};
        logEvent("announce", addr, type);
    }
}

Outcome Camera1394Front::hostWrite(uint64_t srcGuid, uint64_t addr, const uint8_t* w, size_t len) {
    if (addr < kBase || len == 0)
        return Outcome::AddressError;
    const uint64_t off = addr - kBase;
    std::lock_guard lock(mutex_);
    // Queues a request for the worker and returns without waiting for its result. A short write is
    // filled up with zeros to the full record size, so handlers can read fixed offsets; a longer
    // one is refused.
    auto enqueue = [&](JobKind kind, size_t size) {
        if (len > size)
            return Outcome::AddressError;
        Job j{kind, srcGuid, claimLocked(), swapQuadlets(w, len)};
        j.record.resize(size, 0);
        if (kind == JobKind::Command) {
            // The host sees a timeout and the job is not queued, so the command has no effect.
            if (core_.takeFault(Fault::Kind::CommandTransportTimeout, j.record[4]))
                return Outcome::Timeout;
        }
        jobs_.push_back(std::move(j));
        cv_.notify_all();
        return Outcome::Ok;
    };
    switch (off) {
    case 0x00:
        // Eight bytes set the whole owner at once. Four bytes replace the upper half, and the
        // lower half follows through offset 0x04; between the two writes owner_ mixes new and old.
        if (len == 8)
            owner_ = (uint64_t(getBe32(w)) << 32) | getBe32(w + 4);
        else if (len == 4)
            owner_ = (uint64_t(getBe32(w)) << 32) | (owner_ & 0xFFFFFFFFu);
        else
            return Outcome::AddressError;
        return Outcome::Ok;
    case 0x04:
        if (len != 4)
            return Outcome::AddressError;
        owner_ = (owner_ & 0xFFFFFFFF00000000ull) | getBe32(w);
        return Outcome::Ok;
    case 0x08:
        if (len != 4)
            return Outcome::AddressError;
        valid_ = getBe32(w);
        // When the owner itself marks the claim invalid, its announced ranges go too. Those of
        // other hosts stay, and so does owner_.
        if (valid_ == C1394_HOSTGUID_INVALID && srcGuid == owner_)
            announcements_.erase(srcGuid);
        return Outcome::Ok;
    case 0x10:
        // Two quadlets make a whole announcement. A single one is just remembered as the low
        // address until a write to 0x14 supplies the rest.
        if (len == 8)
            announceLocked(srcGuid, getBe32(w), getBe32(w + 4));
        else if (len == 4)
            hostAddrLow_ = getBe32(w);
        else
            return Outcome::AddressError;
        return Outcome::Ok;
    case 0x14:
        if (len != 4)
            return Outcome::AddressError;
        announceLocked(srcGuid, hostAddrLow_, getBe32(w));
        return Outcome::Ok;
    case C1394_ADDR_START_COMMAND - kBase:
        return enqueue(JobKind::Command, VLK_COMMAND_BLOCK_SIZE);
    case C1394_ADDR_START_FRM_REQUEST - kBase:
        return enqueue(JobKind::Frame, VLK_FRAME_REQUEST_SIZE);
    case C1394_ADDR_START_DATA_REQUEST - kBase:
        return enqueue(JobKind::Data, VLK_DATA_REQUEST_SIZE);
    case C1394_ADDR_START_LARGE_CMD - kBase:
        return enqueue(JobKind::Large, VLK_LARGE_COMMAND_SIZE);
    default:
        break;
    }
    // The whole write must fit: one that starts inside the block and runs past its end is an
    // address error. The bytes are stored as they come, without a quadlet swap, and hostRead
    // returns them the same way.
    if (addr >= C1394_ADDR_START_USER_VEXILINK && addr + len <= kUserEnd) {
        std::memcpy(userBlock_.data() + (addr - C1394_ADDR_START_USER_VEXILINK), w, len);
        return Outcome::Ok;
    }
    logEvent("address_error", addr, int64_t(len));
    return Outcome::AddressError;
}

// Answered on the caller's thread without a job, so a read sees the registers at once, even while
// the worker is in the middle of a delay.
Outcome Camera1394Front::hostRead(uint64_t, uint64_t addr, uint8_t* out, size_t len) {
    if (addr < kBase || len == 0)
        return Outcome::AddressError;
    std::lock_guard lock(mutex_);
    const uint64_t off = addr - kBase;
    if (off == 0 && (len == 8 || len == 4)) {
        putBe32(out, uint32_t(owner_ >> 32));
        if (len == 8)
            putBe32(out + 4, uint32_t(owner_));
        return Outcome::Ok;
    }
    if (off == 4 && len == 4) {
        putBe32(out, uint32_t(owner_));
        return Outcome::Ok;
    }
    if (off == 8 && len == 4) {
        putBe32(out, valid_);
        return Outcome::Ok;
    }
    if (addr >= C1394_ADDR_START_USER_VEXILINK && addr + len <= kUserEnd) {
        std::memcpy(out, userBlock_.data() + (addr - C1394_ADDR_START_USER_VEXILINK), len);
        return Outcome::Ok;
    }
    logEvent("address_error", addr, int64_t(len), "read");
    return Outcome::AddressError;
}

// The two flags are independent: a reset may forget the owner and let the stream run on, or stop
// the stream and keep the owner.
void Camera1394Front::onBusReset(bool keepOwnership, bool stopStreaming) {
    std::lock_guard lock(mutex_);
    if (!keepOwnership) {
        owner_ = 0;
        valid_ = C1394_HOSTGUID_INVALID;
        announcements_.clear();
    }
    if (stopStreaming) {
        if (core_.channel() >= 0)
            bus_.releaseChannel(card_, core_.channel());
        core_.dropTransfer();
        // The worker may be sending a packet with the mutex released. The changed number makes it
        // give up the frame when it next looks.
        ++epoch_;
    }
    cv_.notify_all();
}

void Camera1394Front::onUnplug() {
    std::lock_guard lock(mutex_);
    owner_ = 0;
    valid_ = C1394_HOSTGUID_INVALID;
    announcements_.clear();
    userBlock_.fill(0);
    // Waiting requests and a held answer are lost with the power, so nothing from before the
    // unplug is answered later.
    jobs_.clear();
    heldAnswer_.reset();
    if (core_.channel() >= 0)
        bus_.releaseChannel(card_, core_.channel());
    // Comes up in the same personality; reboot() and powerOn() power up again with the one they
    // choose.
    core_.powerUp(core_.personality());
    ++epoch_;
    cv_.notify_all();
}

// ---------------------------------------------------------------- worker

bool Camera1394Front::sleepSim(uint64_t ms) {
    if (!ms)
        return true;
    SimClock& clock = SimClock::process();
    const uint64_t until = clock.nowUs() + ms * 1000;
    std::unique_lock lk(mutex_);
    // The clock is looked at again after each wait: on the manual clock a real time point is only a moment to
    // look, and the span ends when a test has moved the clock past it.
    while (!stop_ && clock.nowUs() < until)
        cv_.wait_until(lk, clock.realAt(until), [&] { return stop_; });
    return !stop_;
}

void Camera1394Front::run() {
    std::unique_lock lk(mutex_);
    uint64_t seenEpoch = epoch_;
    while (!stop_) {
        // A reset or unplug since the last round: the frame in progress belongs to a transfer that
        // is gone.
        if (seenEpoch != epoch_) {
            seenEpoch = epoch_;
            cur_.active = false;
        }
        if (!jobs_.empty()) {
            Job j = std::move(jobs_.front());
            jobs_.pop_front();
            // Set in the same locked stretch that empties the queue, so waitIdle() cannot see an
            // empty queue and take the job as finished. The job was moved out first because the
            // queue may change while the lock is off.
            busy_ = true;
            lk.unlock();
            handle(j);
            lk.lock();
            busy_ = false;
            idleCv_.notify_all();
            continue;
        }
        // Holding frames stops new ones from starting, but a frame already begun is sent to its
        // end.
        if (cur_.active || (core_.streaming() && !framesHeld_)) {
            streamStep(lk);
            continue;
        }
        idleCv_.notify_all();
        // No condition is needed here: the loop tests everything again after any wake-up, and the
        // lock has been held since those tests, so no notification is lost.
        cv_.wait(lk);
    }
}

void Camera1394Front::handle(Job& job) {
    switch (job.kind) {
    case JobKind::Command: {
        // Byte 1 of the record selects the answer range: 2 for an answered batch, 1 for ordinary
        // commands. 3 marks a silent batch, for which handleCommand sends nothing.
        const int type = job.record[1];
        handleCommand(job, job.record.data(),
                      type == VLK_CMD_TYPE_BATCH_ANSWER   ? 2
                      : type == VLK_CMD_TYPE_BATCH_SILENT ? 3
                                                          : 1);
        break;
    }
    case JobKind::Large:
        handleLarge(job);
        break;
    case JobKind::Frame:
        handleFrame(job);
        break;
    case JobKind::Data:
        handleData(job);
        break;
    case JobKind::Message:
        sendRecord(job.claim, VLK_RANGE_MESSAGE, job.record);
        break;
    }
}

// Writes a record into one of the claim's ranges at the claim's owner. Returns false if that range
// was not announced or the bus write does not succeed.
bool Camera1394Front::sendRecord(const Claim& c, int type, std::vector<uint8_t> record, size_t forcedLength) {
    if (type < 1 || type > 5 || !c.ranges[size_t(type)].set) {
        logEvent("no_range", 0, type);
        return false;
    }
    std::vector<uint8_t> w = swapQuadlets(record);
    // Applied after the swap, so it counts bytes as they go over the wire: 6 cuts an 8-byte record
    // to its first six wire bytes, a larger number pads with zeros, and 0 keeps the natural
    // length.
    if (forcedLength)
        w.resize(forcedLength, 0);
    return bus_.cameraWrite(node_, c.owner, c.ranges[size_t(type)].addr, w.data(), w.size()) == Outcome::Ok;
}

// Carries out one command from the queue or from a batch. The first four bytes of the block are a
// header that the answer repeats, and the command starts at byte 4. It locks mutex_ in short
// stretches, so the caller must not hold it.
void Camera1394Front::handleCommand(Job& job, const uint8_t* block, int answerRange) {
    CameraCore::CommandResult r;
    uint32_t delay = 0;
    bool noAnswer = false;
    int idDelta = 0, range = answerRange;
    size_t length = 0;
    bool reverse = false;
    std::optional<Fault> power;
    {
        std::lock_guard lock(mutex_);
        if (!claimOk(job.claim)) {
            logEvent("dropped", C1394_ADDR_START_COMMAND, block[4], "not owned");
            return;
        }
        const uint8_t code = block[4];
        // Taken before the command runs because value2 says when the power goes: 0 or less before
        // the command, 1 after the command and its delay but before the answer, more than 1 after
        // the answer.
        power = core_.takeFault(Fault::Kind::PowerLoss, code);
    }
    // A negative time becomes 0, which powerLoss() takes as staying off.
    const uint32_t back = power ? uint32_t(std::clamp<int64_t>(power->value, 0, INT32_MAX)) : 0;
    if (power && power->value2 <= 0) {
        powerLoss(back);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const uint8_t code = block[4];
        // The command takes effect here. The faults below change just the timing, the place or the
        // contents of its answer.
        r = core_.command(block + 4);
        delay = core_.settings().answerLatencyMs + r.delayMs;
        if (auto f = core_.takeFault(Fault::Kind::CommandDelay, code))
            delay += uint32_t(f->value);
        if (core_.takeFault(Fault::Kind::CommandNoAnswer, code))
            noAnswer = true;
        // A value of 0 counts as 1, since adding 0 would leave the id correct.
        if (auto f = core_.takeFault(Fault::Kind::CommandWrongId, code))
            idDelta = int(f->value ? f->value : 1);
        if (auto f = core_.takeFault(Fault::Kind::CommandWrongRange, code))
            range = int(f->value);
        if (auto f = core_.takeFault(Fault::Kind::ResponseLength, code))
            length = size_t(f->value);
        if (auto f = core_.takeFault(Fault::Kind::CommandAnswerBytes, code)) {
            r.answer.fill(0);
            std::copy_n(f->blob.begin(), std::min(f->blob.size(), r.answer.size()), r.answer.begin());
        }
        reverse = core_.settings().reverseAnswerPairs && answerRange == 1;
    }
    if (!sleepSim(delay))
        return;
    if (power && power->value2 == 1) {
        powerLoss(back);
        return;
    }
    if (!noAnswer && answerRange != 3) {
        std::vector<uint8_t> rec(VLK_RESPONSE_SIZE, 0);
        std::memcpy(rec.data(), block, 4);
        // The host matches answers to commands by the id in bytes 2 and 3, so it is repeated with
        // the fault's offset, normally 0.
        putLe16(rec.data() + 2, uint32_t(getLe16(block + 2) + idDelta));
        std::memcpy(rec.data() + 4, r.answer.data(), VLK_ANSWER_BYTES);
        // Swaps answers in pairs: for commands A and B, A's answer is kept with its own claim, B's
        // goes out first and A's follows. With no second answer, the first stays held until an
        // unplug clears it.
        if (reverse && !heldAnswer_) {
            heldAnswer_.emplace(job.claim, rec);
        } else {
            sendRecord(job.claim, range, rec, length);
            if (reverse && heldAnswer_) {
                auto held = std::move(*heldAnswer_);
                heldAnswer_.reset();
                sendRecord(held.first, 1, held.second);
            }
        }
    }
    if (power)
        powerLoss(back); // before any reboot the command starts
    else if (r.reboot != CameraCore::Reboot::None)
        reboot(r.reboot);
}

void Camera1394Front::handleLarge(Job& job) {
    CameraCore::CommandResult r;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        if (!claimOk(job.claim)) {
            logEvent("dropped", C1394_ADDR_START_LARGE_CMD, job.record[4], "not owned");
            return;
        }
        r = core_.largeCommand(job.record.data() + 4, VLK_LARGE_COMMAND_BYTES);
        delay = core_.settings().answerLatencyMs;
    }
    if (!sleepSim(delay))
        return;
    // Same layout as an ordinary answer: the request's first four bytes, then the answer bytes
    // from core_.
    std::vector<uint8_t> rec(VLK_RESPONSE_SIZE, 0);
    std::memcpy(rec.data(), job.record.data(), 4);
    std::memcpy(rec.data() + 4, r.answer.data(), VLK_ANSWER_BYTES);
    sendRecord(job.claim, VLK_RANGE_RESPONSE_A, rec);
}

void Camera1394Front::handleFrame(Job& job) {
    CameraCore::FrameAnswer ans;
    uint32_t delay = 0;
    size_t length = 0;
    bool noAnswer = false;
    std::optional<CameraCore::Frame> abortedFrame;
    uint32_t startLatency = 0;
    const uint8_t action = job.record[0];
    {
        std::lock_guard lock(mutex_);
        if (!claimOk(job.claim)) {
            logEvent("dropped", C1394_ADDR_START_FRM_REQUEST, action, "not owned");
            return;
        }
        int ch = -1;
        // The channel is reserved before the request because core_ needs its number to open. It
        // stays -1 for other actions and for a camera that is already open.
        if (action == VLK_FRM_ACTION_OPEN && !core_.isOpen())
            ch = bus_.allocateChannel(card_);
        const int before = core_.channel();
        const bool wasStreaming = core_.streaming() || cur_.active;
        ans = core_.frameRequest(job.record.data(), job.record.size(), ch);
        // Keeps reservations matched with core_: a new channel that core_ did not take goes back
        // to the bus, and so does an old one that the request has closed.
        if (ch >= 0 && core_.channel() != ch)
            bus_.releaseChannel(card_, ch);
        if (before >= 0 && core_.channel() < 0)
            bus_.releaseChannel(card_, before);
        // Abort and close also end the frame being sent. The frame is copied first if a status for
        // the aborted transfer has to follow.
        if ((action == VLK_FRM_ACTION_ABORT || action == VLK_FRM_ACTION_CLOSE) && cur_.active) {
            if (action == VLK_FRM_ACTION_ABORT && wasStreaming && core_.settings().abortSendsStatus6)
                abortedFrame = cur_.frame;
            cur_.active = false;
        }
        if (auto f = core_.takeFault(Fault::Kind::FrameDelay, action))
            delay += uint32_t(f->value);
        if (core_.takeFault(Fault::Kind::FrameNoAnswer, action))
            noAnswer = true;
        if (auto f = core_.takeFault(Fault::Kind::FrameAnswerLength, action))
            length = size_t(f->value);
        if (auto f = core_.takeFault(Fault::Kind::FrameAnswerBytes, action); f && ans.answered) {
            ans.record = f->blob;
            // The record is filled up to whole quadlets for the byte swap, and length then cuts it
            // on the wire. A 5-byte blob gives an 8-byte record of which 5 bytes are sent; an
            // empty one sends a single zero byte.
            ans.record.resize((std::max<size_t>(f->blob.size(), 1) + 3) & ~size_t{3}, 0);
            length = std::max<size_t>(f->blob.size(), 1);
        }
        delay += core_.settings().answerLatencyMs;
        startLatency = ans.delayMs;
    }
    if (!ans.answered || noAnswer)
        return;
    if (!sleepSim(delay))
        return;
    sendRecord(job.claim, VLK_RANGE_FRAME_PARAM, ans.record, length);
    if (abortedFrame) {
        std::vector<uint8_t> st = {
            1, 4, FRM_STATUS_ABORT_TRANSFER, 0, uint8_t(abortedFrame->typeIndex), uint8_t(abortedFrame->repetition),
            0, 0};
        sendRecord(job.claim, VLK_RANGE_FRAME_STATUS, st);
    }
    // Sleeping here, after the answer has gone, keeps the worker from sending the first packet
    // until the start delay is over.
    sleepSim(startLatency);
}

// The host names a buffer in its own memory, and the camera fetches or fills it and then reports
// through a separate ready address. Both go to the node that wrote the request, not to the claim's
// owner.
void Camera1394Front::handleData(Job& job) {
    const uint8_t* rec = job.record.data();
    uint8_t set = rec[0], id = rec[1];
    const uint16_t magic = getLe16(rec + 2);
    const uint32_t length = getLe32(rec + 4);
    const uint64_t dataAddr = (getLe32(rec + 8) | (uint64_t(getLe32(rec + 12)) << 32)) & VLK_HOST_ADDR_MASK;
    const uint64_t readyAddr = (getLe32(rec + 16) | (uint64_t(getLe32(rec + 20)) << 32)) & VLK_HOST_ADDR_MASK;
    const uint64_t host = job.srcGuid;
    std::optional<uint16_t> codeOverride;
    std::optional<uint32_t> lengthOverride;
    uint32_t delay = 0;
    bool neverReady = false;
    size_t readChunk, writeChunk;
    {
        std::lock_guard lock(mutex_);
        if (!claimOk(job.claim) || core_.personality() != Personality::Application) {
            logEvent("dropped", C1394_ADDR_START_DATA_REQUEST, id, "not answered");
            return;
        }
        logEvent("data_request", dataAddr, id, magic == VLK_DATA_MAGIC_TO_CAMERA ? "to camera" : "from camera");
        if (auto f = core_.takeFault(Fault::Kind::DataReadyCode, id))
            codeOverride = uint16_t(f->value);
        // Changes just the copies meant for the ready record; core_ still gets the id and set from
        // the request.
        if (core_.takeFault(Fault::Kind::DataWrongId, id))
            id = uint8_t(id + 1);
        if (core_.takeFault(Fault::Kind::DataWrongSet, id))
            set = uint8_t(set + 1);
        if (auto f = core_.takeFault(Fault::Kind::DataReadyLength, id))
            lengthOverride = uint32_t(f->value);
        if (auto f = core_.takeFault(Fault::Kind::DataDelay, id))
            delay = uint32_t(f->value);
        if (core_.takeFault(Fault::Kind::DataNeverReady, id))
            neverReady = true;
        // Rounded down to whole quadlets with a minimum of 4: 511 becomes 508 and 3 becomes 4.
        // Without the minimum a chunk of 0 would keep the transfer loops from advancing.
        readChunk = std::max<size_t>(4, core_.settings().readChunk & ~size_t{3});
        writeChunk = std::max<size_t>(4, core_.settings().writeChunk & ~size_t{3});
    }
    CameraCore::ReadyInfo ri;
    uint32_t maxLength;
    {
        std::lock_guard lock(mutex_);
        maxLength = core_.settings().maxDataLength;
    }
    if (length > maxLength && (magic == VLK_DATA_MAGIC_TO_CAMERA || magic == VLK_DATA_MAGIC_FROM_CAMERA)) {
        ri = {VLK_DATA_CODE_E10, 0}; // a length from the wire is never allocated unchecked
    } else if (magic == VLK_DATA_MAGIC_TO_CAMERA) {
        std::vector<uint8_t> buf(wire::padded(length), 0);
        bool ok = true;
        // The first chunk that cannot be read ends the loop; core_ then sees none of the data and
        // the host gets an error code with length 0.
        for (size_t off = 0; off < buf.size() && ok; off += readChunk) {
            const size_t n = std::min(readChunk, buf.size() - off);
            ok = bus_.cameraRead(node_, host, dataAddr + off, buf.data() + off, n) == Outcome::Ok;
        }
        std::vector<std::vector<uint8_t>> batch;
        {
            std::lock_guard lock(mutex_);
            if (ok)
                ri = core_.dataFromHost(rec[1], rec[0], swapQuadlets(buf), length, &batch);
            else
                ri = {VLK_DATA_CODE_E10, 0};
        }
        // The batch runs to its end before the ready record is written. The lock is off because
        // handleCommand takes it.
        for (auto& block : batch) {
            // If a command has left the camera without power, the remaining commands and the ready
            // record are dropped.
            if (!powered())
                return;
            const int type = block[1];
            handleCommand(job, block.data(),
                          type == VLK_CMD_TYPE_BATCH_ANSWER   ? 2
                          : type == VLK_CMD_TYPE_BATCH_SILENT ? 3
                                                              : 1);
        }
    } else if (magic == VLK_DATA_MAGIC_FROM_CAMERA) {
        std::optional<std::vector<uint8_t>> blk;
        {
            std::lock_guard lock(mutex_);
            blk = core_.dataToHost(rec[1], rec[0], length);
            // A block that core_ does not have gives the configured code and length 0, and no data
            // is written.
            ri = blk ? CameraCore::ReadyInfo{VLK_DATA_SUCCESS, uint32_t(blk->size())}
                     : CameraCore::ReadyInfo{core_.settings().unknownBlockCode, 0};
        }
        if (blk) {
            const std::vector<uint8_t> w = swapQuadlets(*blk);
            // The data goes out before the ready record, because that record is the host's signal
            // to look at its buffer.
            for (size_t off = 0; off < w.size(); off += writeChunk) {
                const size_t n = std::min(writeChunk, w.size() - off);
                if (bus_.cameraWrite(node_, host, dataAddr + off, w.data() + off, n) != Outcome::Ok)
                    break;
            }
        }
    } else {
        std::lock_guard lock(mutex_);
        ri = {core_.settings().wrongMagicCode, 0};
    }
    // neverReady is tested after the transfer, so the data has moved and the host is just not
    // told.
    if (!sleepSim(delay) || neverReady)
        return;
    const uint16_t code = codeOverride ? *codeOverride : ri.code;
    uint8_t w[8];
    // The set is in bits 0 to 7, the id in bits 8 to 15 and the 12-bit code from bit 16 up. Set 1,
    // id 2 and code 0 give 0x00000201. The length follows in the second quadlet.
    putBe32(w, uint32_t(set) | (uint32_t(id) << 8) | (uint32_t(code & 0xFFF) << 16));
    putBe32(w + 4, lengthOverride ? *lengthOverride : ri.length);
    bus_.cameraWrite(node_, host, readyAddr, w, 8);
}

void Camera1394Front::sendStatus(const CameraCore::Frame& f) {
    Claim claim;
    uint8_t status, user = 0;
    size_t length = 0;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        // No job stands behind a frame's status, so the claim is taken now and the record goes to
        // whoever owns the camera at this moment.
        claim = claimLocked();
        status = core_.settings().frameStatus;
        const int64_t n = int64_t(f.number);
        if (core_.takeFault(Fault::Kind::FrameStatusMissing, n))
            return;
        if (auto x = core_.takeFault(Fault::Kind::FrameStatusValue, n)) {
            status = uint8_t(x->value);
            user = uint8_t(x->value2);
        }
        if (auto x = core_.takeFault(Fault::Kind::FrameStatusLength, n))
            length = size_t(x->value);
        if (auto x = core_.takeFault(Fault::Kind::FrameStatusDelay, n))
            delay = uint32_t(x->value);
    }
    if (!sleepSim(delay))
        return;
    std::vector<uint8_t> st = {1, 4, status, 0, uint8_t(f.typeIndex), uint8_t(f.repetition), 0, user};
    sendRecord(claim, VLK_RANGE_FRAME_STATUS, st, length);
}

// Sends at most one packet per call, so that run() can serve requests between packets. It is
// entered and left with the lock held, but releases it while sending; state read before that may
// have changed afterwards.
void Camera1394Front::streamStep(std::unique_lock<std::mutex>& lk) {
    SimClock& clock = SimClock::process();
    if (!cur_.active) {
        CameraCore::Frame f;
        // The finished frame's buffer takes the next frame: no allocation, no page faults.
        if (cur_.frame.bytes.capacity() > spare_.capacity())
            spare_ = std::move(cur_.frame.bytes);
        f.bytes = std::move(spare_);
        if (!core_.nextFrame(f)) {
            // No frame was due, so the buffer goes back for the next attempt.
            spare_ = std::move(f.bytes);
            idleCv_.notify_all();
            return;
        }
        cur_.frame = std::move(f);
        cur_.next = 0;
        cur_.active = true;
        cur_.channel = core_.channel();
        cur_.dueUs = clock.nowUs();
        cur_.statusSent = false;
    }
    if (bus_.pacing() == Pacing::Paced) {
        if (clock.nowUs() < cur_.dueUs) {
            cv_.wait_until(lk, clock.realAt(cur_.dueUs));
            return; // back to the loop: requests first
        }
        // One packet per 125 microseconds, the length of a 1394 cycle. The step is added to the
        // due time and not to the current time, so a late packet does not shift the ones after it.
        cur_.dueUs += 125;
    }
    // A frame without packets is reported by its status alone.
    if (cur_.frame.packets == 0) {
        const CameraCore::Frame f = cur_.frame;
        cur_.active = false;
        lk.unlock();
        sendStatus(f);
        lk.lock();
        return;
    }
    const size_t i = cur_.next++;
    const size_t size = core_.packetSize();
    // Remembered before the lock is released and compared after the packet to detect a reset or
    // unplug in between.
    const uint64_t epoch = epoch_;
    bool drop = false, dup = false, statusBefore = false;
    uint32_t stall = 0;
    const CameraSettings& s = core_.settings();
    const bool sy = s.syOnFirstPacket && i == 0;
    // From the top: 16 bits of payload size, 2 of tag, 6 of channel, 4 of transaction code and 4
    // of sync. Size 0x400, tag 0 and channel 5 give 0x04000500 before the last two are added.
    uint32_t header = (uint32_t(size & 0xFFFF) << 16) | (uint32_t(s.isoTag & 3) << 14) |
                      (uint32_t(cur_.channel & 0x3F) << 8) | (VLK_ISO_TCODE << 4) | (sy ? 1u : 0u);
    const uint32_t trailer = s.isoTrailer;
    if (core_.hasFaults()) {
        // Packet faults are matched by frame number and by packet index within the frame, counted
        // from 0.
        const int64_t n = int64_t(cur_.frame.number), p = int64_t(i);
        drop = core_.takeFault(Fault::Kind::IsoDrop, n, p).has_value();
        dup = core_.takeFault(Fault::Kind::IsoDuplicate, n, p).has_value();
        if (auto f = core_.takeFault(Fault::Kind::IsoCorruptHeader, n, p))
            header = uint32_t(f->value);
        if (auto f = core_.takeFault(Fault::Kind::IsoStall, n, p))
            stall = uint32_t(f->value);
        statusBefore = core_.takeFault(Fault::Kind::FrameStatusBefore, n, p).has_value();
    }
    // The status goes out ahead of this packet, and the mark keeps it from being sent again after
    // the last one.
    if (statusBefore)
        cur_.statusSent = true;
    const bool statusDone = cur_.statusSent;
    const bool logIso = bus_.log().logIso();
    const int channel = cur_.channel;
    // The pointer stays valid without the lock because the worker alone replaces cur_.frame; a
    // reset or unplug on another thread changes epoch_ instead.
    const CameraCore::Frame* frame = &cur_.frame;
    lk.unlock();
    if (stall)
        sleepSim(stall);
    if (statusBefore)
        sendStatus(*frame);
    if (!drop) {
        // Packets are equal slices of the frame's buffer, which must hold packets * size bytes.
        // With size 1024, packet 3 starts at byte 3072.
        const uint8_t* payload = frame->bytes.data() + i * size;
        for (int k = 0; k < (dup ? 2 : 1); ++k) {
            bus_.sendIso(node_, channel, header, payload, size, trailer);
            if (logIso) {
                LogEntry e;
                e.actor = guid_;
                e.kind = "iso";
                e.address = frame->number;
                e.code = int64_t(i);
                e.bytes.resize(4);
                putBe32(e.bytes.data(), header);
                bus_.log().append(std::move(e));
            }
        }
    } else {
        // A dropped packet is still reported to the bus, and the frame's packet count moves on as
        // if it had been sent.
        bus_.lostIso(node_, channel, size);
    }
    const bool last = i + 1 >= frame->packets;
    if (last && !statusDone)
        sendStatus(*frame);
    lk.lock();
    if (epoch != epoch_)
        return; // a reset or unplug dropped the frame meanwhile
    if (last || frame->packets == 0)
        cur_.active = false;
}

// Runs on the worker, so no request is served until the camera is back. The bus is called with
// mutex_ free, since onUnplug() locks it and the mutex is not recursive.
void Camera1394Front::reboot(CameraCore::Reboot how) {
    uint32_t delay, absent;
    bool never;
    {
        std::lock_guard lock(mutex_);
        delay = core_.settings().rebootDelayMs;
        absent = core_.settings().rebootAbsentMs;
        never = core_.settings().neverReturns;
    }
    logEvent("reboot", 0, how == CameraCore::Reboot::ToLoader ? 1 : 0);
    if (!sleepSim(delay))
        return;
    bus_.unplug(*this);
    // With neverReturns set, the node stays off the bus after the unplug.
    if (never || !sleepSim(absent))
        return;
    int card;
    {
        std::lock_guard lock(mutex_);
        core_.powerUp(how == CameraCore::Reboot::ToLoader ? Personality::Bootloader : Personality::Application);
        card = card_;
    }
    bus_.plug(*this, card);
}

// The node leaves the bus as if unplugged; flash and valid mark are the core's and survive.
void Camera1394Front::powerLoss(uint32_t backAfterMs) {
    logEvent("power_loss", 0, backAfterMs);
    bus_.unplug(*this);
    {
        std::lock_guard lock(mutex_);
        off_ = true;
    }
    // 0 means that the power stays off until powerOn() is called from outside. Otherwise the
    // worker itself waits and switches it on again.
    if (backAfterMs == 0 || !sleepSim(backAfterMs))
        return;
    powerOn();
}

void Camera1394Front::powerOn() {
    int card;
    Personality p;
    {
        std::lock_guard lock(mutex_);
        // Does nothing unless a power loss came first, so a second call cannot plug the node in
        // twice.
        if (!off_)
            return;
        off_ = false;
        // The flash decides what starts: valid contents bring up the application, anything else
        // the bootloader.
        p = core_.flashValid() ? Personality::Application : Personality::Bootloader;
        core_.powerUp(p);
        card = card_;
    }
    logEvent("power_on", 0, p == Personality::Application ? 0 : 1);
    bus_.plug(*this, card);
}

bool Camera1394Front::powered() const {
    std::lock_guard lock(mutex_);
    return !off_;
}

} // namespace simbus
