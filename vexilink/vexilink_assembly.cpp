// Frame assembly: the packets of a running acquisition go into the caller's buffers, and each frame's packets
// are paired with its frame status in the receive-status list.
//
// Frames are numbered from 0 at the start; frame f goes to buffer f mod bufferCount. The packet side places
// packets by counting, the status side ends frames in order, and each frame status is a boundary: a frame is
// good only when exactly its packets arrived since the previous boundary. A lost, doubled or late packet then
// fails the frame it hit and at most the next one, never every later frame. Only the status side and the
// frame timeout report frames, so a frame is reported once.
//
// Everything here runs on the event thread (or under the hand-over), so the camera record is stable; the list
// has its own lock because the clean-up of an API thread destroys it.
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

struct vlk_receive_status_list_t {
    std::mutex lock;
    std::deque<vlk_receive_status_t> records; // oldest first
    uint64_t nextSerial = 1;
};

namespace {

// Ticks without packets after which an early frame status stops waiting for the frame's last packets: the
// reception hands on held packets within one flush window (at most 50 cycles, 6.25 ms), well inside this.
constexpr uint32_t kEarlyStatusQuietTicks = 3;
// A boundary never ends more frames than this at once; beyond, the count is a mismatch.
constexpr uint64_t kMaxFramesPerBoundary = 8;

bool waitsForPackets(const vlk_receive_status_t& r) {
    return !r.packetsSeen || r.remaining != 0;
}

int bufferOf(const _VLKNode* camera, uint64_t frame) {
    return camera->bufferCount ? static_cast<int>(frame % camera->bufferCount) : -1;
}

// The sequence position and repetition of frame `frame`.
void locate(const _VLKNode* camera, uint64_t frame, uint32_t* pos, uint32_t* rep) {
    *pos = 0;
    *rep = 0;
    if (camera->cycleFrames == 0)
        return;
    uint64_t r = frame % camera->cycleFrames;
    for (uint32_t p = 0; p < VLK_SEQUENCE_MAX && camera->sequence[p] >= 0; ++p) {
        const uint32_t reps = std::max<uint32_t>(camera->slots[camera->sequence[p]].repetitions, 1);
        if (r < reps) {
            *pos = p;
            *rep = static_cast<uint32_t>(r);
            return;
        }
        r -= reps;
    }
}

uint32_t packetsOf(const _VLKNode* camera, uint64_t frame) {
    uint32_t pos = 0;
    uint32_t rep = 0;
    locate(camera, frame, &pos, &rep);
    const int slot = camera->sequence[pos];
    return slot >= 0 ? camera->slots[slot].packetsPerFrame : 0;
}

// The status side's fields for the frame its next status ends.
void placeStatusSide(_VLKNode* camera) {
    uint32_t pos = 0;
    uint32_t rep = 0;
    locate(camera, camera->statusFrame, &pos, &rep);
    camera->statusBuffer = bufferOf(camera, camera->statusFrame);
    camera->statusPos = pos;
    camera->statusIndex = static_cast<uint32_t>(std::max(camera->sequence[pos], 0));
    camera->statusRep = rep;
}

// The packet side's fields for frame `frame`, whose first packet comes next.
void placePacketSide(_VLKNode* camera, uint64_t frame) {
    uint32_t pos = 0;
    uint32_t rep = 0;
    locate(camera, frame, &pos, &rep);
    camera->asmFrame = frame;
    camera->assemblyPos = pos;
    camera->currentBuffer = bufferOf(camera, frame);
    const int slot = camera->sequence[pos];
    if (slot >= 0) {
        camera->slots[slot].repCounter = rep;
        camera->slots[slot].packetCounter = 0;
    }
}

void report(_VLKNode* camera, uint32_t status, int buffer) {
    if (!camera->frameCallback || buffer < 0 || buffer >= static_cast<int>(camera->bufferCount))
        return;
    vlk_buffer_entry_t& entry = camera->frameBuffers[buffer];
    if (entry.skipped)
        return; // the caller still holds the frame before it there
    entry.frameStatus = status;
    entry.completed = 1;
    entry.delivered = 1;
    const Vexil_BUFFER b{entry.address, entry.length};
    vlk_enqueue_frame_callback(camera->frameCallback, status, camera->frameUser, &b, camera->guid, camera->frameRun);
}

vlk_receive_status_t* recordOf(vlk_receive_status_list_t& list, uint64_t frame) {
    for (vlk_receive_status_t& r : list.records)
        if (r.frame == frame)
            return &r;
    return nullptr;
}

vlk_receive_status_t* appendRecord(vlk_receive_status_list_t& list, uint64_t frame, int buffer) {
    list.records.emplace_back();
    vlk_receive_status_t* rec = &list.records.back();
    rec->serial = list.nextSerial++;
    rec->frame = frame;
    rec->buffer = buffer;
    return rec;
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
    camera->cycleFrames = 0;
    for (uint32_t p = 0; p < VLK_SEQUENCE_MAX && camera->sequence[p] >= 0; ++p)
        camera->cycleFrames += std::max<uint32_t>(camera->slots[camera->sequence[p]].repetitions, 1);
    camera->asmFrame = 0;
    camera->asmOpen = 0;
    camera->statusFrame = 0;
    camera->boundaryFrame = 0;
    camera->boundaryPackets = 0;
    camera->earlyStatus = 0;
    camera->earlyQuietTicks = 0;
    placeStatusSide(camera);
    camera->statusBuffer = camera->firstBuffer;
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
    camera->earlyStatus = 0;
    camera->boundaryPackets = 0;
    return 0;
}

// The record of the frame the status side ends next: the oldest without a status.
int vlk_receivestatuslist_framestatus_add(_VLKNode* camera, uint32_t index, uint32_t repetition, uint32_t status,
                                          int notify, vlk_receive_status_t* out) {
    if (!camera || !camera->receiveStatus) {
        vlk_trace("vlk_receivestatuslist_framestatus_add() no list!");
        return 1;
    }
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    {
        std::lock_guard<std::mutex> guard(list.lock);
        vlk_receive_status_t* rec = recordOf(list, camera->statusFrame);
        if (rec) {
            if (rec->index != index || rec->repetition != repetition || rec->buffer != camera->statusBuffer)
                vlk_trace("vlk_receivestatuslist_framestatus_add() warning: idx %u/%u rep %u/%u buffer %d/%d",
                          rec->index, index, rec->repetition, repetition, rec->buffer, camera->statusBuffer);
        } else {
            rec = appendRecord(list, camera->statusFrame, camera->statusBuffer);
        }
        rec->statusSeen = 1;
        rec->index = index;
        rec->repetition = repetition;
        rec->status = status;
        rec->notify = notify;
        *out = *rec;
    }
    // The status side moves on to the next frame.
    ++camera->statusFrame;
    placeStatusSide(camera);
    return 0;
}

// The record of the frame the packets go to, made by its first packet unless its status came first.
int vlk_receivestatuslist_packetstatus_add(_VLKNode* camera, int buffer, uint32_t remaining, uint32_t index,
                                           uint32_t repetition, vlk_receive_status_t* out) {
    if (!camera || !camera->receiveStatus) {
        vlk_trace("vlk_receivestatuslist_packetstatus_add() no list!");
        return 1;
    }
    vlk_receive_status_list_t& list = *camera->receiveStatus;
    std::lock_guard<std::mutex> guard(list.lock);
    vlk_receive_status_t* rec = recordOf(list, camera->asmFrame);
    if (rec) {
        if (rec->index != index || rec->repetition != repetition || rec->buffer != buffer)
            vlk_trace("vlk_receivestatuslist_packetstatus_add() warning: idx %u/%u rep %u/%u buffer %d/%d", rec->index,
                      index, rec->repetition, repetition, rec->buffer, buffer);
    } else {
        rec = appendRecord(list, camera->asmFrame, buffer);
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

int vlk_frame_in_flight_buffer(const _VLKNode* camera) {
    if (!camera || !camera->acquisition_active || camera->bufferCount == 0)
        return -1;
    if (camera->earlyStatus)
        return bufferOf(camera, camera->earlyFrame);
    if (camera->boundaryPackets != 0)
        return bufferOf(camera, camera->boundaryFrame);
    return bufferOf(camera, camera->asmOpen ? camera->asmFrame + 1 : camera->asmFrame);
}

// ---- Frame boundaries ----

namespace {

struct Ending {
    uint64_t frame;
    int buffer;
    uint32_t status;
    int notify;
    int timedOut;
    bool found;
};

// A frame whose status has not come is reported; only status 255 asks for silence.
int notifies(const vlk_receive_status_t& r) {
    return r.statusSeen ? r.notify : 1;
}

// Reports frames first..last: with their own statuses when `good`, else with 7; a frame the timeout already
// reported, or one whose status asked for no report, stays silent.
void reportFrames(_VLKNode* camera, uint64_t first, uint64_t last, bool good) {
    if (!camera->receiveStatus || last < first || last - first >= kMaxFramesPerBoundary)
        return;
    Ending endings[kMaxFramesPerBoundary];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
        for (uint64_t f = first; f <= last; ++f) {
            const vlk_receive_status_t* r = recordOf(*camera->receiveStatus, f);
            endings[n++] = r ? Ending{f, r->buffer, r->status, notifies(*r), r->timedOut, true}
                             : Ending{f, -1, 0, 0, 0, false};
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Ending& e = endings[i];
        if (!e.found || e.timedOut || !e.notify)
            continue;
        report(camera, good ? e.status : FRM_STATUS_TRANSFER_ERROR, e.buffer);
    }
}

// A boundary after frame `last`: its records go, and the next packet begins frame last + 1, also when packets
// after the boundary had already begun it (they belong to a frame that ended).
void eraseThroughLocked(_VLKNode* camera, uint64_t last) {
    auto& records = camera->receiveStatus->records;
    // Oldest first: the common case is one record at the front.
    while (!records.empty() && records.front().frame <= last)
        records.pop_front();
    if (records.empty())
        return;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const vlk_receive_status_t& r) {
                                     return r.frame <= last ||
                                            (camera->asmOpen && r.frame == camera->asmFrame && !r.statusSeen);
                                 }),
                  records.end());
}

void reposition(_VLKNode* camera, uint64_t last);

void closeThrough(_VLKNode* camera, uint64_t last) {
    if (camera->receiveStatus) {
        std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
        eraseThroughLocked(camera, last);
    }
    reposition(camera, last);
}

// The frame whose packets all came between two boundaries: reported with its status and ended under one lock.
void endWholeFrame(_VLKNode* camera, uint64_t frame) {
    Ending e{frame, -1, 0, 0, 0, false};
    if (camera->receiveStatus) {
        std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
        if (const vlk_receive_status_t* r = recordOf(*camera->receiveStatus, frame))
            e = Ending{frame, r->buffer, r->status, notifies(*r), r->timedOut, true};
        eraseThroughLocked(camera, frame);
    }
    if (e.found && !e.timedOut && e.notify)
        report(camera, e.status, e.buffer);
    reposition(camera, frame);
}

void reposition(_VLKNode* camera, uint64_t last) {
    if (camera->asmOpen && camera->asmFrame > last)
        vlk_trace("vlk_handle_arm_frame_status() %u packets after the frame's end dropped",
                  camera->slots[std::max(camera->sequence[camera->assemblyPos], 0)].packetCounter);
    placePacketSide(camera, last + 1);
    camera->asmOpen = 0;
    camera->boundaryFrame = last + 1;
    camera->boundaryPackets = 0;
    camera->earlyStatus = 0;
    camera->earlyQuietTicks = 0;
    camera->packetsPending = 0;
    if (camera->statusFrame <= last) {
        camera->statusFrame = last + 1;
        placeStatusSide(camera);
    }
}

// Packets frames first..last should have; 0 when the span is not plausible.
uint64_t expectedPackets(const _VLKNode* camera, uint64_t first, uint64_t last) {
    if (last < first || last - first >= kMaxFramesPerBoundary)
        return 0;
    uint64_t n = 0;
    for (uint64_t f = first; f <= last; ++f)
        n += packetsOf(camera, f);
    return n;
}

// The early frame's status came before its last packets, and the frames first..last have ended since: the
// packets between the two boundaries were either the early frame's missing ones and then those frames, or
// those frames alone (the early frame lost packets).
void settleEarly(_VLKNode* camera, uint64_t first, uint64_t last, uint64_t expected) {
    const uint64_t early = camera->earlyFrame;
    const uint64_t got = camera->boundaryPackets;
    const bool earlyWhole = camera->earlyAt == packetsOf(camera, early);
    if (expected != 0 && got == expected) {
        reportFrames(camera, early, early, false);
        reportFrames(camera, first, last, true);
    } else if (expected != 0 && earlyWhole && got == expected + camera->earlyNeed) {
        // The later frames began where the early frame's last packets ended: they went to the wrong places.
        reportFrames(camera, early, early, true);
        reportFrames(camera, first, last, false);
    } else {
        reportFrames(camera, early, last, false);
    }
    closeThrough(camera, last);
}

// The end status of frame `last` arrived (its record holds it): decides frames boundaryFrame..last.
void settle(_VLKNode* camera, uint64_t last) {
    const uint64_t first = camera->boundaryFrame;
    const uint64_t expected = expectedPackets(camera, first, last);
    if (camera->iso) {
        // The reception may still hold the frame's last packets, or more than those.
        vlk_iso_recv_flush_held(camera);
        if (!camera->receiveStatus)
            return;
    }
    const uint64_t got = camera->boundaryPackets;
    if (camera->earlyStatus) {
        settleEarly(camera, first, last, expected);
        return;
    }
    if (expected != 0 && got == expected) {
        if (first == last) {
            endWholeFrame(camera, last);
        } else {
            reportFrames(camera, first, last, true);
            closeThrough(camera, last);
        }
        return;
    }
    if (got < expected && first == last && camera->iso) {
        // Status before the frame's last packets, or packets lost: the next boundary tells. Meanwhile the next
        // packets begin the next frame and also fill the early frame.
        vlk_trace("vlk_handle_arm_frame_status() frame waits for %llu packets",
                  static_cast<unsigned long long>(expected - got));
        camera->earlyStatus = 1;
        camera->earlyFrame = last;
        camera->earlyAt = static_cast<uint32_t>(got);
        camera->earlyNeed = static_cast<uint32_t>(expected - got);
        camera->earlyQuietTicks = 0;
        placePacketSide(camera, last + 1);
        camera->asmOpen = 0;
        camera->boundaryFrame = last + 1;
        camera->boundaryPackets = 0;
        camera->packetsPending = 1;
        return;
    }
    const uint64_t next = last + 1;
    if (expected != 0 && got == expected + packetsOf(camera, next) && camera->asmOpen && camera->asmFrame == next &&
        camera->receiveStatus) {
        // A frame whose status never came, followed by a whole frame: this status is the later frame's.
        vlk_receive_status_t moved{};
        {
            std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
            vlk_receive_status_t* from = recordOf(*camera->receiveStatus, last);
            vlk_receive_status_t* to = recordOf(*camera->receiveStatus, next);
            if (from && to && !to->statusSeen) {
                to->statusSeen = 1;
                to->status = from->status;
                to->notify = from->notify;
                from->status = FRM_STATUS_TRANSFER_ERROR;
                from->notify = 1;
                moved = *to;
            }
        }
        if (moved.statusSeen) {
            vlk_trace("vlk_handle_arm_frame_status() frame %llu without status",
                      static_cast<unsigned long long>(last));
            reportFrames(camera, first, last, false);
            reportFrames(camera, next, next, true);
            closeThrough(camera, next);
            return;
        }
    }
    vlk_trace("vlk_handle_arm_frame_status() frame has %llu packets of %llu", static_cast<unsigned long long>(got),
              static_cast<unsigned long long>(expected));
    reportFrames(camera, first, last, false);
    closeThrough(camera, last);
}

// Frames before `last` that did not end well end with 7 at a boundary that a 6, 7 or time-out made.
void failBefore(_VLKNode* camera, uint64_t last) {
    if (camera->earlyStatus)
        reportFrames(camera, camera->earlyFrame, camera->earlyFrame, false);
    if (last > camera->boundaryFrame)
        reportFrames(camera, camera->boundaryFrame, last - 1, false);
}

} // namespace

