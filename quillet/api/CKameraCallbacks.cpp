// The bus library's frame and transfer callbacks (its callback thread, one call at a time for all cameras)
// and the worker's steps for transfer frames.

#include "quillet/api/CKamera.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by every camera; only the bus library's single callback thread touches them, but for the worker's
// count of a frame the bus overwrote under it.
std::atomic<unsigned> droppedFrames{0};
// Ring position of the first frame that met a busy slot, or -1 while none is pending. During an
// online run the ring branch of DoFrameCallback stores nothing until this position comes round
// again.
int lastDroppedFrame = -1;
int lastFreeSlot = 0;

} // namespace

void count_lost_frame() {
    ++droppedFrames;
}

// Translates a status code range by range. 6 and 7 change places, 42 to 51 move up by 6 (42
// becomes 48, 51 becomes 57), 52 becomes 64, and a value outside the listed ranges, 0 included,
// becomes 256.
int vexil_qlet(unsigned status) {
    if (status >= 1 && status <= 5)
        return int(status);
    if (status == 6)
        return 7;
    if (status == 7)
        return 6;
    if (status == 8)
        return 8;
    if (status >= 32 && status <= 41)
        return int(status);
    if (status >= 42 && status <= 51)
        return int(status) + 6;
    if (status == 52)
        return 64;
    return 256;
}

FrameDropCounters frame_drop_counters() {
    return FrameDropCounters{droppedFrames.load(), lastDroppedFrame, lastFreeSlot};
}

void reset_frame_drop_counters() {
    droppedFrames = 0;
    lastDroppedFrame = -1;
    lastFreeSlot = 0;
}

// Puts the frame bookkeeping back to its start; `extra` later picks the slot scheme in
// DoFrameCallback. Clearing scanQueue.frames also switches the scan path off, so startScanQueue
// has to come after this call.
void CKamera::resetFrameCounters(int extra) {
    TKCriticalSectionAutoBlock lock(sequenceLock);
    runExtraFrames = extra;
    frameCounter = 0;
    lastSlot = 0;
    scanQueue.frames = 0;
    scanQueue.queued = scanQueue.taken = 0;
    for (auto& b : slotBusy)
        b = 0;
    // Taken inside sequenceLock, the same order as in DoFrameCallback; taking the two the other
    // way round could deadlock.
    std::lock_guard<std::mutex> pointers(framePointerMutex);
    for (auto& p : framePointers)
        p = nullptr;
}

// Returns the slot's address, not a copy, and the lock covers the lookup only. Null means an index
// out of range or no frame stored there since the last reset.
Vexil_BUFFER* CKamera::framePointer(int i) {
    std::lock_guard<std::mutex> lock(framePointerMutex);
    return i >= 0 && i < kFrameSlots ? framePointers[i] : nullptr;
}

void CKamera::startScanQueue(Vexil_BUFFER* const* buffers, int frames, int framesPerShot) {
    TKCriticalSectionAutoBlock lock(sequenceLock);
    ScanQueue& q = scanQueue;
    // At least 1, since queueScanFrame divides by it. The total below is cut so that a position
    // divided by this stays under kMaxScanShots.
    q.framesPerShot = std::clamp(framesPerShot, 1, kFrameSlots);
    q.frames = std::clamp(frames, 0, std::min(kFrameBuffers, q.framesPerShot * kMaxScanShots));
    for (int j = 0; j < q.frames; ++j)
        q.address[j] = buffers[j] != nullptr ? buffers[j]->address : nullptr;
    for (ScanShot& shot : q.shot)
        shot = ScanShot{};
    q.last = -1;
    q.queued = q.taken = 0;
    q.ended = false;
}

