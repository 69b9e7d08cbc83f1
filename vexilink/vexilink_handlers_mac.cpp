// What IOKit calls on the event thread: the handlers of the host address ranges, device discovery with the
// general-interest notices of cards, nodes and cameras, and the suspension of cameras around a bus reset.
#include "vexilink/camera_table.h"
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <pthread.h>
#include <sys/select.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

// The connected camera with this node ID on this card (equal node IDs on two cards are two cameras).
_VLKNode* cameraAt(const _VLKCard* card, uint16_t nodeId) {
    // Cameras whose card was terminated have a null card and therefore match no writer here, even
    // if their old node ID is in use again.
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

// Tells IOKit that the packet has been dealt with. Each of the three handlers below ends here on
// every path, also for unknown senders, because the address space keeps the packet until its
// command is completed.
void complete(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command) {
    (*space)->ClientCommandIsComplete(space, command, kIOReturnSuccess);
}

} // namespace

// Sorts a write by the tag its range was registered with and passes it to the matching handler.
// The sender is resolved first, from the card of the range and the source node ID, so the handlers
// get a camera record and not a bus address.
void vlk_arm_write_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                           void* packet, UInt16 srcNodeId, UInt32 destHi, UInt32 destLo, void* tag) {
    vlk_log(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_INTERNAL, "vlk_arm_handler()");
    const vlk_range_t* range = vlk_range_of_space(space);
    // A write from a node that is no connected camera is acknowledged and ignored.
    _VLKNode* camera = range ? cameraAt(range->card, srcNodeId) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // Joins the 48-bit bus address from its two parts; the upper 16 bits of destHi are cut off.
    // For example destHi 0x0001 and destLo 0x00002000 give 0x000100002000.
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
            // The message handler wants an offset into the range, not an address. Both sides are
            // limited to 48 bits, so that bits above them in the range's address cannot spoil the
            // difference; a write at the range start gives 0.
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
        // Both tags share one handler, which tells the ready message from the data by the address.
        case ARM_TAG_READ_DATA_READY + 1:
            vlk_handle_arm_read_data(camera, destination, length, bytes);
            break;
        default:
            // The dump is built only when traces are shown, as it formats every byte. One item is
            // five characters and the terminator, so 8 bytes are enough.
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

// Only traces the read and completes it; no state of a transfer changes here. A write transfer
// ends with its ready message in vlk_handle_arm_transfer_data_ready(), not with the camera's last
// read.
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

// Skipped packets may have held data or the ready message of a transfer, so the transfers that use
// this range are ended as cancelled rather than left waiting for something that was lost.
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
            // A transfer can have one range for its data and another for its ready message; a loss
            // on either of them ends it.
            if (rec->dataRange == range || rec->readyRange == range)
                vlk_cancel_helper(rec, Vexil_RES_TRANSFER_CANCELLED);
        }
    }
    complete(space, command);
}

// =====================================================================================================
// ---- Discovery and bus notifications ----
// =====================================================================================================
// Everything below runs on the event thread with the run-loop lock held (or, for the first drain of the
// iterators, on the thread of Vexil_Init holding the hand-over), so API threads, which touch the lists only
// under the hand-over, never see a change half made. List changes are also made under the OS data lock.
// Register accesses, device opens and closes are made outside it: closing may stop isochronous reception,
// and preparing a device takes the OS data lock itself.

