// Host address ranges: pseudo address spaces on the local node of the card that reaches a camera.
#include "vexilink/PseudoAddressSpace.h"

#include "vexilink/vexilinkprivate_mac.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Creates, tracks and tears down the pseudo address spaces on a card's local node. Registration
// creates the space, enters its record in a map keyed by the space, installs the handlers and only
// then turns notification on. Removal runs the other way: notification off, map entry erased,
// space released or parked, record deleted. The map and the parked list share one mutex; the
// counters and the observer are atomics.
constexpr UInt32 kQueueBytes = 32768;

// Ranges alive, and ranges ever made.
std::atomic<uint32_t> sNumPseudoAddressSpaces{0};
std::atomic<uint32_t> sTotalPseudoAddressSpaces{0};
std::atomic<vlk_arm_observer_t> sObserver{nullptr};

// Address space -> its range record, for the handlers. Ranges come and go under the hand-over or on the
// event thread; the lock keeps lookups from other threads safe as well.
std::mutex& rangesLock() {
    static std::mutex m;
    return m;
}
std::unordered_map<IOFireWireLibPseudoAddressSpaceRef, vlk_range_t*>& ranges() {
    // Allocated once and not deleted, so static destruction at process exit cannot take the map
    // away from a late lookup.
    static auto* m = new std::unordered_map<IOFireWireLibPseudoAddressSpaceRef, vlk_range_t*>;
    return *m;
}
// Spaces that are switched off and never released (sSnowLeopardPanicWorkaround 1): kept for the process.
std::vector<IOFireWireLibPseudoAddressSpaceRef>& parked() {
    static auto* v = new std::vector<IOFireWireLibPseudoAddressSpaceRef>;
    return *v;
}

// Matches exact values, so a mode combining both bits is logged as "invalid" although registration
// installs both handlers for it. Only the trace uses this text.
const char* modeName(uint32_t mode) {
    if (mode == kVlkArmWrite)
        return "VLK_ARM_WRITE";
    if (mode == kVlkArmRead)
        return "VLK_ARM_READ";
    return "invalid";
}

void forget(vlk_range_t* range) {
    std::lock_guard<std::mutex> guard(rangesLock());
    ranges().erase(range->space);
}

// Switches a range off, releases it and frees its record.
void removeRange(vlk_range_t* range) {
    // Notification stops first, while the record is still in the map and the space is still valid.
    if (range->space)
        (*range->space)->TurnOffNotification(range->space);
    // Must come before the release, which nulls range->space, the key that forget() erases by.
    forget(range);
    vlk_pseudoaddressspace_release(range);
    delete range;
    sNumPseudoAddressSpaces.fetch_sub(1);
}

} // namespace

uint32_t vlk_arm_live_count() {
    return sNumPseudoAddressSpaces.load();
}

void vlk_arm_set_observer(vlk_arm_observer_t observer) {
    sObserver.store(observer);
}

// The lock covers the lookup, not the life of the record: the pointer is dead once removeRange()
// has deleted it.
vlk_range_t* vlk_range_of_space(IOFireWireLibPseudoAddressSpaceRef space) {
    std::lock_guard<std::mutex> guard(rangesLock());
    auto it = ranges().find(space);
    return it == ranges().end() ? nullptr : it->second;
}

vlk_range_t* vlk_arm_register(_VLKNode* node, uint32_t size, uint32_t tag, uint32_t mode, void* buffer) {
    vlk_trace("vlk_arm_register()");
    if (!node || !vlk_device_of(node)) {
        vlk_trace("vlk_arm_reg(): invalid FW-lib-ref!");
        return nullptr;
    }
    _VLKCard* card = node->card;
    IOFireWireLibDeviceRef local = card && card->localNode ? vlk_device_of(card->localNode) : nullptr;
    if (!local)
        return nullptr;
    // The tag travels as the space's refcon, widened to pointer size. With a backing buffer the
    // system answers reads from it by itself; without one no flags are set.
    IOFireWireLibPseudoAddressSpaceRef space = (*local)->CreatePseudoAddressSpace(
        local, size, reinterpret_cast<void*>(static_cast<uintptr_t>(tag)), kQueueBytes, buffer,
        buffer ? kFWAddressSpaceAutoReadReply : kFWAddressSpaceNoFlags,
        CFUUIDGetUUIDBytes(kIOFireWirePseudoAddressSpaceInterfaceID));
    if (!space) {
        vlk_trace("vlk_arm_reg(): CreatePseudo...() failed");
        return nullptr;
    }
    auto* range = new (std::nothrow) vlk_range_t;
    if (!range) {
        (*space)->Release(space);
        return nullptr;
    }
    range->space = space;
    range->card = card;
    range->tag = tag;
    range->size = size;
    range->buffer = buffer;
    {
        // The record is entered before any handler is installed, so the first packet can already
        // find its range.
        std::lock_guard<std::mutex> guard(rangesLock());
        ranges()[space] = range;
    }
    // Counted once the range exists, so that the live count is exact.
    const uint32_t live = sNumPseudoAddressSpaces.fetch_add(1) + 1;
    const uint32_t total = sTotalPseudoAddressSpaces.fetch_add(1) + 1;
    vlk_trace("vlk_arm_register: %u / %u ", live, total);
    if (mode & kVlkArmWrite)
        (*space)->SetWriteHandler(space, vlk_arm_write_handler);
    if (mode & kVlkArmRead)
        (*space)->SetReadHandler(space, vlk_arm_read_handler);
    (*space)->SetSkippedPacketHandler(space, vlk_arm_skipped_handler);
    (*space)->TurnOnNotification(space);
    FWAddress a{};
    (*space)->GetFWAddress(space, &a);
    // The system picks the address, so it is read back from the space rather than computed.
    const uint64_t address = vlk_extract_address(range);
    vlk_trace("vlk_arm_register() size=%u, buffer=%p, nodeID=0x%x, HAddr=0x%x, LAddr=0x%x, FWAddr=0x%llx, mode=%s",
              size, buffer, a.nodeID, a.addressHi, a.addressLo, static_cast<unsigned long long>(address),
              modeName(mode));
    // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
    // call.
    if (vlk_arm_observer_t observer = sObserver.load())
        observer(tag, size, address);
    return range;
}