// Files one frame under its position in the scan and returns how many shots became due through it,
// so that the caller posts one worker message for each. Expects sequenceLock to be held.
int CKamera::queueScanFrame(unsigned status, const Vexil_BUFFER* buffer) {
    ScanQueue& q = scanQueue;
    int p = -1;
    if (buffer != nullptr)
        for (int j = 0; j < q.frames && p < 0; ++j)
            if (q.address[j] == buffer->address)
                p = j;
    if (p < 0)
        p = q.last + 1; // a failure without its buffer: the position that is due
    if (p >= q.frames || q.ended)
        return 0;
    ScanShot& shot = q.shot[p / q.framesPerShot];
    const int f = p % q.framesPerShot;
    const bool complete = (status == Vexil_FRAME_STATUS_END_TRANSFER || status == 52) && buffer != nullptr;
    if (complete)
        shot.frame[f] = *buffer;
    // Status 52 is stored as a normal end of transfer, so the reader of a shot has a single value
    // to test for success.
    shot.status[f] = complete ? Vexil_FRAME_STATUS_END_TRANSFER : frame_status(status);
    q.last = std::max(q.last, p);
    // A shot is due once its last position has passed: a frame of it that has not come by then never will.
    const int due = (q.last + 1) / q.framesPerShot;
    // One frame can make several shots due. With 3 frames per shot, a jump from position 1 to 7
    // gives due = 8 / 3 = 2 and adds 2. A late frame at a lower position leaves q.last alone and
    // adds 0.
    const int added = std::max(due - q.queued, 0);
    q.queued += added;
    return added;
}

// Hands out the due shots in order: 1 with a copy, 0 when none is due or the queue has ended, -1
// when no scan is set up. The lock keeps queueScanFrame from changing the shot during the copy.
int CKamera::takeScanShot(ScanShot* shot, int* frames) {
    TKCriticalSectionAutoBlock lock(sequenceLock);
    ScanQueue& q = scanQueue;
    if (q.frames == 0)
        return -1;
    if (q.ended || q.taken >= q.queued)
        return 0;
    *shot = q.shot[q.taken++];
    *frames = q.framesPerShot;
    return 1;
}

// Sends a frame down one of three paths: the scan queue if one is set up, two slots for runs with
// at most one extra frame, or the ring for longer runs. The status is recorded and posted first,
// so failed frames are reported too. Worker messages go out after sequenceLock is released.
void CKamera::DoFrameCallback(unsigned int status, Vexil_BUFFER* buffer) {
    const int mapped = frame_status(status);
    frameStatus = mapped;
    const int notice = status == Vexil_FRAME_STATUS_END_TRANSFER ? 13 : status == 52 ? 65 : mapped;
    addFrameStatus(notice, nullptr);
    postCallback(kCbFrameStatus);

    // A scan: every frame, complete or not, takes its place among the scan's shots.
    int shots = -1;
    {
        TKCriticalSectionAutoBlock lock(sequenceLock);
        if (scanQueue.frames > 0) {
            ++frameCounter;
            shots = queueScanFrame(status, buffer);
        }
    }
    for (int i = 0; i < shots; ++i)
        postWorker(kWkImageFrame);
    if (shots >= 0)
        return;

    if ((status != Vexil_FRAME_STATUS_END_TRANSFER && status != 52) || buffer == nullptr)
        return;

    bool post = false;
    {
        TKCriticalSectionAutoBlock lock(sequenceLock);
        const uint32_t c = ++frameCounter;
        // Stores the descriptor at frameSlots[row][col] and names it as frame pointer `pointer`. The copy too is
        // made under the worker's lock: a frame pointer may still name this slot while the worker reads it.
        auto store = [&](int row, int col, int pointer) {
            std::lock_guard<std::mutex> pointers(framePointerMutex);
            frameSlots[row][col] = *buffer;
            framePointers[pointer] = &frameSlots[row][col];
        };
        if (runExtraFrames <= 1) {
            // Without an extra frame each image uses row 0. With one, odd counts fill row 0 and
            // even counts row 1.
            const int row = runExtraFrames == 0 ? 0 : (c % 2 == 1 ? 0 : 1);
            for (int slot = 0; slot < 2; ++slot) {
                int expected = 0;
                // Claims the slot by swapping 0 for 2 in one atomic step; a slot already marked
                // busy is passed over for the next.
                if (slotBusy[slot].compare_exchange_strong(expected, 2)) {
                    store(row, slot, row);
                    lastSlot = slot;
                    slotBusy[slot] = 0;
                    break;
                }
            }
            post = runExtraFrames == 0 || c >= 2;
        } else {
            const unsigned n = onlineRunning.load() != 0 ? usable_notify(notifyPerFrame) : unsigned(kFrameSlots);
            // The first five frames fill rows 0 to 4, later ones wrap by n. With n = 3 the sixth
            // goes to row 5 % 3 = 2 and the seventh to row 0.
            const int row = c <= unsigned(kFrameSlots) ? int(c - 1) : int((c - 1) % n);
            const int ringPos = int((c - 1) % kFrameSlots);
            int slot = -1;
            for (int i = 0; i < kFrameSlots; ++i) {
                if (slotBusy[i].load() == 0) {
                    slot = i;
                    break;
                }
                // Counts the busy slots met, not the frames, so one frame can add several.
                ++droppedFrames;
                if (lastDroppedFrame == -1)
                    lastDroppedFrame = ringPos;
            }
            if (slot >= 0) {
                lastFreeSlot = slot;
                slotBusy[slot] = 2;
                bool keep = true;
                // After a drop at position 2, frames at 3, 4, 0 and 1 are not stored, and storing
                // resumes with the next one at 2. A frame that met a busy slot but then found a
                // free one clears its own mark and is kept.
                if (onlineRunning.load() != 0 && lastDroppedFrame >= 0) {
                    if (ringPos == lastDroppedFrame)
                        lastDroppedFrame = -1;
                    else
                        keep = false; // the ring waits for its old position
                }
                if (keep) {
                    store(row, 0, row);
                    lastSlot = slot;
                }
                slotBusy[slot] = 0;
            }
            // Every 100 frames, more than 19 counted drops raise the notify count by one, up to
            // kFrameSlots, so the worker is woken less often. The drop count starts again either
            // way.
            if (onlineRunning.load() != 0 && c % 100 == 0) {
                if (droppedFrames > 19 && notifyPerFrame < unsigned(kFrameSlots)) {
                    notifyPerFrame = usable_notify(notifyPerFrame) + 1;
                    savedNotifyPerFrame = notifyPerFrame.load();
                    imageProcessing.setNotifyPerFrame(notifyPerFrame);
                }
                droppedFrames = 0;
            }
            // Nothing is posted before five frames have come. With a notify count of 3 the first
            // posts are at frames 6 and 9.
            post = c >= unsigned(kFrameSlots) && c % usable_notify(notifyPerFrame) == 0;
        }
    }
    if (post)
        postWorker(kWkImageFrame);
}