namespace {

constexpr const char* kDeviceClass = "IOFireWireDevice";
// These two values mean "not known yet". They are also the starting values handed to
// vlk_ioobject_get_info(), so a property that is left unset there reads as unknown.
constexpr uint16_t kNodeIdUnknown = 0xFFFF;
constexpr uint32_t kGenerationUnknown = 0xFFFF'FFFFu;

// A node counts as being on the bus only when both its ID and its generation are known; either one
// alone is not enough to make it valid.
bool placed(uint16_t nodeId, uint32_t generation) {
    return nodeId != kNodeIdUnknown && generation != kGenerationUnknown;
}

// A general notice with the counts of this moment; nothing while no general callback is set.
void queueGeneral(vexilink_data_t* d, uint32_t status, uint64_t guid) {
    if (!d->generalCallback)
        return;
    // A count below zero is reported as 0; cast straight to unsigned, -1 would reach the user as
    // 4294967295.
    vlk_enqueue_general_callback(d->generalCallback, status, d->generalUser,
                                 static_cast<uint32_t>(d->validNodes > 0 ? d->validNodes : 0), d->foundCount, guid);
}

// The found array holds Vexil_FOUND_MAX entries; a camera beyond that is traced and left out.
void foundAppend(vexilink_data_t* d, uint64_t guid) {
    // There is no test for duplicates. The callers append only when a camera turns valid, and
    // vlk_terminate_camera() removes it only when it was valid, which keeps the entries paired.
    if (d->foundCount >= Vexil_FOUND_MAX) {
        vlk_trace("found array full, camera 0x%llx not listed", static_cast<unsigned long long>(guid));
        return;
    }
    d->found[d->foundCount++] = guid;
}

// Closes the gap and keeps the order of the rest: removing B from A, B, C leaves A, C, 0 with a
// count of 2. A camera that was left out because the array was full is not found, and nothing
// changes.
void foundRemove(vexilink_data_t* d, uint64_t guid) {
    for (uint32_t i = 0; i < d->foundCount; ++i) {
        if (d->found[i] != guid)
            continue;
        for (uint32_t j = i + 1; j < d->foundCount; ++j)
            d->found[j - 1] = d->found[j];
        d->found[--d->foundCount] = 0;
        return;
    }
}

// Releasing the notification object ends the interest messages that carry this record as their
// refcon. The field is cleared, so a second call does nothing.
void releaseInterest(_VLKNode* node) {
    if (node->interestNotification != 0)
        IOObjectRelease(node->interestNotification);
    node->interestNotification = 0;
}

// The trace of a claim step that failed; the step's own result is not reported further.
void traceIfFailed(int result, const char* step, uint64_t guid) {
    if (result != 0)
        vlk_trace("vlk_reclaim_camera() %s failed with %d (guid=0x%llx)", step, result,
                  static_cast<unsigned long long>(guid));
}

// A connected camera that became valid again: claims it when its valid flag was lost, and announces its host
// ranges anew when it was claimed again or is now reached through another card. A camera connected as a
// loader has only "response a".
void reclaimCamera(_VLKNode* camera, const _VLKCard* previousCard) {
    bool claimed = false;
    // Three outcomes: 0 means the camera lost its claim, a positive value that it still holds it,
    // and a negative one that the flag could not be read. The last is only traced and does not
    // count as a new claim.
    const int flag = vlk_is_valid_flag_set(camera);
    if (flag == 0) {
        traceIfFailed(vlk_set_valid_flag(camera, true), "vlk_set_valid_flag()", camera->guid);
        traceIfFailed(vlk_set_own_guid(camera), "vlk_set_own_guid()", camera->guid);
        // Set even if one of the two steps failed, so that the host ranges are still announced
        // below.
        claimed = true;
    } else if (flag < 0) {
        traceIfFailed(flag, "vlk_is_valid_flag_set()", camera->guid);
    }
    // With the claim intact and the card unchanged, the ranges the camera knows are still the
    // right ones. After vlk_terminate_camera() the previous card is null, so a camera published
    // again on a known card gets past this test even when it kept its flag.
    if (!claimed && camera->card == previousCard)
        return;
    const bool full = camera->fullyConnected;
    // The old registrations go first, so that the mapping below starts from none and does not
    // leave two ranges of the same type.
    vlk_arm_unregister_all(camera);
    static const uint32_t kOrder[] = {VLK_RANGE_RESPONSE_A, VLK_RANGE_RESPONSE_B, VLK_RANGE_MESSAGE,
                                      VLK_RANGE_FRAME_PARAM, VLK_RANGE_FRAME_STATUS};
    for (uint32_t type : kOrder) {
        if (!full && type != VLK_RANGE_RESPONSE_A)
            continue;
        traceIfFailed(vlk_map_address_range(camera, type), "vlk_map_address_range()", camera->guid);
    }
}

// A connected camera published again: its record takes the new node's device and place on the bus and keeps
// its own locks, callbacks, ranges and settings, so that an API thread or a suspension that holds or tries
// them meets the same objects. The device is opened before the claim, so that the claim reaches the camera.
void rebuildConnectedCamera(vlk_os_data_t* os, const _VLKNode* node) {
    _VLKNode* camera = vlk_get_connected_camera(node->guid, false);
    // Without a separate connected record there is nothing to carry over, and the node already
    // holds the new place.
    if (!camera || camera == node)
        return;
    const _VLKCard* previousCard = camera->card;
    // Has to come before the assignments below, because closing works on the device the record
    // still points to.
    vlk_close_camera(camera); // normally closed when the camera went
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        camera->card = node->card;
        camera->device = node->device;
        camera->nodeId = node->nodeId;
        camera->generation = node->generation;
        camera->valid = node->valid;
    }
    if (vlk_prepare_camera(camera) != 0) {
        vlk_trace("vlk_publish_camera() camera 0x%llx could not be opened again",
                  static_cast<unsigned long long>(camera->guid));
        // The lock is taken again just for this write. It could not be held across
        // vlk_prepare_camera(), which takes it itself.
        std::lock_guard<std::mutex> guard(os->osDataLock);
        camera->valid = 0;
        return;
    }
    // The node may have been published before its place on the bus was known. Then the claim and
    // the notice are left to updateRemote(), which makes them once the node becomes valid.
    if (camera->valid != 1)
        return;
    reclaimCamera(camera, previousCard);
    if (camera->deviceCallback)
        vlk_enqueue_device_callback(camera->deviceCallback, Vexil_DEV_STATUS_CONNECTION_RESUMED, camera->deviceUser,
                                    camera->guid, nullptr);
}

