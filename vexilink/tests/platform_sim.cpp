#include "platform_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "vexilink/vexilinkprivate.h"

struct vlk_range_t {
  std::shared_ptr<simbus::SimBus> bus;
  int simId = -1;
  uint64_t address = 0;
  uint32_t size = 0;
  uint32_t tag = 0;
  uint8_t* buffer = nullptr;
  _VLKCard* card = nullptr;
};

namespace {

// A camera write into a host range, waiting for the event thread.
struct Delivery {
  uint32_t tag = 0;
  _VLKCard* card = nullptr;
  uint16_t srcNodeId = 0;
  uint64_t address = 0;
  uint64_t rangeAddress = 0;
  std::vector<uint8_t> bytes;
};

// Deliveries of isochronous packets carry this tag and the channel in `address`.
constexpr uint32_t kIsoTag = 0xFFFF'0001u;

struct SimOs {
  std::shared_ptr<simbus::SimBus> bus;
  std::map<uint64_t, int> listeners;  // camera GUID -> channel listener; changed under the hand-over
  int wakeFd = -1;
  std::mutex queueLock;
  std::deque<Delivery> queue;  // guarded by queueLock
  uint64_t nextAddress = 0x0001'0000'0000ull;  // changed under the hand-over
  int tick = 0;

  void push(Delivery d) {
    {
      std::lock_guard<std::mutex> guard(queueLock);
      queue.push_back(std::move(d));
    }
    const uint64_t one = 1;
    while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
};

struct Registry {
  std::mutex lock;
  std::vector<vlktest::RangeRecord> ranges;
  int live = 0;
  struct WriteFault {
    uint64_t address;
    int skip;
  };
  std::vector<WriteFault> writeFaults;
  std::function<void(_VLKNode*)> flushHook;
};

Registry& registry() {
  static Registry r;
  return r;
}

SimOs* os() {
  vexilink_data_t* d = vlk_data();
  return d ? static_cast<SimOs*>(d->os) : nullptr;
}

simbus::NodeHandle localNodeOf(const _VLKCard* card) {
  return static_cast<simbus::NodeHandle>(reinterpret_cast<uintptr_t>(card->os));
}

bool takeWriteFault(uint64_t address) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.writeFaults.begin(); it != r.writeFaults.end(); ++it) {
    if (it->address != address) continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    r.writeFaults.erase(it);
    return true;
  }
  return false;
}

_VLKNode* cameraAt(vexilink_data_t* d, const _VLKCard* card, uint16_t nodeId) {
  for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
    auto* cam = static_cast<_VLKNode*>(lnode_get(n));
    if (cam->card == card && cam->nodeId == nodeId) return cam;
  }
  return nullptr;
}

_VLKNode* cameraOnChannel(vexilink_data_t* d, const _VLKCard* card, int channel) {
  for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
    auto* cam = static_cast<_VLKNode*>(lnode_get(n));
    if (cam->card == card && cam->channel == channel) return cam;
  }
  return nullptr;
}

void deliver(vexilink_data_t* d, const Delivery& w) {
  if (w.tag == kIsoTag) {
    if (_VLKNode* camera = cameraOnChannel(d, w.card, static_cast<int>(w.address)))
      vlk_handle_iso_buffer(camera, w.bytes.data(), w.bytes.size());
    return;
  }
  _VLKNode* camera = cameraAt(d, w.card, w.srcNodeId);
  if (!camera) return;  // from a node that is no connected camera: acknowledged and ignored
  const uint8_t* b = w.bytes.data();
  const size_t n = w.bytes.size();
  switch (w.tag) {
    case VLK_RANGE_RESPONSE_A: vlk_handle_arm_response_type_a(camera, n, b); break;
    case VLK_RANGE_RESPONSE_B: vlk_handle_arm_response_type_b(camera, n, b); break;
    case VLK_RANGE_MESSAGE: vlk_handle_arm_message(camera, w.address - w.rangeAddress, n, b); break;
    case ARM_TAG_WRITE_DATA_READY: vlk_handle_arm_transfer_data_ready(camera, w.address, n, b); break;
    case ARM_TAG_READ_DATA_READY: vlk_handle_arm_read_data(camera, w.address, n, b); break;
    case VLK_RANGE_FRAME_PARAM: vlk_handle_arm_frame_param(camera, n, b); break;
    case VLK_RANGE_FRAME_STATUS: vlk_handle_arm_frame_status(camera, n, b); break;
    default: break;
  }
}

void drainQueue(vexilink_data_t* d, SimOs* o) {
  for (;;) {
    Delivery w;
    {
      std::lock_guard<std::mutex> guard(o->queueLock);
      if (o->queue.empty()) return;
      w = std::move(o->queue.front());
      o->queue.pop_front();
    }
    deliver(d, w);
  }
}

