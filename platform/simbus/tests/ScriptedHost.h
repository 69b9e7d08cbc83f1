/*
 * Plays the host against simulated cameras: it builds protocol records by hand, sends them over
 * the bus and collects what the cameras write back. ScriptedHost maps five host ranges whose sinks
 * push raw wire bytes into inbox[type]; its reading methods pop them and turn them back into
 * record bytes with fromWire. claim writes the owner GUID and the range addresses to a camera,
 * which tells it where to send its answers. Pushes come from the camera's worker thread, so Inbox
 * and IsoCapture carry their own mutex. Rig puts a bus, a camera and a host together for a test.
 */
#pragma once

// A host written from the wire protocol for the camera tests: no bus library, its own byte
// conversion (kept apart from the simulator's so that a mistake in either shows).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/SimBus.h"
#include "vexilink/VexilinkProtocol.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

// Record bytes -> wire bytes: record byte 4k + j is bits 8j+7..8j of big-endian quadlet k.
inline Bytes toWire(const Bytes& rec) {
    // Sized up to whole quadlets, with zeros for the missing bytes. Record 01 02 03 04 05 gives q
    // = 0x04030201 and then 0x00000005, sent as 04 03 02 01 00 00 00 05.
    Bytes w((rec.size() + 3) / 4 * 4, 0);
    for (size_t k = 0; k < w.size() / 4; ++k) {
        uint32_t q = 0;
        for (size_t j = 0; j < 4; ++j)
            if (4 * k + j < rec.size()) q |= uint32_t(rec[4 * k + j]) << (8 * j);
        w[4 * k] = uint8_t(q >> 24); w[4 * k + 1] = uint8_t(q >> 16);
        w[4 * k + 2] = uint8_t(q >> 8); w[4 * k + 3] = uint8_t(q);
    }
    return w;
}
// The inverse of toWire for whole quadlets; when the length is not a multiple of four, the last
// one to three bytes stay zero.
inline Bytes fromWire(const uint8_t* w, size_t n) {
    Bytes r(n, 0);
    for (size_t k = 0; k < n / 4; ++k) {
        const uint32_t q = (uint32_t(w[4 * k]) << 24) | (uint32_t(w[4 * k + 1]) << 16) |
                           (uint32_t(w[4 * k + 2]) << 8) | w[4 * k + 3];
        for (size_t j = 0; j < 4; ++j) r[4 * k + j] = uint8_t(q >> (8 * j));
    }
    return r;
}
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline uint32_t rdBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t le16(const Bytes& b, size_t i) { return b[i] | (b[i + 1] << 8); }
inline uint32_t le32(const Bytes& b, size_t i) {
    return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24);
}
// 16-bit word n of a frame (its header words, then its samples).
inline uint32_t word(const Bytes& f, size_t n) {
    return f[2 * n] | (f[2 * n + 1] << 8);
}
// A frame request padded to its longest form (48 bytes).
inline Bytes request48(Bytes r) {
    r.resize(48, 0);
    return r;
}

// Sets the process clock's scale for one test and puts the old one back.
struct ScaleGuard {
    double old = simbus::SimClock::process().scale();
    explicit ScaleGuard(double s) { simbus::SimClock::process().setScale(s); }
    ~ScaleGuard() { simbus::SimClock::process().setScale(old); }
};

// Writes received in one host range, in order.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Bytes> items;  // wire bytes
    void push(const uint8_t* d, size_t n) {
        std::lock_guard l(m);
        items.emplace_back(d, d + n);
        cv.notify_all();
    }
    // Next write (wire bytes), or empty after `ms` real milliseconds.
    Bytes pop(int ms = 2000) {
        std::unique_lock l(m);
        // The predicate is checked before waiting, so a write already queued is returned at once.
        // A zero-length write and a time-out both give an empty result.
        if (!cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return !items.empty(); })) return {};
        Bytes b = std::move(items.front());
        items.pop_front();
        return b;
    }
    size_t size() {
        std::lock_guard l(m);
        return items.size();
    }
};

struct IsoCapture {
    std::mutex m;
    std::vector<uint32_t> headers;
    Bytes payload;
    size_t packets = 0;
    bool keepPayload = true;
};

class ScriptedHost {
public:
    static constexpr uint64_t kRangeBase = 0x0001'0000'0000ull;

    ScriptedHost(simbus::SimBus& bus, int card, simbus::NodeHandle node, uint64_t guid)
        : bus_(bus), card_(card), node_(node), guid_(guid) {
        // Types 1 to 5 index inbox and skipped directly, which leaves slot 0 unused; ranges_ is
        // filled in the same order, so type t has its id at t - 1.
        for (int t = 1; t <= 5; ++t) {
            const uint64_t addr = rangeAddr(t);
            simbus::HostRangeSink s;
            s.onWrite = [this, t](uint16_t, uint64_t, const uint8_t* d, size_t n) { inbox[t].push(d, n); };
            s.onSkipped = [this, t](uint16_t, uint64_t, size_t) { ++skipped[t]; };
            // Room beyond each range's size, so that writes of a wrong length arrive and can be seen.
            ranges_.push_back(bus_.mapHostRange(node_, addr, 256,
                                                simbus::Access::Write, s));
        }
    }
    // The sinks capture this, so they have to be unmapped before inbox and skipped are destroyed.
    ~ScriptedHost() {
        for (int id : ranges_) bus_.unmapHostRange(id);
        if (listener_ >= 0) bus_.unlisten(listener_);
    }