// A device service as a node record in the node list; interest notification with `callback`.
int publishRemote(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation, bool isCamera,
                  const char* who) {
    // Returns 0, or 3 when the library data or memory is lacking, 5 when the interest notification
    // is refused, or the result of the interface request. The new node owns its place in the list
    // only after everything that can fail is done.
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os)
        return 3;
    IOFireWireLibDeviceRef device = nullptr;
    const int interface = vlk_device_interface_of_service(service, who, &device);
    if (interface != 0)
        return interface;
    // Until the node exists the device reference has to be released by hand; the later failure
    // paths delete the node instead.
    _VLKNode* node = vlk_node_init(nullptr, guid, 2, device, nodeId);
    if (!node) {
        (*device)->Release(device);
        return 3;
    }
    node->generation = generation;
    // The link is allocated before the notification is registered, so nothing can fail any more
    // once IOKit holds the node as its refcon.
    lnode_t* link = lnode_create(node);
    if (!link) {
        vlk_delete_node(node);
        return 3;
    }
    bool valid = false;
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        io_object_t note = IO_OBJECT_NULL;
        const IOReturn r = IOServiceAddInterestNotification(os->notificationPort, service, kIOGeneralInterest,
                                                            isCamera ? vlk_notification_callback_interest_camera
                                                                     : vlk_notification_callback_interest_node,
                                                            node, &note);
        if (r != kIOReturnSuccess) {
            vlk_trace("%s IOServiceAddInterestNotification() failed with %d", who, r);
            lnode_destroy(link);
            vlk_delete_node(node);
            return 5;
        }
        node->interestNotification = note;
        // A node without a place is listed all the same but stays invalid and uncounted;
        // updateRemote() counts it when the place is known. Being on no known card is only traced
        // and does not make the node invalid.
        if (placed(nodeId, generation)) {
            if (vlk_node_find_card(node, generation, service) != 0)
                vlk_trace("%s node 0x%llx is on no known card", who, static_cast<unsigned long long>(guid));
            node->valid = 1;
            ++d->validNodes;
            if (isCamera)
                foundAppend(d, guid);
            valid = true;
        }
        list_ins_before(d->nodes, link, list_nil(d->nodes));
    }
    // The notices are queued after the lock is released, and the device notice goes before the
    // camera notice. rebuildConnectedCamera() must run outside the lock as well, because it takes
    // the same lock.
    if (valid) {
        queueGeneral(d, Vexil_GEN_STATUS_NEW_DEVICE, guid);
        if (isCamera)
            queueGeneral(d, Vexil_GEN_STATUS_NEW_CAMERA, guid);
    }
    if (isCamera)
        rebuildConnectedCamera(os, node);
    return 0;
}

// A device service's new place on the bus; the connected camera of a camera node follows it.
int updateRemote(io_service_t service, _VLKNode* node, bool isCamera) {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    uint64_t guid = 0;
    uint16_t nodeId = kNodeIdUnknown;
    uint32_t generation = kGenerationUnknown;
    if (!d || !os || vlk_ioobject_get_info(service, &guid, &nodeId, &generation) != 0)
        return 1;
    bool becameValid = false;
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        const int before = node->valid;
        node->nodeId = nodeId;
        if (placed(nodeId, generation)) {
            node->generation = generation;
            vlk_node_find_card(node, generation, service);
            node->valid = 1;
            // Only the change to valid is counted. A bus reset can bring both a resume and a
            // topology message; the second one finds valid already 1, so neither the count nor the
            // found list grows twice.
            if (before != 1) {
                ++d->validNodes;
                if (isCamera)
                    foundAppend(d, node->guid);
                becameValid = true;
            }
        }
    }
    if (becameValid) {
        queueGeneral(d, Vexil_GEN_STATUS_NEW_DEVICE, node->guid);
        if (isCamera)
            queueGeneral(d, Vexil_GEN_STATUS_NEW_CAMERA, node->guid);
    }
    if (!isCamera)
        return 0;
    // The list node and the connected record are separate objects, so the new place has to be
    // copied to the latter too; cameraAt() searches the connected records and would otherwise miss
    // writes from the new node ID.
    _VLKNode* camera = vlk_get_connected_camera(node->guid, false);
    if (!camera || camera == node)
        return 0;
    const _VLKCard* previousCard = nullptr;
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        // Read before the card is replaced; reclaimCamera() compares the two to see whether the
        // camera moved to another card.
        previousCard = camera->card;
        camera->nodeId = node->nodeId;
        camera->generation = node->generation;
        camera->card = node->card;
        camera->valid = node->valid;
    }
    // A camera that stayed valid across a bus reset gets its new place but no new claim and no
    // resume notice from here.
    if (becameValid && camera->valid == 1) {
        reclaimCamera(camera, previousCard);
        if (camera->deviceCallback)
            vlk_enqueue_device_callback(camera->deviceCallback, Vexil_DEV_STATUS_CONNECTION_RESUMED, camera->deviceUser,
                                        camera->guid, nullptr);
    }
    return 0;
}

// The run loop belongs to the event thread and may not exist yet. This polls for it every 10 ms
// without a time limit and drops the lock between tries, so that the event thread can store it.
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

// Takes back what a failed installation made.
void uninstall(vlk_os_data_t* os) {
    // Only the first iterator can be left over: the device registration is the last step, and on
    // failure addPublishNotification() sets its own iterator to null.
    if (os->localNodeIterator != IO_OBJECT_NULL)
        IOObjectRelease(os->localNodeIterator);
    os->localNodeIterator = IO_OBJECT_NULL;
    if (os->notificationPort)
        IONotificationPortDestroy(os->notificationPort);
    // The run-loop source was obtained from the port and is not owned here, so it goes with the
    // port and is merely forgotten.
    os->notificationPort = nullptr;
    os->notificationSource = nullptr;
}

// Registers a publish notification for `className` and drains its iterator once, which arms it.
bool addPublishNotification(vlk_os_data_t* os, const char* className, IOServiceMatchingCallback callback,
                            io_iterator_t* iterator) {
    // IOServiceAddMatchingNotification() uses up the reference to this dictionary, on failure too,
    // so it is not released here.
    CFMutableDictionaryRef matching = IOServiceMatching(className);
    if (!matching) {
        vlk_trace("vlk_install_reset_handlers() IOServiceMatching() failed!");
        return false;
    }
    if (IOServiceAddMatchingNotification(os->notificationPort, kIOPublishNotification, matching, callback, nullptr,
                                         iterator) != KERN_SUCCESS) {
        vlk_trace("vlk_install_reset_handlers() IOServiceAddMatchingNotification() failed!");
        *iterator = IO_OBJECT_NULL;
        return false;
    }
    // IOKit sends no notice until the iterator has been emptied once. The first drain also
    // delivers the services that already exist, so devices attached before the installation are
    // published right here.
    callback(nullptr, *iterator);
    return true;
}

} // namespace