void tick(vexilink_data_t* d, SimOs* o) {
  o->tick = (o->tick + 1) % 100;
  vlk_check_pending_actions_for_timeout();
  vlk_check_frame_timeouts();
  if (d->nodeDeletion.load() != 0 && d->activationLock.try_lock()) {
    if (d->activations == 0) vlk_delete_invalid_nodes();
    d->nodeDeletion.store(0);
    d->activationLock.unlock();
  }
}

}  // namespace

namespace vlktest {

std::vector<RangeRecord> registeredRanges() {
  std::lock_guard<std::mutex> guard(registry().lock);
  return registry().ranges;
}

int liveRanges() {
  std::lock_guard<std::mutex> guard(registry().lock);
  return registry().live;
}

void failWriteAfterDelivery(uint64_t address, int skip) {
  std::lock_guard<std::mutex> guard(registry().lock);
  registry().writeFaults.push_back({address, skip});
}

void clearWriteFaults() {
  std::lock_guard<std::mutex> guard(registry().lock);
  registry().writeFaults.clear();
  registry().flushHook = nullptr;
}

void setFlushHook(std::function<void(_VLKNode*)> hook) {
  std::lock_guard<std::mutex> guard(registry().lock);
  registry().flushHook = std::move(hook);
}

}  // namespace vlktest

// ---- The platform operations ----

int vlk_init_os_data() {
  auto* o = new SimOs;
  o->bus = simbus::SimBus::instance();
  o->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (o->wakeFd < 0) {
    delete o;
    return Vexil_RES_NOT_INITIALIZED;
  }
  vlk_data()->os = o;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().ranges.clear();
  }
  return 0;
}

void vlk_cleanup_os_data() {
  vexilink_data_t* d = vlk_data();
  auto* o = static_cast<SimOs*>(d->os);
  if (!o) return;
  close(o->wakeFd);
  delete o;
  d->os = nullptr;
}

// Publishes the simulated cards and the nodes on them (valid state 1).
void vlk_install_reset_handlers() {
  vexilink_data_t* d = vlk_data();
  SimOs* o = os();
  for (int c = 0; c < o->bus->cardCount(); ++c) {
    const simbus::NodeHandle local = o->bus->localNode(c);
    auto* card = new _VLKCard;
    card->guid = o->bus->node(local).guid;
    card->os = reinterpret_cast<void*>(static_cast<uintptr_t>(local));
    list_ins_before(d->cards, lnode_create(card), list_nil(d->cards));
    for (const simbus::NodeInfo& info : o->bus->nodes(c)) {
      if (info.kind == simbus::NodeKind::Local || !info.present) continue;
      _VLKNode* node = vlk_node_alloc();
      node->card = card;
      node->device = card;
      node->guid = info.guid;
      node->nodeId = info.nodeId;
      node->generation = info.generation;
      node->valid = 1;
      list_ins_before(d->nodes, lnode_create(node), list_nil(d->nodes));
      ++d->validNodes;
    }
  }
}