    static uint64_t rangeAddr(int type) { return kRangeBase + uint64_t(type) * 0x1000; }
    uint64_t guid() const { return guid_; }
    simbus::NodeHandle node() const { return node_; }
    int rangeId(int type) const { return ranges_[size_t(type - 1)]; }

    simbus::Outcome write(uint16_t dst, uint64_t addr, const Bytes& wire, uint32_t gen = 0) {
        return bus_.writeBlock(node_, dst, gen, addr, wire.data(), wire.size());
    }
    simbus::Outcome writeRecord(uint16_t dst, uint64_t addr, const Bytes& rec) { return write(dst, addr, toWire(rec)); }

    // Owner GUID as two quadlets (high first), the valid flag, then the five ranges.
    void claim(uint16_t dst, bool announce = true) {
        write(dst, C1394_ADDR_START_HOSTGUID, be32(uint32_t(guid_ >> 32)));
        write(dst, C1394_ADDR_START_HOSTGUID + 4, be32(uint32_t(guid_)));
        // Written after both GUID halves, so that the flag does not cover a half-written owner.
        // For Rig's host the halves are 0x0E4B56FF and 0xFE00AA01.
        write(dst, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_VALID));
        if (announce)
            for (int t : {1, 2, 3, 5, 4}) announceRange(dst, t, rangeAddr(t));
    }
    void announceRange(uint16_t dst, int type, uint64_t addr, bool withdraw = false) {
        // The low address quadlet goes first; the second packs the withdraw flag in bit 31, the
        // type from bit 16 up and address bits 47..32 below. Type 3 at 0x000100003000 is sent as
        // 0x00003000, 0x00030001; to withdraw it the second quadlet becomes 0x80030001.
        Bytes w = be32(uint32_t(addr));
        const Bytes hi = be32((uint32_t(type) << 16) | uint32_t((addr >> 32) & 0xFFFF) | (withdraw ? 0x80000000u : 0));
        w.insert(w.end(), hi.begin(), hi.end());
        write(dst, C1394_ADDR_START_HOST_ADDR, w);
    }

    simbus::Outcome command(uint16_t dst, const Bytes& cmdBytes, uint16_t id = 0x123, uint8_t type = 0) {
        // Byte 0 stays zero, byte 1 is the type, bytes 2 and 3 are the id, low byte first (0x123
        // gives 23 01), and up to 32 command bytes follow; a longer command is cut.
        Bytes rec(36, 0);
        rec[1] = type;
        rec[2] = uint8_t(id);
        rec[3] = uint8_t(id >> 8);
        std::memcpy(rec.data() + 4, cmdBytes.data(), std::min<size_t>(cmdBytes.size(), 32));
        return writeRecord(dst, C1394_ADDR_START_COMMAND, rec);
    }
    // Response record (132 bytes) from range 1 or 2, empty on time-out.
    Bytes response(int range = 1, int ms = 2000) {
        Bytes w = inbox[range].pop(ms);
        return w.empty() ? w : fromWire(w.data(), w.size());
    }
    // Sends a command and returns its 128-byte answer (empty on time-out).
    Bytes ask(uint16_t dst, const Bytes& cmdBytes, uint16_t id = 0x123) {
        command(dst, cmdBytes, id);
        Bytes r = response(1);
        // Drops the 4 header bytes. The id is not compared: the oldest item in inbox 1 is taken,
        // so unread earlier responses must be popped before asking.
        return r.size() == 132 ? Bytes(r.begin() + 4, r.end()) : Bytes{};
    }

    simbus::Outcome frameRequest(uint16_t dst, const Bytes& rec) {
        return writeRecord(dst, C1394_ADDR_START_FRM_REQUEST, rec);
    }
    Bytes frameAnswer(int ms = 2000) {
        Bytes w = inbox[5].pop(ms);
        return w.empty() ? w : fromWire(w.data(), w.size());
    }
    Bytes frameAsk(uint16_t dst, const Bytes& rec) {
        frameRequest(dst, rec);
        return frameAnswer();
    }
    Bytes frameStatus(int ms = 2000) {
        Bytes w = inbox[4].pop(ms);
        return w.empty() ? w : fromWire(w.data(), w.size());
    }

    void listen(int channel, IsoCapture& cap) {
        // cap is held by reference until the host is destroyed, so it must outlive the host.
        // withLost stays false, which keeps packets with a null payload away from the insert
        // below.
        listener_ = bus_.listen(node_, channel, [&cap](const simbus::IsoPacket& p) {
            std::lock_guard l(cap.m);
            cap.headers.push_back(p.header);
            if (cap.keepPayload) cap.payload.insert(cap.payload.end(), p.payload, p.payload + p.length);
            ++cap.packets;
        });
    }

    // A data transfer: host to camera when `toCamera`, else camera to host into `out`.
    // Returns the ready message record (8 bytes), empty on time-out.
    Bytes transfer(uint16_t dst, uint8_t id, uint8_t set, bool toCamera, const Bytes& data, uint32_t length,
                   Bytes* out = nullptr, uint64_t user = 0, int ms = 3000) {
        // Fixed addresses apart from the five mapped ranges. Two transfers at once on the same
        // host would overlap here, and the second mapping would be refused.
        const uint64_t dataAddr = 0x0002'0000'0000ull, readyAddr = 0x0003'0000'0000ull;
        Inbox ready;
        std::mutex m;
        Bytes received((length + 3) / 4 * 4, 0);
        const Bytes wire = toWire(data);
        simbus::HostRangeSink ds;
        ds.onRead = [&](uint16_t, uint64_t a, uint8_t* o, size_t n) {
            // Bounded by the data given, not by length: a read past the supplied bytes is refused
            // and the camera sees ADDRESS_ERROR.
            if (a < dataAddr || a + n > dataAddr + wire.size()) return false;
            std::memcpy(o, wire.data() + (a - dataAddr), n);
            return true;
        };
        ds.onWrite = [&](uint16_t, uint64_t a, const uint8_t* d, size_t n) {
            std::lock_guard l(m);
            if (a >= dataAddr && a + n <= dataAddr + received.size()) std::memcpy(received.data() + (a - dataAddr), d, n);
        };
        simbus::HostRangeSink rs;
        rs.onWrite = [&](uint16_t, uint64_t, const uint8_t* d, size_t n) { ready.push(d, n); };
        // mapHostRange refuses an empty range, so a zero length still maps 4 bytes; a length of 10
        // maps 12.
        const size_t dlen = std::max<size_t>(4, (length + 3) / 4 * 4);
        const int r1 = bus_.mapHostRange(node_, dataAddr, dlen,
                                         toCamera ? simbus::Access::Read : simbus::Access::Write, ds);
        const int r2 = bus_.mapHostRange(node_, readyAddr, 8, simbus::Access::Write, rs);
        Bytes rec(32, 0);
        rec[0] = set;
        rec[1] = id;
        const uint16_t magic = toCamera ? VLK_DATA_MAGIC_TO_CAMERA : VLK_DATA_MAGIC_FROM_CAMERA;
        rec[2] = uint8_t(magic); rec[3] = uint8_t(magic >> 8);
        for (int i = 0; i < 4; ++i) rec[size_t(4 + i)] = uint8_t(length >> (8 * i));
        for (int i = 0; i < 8; ++i) rec[size_t(8 + i)] = uint8_t(dataAddr >> (8 * i));   // low quadlet first
        for (int i = 0; i < 8; ++i) rec[size_t(16 + i)] = uint8_t(readyAddr >> (8 * i));
        for (int i = 0; i < 8; ++i) rec[size_t(24 + i)] = uint8_t(user >> (8 * i));
        // Sent after both ranges are mapped, because the camera may use them as soon as the
        // request arrives.
        writeRecord(dst, C1394_ADDR_START_DATA_REQUEST, rec);
        Bytes rw = ready.pop(ms);
        // Done after a time-out too: the sinks refer to local variables of this call, which are
        // gone once it returns.
        bus_.unmapHostRange(r1);
        bus_.unmapHostRange(r2);
        if (out) *out = fromWire(received.data(), received.size());
        return rw.empty() ? rw : fromWire(rw.data(), rw.size());
    }

    Inbox inbox[6];
    std::atomic<int> skipped[6] = {};

private:
    simbus::SimBus& bus_;
    int card_;
    simbus::NodeHandle node_;
    uint64_t guid_;
    std::vector<int> ranges_;
    int listener_ = -1;
};

// A bus with one card, one host and one small camera.
struct Rig {
    static constexpr uint64_t kHostGuid = 0x0E4B56FFFE00AA01ull;
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    // Has to be declared after bus, because members are initialised in order of declaration.
    int card = bus->addLocalNode(kHostGuid);
    simbus::Camera1394Front* cam = nullptr;
    std::unique_ptr<ScriptedHost> host;
    uint16_t camId = 0;

    explicit Rig(simbus::CameraModel model = simbus::testModel(64, 48, 14, 2),
                 simbus::Personality p = simbus::Personality::Application) {
        cam = &bus->addCamera(model, model.guid(7), p, card);
        host = std::make_unique<ScriptedHost>(*bus, card, bus->localNode(card), kHostGuid);
        // Read once, after the camera has joined the card; it is not updated if a later bus reset
        // gives the camera another node ID.
        camId = bus->node(cam->node()).nodeId;
    }
    // The host's destructor calls into the bus through a reference, so it has to go while the bus
    // still exists.
    ~Rig() { host.reset(); }
};

}  // namespace simtest