// Sets up the IOKit port on the event run loop and registers the two publish notifications. It
// returns without doing anything if either iterator exists already, so a second call does not
// register them twice.
void vlk_install_reset_handlers() {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os || os->localNodeIterator != IO_OBJECT_NULL || os->deviceIterator != IO_OBJECT_NULL)
        return;
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    if (!port) {
        vlk_trace("vlk_install_reset_handlers() IONotificationPortCreate() failed!");
        return;
    }
    CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(port);
    if (!source) {
        vlk_trace("vlk_install_reset_handlers() IONotificationPortGetRunLoopSource() failed!");
        IONotificationPortDestroy(port);
        return;
    }
    waitForEventRunLoop(os);
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        CFRunLoopAddSource(os->eventRunLoop, source, kCFRunLoopDefaultMode);
        // The port is stored before any notification is added, because the first drain publishes
        // devices at once and the publish functions register their interest on this port.
        os->notificationPort = port;
        os->notificationSource = source;
    }
    // Cards are registered and drained first, so that nodes published afterwards can be matched to
    // a card that is already known. If the first step fails the second is not tried.
    if (!addPublishNotification(os, kLocalNodeClass, vlk_notification_callback_publish_cards, &os->localNodeIterator) ||
        !addPublishNotification(os, kDeviceClass, vlk_notification_callback_publish_nodes, &os->deviceIterator))
        uninstall(os);
}

// The iterator has to be emptied on every call, or IOKit would not announce the next card. A
// service whose data cannot be read, or whose publishing fails, is passed over and does not stop
// the loop.
void vlk_notification_callback_publish_cards(void*, io_iterator_t iterator) {
    while (io_service_t service = IOIteratorNext(iterator)) {
        uint64_t guid = 0;
        uint16_t nodeId = kNodeIdUnknown;
        uint32_t generation = kGenerationUnknown;
        if (vlk_ioobject_get_info(service, &guid, &nodeId, &generation) == 0) {
            const int r = vlk_publish_card(service, guid, nodeId, generation);
            if (r != 0)
                vlk_trace("vlk_publish_card() failed with %d", r);
        }
        // IOIteratorNext() hands over a reference, which is given back here whatever came of the
        // publishing.
        IOObjectRelease(service);
    }
}

void vlk_notification_callback_publish_nodes(void*, io_iterator_t iterator) {
    while (io_service_t service = IOIteratorNext(iterator)) {
        uint64_t guid = 0;
        uint16_t nodeId = kNodeIdUnknown;
        uint32_t generation = kGenerationUnknown;
        if (vlk_ioobject_get_info(service, &guid, &nodeId, &generation) == 0) {
            // The GUID alone decides between camera and plain node. The choice also fixes which
            // interest callback the record gets for the rest of its life.
            const bool camera = vlk_is_supported_camera(guid);
            const int r = camera ? vlk_publish_camera(service, guid, nodeId, generation)
                                 : vlk_publish_node(service, guid, nodeId, generation);
            if (r != 0)
                vlk_trace("%s failed with %d", camera ? "vlk_publish_camera()" : "vlk_publish_node()", r);
        }
        IOObjectRelease(service);
    }
}