void vlk_event_thread_main() {
  vexilink_data_t* d = vlk_data();
  SimOs* o = static_cast<SimOs*>(d->os);
  using Clock = std::chrono::steady_clock;
  constexpr auto kTick = std::chrono::milliseconds(10);
  d->runLoopLock.lock();  // waits while Vexil_Init still holds the hand-over
  auto nextTick = Clock::now() + kTick;
  for (;;) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
    pollfd fds[2] = {{d->pipeRead, POLLIN, 0}, {o->wakeFd, POLLIN, 0}};
    poll(fds, 2, wait > 0 ? static_cast<int>(wait) : 0);
    if (fds[0].revents & POLLIN) {
      char byte;
      if (read(d->pipeRead, &byte, 1) == 1) {
        // Hand the bus to the API thread that asked, until it is done.
        d->runLoopLock.unlock();
        d->mainLoopLock.lock();
        d->mainLoopLock.unlock();
        d->runLoopLock.lock();
      }
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      while (read(o->wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    drainQueue(d, o);
    if (Clock::now() >= nextTick) {
      nextTick += kTick;
      if (d->quit.load(std::memory_order_acquire) != 0) break;
      tick(d, o);
    }
  }
  d->runLoopLock.unlock();
}

int vlk_write_node(_VLKNode* node, uint64_t address, uint32_t size, const void* data) {
  if (!node) return -2;
  if (!data) return -3;
  if (!node->card) return -4;
  if (!node->opened) return -5;
  SimOs* o = os();
  const simbus::Outcome r = o->bus->writeBlock(localNodeOf(node->card), node->nodeId, 0, address,
                                               static_cast<const uint8_t*>(data), size);
  if (r != simbus::Outcome::Ok || takeWriteFault(address)) return -7;
  return 0;
}

int vlk_read_node(_VLKNode* node, uint64_t address, uint32_t size, void* buffer) {
  if (!node) return -2;
  if (!buffer) return -3;
  if (!node->card) return -4;
  SimOs* o = os();
  const simbus::Outcome r =
      o->bus->readBlock(localNodeOf(node->card), node->nodeId, 0, address, static_cast<uint8_t*>(buffer), size);
  return r == simbus::Outcome::Ok ? 0 : -7;
}

int vlk_prepare_camera(_VLKNode* node) {
  if (!node) return -1;
  if (node->opened) return -2;
  if (!node->device) return -3;
  node->opened = 1;
  return 0;
}

void vlk_delete_node(_VLKNode* node) {
  if (!node) return;
  for (vlk_range_t*& r : node->ranges) {
    if (r) vlk_arm_unregister(node, r);
    r = nullptr;
  }
  vlk_node_free(node);
}

void vlk_delete_card(_VLKCard* card) { delete card; }

vlk_range_t* vlk_arm_register(_VLKNode* node, uint32_t size, uint32_t tag, uint32_t mode, void* buffer) {
  SimOs* o = os();
  if (!node || !node->card || !o || size == 0) return nullptr;
  auto* range = new vlk_range_t;
  range->bus = o->bus;
  range->address = o->nextAddress;
  range->size = size;
  range->tag = tag;
  range->buffer = static_cast<uint8_t*>(buffer);
  range->card = node->card;
  o->nextAddress = (o->nextAddress + size + 0xFFFu) & ~uint64_t{0xFFF};
  simbus::HostRangeSink sink;
  if (mode & kVlkArmWrite) {
    sink.onWrite = [o, range](uint16_t src, uint64_t addr, const uint8_t* bytes, size_t n) {
      o->push(Delivery{range->tag, range->card, src, addr, range->address, std::vector<uint8_t>(bytes, bytes + n)});
    };
  }
  if ((mode & kVlkArmRead) && range->buffer) {
    // Camera reads are answered from the backing buffer at once, not on the event thread.
    sink.onRead = [range](uint16_t, uint64_t addr, uint8_t* out, size_t n) {
      if (addr < range->address || addr + n > range->address + range->size) return false;
      std::memcpy(out, range->buffer + (addr - range->address), n);
      return true;
    };
  }
  const simbus::Access access = (mode & kVlkArmRead) && (mode & kVlkArmWrite) ? simbus::Access::ReadWrite
                                : (mode & kVlkArmRead)                         ? simbus::Access::Read
                                                                               : simbus::Access::Write;
  range->simId = o->bus->mapHostRange(localNodeOf(node->card), range->address, size, access, std::move(sink));
  if (range->simId < 0) {
    delete range;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(registry().lock);
  registry().ranges.push_back({tag, size, range->address});
  ++registry().live;
  return range;
}

uint64_t vlk_extract_address(vlk_range_t* range) { return range ? range->address : 0; }

void vlk_arm_unregister(_VLKNode*, vlk_range_t* range) {
  if (!range) return;
  range->bus->unmapHostRange(range->simId);  // no sink call runs once this returns
  delete range;
  std::lock_guard<std::mutex> guard(registry().lock);
  --registry().live;
}

void vlk_arm_unregister_all(_VLKNode* node) {
  if (!node) return;
  for (vlk_range_t*& r : node->ranges) {
    if (r) vlk_arm_unregister(node, r);
    r = nullptr;
  }
}

// ---- Isochronous reception ----
// Packets and the camera's host range writes share one ordered queue, so every packet sent before a frame
// status has been handed to the core when that status is: a flush has nothing left to deliver.

int vlk_iso_recv_init(_VLKNode* camera, uint32_t, uint32_t) {
  if (!camera || camera->channel < 0 || !os()) return -1;
  return 0;
}

int vlk_iso_recv_start(_VLKNode* camera) {
  SimOs* o = os();
  if (!camera || camera->channel < 0 || !o) return -1;
  if (o->listeners.count(camera->guid)) return 0;
  _VLKCard* card = camera->card;
  const int id = o->bus->listen(localNodeOf(card), camera->channel, [o, card](const simbus::IsoPacket& p) {
    o->push(Delivery{kIsoTag, card, 0, static_cast<uint64_t>(p.channel), 0,
                     std::vector<uint8_t>(p.payload, p.payload + p.length)});
  });
  if (id < 0) return -2;
  o->listeners[camera->guid] = id;
  return 0;
}

int vlk_iso_stop(_VLKNode* camera) {
  SimOs* o = os();
  if (!camera || !o) return -1;
  auto it = o->listeners.find(camera->guid);
  if (it == o->listeners.end()) return 0;
  o->bus->unlisten(it->second);
  o->listeners.erase(it);
  return 0;
}

int vlk_iso_recv_flush(_VLKNode* camera) {
  std::function<void(_VLKNode*)> hook;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    hook = registry().flushHook;
  }
  if (hook) hook(camera);
  return 0;
}

int vlk_iso_shutdown(_VLKNode* camera) { return vlk_iso_stop(camera); }

uint32_t vlk_get_isoch_flush_timer(_VLKNode*) { return 0; }

void vlk_start_isoch_flush_timer(_VLKNode*, uint32_t) {}