// Stores the descriptor and status first, because direkttransfer and the worker's step read them
// from the members.
void CKamera::DoTransferCallback(unsigned int status, Vexil_BUFFER* buffer) {
    lastTransferBuffer = buffer != nullptr ? *buffer : Vexil_BUFFER{};
    frameStatus = frame_status(status);
    if (status == Vexil_FRAME_STATUS_END_TRANSFER || status == 52) {
        if (direkttransfer() == 0)
            postWorker(kWkTransferFrame);
        return;
    }
    postWorker(kWkTransferFailure);
}

// Finishes the transfer on the callback thread and returns 1, or returns 0 to leave it to the
// worker. It copies no image bytes; it sets Received, capped at BufferSize. transferState is
// already 0 when the user's callback runs.
int CKamera::direkttransfer() {
    if (directTransfer.load() == 0)
        return 0;
    transferState = 0;
    if (transferRecord != nullptr)
        transferRecord->Received = std::min(lastTransferBuffer.length, transferRecord->BufferSize);
    if (transferCallback != nullptr)
        transferCallback(frameStatus.load(), transferRecord, transferUser);
    return 1;
}

// Copies at most BufferSize bytes to the caller, then clears transferState before posting, so the
// receiver of the message finds the transfer finished.
void CKamera::DoWorkerThread_Transfer(unsigned long message) {
    workerBusy = 1;
    QLET_TRANSFER_DATA* rec = transferRecord;
    if (rec != nullptr && rec->pBuffer != nullptr && lastTransferBuffer.address != nullptr) {
        const uint32_t n = std::min(lastTransferBuffer.length, rec->BufferSize);
        std::memcpy(rec->pBuffer, lastTransferBuffer.address, n);
        rec->Received = n;
    }
    transferState = 0;
    postCallback(message);
    workerBusy = 0;
}

void CKamera::DoWorkerThread_Error(unsigned long message) {
    // Let go of the caller's record before the failure is announced.
    transferRecord = nullptr;
    postCallback(message);
}