// Builds a card and its local node, opens the device and attaches it to the event run loop. The
// result names the step that failed: 3 library data or node, 4 card or links, 5 interest
// notification, 6 open, 7 and 8 the two dispatchers, 9 turning on notifications; a failed
// interface request returns its own code.
int vlk_publish_card(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_publish_card()");
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os)
        return 3;
    IOFireWireLibDeviceRef device = nullptr;
    const int interface = vlk_device_interface_of_service(service, "vlk_publish_card()", &device);
    if (interface != 0)
        return interface;
    _VLKNode* node = vlk_node_init(nullptr, guid, 2, device, nodeId);
    if (!node) {
        (*device)->Release(device);
        return 3;
    }
    node->generation = generation;
    _VLKCard* card = vlk_card_init(guid);
    lnode_t* cardLink = card ? lnode_create(card) : nullptr;
    // Each allocation depends on the one before it, so a null nodeLink stands for a failure of any
    // of the three.
    lnode_t* nodeLink = cardLink ? lnode_create(node) : nullptr;
    if (!nodeLink) {
        if (cardLink)
            lnode_destroy(cardLink);
        vlk_delete_card(card);
        vlk_delete_node(node);
        return 4;
    }
    card->localNode = node;
    node->card = card;

    int failure = 0;
    bool callbackDispatcher = false, isochDispatcher = false;
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        io_object_t note = IO_OBJECT_NULL;
        IOReturn r = IOServiceAddInterestNotification(os->notificationPort, service, kIOGeneralInterest,
                                                      vlk_notification_callback_interest_card, card, &note);
        if (r != kIOReturnSuccess) {
            vlk_trace(" vlk_publish_card() IOServiceAddInterestNotification() failed with %d", r);
            failure = 5;
        } else {
            node->interestNotification = note;
            r = (*device)->Open(device);
            if (r != kIOReturnSuccess) {
                vlk_trace(" vlk_publish_card() Open() failed with %d", r);
                failure = 6;
            }
        }
        // Each step runs only while failure is still 0, so the first failing step stops the chain
        // and keeps its number.
        if (failure == 0) {
            node->opened = 1;
            callbackDispatcher =
                (*device)->AddCallbackDispatcherToRunLoop(device, os->eventRunLoop) == kIOReturnSuccess;
            if (!callbackDispatcher)
                failure = 7;
        }
        if (failure == 0) {
            // Carries the isochronous callbacks of every camera reached through this card.
            isochDispatcher =
                (*device)->AddIsochCallbackDispatcherToRunLoop(device, os->eventRunLoop) == kIOReturnSuccess;
            if (!isochDispatcher)
                failure = 8;
        }
        if (failure == 0) {
            (*device)->SetBusResetDoneHandler(device, vlk_bus_reset_done_handler);
            // This call returns a Boolean, not an IOReturn, so here zero is the failure.
            if (!(*device)->TurnOnNotification(device))
                failure = 9;
        }
        // Card and node enter the lists and the count only after every step has worked. Unlike a
        // remote node, the local node becomes valid without a test of its ID and generation.
        if (failure == 0) {
            node->valid = 1;
            list_ins_before(d->cards, cardLink, list_nil(d->cards));
            list_ins_before(d->nodes, nodeLink, list_nil(d->nodes));
            ++d->validNodes;
        } else {
            // Takes the steps back in reverse order, each only if it was reached. After failure 8,
            // for instance, the isochronous dispatcher is skipped, the callback dispatcher is
            // removed and the device is closed.
            if (isochDispatcher)
                (*device)->RemoveIsochCallbackDispatcherFromRunLoop(device);
            if (callbackDispatcher)
                (*device)->RemoveCallbackDispatcherFromRunLoop(device);
            if (node->opened)
                (*device)->Close(device);
            node->opened = 0;
            releaseInterest(node);
        }
    }
    if (failure != 0) {
        // Neither record has entered a list at this point, so both can be deleted without the
        // lock. The link from node to card is cut first.
        node->card = nullptr;
        lnode_destroy(cardLink);
        lnode_destroy(nodeLink);
        vlk_delete_card(card);
        vlk_delete_node(node);
        return failure;
    }
    queueGeneral(d, Vexil_GEN_STATUS_NEW_DEVICE, guid);
    return 0;
}

int vlk_publish_node(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_publish_node()");
    return publishRemote(service, guid, nodeId, generation, false, "vlk_publish_node()");
}

int vlk_publish_camera(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_publish_camera()");
    return publishRemote(service, guid, nodeId, generation, true, "vlk_publish_camera()");
}

// Serves the trace only. The three interest callbacks call it first and then decide for themselves
// what to do with the message, so an unknown value here has no effect on the devices.
void vlk_interest(natural_t message) {
    const char* name = nullptr;
    switch (message) {
    case kIOMessageServiceIsTerminated:
        name = "kIOMessageServiceIsTerminated";
        break;
    case kIOMessageServiceIsSuspended:
        name = "kIOMessageServiceIsSuspended (bus reset begin)";
        break;
    case kIOMessageServiceIsResumed:
        name = "kIOMessageServiceIsResumed (bus reset end)";
        break;
    case kIOMessageServiceIsRequestingClose:
        name = "kIOMessageServiceIsRequestingClose";
        break;
    case kIOFWMessageTopologyChanged:
        name = "kIOFWMessageTopologyChanged";
        break;
    case 0xE0000101:
        name = "kIOMessageServiceIsAttemptingOpen";
        break;
    case 0xE0000110:
        name = "kIOMessageServiceWasClosed";
        break;
    case 0xE0000120:
        name = "kIOMessageServiceBusyStateChange";
        break;
    case 0xE0000200:
        name = "kIOMessageCanDevicePowerOff";
        break;
    case 0xE0000210:
        name = "kIOMessageDeviceWillPowerOff";
        break;
    case 0xE0000220:
        name = "kIOMessageDeviceWillNotPowerOff";
        break;
    case 0xE0000230:
        name = "kIOMessageDeviceHasPoweredOn";
        break;
    case 0xE0000240:
        name = "kIOMessageCanSystemPowerOff";
        break;
    case 0xE0000250:
        name = "kIOMessageSystemWillPowerOff";
        break;
    case 0xE0000260:
        name = "kIOMessageSystemWillNotPowerOff";
        break;
    case 0xE0000270:
        name = "kIOMessageCanSystemSleep";
        break;
    case 0xE0000280:
        name = "kIOMessageSystemWillSleep";
        break;
    case 0xE0000290:
        name = "kIOMessageSystemWillNotSleep";
        break;
    case 0xE0000300:
        name = "kIOMessageSystemHasPoweredOn";
        break;
    case 0xE00087D0:
        name = "kIOFWMessageServiceIsRequestingClose";
        break;
    default:
        break;
    }
    if (name)
        vlk_trace("vlk_interest() %s", name);
    else
        vlk_trace("vlk_interest() unknown interest message %d 0x%x", static_cast<int>(message), message);
}

void vlk_notification_callback_interest_card(void* refcon, io_service_t service, natural_t message, void*) {
    vlk_interest(message);
    auto* card = static_cast<_VLKCard*>(refcon);
    if (!card) {
        vlk_trace("vlk_notification_callback_interest_card() failed by invalid parameter");
        return;
    }
    // A suspension needs no action on the card itself; the cameras get their own message for it.
    // Resume and topology change both mean that node ID and generation may be new.
    switch (message) {
    case kIOMessageServiceIsTerminated:
        vlk_terminate_card(card);
        break;
    case kIOMessageServiceIsResumed:
    case kIOFWMessageTopologyChanged:
        vlk_update_card(service, card);
        break;
    case kIOMessageServiceIsRequestingClose:
        if (card->localNode)
            vlk_close_camera(card->localNode);
        break;
    default:
        break;
    }
}

