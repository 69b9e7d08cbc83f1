// Frame assembly: the packets of a running acquisition go into the caller's buffers, and each frame's packets
// are paired with its frame status in the receive-status list; whichever stream completes a frame reports it.
// Everything here runs on the event thread (or under the hand-over), so the camera record is stable; the list
// has its own lock because the clean-up of an API thread destroys it.
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate.h"

#include <cstring>
#include <deque>
#include <mutex>

struct vlk_receive_status_list_t {
    std::mutex lock;
    std::deque<vlk_receive_status_t> records; // oldest first
    uint64_t nextSerial = 1;
};

namespace {

int nextBuffer(const _VLKNode* camera, int buffer) {
    return buffer + 1 < static_cast<int>(camera->bufferCount) ? buffer + 1 : 0;
}

// The sequence position after pos (after the last, entry 0).
uint32_t nextPosition(const _VLKNode* camera, uint32_t pos) {
    const uint32_t next = pos + 1;
    return next < VLK_SEQUENCE_MAX && camera->sequence[next] >= 0 ? next : 0;
}

bool waitsForPackets(const vlk_receive_status_t& r) {
    return !r.packetsSeen || r.remaining != 0;
}

void report(_VLKNode* camera, uint32_t status, int buffer) {
    if (!camera->frameCallback || buffer < 0 || buffer >= static_cast<int>(camera->bufferCount))
        return;
    vlk_buffer_entry_t& entry = camera->frameBuffers[buffer];
    entry.frameStatus = status;
    entry.completed = 1;
    entry.delivered = 1;
    const Vexil_BUFFER b{entry.address, entry.length};
    vlk_enqueue_frame_callback(camera->frameCallback, status, camera->frameUser, &b, camera->guid);
}

} // namespace

// ---- The receive-status list ----

int vlk_receivestatuslist_create(_VLKNode* camera) {
    if (!camera)
        return 1;
    if (camera->sequence[0] < 0) {
        vlk_trace("vlk_receivestatuslist_create() invalid frame-info!");
        return 2;
    }
    camera->statusBuffer = camera->firstBuffer;
    camera->statusPos = 0;
    camera->statusIndex = static_cast<uint32_t>(camera->sequence[0]);
    camera->statusRep = 0;
    if (camera->receiveStatus) {
        std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
        camera->receiveStatus->records.clear();
        return 0;
    }
    camera->receiveStatus = new (std::nothrow) vlk_receive_status_list_t;
    return camera->receiveStatus ? 0 : Vexil_RES_NO_MEMORY;
}

int vlk_receivestatuslist_destroy(_VLKNode* camera) {
    if (!camera)
        return 1;
    delete camera->receiveStatus;
    camera->receiveStatus = nullptr;
    camera->statusBuffer = -1;
    camera->statusPos = 0;
    camera->statusIndex = 0;
    camera->statusRep = 0;
    return 0;
}

int vlk_receivestatuslist_framestatus_add(_VLKNode* camera, uint32_t index, uint32_t repetition, uint32_t status,
                                          int notify, vlk_receive_status_t* out) {
    if (!camera || !camera->receiveStatus) {
        vlk_trace("vlk_receivestatuslist_framestatus_add() no list!");
        return 1;
    }
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    vlk_receive_status_t* rec = nullptr;
    for (vlk_receive_status_t& r : list.records) {
        if (!r.statusSeen) {
            rec = &r;
            break;
        }
    }
    if (rec) {
        if (rec->index != index || rec->repetition != repetition || rec->buffer != camera->statusBuffer)
            vlk_trace("vlk_receivestatuslist_framestatus_add() warning: idx %u/%u rep %u/%u buffer %d/%d", rec->index,
                      index, rec->repetition, repetition, rec->buffer, camera->statusBuffer);
    } else {
        list.records.emplace_back();
        rec = &list.records.back();
        rec->serial = list.nextSerial++;
        rec->buffer = camera->statusBuffer;
    }
    rec->statusSeen = 1;
    rec->index = index;
    rec->repetition = repetition;
    rec->status = status;
    rec->notify = notify;
    *out = *rec;
    // The status side moves on to the next frame.
    camera->statusBuffer = nextBuffer(camera, camera->statusBuffer);
    ++camera->statusRep;
    const int slot = camera->sequence[camera->statusPos];
    if (slot < 0 || camera->statusRep >= camera->slots[slot].repetitions) {
        camera->statusRep = 0;
        camera->statusPos = nextPosition(camera, camera->statusPos);
        camera->statusIndex = static_cast<uint32_t>(std::max(camera->sequence[camera->statusPos], 0));
    }
    return 0;
}