uint64_t vlk_extract_address(vlk_range_t* range) {
    if (!range || !range->space)
        return 0;
    FWAddress a{};
    (*range->space)->GetFWAddress(range->space, &a);
    // Node ID in bits 63..48, high part in 47..32, low part in 31..0: 0xFFC1, 0x0001 and
    // 0x00000020 give 0xFFC1000100000020. Widening before the shifts keeps the upper bits.
    return uint64_t{a.nodeID} << 48 | uint64_t{a.addressHi} << 32 | a.addressLo;
}

void vlk_arm_unregister(_VLKNode* node, vlk_range_t* range) {
    vlk_trace("vlk_arm_unregister()");
    if (!node || !vlk_device_of(node) || !range)
        vlk_trace("vlk_arm_unregister(): invalid params node=%p, ref=%p, addr=%p!", static_cast<void*>(node),
                  node ? node->device : nullptr, static_cast<void*>(range));
    // A range goes with its record even when the camera was closed meanwhile: nothing else would free it.
    if (!range)
        return;
    // Deletes the record, so the caller's pointer is invalid afterwards.
    removeRange(range);
    vlk_trace("vlk_arm_unregister: %u / %u ", sNumPseudoAddressSpaces.load(), sTotalPseudoAddressSpaces.load());
}

int vlk_is_camera_full_connected(_VLKNode* node) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_is_camera_full_connected()");
    if (!node)
        return 0;
    if (node->ranges[VLK_RANGE_RESPONSE_B])
        return 1;
    // The node may hold no such range itself while the connected camera with the same GUID does;
    // that counts as well.
    const _VLKNode* camera = vlk_get_connected_camera(node->guid, false);
    return camera && camera->ranges[VLK_RANGE_RESPONSE_B] ? 1 : 0;
}

void vlk_arm_unregister_all(_VLKNode* node) {
    if (!node)
        return;
    // An empty slot is harmless, and clearing the slot keeps a second call from freeing the same
    // record twice.
    auto drop = [node](uint32_t type) {
        if (vlk_range_t* r = node->ranges[type])
            removeRange(r);
        node->ranges[type] = nullptr;
    };
    const bool full = vlk_is_camera_full_connected(node) == 1;
    drop(VLK_RANGE_RESPONSE_A);
    if (full) {
        vlk_trace("vlk_arm_unregister_all() relasing all");
        for (uint32_t type : {VLK_RANGE_RESPONSE_B, VLK_RANGE_MESSAGE, VLK_RANGE_FRAME_PARAM, VLK_RANGE_FRAME_STATUS})
            drop(type);
    }
}

int vlk_pseudoaddressspace_release(vlk_range_t* range) {
    if (!range)
        return 1;
    IOFireWireLibPseudoAddressSpaceRef space = range->space;
    if (!space)
        return 2;
    FWAddress a{};
    (*space)->GetFWAddress(space, &a);
    vlk_trace("vlk_arm_register() size=%u, buffer=%p, nodeID=0x%x, HAddr=0x%x, LAddr=0x%x, FWAddr=0x%llx, "
              "version=%d.%d",
              (*space)->GetBufferSize(space), (*space)->GetBuffer(space), a.nodeID, a.addressHi, a.addressLo,
              static_cast<unsigned long long>(vlk_extract_address(range)), static_cast<int>((*space)->version),
              static_cast<int>((*space)->revision));
    // Cleared only after the trace above, which still reads the address through the record. A
    // repeated call then returns 2 instead of releasing twice.
    range->space = nullptr;
    if (sSnowLeopardPanicWorkaround == 1) {
        std::lock_guard<std::mutex> guard(rangesLock());
        parked().push_back(space);
    } else {
        (*space)->Release(space);
    }
    return 0;
}