// The plain-node counterpart of the card and camera callbacks. It has no case for suspension or
// for a close request, which are traced and otherwise ignored.
void vlk_notification_callback_interest_node(void* refcon, io_service_t service, natural_t message, void*) {
    vlk_interest(message);
    auto* node = static_cast<_VLKNode*>(refcon);
    if (!node) {
        vlk_trace("vlk_notification_callback_interest_node() failed by invalid parameter");
        return;
    }
    switch (message) {
    case kIOMessageServiceIsTerminated:
        vlk_terminate_node(node);
        break;
    case kIOMessageServiceIsResumed:
    case kIOFWMessageTopologyChanged:
        vlk_update_node(service, node);
        break;
    default:
        break;
    }
}

void vlk_notification_callback_interest_camera(void* refcon, io_service_t service, natural_t message, void*) {
    vlk_interest(message);
    auto* node = static_cast<_VLKNode*>(refcon);
    if (!node) {
        vlk_trace("vlk_notification_callback_interest_camera() failed by invalid parameter");
        return;
    }
    switch (message) {
    case kIOMessageServiceIsTerminated:
        vlk_terminate_camera(node);
        break;
    case kIOMessageServiceIsSuspended:
        // The suspension runs on a thread of its own, because it waits for locks that the event
        // thread must not wait for. It is given the GUID and not the record.
        if (vlk_get_connected_camera(node->guid, false))
            vlk_start_bus_reset_thread(vexilink_iso_sleep_thread_main, node->guid);
        break;
    case kIOMessageServiceIsResumed:
        // The turn for the resumption is taken here, after that of the suspension, so the two
        // threads run in the order of the messages however they are scheduled. The update below is
        // still part of this callback.
        if (vlk_get_connected_camera(node->guid, false))
            vlk_start_bus_reset_thread(vexilink_iso_wakeup_thread_main, node->guid);
        vlk_update_camera(service, node);
        break;
    case kIOFWMessageTopologyChanged:
        vlk_update_camera(service, node);
        break;
    case kIOMessageServiceIsRequestingClose:
        // The connected record is the one to close, not the list node that came as the refcon.
        if (_VLKNode* camera = vlk_get_connected_camera(node->guid, false))
            vlk_close_camera(camera);
        break;
    default:
        break;
    }
}

// Refreshes the bus place of the card's local node. Returns 2 when the service cannot be read and
// 1 when the card has no local node.
int vlk_update_card(io_service_t service, _VLKCard* card) {
    vlk_os_data_t* os = vlk_os();
    uint64_t guid = 0;
    uint16_t nodeId = kNodeIdUnknown;
    uint32_t generation = kGenerationUnknown;
    if (!os || vlk_ioobject_get_info(service, &guid, &nodeId, &generation) != 0)
        return 2;
    std::lock_guard<std::mutex> guard(os->osDataLock);
    if (!card->localNode)
        return 1;
    card->localNode->nodeId = nodeId;
    card->localNode->generation = generation;
    return 0;
}

int vlk_update_node(io_service_t service, _VLKNode* node) {
    return updateRemote(service, node, false);
}

int vlk_update_camera(io_service_t service, _VLKNode* node) {
    return updateRemote(service, node, true);
}

// Takes a card out of service. The card record is deleted, but its local node stays in the node
// list, marked invalid, and its GUID is still read for the notice at the end.
int vlk_terminate_card(_VLKCard* card) {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    _VLKNode* local = card->localNode;
    if (!d || !os || !local)
        return 1;
    // Closed while the card still marks it as its local node, so that its dispatchers come off the run loop.
    vlk_close_camera(local);
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        releaseInterest(local);
        // Remembered before the flag is cleared, so that the count goes down only for a node that
        // was counted.
        const bool wasValid = local->valid == 1;
        local->valid = 0;
        // Nodes and connected cameras outlive the card, so each pointer to it is cleared before
        // the card is deleted. Otherwise cameraAt() and the claim would go on using a freed
        // record.
        for (list_t* l : {d->nodes, d->cameras})
            for (lnode_t* n = list_first(l); n; n = list_next(l, n)) {
                auto* node = static_cast<_VLKNode*>(lnode_get(n));
                if (node->card == card)
                    node->card = nullptr;
            }
        for (lnode_t* n = list_first(d->cards); n; n = list_next(d->cards, n)) {
            if (lnode_get(n) == card) {
                list_delete(d->cards, n);
                lnode_destroy(n);
                // The link was destroyed just above, so the loop must not go on to its successor.
                break;
            }
        }
        vlk_delete_card(card);
        if (wasValid)
            --d->validNodes;
        // This only raises the counter; the node is not taken off the list or freed in this
        // function.
        d->nodeDeletion.fetch_add(1);
    }
    queueGeneral(d, Vexil_GEN_STATUS_DEVICE_REMOVED, local->guid);
    return 0;
}

// Marks a node as gone without freeing it: the interest ends, the count is corrected and the
// record stays in the list as invalid.
int vlk_terminate_node(_VLKNode* node) {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os)
        return 0;
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        releaseInterest(node);
        // A node that never became valid was never counted.
        if (node->valid == 1)
            --d->validNodes;
        node->valid = 0;
        d->nodeDeletion.fetch_add(1);
    }
    queueGeneral(d, Vexil_GEN_STATUS_DEVICE_REMOVED, node->guid);
    return 0;
}

