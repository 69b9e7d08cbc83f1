#pragma once

#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Export.h"
#include "platform/simbus/SimBus.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace simbus {

// A camera on the simulated 1394 bus: its register file at 0xA000_0000_0000, the host ranges
// announced to it, and one worker thread that runs host requests in arrival order and streams
// frames as isochronous packets. Every output is one block write at the start of its target
// range (bulk data of a camera-to-host transfer in chunks).
class SIMBUS_API Camera1394Front {
public:
    Camera1394Front(SimBus& bus, NodeHandle node, const CameraModel& model, uint64_t guid, Personality p, int card);
    ~Camera1394Front();
    Camera1394Front(const Camera1394Front&) = delete;
    Camera1394Front& operator=(const Camera1394Front&) = delete;

    uint64_t guid() const { return guid_; }
    NodeHandle node() const { return node_; }
    int card() const;
    Personality personality() const;

    // Settings may be changed freely before any traffic; later, change them through withCore().
    CameraSettings& settings() { return core_.settings(); }
    template <class F> auto withCore(F&& f) {
        std::lock_guard lock(mutex_);
        return f(core_);
    }
    void addFault(const Fault& f);

    uint64_t owner() const;
    uint32_t validFlag() const;
    // The range of `type` announced by host `hostGuid`, if any.
    std::optional<uint64_t> announced(uint64_t hostGuid, int type) const;
    std::vector<uint8_t> flash() const;
    // Writes a 128-byte camera message into the owner's message range.
    void sendMessage(const std::array<uint8_t, 128>& message);
    // Blocks until no request is queued or running and no frame is in flight (real-time
    // limit `timeoutMs`); false on time-out.
    bool waitIdle(int timeoutMs = 5000);
    // While held the camera begins no new frame (requests still run, a frame under way is finished): a test
    // keeps an acquisition running until it has looked at it, however slowly its own thread runs.
    void holdFrames(bool held);
    // Blocks until no request is queued or running and no frame is under way, also while an acquisition goes
    // on with its frames held (real-time limit `timeoutMs`); false on time-out.
    bool waitQuiet(int timeoutMs = 5000);
    // Power. A camera that lost its power (Fault::Kind::PowerLoss) stays off the bus until it returns on its own
    // or `powerOn` brings it back (which does nothing to a camera that has power). It keeps its flash and valid
    // mark and boots its application when the mark is set, else its loader.
    void powerOn();
    bool powered() const;

    // ---- used by SimBus ----
    Outcome hostWrite(uint64_t srcGuid, uint64_t addr, const uint8_t* wire, size_t len);
    Outcome hostRead(uint64_t srcGuid, uint64_t addr, uint8_t* out, size_t len);
    void onBusReset(bool keepOwnership, bool stopStreaming);
    void onUnplug();
    void setCard(int card);

private:
    struct Range {
        uint64_t addr = 0;
        bool set = false;
    };
    using Ranges = std::array<Range, 6>;
    struct Claim {
        bool valid = false;
        uint64_t owner = 0;
        Ranges ranges{}; // announced by the owner
    };
    enum class JobKind { Command, Large, Frame, Data, Message };
    struct Job {
        JobKind kind;
        uint64_t srcGuid;
        Claim claim;
        std::vector<uint8_t> record;
    };
    struct InFlight {
        bool active = false;
        CameraCore::Frame frame;
        size_t next = 0;
        uint64_t dueUs = 0;
        int channel = -1;
        bool statusSent = false;
    };

    void run();
    void handle(Job& job);
    void handleCommand(Job& job, const uint8_t* block, int answerType);
    void handleLarge(Job& job);
    void handleFrame(Job& job);
    void handleData(Job& job);
    void streamStep(std::unique_lock<std::mutex>& lk);
    void finishFrame(const CameraCore::Frame& f, bool statusSent);
    void sendStatus(const CameraCore::Frame& f);
    void reboot(CameraCore::Reboot how);
    void powerLoss(uint32_t backAfterMs);
    // Sends a record (converted by quadlets) to range `type` of the claim; false when the
    // range is not known.
    bool sendRecord(const Claim& c, int type, std::vector<uint8_t> record, size_t forcedLength = 0);
    bool sleepSim(uint64_t ms); // false when stopping
    Claim claimLocked() const;
    bool claimOk(const Claim& c) const;
    void announceLocked(uint64_t srcGuid, uint32_t q0, uint32_t q1);
    void logEvent(const char* kind, uint64_t addr, int64_t code, const std::string& note = {});

    SimBus& bus_;
    const NodeHandle node_;
    const uint64_t guid_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    CameraCore core_;                          // guarded by mutex_
    int card_;                                 // guarded by mutex_
    uint64_t owner_ = 0;                       // guarded by mutex_
    uint32_t valid_ = 0x44444444u;             // guarded by mutex_
    std::map<uint64_t, Ranges> announcements_; // by host GUID, guarded by mutex_
    uint32_t hostAddrLow_ = 0;                 // first quadlet of a split announcement
    std::array<uint8_t, 128> userBlock_{};
    std::deque<Job> jobs_; // guarded by mutex_
    bool busy_ = false;    // a job is being handled
    bool stop_ = false;
    bool framesHeld_ = false;
    uint64_t epoch_ = 0;         // bumped by unplug: stale work is dropped
    bool off_ = false;           // lost its power and not back yet
    InFlight cur_;               // written by the worker under mutex_ (waitIdle reads it)
    std::vector<uint8_t> spare_; // worker only: the last frame's buffer, reused
    std::optional<std::pair<Claim, std::vector<uint8_t>>> heldAnswer_;
    std::thread worker_;
};

} // namespace simbus
