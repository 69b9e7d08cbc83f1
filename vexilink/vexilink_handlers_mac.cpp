// What IOKit calls on the event thread: the handlers of the host address ranges, and the set-up of the
// cards and nodes present at start.
#include "vexilink/vexilinkprivate_mac.h"

#include <sys/select.h>

#include <cstdio>
#include <string>

namespace {

// The connected camera with this node ID on this card (equal node IDs on two cards are two cameras).
_VLKNode* cameraAt(const _VLKCard* card, uint16_t nodeId) {
    vexilink_data_t* d = vlk_data();
    if (!d || !card)
        return nullptr;
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        auto* camera = static_cast<_VLKNode*>(lnode_get(n));
        if (camera->card == card && camera->nodeId == nodeId)
            return camera;
    }
    return nullptr;
}

void complete(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command) {
    (*space)->ClientCommandIsComplete(space, command, kIOReturnSuccess);
}

} // namespace

void vlk_arm_write_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                           void* packet, UInt16 srcNodeId, UInt32 destHi, UInt32 destLo, void* tag) {
    vlk_log(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_INTERNAL, "vlk_arm_handler()");
    const vlk_range_t* range = vlk_range_of_space(space);
    // A write from a node that is no connected camera is acknowledged and ignored.
    _VLKNode* camera = range ? cameraAt(range->card, srcNodeId) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(packet);
    const uint64_t destination = uint64_t{destHi & 0xFFFFu} << 32 | destLo;
    if (camera && bytes) {
        switch (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tag))) {
        case VLK_RANGE_RESPONSE_A:
            vlk_handle_arm_response_type_a(camera, length, bytes);
            break;
        case VLK_RANGE_RESPONSE_B:
            vlk_handle_arm_response_type_b(camera, length, bytes);
            break;
        case VLK_RANGE_MESSAGE:
            vlk_handle_arm_message(
                camera, destination - (vlk_extract_address(const_cast<vlk_range_t*>(range)) & 0xFFFF'FFFF'FFFFull),
                length, bytes);
            break;
        case VLK_RANGE_FRAME_STATUS:
            vlk_trace("ARM_TAG_CODE_FRAME_STATUS");
            vlk_handle_arm_frame_status(camera, length, bytes);
            break;
        case VLK_RANGE_FRAME_PARAM:
            vlk_trace("ARM_TAG_CODE_FRAME_PARAM");
            vlk_handle_arm_frame_param(camera, length, bytes);
            break;
        case ARM_TAG_WRITE_DATA_READY:
            vlk_trace("ARM_TAG_WRITE_DATA_READY");
            vlk_handle_arm_transfer_data_ready(camera, destination, length, bytes);
            break;
        case ARM_TAG_READ_DATA_READY:
        case ARM_TAG_READ_DATA_READY + 1:
            vlk_handle_arm_read_data(camera, destination, length, bytes);
            break;
        default:
            if (kVlkTraceToStderr) {
                std::string line = "unknown tag ";
                char item[8];
                for (UInt32 i = 0; i < length; ++i) {
                    std::snprintf(item, sizeof item, "0x%.2x ", bytes[i]);
                    line += item;
                }
                vlk_trace("%s", line.c_str());
            }
            break;
        }
    }
    complete(space, command);
}

void vlk_arm_read_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                          UInt32 offset, UInt16 srcNodeId, UInt32, UInt32, void* tag) {
    vlk_log(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_INTERNAL, "vlk_arm_read_handler()");
    const vlk_range_t* range = vlk_range_of_space(space);
    const _VLKNode* camera = range ? cameraAt(range->card, srcNodeId) : nullptr;
    const auto t = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tag));
    // The data itself was answered from the backing buffer already.
    if (camera && range->buffer) {
        if (t == ARM_TAG_WRITE_DATA) {
            vlk_trace("ARM_TAG_WRITE_DATA %u", offset);
        } else {
            vlk_trace(" vlk_arm_read_handler() unknown tag: %lu", t);
            vlk_trace("arm_read_handler() tag: %lu, node_id: 0x%04x, length: %d offset: %d", t, srcNodeId,
                      static_cast<int>(length), static_cast<int>(offset));
        }
    }
    complete(space, command);
}