int vlk_receivestatuslist_packetstatus_add(_VLKNode* camera, int buffer, uint32_t remaining, uint32_t index,
                                           uint32_t repetition, vlk_receive_status_t* out) {
    if (!camera || !camera->receiveStatus) {
        vlk_trace("vlk_receivestatuslist_packetstatus_add() no list!");
        return 1;
    }
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    vlk_receive_status_t* rec = nullptr;
    for (vlk_receive_status_t& r : list.records) {
        if (!r.packetsSeen) {
            rec = &r;
            break;
        }
    }
    if (rec) {
        if (rec->index != index || rec->repetition != repetition || rec->buffer != buffer)
            vlk_trace("vlk_receivestatuslist_packetstatus_add() warning: idx %u/%u rep %u/%u buffer %d/%d", rec->index,
                      index, rec->repetition, repetition, rec->buffer, buffer);
    } else {
        list.records.emplace_back();
        rec = &list.records.back();
        rec->serial = list.nextSerial++;
        rec->index = index;
        rec->repetition = repetition;
    }
    rec->packetsSeen = 1;
    rec->buffer = buffer;
    rec->remaining = remaining;
    *out = *rec;
    return 0;
}

int vlk_receivestatuslist_packetstatus_set(_VLKNode* camera, uint32_t remaining, vlk_receive_status_t* out) {
    if (!camera || !camera->receiveStatus)
        return 1;
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    for (auto it = list.records.rbegin(); it != list.records.rend(); ++it) {
        if (it->packetsSeen) {
            it->remaining = remaining;
            *out = *it;
            return 0;
        }
    }
    return 3;
}

int vlk_receivestatuslist_ispacketspending(_VLKNode* camera) {
    if (!camera || !camera->receiveStatus)
        return 0;
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    return !list.records.empty() && waitsForPackets(list.records.back()) ? 1 : 0;
}

int vlk_receivestatuslist_currentframestatus(_VLKNode* camera, uint32_t* index, uint32_t* repetition) {
    if (!camera || !camera->receiveStatus)
        return 1;
    *index = camera->statusIndex;
    *repetition = camera->statusRep;
    return 0;
}

int vlk_receivestatuslist_receivestatus_timeout(_VLKNode* camera) {
    if (!camera || !camera->receiveStatus)
        return 1;
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.records.empty())
        return 3;
    list.records.front().timedOut = 1;
    return 0;
}

int vlk_receivestatuslist_receivestatus_destroy(_VLKNode* camera) {
    if (!camera || !camera->receiveStatus)
        return 1;
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.records.empty())
        return 3;
    list.records.pop_front();
    return 0;
}

int vlk_receivestatuslist_remove(_VLKNode* camera, uint64_t serial) {
    if (!camera || !camera->receiveStatus)
        return 1;
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    for (auto it = list.records.begin(); it != list.records.end(); ++it) {
        if (it->serial == serial) {
            list.records.erase(it);
            return 0;
        }
    }
    return 3;
}

// ---- The packet stream ----

