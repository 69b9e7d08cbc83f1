#include "platform_sim.h"

#include <map>
#include <mutex>

#include "platform/simbus/Camera1394Front.h"
#include "vexilink/vexilinkprivate_mac.h"

namespace {

struct Journal {
  std::mutex lock;
  std::vector<vlktest::RangeRecord> ranges;
  std::function<void(_VLKNode*)> flushHook;
};

Journal& journal() {
  static Journal j;
  return j;
}

void recordRange(uint32_t tag, uint32_t size, uint64_t address) {
  std::lock_guard<std::mutex> guard(journal().lock);
  journal().ranges.push_back({tag, size, address});
}

const bool kObserving = (vlk_arm_set_observer(recordRange), true);

}  // namespace

namespace vlktest {

std::vector<RangeRecord> registeredRanges() {
  std::lock_guard<std::mutex> guard(journal().lock);
  return journal().ranges;
}

int liveRanges() { return static_cast<int>(vlk_arm_live_count()); }

void failWriteAfterDelivery(uint64_t address, int skip) {
  simbus::AsyncFault f;
  f.direction = simbus::AsyncFault::Write;
  f.address = address;
  f.outcome = simbus::Outcome::Timeout;
  f.skip = skip;
  f.count = 1;
  f.delivered = true;
  simbus::SimBus::instance()->addAsyncFault(f);
}

void clearWriteFaults() {
  (void)kObserving;
  std::lock_guard<std::mutex> guard(journal().lock);
  journal().ranges.clear();
  journal().flushHook = nullptr;
}

void setFlushHook(std::function<void(_VLKNode*)> hook) {
  std::lock_guard<std::mutex> guard(journal().lock);
  journal().flushHook = std::move(hook);
}

}  // namespace vlktest

// ---- Isochronous reception (temporary) ----
// Until the backend receives isochronous packets through the IOKit stand-in, the suites' acquisitions
// listen on the camera's channel directly. Each packet is passed on as a write into an address space of the
// card's local node, so that it reaches the event thread in one queue with the camera's writes into the
// host ranges, in the order the camera sent them: a flush then has nothing left to deliver.

namespace {

constexpr UInt32 kIsoSpaceBytes = 65536;
constexpr UInt32 kIsoQueueBytes = 1u << 30;

struct IsoListener {
  std::shared_ptr<simbus::SimBus> bus;
  int id = -1;
  uint64_t guid = 0;
  IOFireWireLibPseudoAddressSpaceRef space = nullptr;
};

// Camera GUID -> its listener; changed under the hand-over or on the event thread.
std::map<uint64_t, std::unique_ptr<IsoListener>>& listeners() {
  static std::map<uint64_t, std::unique_ptr<IsoListener>> m;
  return m;
}

void isoPacketWritten(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                      void* packet, UInt16, UInt32, UInt32, void* refCon) {
  const auto* l = static_cast<const IsoListener*>(refCon);
  if (_VLKNode* camera = vlk_get_connected_camera(l->guid, false))
    vlk_handle_iso_buffer(camera, static_cast<const uint8_t*>(packet), length);
  (*space)->ClientCommandIsComplete(space, command, kIOReturnSuccess);
}

void releaseSpace(IOFireWireLibPseudoAddressSpaceRef space) {
  (*space)->TurnOffNotification(space);
  (*space)->Release(space);
}

}  // namespace

int vlk_iso_recv_init(_VLKNode* camera, uint32_t, uint32_t) {
  if (!camera || camera->channel < 0 || !vlk_os()) return -1;
  return 0;
}

int vlk_iso_recv_start(_VLKNode* camera) {
  if (!camera || camera->channel < 0 || !camera->card || !camera->card->localNode) return -1;
  if (listeners().count(camera->guid)) return 0;
  IOFireWireLibDeviceRef local = vlk_device_of(camera->card->localNode);
  if (!local) return -1;
  auto l = std::make_unique<IsoListener>();
  IsoListener* raw = l.get();
  l->bus = simbus::SimBus::instance();
  l->guid = camera->guid;
  l->space = (*local)->CreatePseudoAddressSpace(local, kIsoSpaceBytes, raw, kIsoQueueBytes, nullptr, 0,
                                                CFUUIDGetUUIDBytes(kIOFireWirePseudoAddressSpaceInterfaceID));
  if (!l->space) return -2;
  (*l->space)->SetWriteHandler(l->space, isoPacketWritten);
  (*l->space)->TurnOnNotification(l->space);
  FWAddress a{};
  (*l->space)->GetFWAddress(l->space, &a);
  const uint64_t address = uint64_t{a.addressHi} << 32 | a.addressLo;
  simbus::Camera1394Front* front = l->bus->camera(camera->guid);
  simbus::NodeHandle hostNode = simbus::kNoNode;
  for (int c = 0; c < l->bus->cardCount(); ++c)
    if (l->bus->node(l->bus->localNode(c)).guid == camera->card->guid) hostNode = l->bus->localNode(c);
  if (front && hostNode != simbus::kNoNode) {
    const simbus::NodeHandle node = front->node();
    const uint64_t host = camera->card->guid;
    std::shared_ptr<simbus::SimBus> bus = l->bus;
    l->id = bus->listen(hostNode, camera->channel, [bus, node, host, address](const simbus::IsoPacket& p) {
      bus->cameraWrite(node, host, address, p.payload, p.length);
    });
  }
  if (l->id < 0) {
    releaseSpace(l->space);
    return -2;
  }
  listeners()[camera->guid] = std::move(l);
  return 0;
}

int vlk_iso_stop(_VLKNode* camera) {
  if (!camera) return -1;
  auto it = listeners().find(camera->guid);
  if (it == listeners().end()) return 0;
  it->second->bus->unlisten(it->second->id);  // no packet arrives once this returns
  releaseSpace(it->second->space);
  listeners().erase(it);
  return 0;
}

int vlk_iso_recv_flush(_VLKNode* camera) {
  if (!camera) return -1;
  std::function<void(_VLKNode*)> hook;
  {
    std::lock_guard<std::mutex> guard(journal().lock);
    hook = journal().flushHook;
  }
  if (hook) hook(camera);
  return 0;
}

int vlk_iso_shutdown(_VLKNode* camera) { return vlk_iso_stop(camera); }

uint32_t vlk_get_isoch_flush_timer(_VLKNode*) { return 0; }

void vlk_start_isoch_flush_timer(_VLKNode*, uint32_t) {}