// Handles two records: the list node, which is retired, and the connected record, which survives
// as invalid so that rebuildConnectedCamera() can put it back to use when the camera is published
// again.
int vlk_terminate_camera(_VLKNode* node) {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    if (!d || !os)
        return 0;
    _VLKNode* camera = vlk_get_connected_camera(node->guid, true);
    if (camera == node)
        camera = nullptr;
    if (camera)
        vlk_close_camera(camera);
    {
        std::lock_guard<std::mutex> guard(os->osDataLock);
        releaseInterest(node);
        if (camera) {
            camera->valid = 0;
            // The null card makes cameraAt() ignore late writes, and it makes the next claim see a
            // change of card, so that the host ranges are announced anew.
            camera->card = nullptr;
        }
        // Mirrors publishing: only a valid camera was put in the found list and counted.
        if (node->valid == 1) {
            foundRemove(d, node->guid);
            --d->validNodes;
        }
        node->valid = 0;
        d->nodeDeletion.fetch_add(1);
    }
    // The general notices are queued after the counts were changed, so they carry the new numbers.
    // The user of the connected camera is told separately, through its own callback.
    queueGeneral(d, Vexil_GEN_STATUS_DEVICE_REMOVED, node->guid);
    queueGeneral(d, Vexil_GEN_STATUS_CAMERA_REMOVED, node->guid);
    if (camera && camera->deviceCallback)
        vlk_enqueue_device_callback(camera->deviceCallback, Vexil_DEV_STATUS_CONNECTION_LOST, camera->deviceUser,
                                    camera->guid, nullptr);
    return 0;
}

void vlk_bus_reset_done_handler(IOFireWireLibDeviceRef reference, FWClientCommandID command) {
    vlk_trace("vlk_bus_reset_done_handler() ref=%p , cmd=%p", static_cast<void*>(reference),
              static_cast<void*>(command));
    // A reset concerns the whole bus, so the notice carries GUID 0 instead of one device.
    if (vexilink_data_t* d = vlk_data())
        queueGeneral(d, Vexil_GEN_STATUS_1394_BUS_RESET, 0);
}

// =====================================================================================================
// ---- Bus-reset suspension ----
// =====================================================================================================
// The threads look their camera up by GUID under the hand-over and do all their work holding it: the record
// may be disconnected meanwhile, and the event thread assembles frames into the same buffer entries. Taking
// the frame-transfer lock under the hand-over also keeps the open and start calls, which try it there too,
// from ever meeting a suspension half way.

namespace {

// What a bus-reset thread gets to work with. The turn is its place in the queue of its camera;
// once the thread has been created it owns the job and frees it in runInTurn().
struct BusResetJob {
    uint64_t guid = 0;
    uint64_t turn = 0;
};

// Stops a running acquisition when a bus reset begins and leaves the frame-transfer lock held, so
// that no new transfer starts before resumeCamera(). Returns 0 when it suspended something and 1
// when there was nothing to suspend or the lock was taken.
int suspendCamera(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    // Taken before the hand-over, so that a wait for a frame request in progress does not hold up
    // the event thread.
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    // The lock is only tried: waiting for it with the hand-over held would stop the event thread.
    // It fails, for example, when an earlier suspension still holds it.
    if (!camera || !camera->frameTransferLock.try_lock())
        return 1;
    // Written only with the lock held. An idle camera gets 0 and gives the lock back, and the
    // later resumption then ends with 2.
    camera->interrupted = camera->acquisition_active;
    if (!camera->acquisition_active) {
        camera->frameTransferLock.unlock();
        return 1;
    }
    vlk_trace("vexilink_iso_sleep_thread_main() camera=%p", static_cast<void*>(camera));
    camera->transferError = 1;
    // The frame in flight ends with 6; one already reported is not reported again.
    const int current = vlk_frame_in_flight_buffer(camera);
    // The index is checked before use, as a negative one means that no frame is in flight. This
    // has to happen before the cleanup below, while the acquisition is still set up.
    if (camera->frameBuffers && current >= 0 && static_cast<uint32_t>(current) < camera->bufferCount) {
        vlk_buffer_entry_t& entry = camera->frameBuffers[current];
        entry.frameStatus = FRM_STATUS_ABORT_TRANSFER;
        // Both flags are set so that the entry counts as finished and already reported; the
        // callback below is then its only report.
        entry.completed = 1;
        entry.delivered = 1;
        if (camera->frameCallback) {
            const Vexil_BUFFER b{entry.address, entry.length};
            vlk_enqueue_frame_callback(camera->frameCallback, FRM_STATUS_ABORT_TRANSFER, camera->frameUser, &b,
                                       camera->guid, camera->frameRun);
        }
    }
    vlk_camera_cleanup_acquisition(camera);
    const int down = vlk_iso_shutdown(camera);
    // A failed shutdown is only traced. The camera still counts as suspended and the lock stays
    // held.
    if (down != 0)
        vlk_trace("vexilink_iso_sleep_thread_main() vlk_iso_shutdown() failed: %d", down);
    return 0; // the frame-transfer lock stays held until the resumption
}

// Ends a suspension by giving back the frame-transfer lock; it does not restart the acquisition.
// Returns 1 when the camera is not connected, 2 when no one holds the lock and 3 when the lock is
// held for another reason.
int resumeCamera(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    if (!camera)
        return 1;
    // Getting the lock shows that no suspension is in force, so it is given back at once.
    if (camera->frameTransferLock.try_lock()) {
        camera->frameTransferLock.unlock();
        return 2;
    }
    // The lock is held but not by a suspension, so it belongs to someone else and must not be
    // released here.
    if (!camera->interrupted)
        return 3;
    vlk_trace("vexilink_iso_wakeup_thread_main() camera=%p", static_cast<void*>(camera));
    camera->frameTransferLock.unlock();
    camera->interrupted = 0;
    return 0;
}

// Runs `body` in the job's turn among the bus-reset threads of its camera.
int runInTurn(void* arg, int (*body)(uint64_t)) {
    std::unique_ptr<BusResetJob> job(static_cast<BusResetJob*>(arg));
    vlk_os_data_t* os = vlk_os(); // stays until every bus-reset thread has ended
    {
        std::unique_lock<std::mutex> lock(os->resetLock);
        // In each pair, first is the next turn to hand out and second the turn being served. With
        // a suspension at turn 0 and a resumption at turn 1, first is 2; the resumption waits
        // until the suspension has raised second to 1.
        os->resetCond.wait(lock, [&] { return os->resetTurns[job->guid].second == job->turn; });
    }
    // Runs without resetLock, so threads of other cameras can go on and the event thread can hand
    // out turns in the meantime.
    const int result = body(job->guid);
    const uint64_t guid = job->guid;
    job.reset();
    std::lock_guard<std::mutex> guard(os->resetLock);
    auto& turns = os->resetTurns[guid];
    // When all handed-out turns are served the entry is dropped and the next job of this camera
    // starts again at turn 0. The reference must not be used after the erase.
    if (++turns.second == turns.first)
        os->resetTurns.erase(guid);
    // Lowered last and with the lock held: once the count is 0, vlk_wait_for_bus_reset_threads()
    // lets its caller go on. All waiters are woken because they wait for different things, a
    // certain turn or a count of zero.
    --os->resetThreads;
    os->resetCond.notify_all();
    return result;
}

} // namespace