// ---- The packet stream ----

namespace {

// A packet after an early status may be the early frame's: kept at its place there. False when the packet's
// own frame shares the early frame's buffer, which must stay as it is until the early frame is decided (such a
// frame cannot end well: it began before the next boundary).
bool keepForEarlyFrame(_VLKNode* camera, const uint8_t* payload, uint64_t bytes) {
    const int early = bufferOf(camera, camera->earlyFrame);
    if (early == camera->currentBuffer)
        return false;
    if (camera->earlyAt >= packetsOf(camera, camera->earlyFrame))
        return true;
    vlk_buffer_entry_t& entry = camera->frameBuffers[early];
    const uint64_t offset = vlk_iso_packet_offset(camera->earlyAt, camera->packetSize);
    if (payload && !entry.skipped && offset + bytes <= entry.length)
        std::memcpy(entry.address + offset, payload, bytes);
    ++camera->earlyAt;
    return true;
}

} // namespace

void vlk_handle_iso_buffer(_VLKNode* camera, const uint8_t* payload, size_t length) {
    if (!camera || !camera->acquisition_active || !camera->frameBuffers) {
        vlk_trace("vlk_handle_iso_buffer() was called without running acquisition");
        return;
    }
    if (camera->sequence[0] < 0 || camera->cycleFrames == 0) {
        vlk_trace("vlk_handle_iso_buffer() doesn't found next frame-info");
        return;
    }
    int slotIndex = camera->sequence[camera->assemblyPos];
    if (slotIndex < 0)
        return;
    vlk_frame_slot_t* slot = &camera->slots[slotIndex];
    if (!camera->asmOpen || slot->packetCounter >= slot->packetsPerFrame) {
        // This packet begins a frame: the one after a boundary, or the next when the current one is complete.
        placePacketSide(camera, camera->asmOpen ? camera->asmFrame + 1 : camera->asmFrame);
        camera->asmOpen = 1;
        slotIndex = camera->sequence[camera->assemblyPos];
        slot = &camera->slots[slotIndex];
        vlk_buffer_entry_t& fresh = camera->frameBuffers[camera->currentBuffer];
        // A held buffer keeps the caller's frame: this one is lost.
        fresh.skipped = fresh.held;
        if (!fresh.skipped) {
            fresh.frameStatus = 0;
            fresh.completed = 0;
            fresh.delivered = 0;
        }
    }
    if (slot->packetsPerFrame == 0)
        return;
    vlk_buffer_entry_t& entry = camera->frameBuffers[camera->currentBuffer];
    const uint32_t pc = slot->packetCounter;
    const uint64_t offset = vlk_iso_packet_offset(pc, camera->packetSize);
    const uint64_t bytes = std::min<uint64_t>(length, camera->packetSize);
    bool place = payload != nullptr;
    if (camera->earlyStatus && camera->bufferCount > 1)
        place = keepForEarlyFrame(camera, payload, bytes) && place;
    if (place && !entry.skipped && offset + bytes <= entry.length)
        std::memcpy(entry.address + offset, payload, bytes);
    if (kVlkTraceToStderr && (pc < 10 || pc + 10 >= slot->packetsPerFrame || pc % 500 == 0))
        vlk_trace("<iso=%u>", pc);
    camera->ticksWithoutPackets = 0;
    camera->earlyQuietTicks = 0;
    camera->packetsPending = 1;
    ++slot->packetCounter;
    ++camera->packetTotal;
    ++camera->boundaryPackets;
    const uint32_t remaining = slot->packetsPerFrame - slot->packetCounter;
    vlk_receive_status_t rec;
    if (slot->packetCounter == 1 &&
        vlk_receivestatuslist_packetstatus_add(camera, camera->currentBuffer, remaining,
                                               static_cast<uint32_t>(slotIndex), slot->repCounter, &rec) != 0)
        return;
    if (remaining != 0)
        return;
    vlk_trace("frame complete frame: %d rep: %u packet: %u", slotIndex, slot->repCounter, slot->packetCounter);
    // Whole or not, the frame waits for its status: only the boundary tells.
    const uint32_t rest = vlk_get_isoch_flush_timer(camera);
    if (rest != 0)
        vlk_start_isoch_flush_timer(camera, rest);
}

