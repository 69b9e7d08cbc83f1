#pragma once

#include "platform/simbus/EventLog.h"
#include "platform/simbus/Export.h"
#include "platform/simbus/SimClock.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simbus {

class Camera1394Front;
class CameraUsbFront;
struct CameraModel;
enum class Personality;

// Outcome of an asynchronous transaction, as the bus reports it to the requester.
enum class Outcome { Ok, Timeout, BusReset, AddressError, Gone };
SIMBUS_API const char* outcomeName(Outcome o);

enum class NodeKind { Local, Camera, ForeignHost };
enum class Access { Write = 1, Read = 2, ReadWrite = 3 };
enum class Pacing { Burst, Paced };

using NodeHandle = uint32_t;
constexpr NodeHandle kNoNode = 0xFFFFFFFFu;

struct NodeInfo {
    NodeHandle handle = kNoNode;
    uint64_t guid = 0;
    uint16_t nodeId = 0xFFFF; // 0xFFC0 | physical id while present
    uint32_t generation = 0;  // the card's current generation
    NodeKind kind = NodeKind::Local;
    bool present = false;
    int card = 0;
    std::array<uint8_t, 16> interfaceClass{}; // device-interface class GUID of the camera's model
};

// A range in a host's 1394 address space. Camera writes are delivered to onWrite, camera reads
// are answered by onRead (false = no data there, the camera sees ADDRESS_ERROR). onSkipped is
// told about writes that a fault made the host miss. Called on the camera's worker thread.
struct HostRangeSink {
    std::function<void(uint16_t srcNodeId, uint64_t addr48, const uint8_t* data, size_t len)> onWrite;
    std::function<bool(uint16_t srcNodeId, uint64_t addr48, uint8_t* out, size_t len)> onRead;
    std::function<void(uint16_t srcNodeId, uint64_t addr48, size_t len)> onSkipped;
};

// One isochronous data block packet: header quadlet {data length 31..16, tag 15..14, channel
// 13..8, tcode 7..4, sy 3..0}, the payload unchanged, a trailer quadlet.
struct IsoPacket {
    uint32_t header = 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    uint32_t trailer = 0;
    int channel = 0;
    // A packet the camera did not send (injected drop): payload null, length its planned size. Only
    // listeners that asked for lost packets see these.
    bool lost = false;
};
using IsoSink = std::function<void(const IsoPacket&)>;

enum class BusEventKind { BusReset, NodeAdded, NodeRemoved, TopologyChanged };
struct BusEvent {
    BusEventKind kind = BusEventKind::BusReset;
    int card = 0;
    uint32_t generation = 0;
    uint64_t guid = 0;
    uint16_t nodeId = 0xFFFF;
};
using BusListener = std::function<void(const BusEvent&)>;

// A bus-level fault on host transactions: the next `count` matching transactions (after
// skipping `skip` of them) end with `outcome` (Timeout = no acknowledge).
struct AsyncFault {
    enum Direction { Write, Read, Any } direction = Any;
    uint64_t address = ~uint64_t{0}; // ~0: any address
    Outcome outcome = Outcome::Timeout;
    int skip = 0;
    int count = 1;          // < 0: always
    bool delivered = false; // the transaction reaches the node; only its acknowledge is lost
};

// The simulated IEEE 1394 buses of one process: each card (local node) is its own bus with its
// cameras and foreign hosts. All methods may be called from any thread. Callbacks (sinks,
// listeners) run without the bus's lock held, so they may call back into the bus; once an
// unmap/unlisten/remove call returns, its callback is never entered again.
class SIMBUS_API SimBus {
public:
    SimBus();
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // The process-wide bus: the installed one, else the default bus built on first use from the
    // file named by ORVANTA_SIMBUS, else one colour and one monochrome camera.
    static std::shared_ptr<SimBus> instance();
    static void install(std::shared_ptr<SimBus> bus);
    static void uninstall();
    // The default set of cameras (also what an unreadable or absent config gives).
    static std::shared_ptr<SimBus> makeDefault();
    // Builds a bus from config text; on a bad line returns null and sets *error.
    static std::shared_ptr<SimBus> fromConfig(const std::string& text, std::string* error);