// Starts a detached thread, as no one joins it; its end is tracked through resetThreads instead.
// Returns 0 or the number of the failed step, 1 to 3. On failure the job still belongs to the
// caller.
int vexilink_iso_thread_create(void* (*main)(void*), void* job) {
    pthread_attr_t attributes;
    int r = pthread_attr_init(&attributes);
    if (r != 0) {
        vlk_trace("vexilink_iso_thread_create() pthread_attr_init() failed with %d!", r);
        return 1;
    }
    r = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (r != 0) {
        vlk_trace("vexilink_iso_thread_create() pthread_attr_setdetachstate() failed with %d!", r);
        pthread_attr_destroy(&attributes);
        return 2;
    }
    pthread_t thread;
    r = pthread_create(&thread, &attributes, main, job);
    pthread_attr_destroy(&attributes);
    if (r != 0) {
        vlk_trace("vexilink_iso_thread_create() pthread_create() failed with %d!", r);
        return 3;
    }
    return 0;
}

void* vexilink_iso_sleep_thread_main(void* job) {
    // Static, because the returned pointer has to stay valid after the thread has ended.
    static int results[2] = {0, 1};
    return &results[runInTurn(job, suspendCamera) == 0 ? 0 : 1];
}

void* vexilink_iso_wakeup_thread_main(void* job) {
    static int results[4] = {0, 1, 2, 3};
    const int r = runInTurn(job, resumeCamera);
    // A result outside the table is reported as 1, which keeps the index within its four entries.
    return &results[r >= 0 && r <= 3 ? r : 1];
}

// Queues one suspension or resumption for a camera. The job is dropped without a trace when there
// is no library data or no memory.
void vlk_start_bus_reset_thread(void* (*main)(void*), uint64_t guid) {
    vlk_os_data_t* os = vlk_os();
    auto* job = os ? new (std::nothrow) BusResetJob : nullptr;
    if (!job)
        return;
    job->guid = guid;
    {
        std::lock_guard<std::mutex> guard(os->resetLock);
        // The turn and the thread count are taken before the thread exists, so the order is that
        // of the calls and a waiter cannot miss a thread that is about to start.
        job->turn = os->resetTurns[guid].first++;
        ++os->resetThreads;
        ++os->resetThreadsStarted;
    }
    // From here on the job belongs to the new thread, which may already have freed it, so it must
    // not be touched on this path.
    if (vexilink_iso_thread_create(main, job) == 0)
        return;
    // Turns are given out on the event thread only, so this one is still the last.
    {
        std::lock_guard<std::mutex> guard(os->resetLock);
        auto& turns = os->resetTurns[guid];
        // An unused turn has to be taken back, or the next job of this camera would wait for it
        // without end. With first 2 and second 1 this gives 1 and 1, so the entry is dropped; with
        // second 0 the earlier job keeps it.
        if (--turns.first == turns.second)
            os->resetTurns.erase(guid);
        --os->resetThreads;
        --os->resetThreadsStarted;
        // A waiter for zero threads may be held up by this count alone, so it has to be woken here
        // as well.
        os->resetCond.notify_all();
    }
    delete job;
}

// Blocks until no bus-reset thread is left, which is what lets those threads use the OS data
// without further checks. It must not be called with the hand-over held, because the threads need
// it to finish their work.
void vlk_wait_for_bus_reset_threads() {
    vlk_os_data_t* os = vlk_os();
    if (!os)
        return;
    std::unique_lock<std::mutex> lock(os->resetLock);
    os->resetCond.wait(lock, [os] { return os->resetThreads == 0; });
}