// ---- The frame status stream ----

void vlk_handle_arm_frame_status(_VLKNode* camera, size_t length, const uint8_t* bytes) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_handle_arm_frame_status()");
    vlk_frame_status_t fs;
    if (!camera || length > VLK_FRAME_STATUS_SIZE || !vlk_decode_frame_status(bytes, length, &fs)) {
        vlk_trace("arm frame param length: %d", static_cast<int>(length));
        return;
    }
    vlk_trace("frame status: action %u status %u index %u rep %u user %u", fs.action, fs.status, fs.frameIndex,
              fs.repetition, fs.userStatus);
    if (!camera->acquisition_active || !camera->frameBuffers || !camera->receiveStatus)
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
            failBefore(camera, rec.frame);
            closeThrough(camera, rec.frame);
            return;
        }
        settle(camera, rec.frame);
        return;
    }
    case FRM_STATUS_ABORT_TRANSFER:
    case FRM_STATUS_TRANSFER_ERROR: {
        camera->transferError = 1;
        if (vlk_receivestatuslist_framestatus_add(camera, fs.frameIndex, statusRep, fs.status, 1, &rec) != 0)
            return;
        if (rec.timedOut) {
            vlk_trace("vlk_handle_arm_frame_status() frame allready timed out!");
            failBefore(camera, rec.frame);
            closeThrough(camera, rec.frame);
            return;
        }
        // Held packets of the frame belong before the boundary, not to the next frame.
        if (camera->iso) {
            vlk_iso_recv_flush_held(camera);
            if (!camera->receiveStatus)
                return;
        }
        failBefore(camera, rec.frame);
        reportFrames(camera, rec.frame, rec.frame, true); // with the camera's 6 or 7
        closeThrough(camera, rec.frame);
        return;
    }
    default:
        vlk_trace("frame status: %d", fs.status);
        report(camera, fs.status, buffer);
        return;
    }
}