void vlk_handle_iso_buffer(_VLKNode* camera, const uint8_t* payload, size_t length) {
    if (!camera || !camera->acquisition_active || !camera->frameBuffers) {
        vlk_trace("vlk_handle_iso_buffer() was called without running acquisition");
        return;
    }
    int slotIndex = camera->sequence[camera->assemblyPos];
    if (slotIndex < 0)
        return;
    vlk_frame_slot_t* slot = &camera->slots[slotIndex];
    if (slot->packetsPerFrame == 0)
        return;
    if (slot->packetCounter >= slot->packetsPerFrame) {
        // The previous frame of this slot is complete: this packet begins the next one.
        camera->currentBuffer = nextBuffer(camera, camera->currentBuffer);
        if (++slot->repCounter >= slot->repetitions) {
            const uint32_t next = nextPosition(camera, camera->assemblyPos);
            if (camera->sequence[next] < 0) {
                vlk_trace("vlk_handle_iso_buffer() doesn't found next frame-info");
                return;
            }
            camera->assemblyPos = next;
            slotIndex = camera->sequence[next];
            slot = &camera->slots[slotIndex];
            slot->repCounter = 0;
        }
        slot->packetCounter = 0;
    }
    vlk_buffer_entry_t& entry = camera->frameBuffers[camera->currentBuffer];
    if (slot->packetCounter == 0) {
        // The buffer comes back for a new frame.
        entry.frameStatus = 0;
        entry.completed = 0;
        entry.delivered = 0;
    }
    const uint64_t offset = vlk_iso_packet_offset(slot->packetCounter, camera->packetSize);
    const uint64_t bytes = std::min<uint64_t>(length, camera->packetSize);
    if (payload && offset + bytes <= entry.length)
        std::memcpy(entry.address + offset, payload, bytes);
    const uint32_t pc = slot->packetCounter;
    if (kVlkTraceToStderr && (pc < 10 || pc + 10 >= slot->packetsPerFrame || pc % 500 == 0))
        vlk_trace("<iso=%u>", pc);
    camera->ticksWithoutPackets = 0;
    camera->packetsPending = 1;
    ++slot->packetCounter;
    ++camera->packetTotal;
    const uint32_t remaining = slot->packetsPerFrame - slot->packetCounter;
    vlk_receive_status_t rec;
    if (slot->packetCounter == 1) {
        if (vlk_receivestatuslist_packetstatus_add(camera, camera->currentBuffer, remaining,
                                                   static_cast<uint32_t>(slotIndex), slot->repCounter, &rec) != 0)
            return;
    } else if (vlk_receivestatuslist_packetstatus_set(camera, remaining, &rec) != 0) {
        return;
    }
    if (remaining != 0)
        return;
    vlk_trace("frame complete frame: %d rep: %u packet: %u", slotIndex, slot->repCounter, slot->packetCounter);
    camera->packetsPending = vlk_receivestatuslist_ispacketspending(camera);
    const uint32_t rest = vlk_get_isoch_flush_timer(camera);
    if (rest != 0)
        vlk_start_isoch_flush_timer(camera, rest);
    if (!rec.statusSeen)
        return;
    if (!rec.timedOut && rec.notify)
        report(camera, rec.status, camera->currentBuffer);
    vlk_receivestatuslist_remove(camera, rec.serial);
}

// ---- The frame status stream ----

namespace {

// A frame status arrived while its frame still misses packets that no reception holds any more: the frame is
// failed, and the packet side starts the next frame fresh instead of filling this one with the next frame's
// packets. Only this frame failed, so the later ones keep their own statuses.
void failIncompleteFrame(_VLKNode* camera, const vlk_receive_status_t& rec) {
    vlk_trace("vlk_handle_arm_frame_status() frame misses %u packets", rec.remaining);
    vlk_receivestatuslist_remove(camera, rec.serial);
    const int slotIndex = camera->sequence[camera->assemblyPos];
    if (slotIndex >= 0 && rec.packetsSeen)
        camera->slots[slotIndex].packetCounter = camera->slots[slotIndex].packetsPerFrame;
    camera->packetsPending = vlk_receivestatuslist_ispacketspending(camera);
    if (rec.notify && !rec.timedOut)
        report(camera, FRM_STATUS_TRANSFER_ERROR, rec.buffer);
}

} // namespace