    SimClock& clock() { return SimClock::process(); }
    EventLog& log() { return log_; }

    // Topology.
    int addLocalNode(uint64_t hostGuid); // returns the card number; its local node is localNode(card)
    NodeHandle localNode(int card) const;
    int cardCount() const;
    NodeHandle addForeignHost(uint64_t guid, int card);
    Camera1394Front& addCamera(const CameraModel& model, uint64_t guid, Personality personality, int card);
    Camera1394Front* camera(uint64_t guid);
    std::vector<Camera1394Front*> cameras();
    void plug(Camera1394Front& cam, int card);
    void unplug(Camera1394Front& cam);
    void busReset(int card, bool renumber = false);
    std::vector<NodeInfo> nodes(int card) const;
    NodeInfo node(NodeHandle h) const;
    // A node of `card` by node ID (present nodes only), or kNoNode.
    NodeHandle nodeById(int card, uint16_t nodeId) const;
    uint32_t generation(int card) const;

    // USB cameras (reached by direct calls, no wire).
    CameraUsbFront& addUsbCamera(const CameraModel& model, uint64_t guid);
    std::vector<CameraUsbFront*> usbCameras();
    void usbPlug(CameraUsbFront& cam);
    void usbUnplug(CameraUsbFront& cam);
    int onUsbEvent(std::function<void(uint64_t guid, bool arrived)> fn);
    void removeUsbListener(int id);

    // Host side transport. Generation 0 means "current".
    Outcome writeBlock(NodeHandle src, uint16_t dstNodeId, uint32_t generation, uint64_t addr48, const uint8_t* wire,
                       size_t len);
    Outcome readBlock(NodeHandle src, uint16_t dstNodeId, uint32_t generation, uint64_t addr48, uint8_t* out,
                      size_t len);
    // Maps [addr48, addr48 + len) on a local node; returns the range id, or -1 when it overlaps
    // another range of that node or is empty.
    int mapHostRange(NodeHandle local, uint64_t addr48, size_t len, Access access, HostRangeSink sink);
    void unmapHostRange(int rangeId);
    int listen(NodeHandle local, int channel, IsoSink sink, bool withLost = false);
    void unlisten(int listenerId);
    int onBusEvent(BusListener fn);
    void removeBusListener(int id);

    // Faults and settings.
    void addAsyncFault(const AsyncFault& f);
    void skipRange(int rangeId, int count); // the host misses the next `count` writes into the range
    // Delivers bytes into a host range as if a node with `srcNodeId` had written them.
    Outcome injectHostWrite(int rangeId, uint16_t srcNodeId, uint64_t offset, const std::vector<uint8_t>& bytes);
    void setPacing(Pacing p);
    Pacing pacing() const;
    // Whether a bus reset stops every streaming camera and drops its channel (default true).
    void setResetStopsStreaming(bool on);
    bool resetStopsStreaming() const;
    // Whether a bus reset keeps ownership and announced ranges (default true).
    void setResetKeepsOwnership(bool on);
    bool resetKeepsOwnership() const;

    // Camera side (used by the camera fronts).
    Outcome cameraWrite(NodeHandle cam, uint64_t hostGuid, uint64_t addr48, const uint8_t* wire, size_t len);
    Outcome cameraRead(NodeHandle cam, uint64_t hostGuid, uint64_t addr48, uint8_t* out, size_t len);
    int allocateChannel(int card); // the lowest free channel, -1 when all 64 are used
    void releaseChannel(int card, int channel);
    void sendIso(NodeHandle cam, int channel, uint32_t header, const uint8_t* payload, size_t len, uint32_t trailer);
    // Tells listeners that asked for them of a packet the camera dropped (a driver sees the gap in the cycles).
    void lostIso(NodeHandle cam, int channel, size_t len);
    uint16_t nodeIdOfGuid(int card, uint64_t guid) const; // 0xFFFF when absent

private:
    struct Node;
    struct Range;
    struct Listener;
    template <class T> struct Slot;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    EventLog log_;
};

} // namespace simbus