// ---- The frame timeout and the early status's wait (every 10 ms tick, event thread) ----

namespace {

// The status came before the frame's last packets and the reception has been quiet since: what arrived is
// all there is.
void endEarlyStatusWait(_VLKNode* camera) {
    const uint64_t early = camera->earlyFrame;
    const uint64_t got = camera->boundaryPackets;
    if (got > camera->earlyNeed)
        return; // the next frame began: its status decides both
    // The missing packets may as well have been the next frame's first ones, with the camera paused after
    // them: only after the acquisition's last frame can nothing else have come.
    const bool last = camera->plannedFrames != 0 && early + 1 >= camera->plannedFrames;
    if (got == camera->earlyNeed && !last)
        return;
    const bool whole = got == camera->earlyNeed && camera->earlyAt == packetsOf(camera, early);
    vlk_trace("vlk_run_loop_timer_callback() early frame status: %llu of %u packets",
              static_cast<unsigned long long>(got), camera->earlyNeed);
    reportFrames(camera, early, early, whole);
    closeThrough(camera, early);
}

// Frames that wait for packets or a status time out: each is reported 7 once; a late status then only finds
// its frame timed out. True when one was.
bool timeOutFrames(_VLKNode* camera) {
    Ending endings[kMaxFramesPerBoundary];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(camera->receiveStatus->lock);
        for (vlk_receive_status_t& r : camera->receiveStatus->records) {
            if (r.timedOut || (r.frame < camera->boundaryFrame && !(camera->earlyStatus && r.frame == camera->earlyFrame)))
                continue;
            r.timedOut = 1;
            if (n < kMaxFramesPerBoundary)
                endings[n++] = Ending{r.frame, r.buffer, r.status, notifies(r), 0, true};
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (endings[i].notify)
            report(camera, FRM_STATUS_TRANSFER_ERROR, endings[i].buffer);
    return n != 0;
}

} // namespace

void vlk_check_frame_timeouts() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        auto* camera = static_cast<_VLKNode*>(lnode_get(n));
        if (camera->earlyStatus && camera->acquisition_active && camera->receiveStatus &&
            ++camera->earlyQuietTicks >= kEarlyStatusQuietTicks)
            endEarlyStatusWait(camera);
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
        if (camera->receiveStatus) {
            if (timeOutFrames(camera))
                camera->transferError = 1;
            else
                vlk_trace("vlk_run_loop_timer_callback() receivestatuslist_receivestatus_timeout() failed!");
            continue;
        }
        // Without a receive-status list only the current buffer is known.
        vlk_buffer_entry_t& entry = camera->frameBuffers[camera->currentBuffer];
        if (entry.delivered)
            continue;
        camera->transferError = 1;
        entry.frameStatus = FRM_STATUS_TRANSFER_ERROR;
        entry.completed = 1;
        entry.delivered = 1;
        if (camera->frameCallback) {
            const Vexil_BUFFER b{entry.address, entry.length};
            vlk_enqueue_frame_callback(camera->frameCallback, FRM_STATUS_TRANSFER_ERROR, camera->frameUser, &b,
                                       camera->guid, camera->frameRun);
        }
    }
}