void vlk_arm_skipped_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 skipped) {
    vlk_trace("%s: skipped-packet-count=%u", "vlk_arm_skipped_handler", skipped);
    vexilink_data_t* d = vlk_data();
    const vlk_range_t* range = vlk_range_of_space(space);
    if (d && range) {
        std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
        for (lnode_t* n = list_first(d->dataTransfers.list); n; n = list_next(d->dataTransfers.list, n)) {
            auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(n));
            if (!rec) {
                vlk_trace("invalid data-request in list!");
                continue;
            }
            if (rec->dataRange == range || rec->readyRange == range)
                vlk_cancel_helper(rec, Vexil_RES_TRANSFER_CANCELLED);
        }
    }
    complete(space, command);
}

// ---- Cards and nodes present at start ----
// Until discovery by IOKit notifications is built, the library takes the local nodes and devices that are
// registered when it starts, once: no later arrival, departure or bus change is seen, and no general
// callback is queued for them.

namespace {

void waitForEventRunLoop(vlk_os_data_t* os) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(os->osDataLock);
            if (os->eventRunLoop)
                return;
        }
        timeval tv{0, 10000};
        select(0, nullptr, nullptr, nullptr, &tv);
    }
}

template <class F> void forEachService(const char* className, F&& f) {
    io_iterator_t it = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &it) != KERN_SUCCESS)
        return;
    while (io_object_t service = IOIteratorNext(it)) {
        f(service);
        IOObjectRelease(service);
    }
    IOObjectRelease(it);
}

void publishCard(vexilink_data_t* d, vlk_os_data_t* os, io_service_t service) {
    uint64_t guid = 0;
    uint16_t nodeId = 0xFFFF;
    uint32_t generation = 0;
    if (vlk_ioobject_get_info(service, &guid, &nodeId, &generation) != 0)
        return;
    IOFireWireLibDeviceRef device = nullptr;
    if (vlk_device_interface_of_service(service, "vlk_publish_card()", &device) != 0)
        return;
    _VLKNode* node = vlk_node_init(nullptr, guid, 2, device, nodeId);
    if (!node) {
        (*device)->Release(device);
        return;
    }
    _VLKCard* card = vlk_card_init(guid);
    lnode_t* cardLink = card ? lnode_create(card) : nullptr;
    bool ok = cardLink != nullptr;
    os->localNodes.reserve(os->localNodes.size() + 1);
    std::lock_guard<std::mutex> guard(os->osDataLock);
    if (ok && (*device)->Open(device) != kIOReturnSuccess) {
        vlk_trace(" vlk_publish_card() Open() failed");
        ok = false;
    }
    if (ok) {
        node->opened = 1;
        if ((*device)->AddCallbackDispatcherToRunLoop(device, os->eventRunLoop) != kIOReturnSuccess)
            ok = false;
    }
    if (!ok) {
        if (cardLink)
            lnode_destroy(cardLink);
        vlk_delete_card(card);
        vlk_delete_node(node);
        return;
    }
    (*device)->AddIsochCallbackDispatcherToRunLoop(device, os->eventRunLoop);
    (*device)->TurnOnNotification(device);
    card->localNode = node;
    node->card = card;
    node->valid = 1;
    list_ins_before(d->cards, cardLink, list_nil(d->cards));
    os->localNodes.push_back(node);
}

void publishNode(vexilink_data_t* d, vlk_os_data_t* os, io_service_t service) {
    uint64_t guid = 0;
    uint16_t nodeId = 0xFFFF;
    uint32_t generation = 0;
    if (vlk_ioobject_get_info(service, &guid, &nodeId, &generation) != 0)
        return;
    IOFireWireLibDeviceRef device = nullptr;
    if (vlk_device_interface_of_service(service, "vlk_publish_node()", &device) != 0)
        return;
    _VLKNode* node = vlk_node_init(nullptr, guid, 2, device, nodeId);
    lnode_t* link = node ? lnode_create(node) : nullptr;
    if (!link) {
        if (node)
            vlk_delete_node(node);
        else
            (*device)->Release(device);
        return;
    }
    std::lock_guard<std::mutex> guard(os->osDataLock);
    node->generation = generation;
    if (nodeId != 0xFFFF && generation != 0xFFFF'FFFFu && vlk_node_find_card(node, generation, service) == 0) {
        node->valid = 1;
        ++d->validNodes;
    }
    list_ins_before(d->nodes, link, list_nil(d->nodes));
}

} // namespace

void vlk_install_reset_handlers() {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os)
        return;
    waitForEventRunLoop(os);
    forEachService("IOFireWireLocalNode", [&](io_service_t s) { publishCard(d, os, s); });
    forEachService("IOFireWireDevice", [&](io_service_t s) { publishNode(d, os, s); });
}