void vlk_handle_arm_frame_status(_VLKNode* camera, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_frame_status()");
    vlk_frame_status_t fs;
    if (!camera || length > VLK_FRAME_STATUS_SIZE || !vlk_decode_frame_status(bytes, length, &fs)) {
        vlk_trace("arm frame param length: %d", static_cast<int>(length));
        return;
    }
    vlk_trace("frame status: action %u status %u index %u rep %u user %u", fs.action, fs.status, fs.frameIndex,
              fs.repetition, fs.userStatus);
    if (!camera->acquisition_active || !camera->frameBuffers)
        return;
    uint32_t index = 0;
    uint32_t rep = 0;
    if (vlk_receivestatuslist_currentframestatus(camera, &index, &rep) != 0)
        return;
    const uint32_t statusRep = fs.repetition > 0 ? fs.repetition - 1u : 0u;
    if (fs.frameIndex != index || statusRep != rep)
        vlk_trace("receivestatuslist_currentframestatus() ( idx=%lu != %lu ) || ( rep=%lu != %lu ) !",
                  static_cast<unsigned long>(fs.frameIndex), static_cast<unsigned long>(index),
                  static_cast<unsigned long>(statusRep), static_cast<unsigned long>(rep));
    const int buffer = camera->statusBuffer;
    if (buffer < 0) {
        vlk_trace("vlk_handle_arm_frame_status() no valid frame buffer!");
        return;
    }
    vlk_receive_status_t rec;
    switch (fs.status) {
    case FRAME_STATUS_END_TRANSFER:
    case FRM_STATUS_END_TO_VEXILINK_NOTIFY_ON:
    case FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF: {
        const uint32_t status = camera->transferError                    ? FRM_STATUS_TRANSFER_ERROR
                                : fs.status == FRAME_STATUS_END_TRANSFER ? FRAME_STATUS_END_TRANSFER
                                                                         : fs.userStatus;
        const int notify = fs.status != FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF;
        if (vlk_receivestatuslist_framestatus_add(camera, fs.frameIndex, statusRep, status, notify, &rec) != 0)
            return;
        if (rec.timedOut) {
            vlk_trace("vlk_handle_arm_frame_status() frame allready timed out!");
            vlk_receivestatuslist_remove(camera, rec.serial);
            return;
        }
        if (waitsForPackets(rec)) {
            // Packets the reception still holds complete the frame; those that never came fail it.
            vlk_iso_recv_flush(camera);
            if (!camera->receiveStatus)
                return;
            vlk_receive_status_t now{};
            bool still = false;
            {
                std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
                for (const vlk_receive_status_t& r : camera->receiveStatus->records) {
                    if (r.serial != rec.serial)
                        continue;
                    now = r;
                    still = waitsForPackets(now);
                }
            }
            if (!still)
                return; // the flushed packets reported it
            if (now.packetsSeen) {
                failIncompleteFrame(camera, now);
            } else {
                camera->packetsPending = 1; // none of its packets yet: the packet side reports it
            }
            return;
        }
        vlk_receivestatuslist_remove(camera, rec.serial);
        if (notify)
            report(camera, status, rec.buffer);
        return;
    }
    case FRM_STATUS_ABORT_TRANSFER:
    case FRM_STATUS_TRANSFER_ERROR: {
        camera->transferError = 1;
        if (vlk_receivestatuslist_framestatus_add(camera, fs.frameIndex, statusRep, fs.status, 1, &rec) != 0)
            return;
        if (rec.timedOut) {
            vlk_trace("vlk_handle_arm_frame_status() frame allready timed out!");
            vlk_receivestatuslist_remove(camera, rec.serial);
            return;
        }
        vlk_iso_recv_flush(camera);
        vlk_receivestatuslist_remove(camera, rec.serial);
        report(camera, fs.status, rec.buffer);
        return;
    }
    default:
        vlk_trace("frame status: %d", fs.status);
        report(camera, fs.status, buffer);
        return;
    }
}

// ---- The frame timeout (every 10 ms tick, event thread) ----

void vlk_check_frame_timeouts() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        auto* camera = static_cast<_VLKNode*>(lnode_get(n));
        const uint32_t ticks = static_cast<uint32_t>((uint64_t{camera->frameTimeoutMs} + 9) / 10);
        if (!camera->packetsPending || camera->ticksWithoutPackets > ticks)
            continue;
        const uint32_t was = camera->ticksWithoutPackets++;
        if (was != ticks || !camera->frameBuffers || camera->currentBuffer < 0)
            continue;
        const int slotIndex = camera->acquisition_active ? camera->sequence[camera->assemblyPos] : -1;
        vlk_trace("vlk_event_thread_main() wait_count: %u, received packets: %u, packets: %u pending: %d", was,
                  slotIndex >= 0 ? camera->slots[slotIndex].packetCounter : 0u,
                  slotIndex >= 0 ? camera->slots[slotIndex].packetsPerFrame : 0u, camera->packetsPending);
        vlk_trace("vlk_event_thread_main() enqueue_frame_callback(TRANSFER_ERROR)");
        vlk_buffer_entry_t& entry = camera->frameBuffers[camera->currentBuffer];
        if (entry.delivered)
            continue;
        if (vlk_receivestatuslist_receivestatus_timeout(camera) != 0)
            vlk_trace("vlk_run_loop_timer_callback() receivestatuslist_receivestatus_timeout() failed!");
        camera->transferError = 1;
        entry.frameStatus = FRM_STATUS_TRANSFER_ERROR;
        entry.completed = 1;
        entry.delivered = 1;
        // The rest of this frame will not come: the next packet starts the next frame.
        if (slotIndex >= 0 && camera->slots[slotIndex].packetCounter > 0)
            camera->slots[slotIndex].packetCounter = camera->slots[slotIndex].packetsPerFrame;
        if (camera->frameCallback) {
            const Vexil_BUFFER b{entry.address, entry.length};
            vlk_enqueue_frame_callback(camera->frameCallback, FRM_STATUS_TRANSFER_ERROR, camera->frameUser, &b,
                                       camera->guid);
        }
    }
}
