// Frame buffers, the frame transfer of the three acquisition kinds, raw data transfers, the transfer mode,
// the abort and the close of the frame transfer.

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Ties the sequence from openTransfer to the scope, so it is freed on each return after the open:
// the error exits as well as the normal end.
struct SequenceHolder {
    Vexil_FRAME_SEQUENCE* p = nullptr;
    ~SequenceHolder() { Vexil_Free(p); }
};

} // namespace

// Gives 0 when frame buffer j can hold the bytes, else 1. The 32-bit limit matches the
// descriptors, whose length field the callers fill with a uint32_t.
int CKamera::allocBuffer(int j, uint64_t bytes) {
    if (j < 0 || j >= kFrameBuffers || bytes == 0 || bytes > std::numeric_limits<uint32_t>::max())
        return 1;
    TKVirtualMemory& m = frameBuffers[j];
    // With keepBuffers set, a buffer from an earlier start is taken over if it is large enough. It
    // may then be larger than the frame, so descriptors must get their length from the frame size,
    // not from Size().
    if (keepBuffers != 0 && m.Buffer() != nullptr && m.Size() >= bytes)
        return 0;
    return m.Alloc(static_cast<unsigned long>(bytes)) == 0 ? 0 : 1;
}

void CKamera::freeBuffers() {
    for (TKVirtualMemory& m : frameBuffers)
        m.Free();
    // The descriptors hold bare pointers into the buffers just released, so they are emptied
    // together with them.
    for (Vexil_BUFFER& d : bufferDescriptors)
        d = Vexil_BUFFER{};
}

// If the list is refused, the transfer is closed and the list is written once more. That close
// also resets acquisitionKind and scanShots, so callers must test their open state after this
// call, not before it.
int CKamera::commitFeatures() {
    int r = featureListe.SetFrameFeatures();
    if (r == 0)
        return 0;
    CloseFrameTransfer();
    frameTransferOpen = 0;
    return featureListe.SetFrameFeatures();
}

int CKamera::writeFrameFeatures(unsigned type, QLET_ACQUIS_PARA* acq, bool tarviFrame, int* xpos, int* ypos, int n,
                                int shots) {
    CFrameFeatures ff;
    int r = featureListe.GetFrameFeatures(type, &ff);
    if (r != 0)
        return r;
    // The per-type settings wrap around for shot numbers of kFrameTypes and above, while the
    // feature list is still addressed with the full type.
    const unsigned t = type % kFrameTypes;
    featureListe.setz_acqparam(acq, cameraType, transferModeFlag, int(readX), int(readY), int(readWidth),
                               int(readHeight), frameLineWord[t], frameFlagA[t], frameGain[t], frameOffset[t],
                               frameFlagB[t], keepFrameFormat, frameFormat, frameByteC[t], trivaneBinning, antiMoire, 1,
                               1, featureValueE, featureValueF, frameFlagD[t], type, &ff);
    if (tarviFrame && cameraType == 20)
        ConfigureFeaturesForTarvi(&ff, int(type), acq);
    // Prepare passes null here; only scans report positions. n is the capacity of both arrays, and
    // an entry stays untouched when no position is set.
    if (xpos != nullptr && ypos != nullptr && int(type) < n) {
        int x = 0;
        int y = 0;
        int set = 0;
        ff.getaktpos(&x, &y, &set);
        if (set != 0) {
            xpos[type] = x;
            ypos[type] = y;
        }
        // The following shot's position is entered in advance and replaced by that shot's own when
        // its turn comes. With 4 shots and n = 4, type 2 also fills entry 3, and type 3 looks no
        // further.
        if (int(type) < shots - 1 && int(type) + 1 < n) {
            ff.getnextpos(&x, &y, &set);
            if (set != 0) {
                xpos[type + 1] = x;
                ypos[type + 1] = y;
            }
        }
    }
    r = featureListe.SetFrameFeatures0(type, &ff);
    if (r != 0)
        return r;
    return commitFeatures();
}

// Opens a transfer for n consecutive frame types; n = 3 and firstType = 1 give the indexes 1, 2,
// 3. The caller owns *out even when the open fails, and reads the frame sizes from its entries
// after success.
int CKamera::openTransfer(int n, unsigned firstType, Vexil_FRAME_SEQUENCE** out) {
    *out = Vexil_Alloc_FRAME_SEQUENCE(uint32_t(n));
    if (*out == nullptr)
        return 1;
    (*out)->count = n;
    for (int i = 0; i < n; ++i)
        (*out)->entry[i].index = firstType + unsigned(i);
    return vexilink_status(Vexil_OpenFrameTransfer(guid, *out));
}

int CKamera::Prepare(QLET_ACQUIS_PARA* acq) {
    if (acq == nullptr)
        return 2;
    if (acquisitionKind.load() > kAcqImage)
        CloseFrameTransfer();
    // The main frame takes one place of a sequence, so at most Vexil_SEQUENCE_MAX - 1 extra frames
    // fit.
    const int e = std::clamp(extraFrames, 0, Vexil_SEQUENCE_MAX - 1);
    int n = 1;
    if (cameraType == 20 && (acq->AcquisMode == QLET_ACQUIS_MODE_TARVI_5FRAME_SHUTTER ||
                             acq->AcquisMode == QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER))
        n = e + 1;
    for (int i = 0; i < n; ++i) {
        const int r = writeFrameFeatures(unsigned(i), acq, true, nullptr, nullptr, 0, 0);
        if (r != 0)
            return r;
    }
    // The buffers are laid out in groups of e + 1, so another number of extra frames forces a new
    // open and a new layout.
    if (bufferExtraFrames != e)
        frameTransferOpen = 0;
    if (frameTransferOpen == 0) {
        SequenceHolder seq;
        const int r = openTransfer(n, 0, &seq.p);
        acquisitionKind = kAcqImage;
        if (r != 0)
            return r;
        frameTransferOpen = 1;
        int k = 1;
        if (acq->OnlineMode != QLET_ACQUIS_ONESHOT) {
            k = 4;
            // Continuous operation wants four groups of buffers and takes fewer if the array is
            // too small. For e = 4, a quotient kFrameBuffers / 5 of 3 gives 3 groups and 15
            // buffers; a quotient of 4 or more leaves 4 groups and 20 buffers. One-shot needs a
            // single group.
            if (e != 0 && kFrameBuffers / (e + 1) <= 3)
                k = kFrameBuffers / (e + 1);
        }
        bufferCount = uint32_t(e != 0 ? k * (e + 1) : k);
        const uint64_t bytes = seq.p->entry[0].frameBytes;
        for (uint32_t j = 0; j < bufferCount; ++j) {
            if (allocBuffer(int(j), bytes) != 0) {
                // Nothing is handed to the bus library with a missing buffer; the next start reopens.
                frameTransferOpen = 0;
                bufferCount = 0;
                return 1;
            }
            bufferDescriptors[j] = Vexil_BUFFER{frameBuffers[j].Buffer(), uint32_t(bytes)};
            bufferList[j] = &bufferDescriptors[j];
        }
        bufferExtraFrames = e;
    }
    for (int i = 0; i <= e && i < kFrameSlots; ++i)
        slotBusy[i] = 0;
    return 0;
}

int CKamera::PrepareScan(QLET_ACQUIS_PARA_SCAN* scan, QLET_ACQUIS_PARA* acq, int* xpos, int* ypos, int n) {
    if (scan == nullptr || acq == nullptr)
        return 2;
    int s = 1;
    switch (acq->AcquisMode) {
    case QLET_ACQUIS_MODE_FOUR_SHOT:
        s = 4;
        break;
    case QLET_ACQUIS_MODE_NINE_SHOT:
        s = 9;
        break;
    case QLET_ACQUIS_MODE_SIXTEEN_SHOT:
        s = 16;
        break;
    case QLET_ACQUIS_MODE_THIRTYSIX_SHOT:
        s = 36;
        break;
    default:
        break;
    }
    if ((acquisitionKind.load() != kAcqScan && acquisitionKind.load() != kAcqScanRunning) || s != scanShots)
        CloseFrameTransfer();
    if (scan->pShotAcqCtrl != nullptr)
        s = std::max(1, std::min(s, scan->NumberOfShotAcqCtrl));
    // Every frame of every shot has a buffer of its own, and one start request asks for all of them: with
    // several frames per shot it names each frame's type, at most Vexil_SEQUENCE_MAX of them.
    const int e = std::clamp(extraFrames, 0, kFrameSlots - 1);
    // Four shots with two extra frames each make 4 * 3 = 12 buffers.
    const int frames = s * (e + 1);
    if (frames > kFrameBuffers || (e > 0 && frames > Vexil_SEQUENCE_MAX))
        return 2;
    CAcqCtrl local;
    // The record points at the local copy only while the shots are written.
    struct Restore {
        QLET_ACQUIS_PARA* acq;
        QLET_ACQCTRL saved;
        // Runs on each return, also when writing a shot fails. As restore is declared after local,
        // it is destroyed first, so the caller's record never refers to a dead copy.
        ~Restore() { acq->AcqCtrl = saved; }
    } restore{acq, acq->AcqCtrl};
    for (int i = 0; i < s; ++i) {
        if (scan->pShotAcqCtrl != nullptr && scan->pShotAcqCtrl[i] != nullptr) {
            copy_acqctrl(scan->pShotAcqCtrl[i], local.capacity(), local.get());
            acq->AcqCtrl = *local.get();
        } else {
            // Without a control record the shot gets an empty block list; otherwise it would
            // inherit the blocks of the shot before it.
            acq->AcqCtrl.NumberOfBlocks = 0;
            acq->AcqCtrl.pBlockPointerList = nullptr;
        }
        const int r = writeFrameFeatures(unsigned(i), acq, false, xpos, ypos, n, s);
        if (r != 0)
            return r;
    }
    if (bufferExtraFrames != e)
        frameTransferOpen = 0;
    // Tested after the loop, because commitFeatures may have closed the transfer while the shots
    // were written.
    if (frameTransferOpen == 0 || acquisitionKind.load() < kAcqScan) {
        SequenceHolder seq;
        const int r = openTransfer(s, 0, &seq.p);
        acquisitionKind = kAcqScan;
        scanShots = s;
        if (r != 0)
            return r;
        frameTransferOpen = 1;
        bufferCount = uint32_t(frames);
        // One buffer per descriptor, kept from scan to scan: a frame the worker has not read yet is never
        // overwritten by a later one of the same scan.
        for (uint32_t j = 0; j < bufferCount; ++j) {
            // The frames of one shot lie side by side and share its size: with e = 2, buffers 0 to
            // 2 use entry 0 and buffers 3 to 5 use entry 1.
            const uint32_t bytes = seq.p->entry[j / uint32_t(e + 1)].frameBytes;
            if (allocBuffer(int(j), bytes) != 0) {
                frameTransferOpen = 0;
                bufferCount = 0;
                return 1;
            }
            bufferDescriptors[j] = Vexil_BUFFER{frameBuffers[j].Buffer(), bytes};
            bufferList[j] = &bufferDescriptors[j];
        }
        bufferExtraFrames = e;
    }
    for (int i = 0; i <= e; ++i)
        slotBusy[i] = 0;
    return 0;
}

// Sets up frame type 1 for raw data and leaves the needed size in transferBytes. It must follow
// the commit's possible close, hence the test of acquisitionKind further down.
int CKamera::PrepareDataTransfer(QLET_TRANSFER_DATA* rec) {
    if (rec == nullptr)
        return 2;
    CFrameFeatures ff;
    int r = featureListe.GetFrameFeatures(1, &ff);
    if (r != 0)
        return r;
    CFeatureListe::setz_transferparam(rec->Parameter, transferModeFlag, &ff);
    r = featureListe.SetFrameFeatures0(1, &ff);
    if (r != 0)
        return r;
    r = commitFeatures();
    if (r != 0)
        return r;
    if (acquisitionKind.load() != kAcqDataTransfer) {
        SequenceHolder seq;
        r = openTransfer(1, 1, &seq.p);
        acquisitionKind = kAcqDataTransfer;
        directTransfer = 0;
        if (r != 0)
            return r;
        frameTransferOpen = 1;
        bufferCount = 1;
        transferBytes = seq.p->entry[0].frameBytes;
        bufferList[0] = &bufferDescriptors[0];
    }
    directTransfer = 0;
    // A caller's buffer is used directly only if the whole frame fits. If transferBytes is 4096, a
    // BufferSize of 4095 goes through internal buffer 0, and directTransfer stays 0.
    if (rec->pBuffer == nullptr || rec->BufferSize < transferBytes) {
        if (allocBuffer(0, transferBytes) != 0)
            return 1;
        bufferDescriptors[0] = Vexil_BUFFER{frameBuffers[0].Buffer(), uint32_t(transferBytes)};
    } else {
        // The bus library writes straight into the caller's memory here, so that memory must stay
        // valid until the transfer has ended.
        bufferDescriptors[0] = Vexil_BUFFER{rec->pBuffer, uint32_t(transferBytes)};
        directTransfer = 1;
    }
    bufferList[0] = &bufferDescriptors[0];
    return 0;
}

void CKamera::fillAcqRecord(Vexil_FRAME_CALLBACK callback, uint32_t repeat, int sequenceLength) {
    acqRecord->bufferCount = bufferCount;
    acqRecord->buffers = bufferList;
    acqRecord->repeat = repeat;
    acqRecord->sequenceLength = 0;
    acqRecord->callback = callback;
    acqRecord->user = this;
    // Unused places are zeroed so that no types remain from an earlier start: a length of 3 gives
    // 0, 1, 2, then zeros.
    for (int i = 0; i < Vexil_SEQUENCE_MAX; ++i)
        acqRecord->sequence[i] = i < sequenceLength ? uint32_t(i) : 0u;
}

int CKamera::StartDataTransfer(QLET_TRANSFER_DATA* rec, QLET_TRANSFER_CALLBACK cb, void* user) {
    if (rec == nullptr)
        return 2;
    // Checked before the close: closing would end the running acquisition and clear these flags.
    if (oneShotState.load() != 0 || onlineRunning.load() != 0 || transferState.load() != 0)
        return 2;
    if (acquisitionKind.load() != kAcqDataTransfer) {
        const int r = CloseFrameTransfer();
        if (r != 0)
            return r;
    }
    setTransferCallback(cb, rec, user);
    int r = PrepareDataTransfer(rec);
    if (r != 0)
        return r;
    // A null buffer is a size query: the needed size is returned in BufferSize and nothing is
    // started.
    if (rec->pBuffer == nullptr) {
        rec->BufferSize = uint32_t(std::min<uint64_t>(transferBytes, std::numeric_limits<uint32_t>::max()));
        return 0;
    }
    // Set before the start because the callback can run before Vexil_StartAcquisition returns.
    transferState = 2;
    fillAcqRecord(&CKamera::TransferCallback, 1, 1);
    stopFlag = 0;
    r = vexilink_status(Vexil_StartAcquisition(guid, acqRecord));
    if (r != 0)
        return r;
    // The frame may already be in (and the state back at 0).
    int starting = 2;
    // Only a state still at 2 becomes 1. A plain store would turn a finished transfer's 0 back
    // into 1, and later starts would be refused as busy.
    transferState.compare_exchange_strong(starting, 1);
    return 0;
}

int CKamera::SetTransferMode(int mode) {
    if (Vexil_GetFrameTransferMode(guid) != -1) {
        if (onlineRunning.load() != 0)
            return 12;
        if (Vexil_CloseFrameTransfer(guid) != 0)
            return 11;
        oneShotState = 0;
        frameTransferOpen = 0;
    }
    // The mode combines two switches: 0 gives flag 0 and value 1, 1 gives 0 and 2, 2 gives 1 and
    // 1, 3 gives 1 and 2. Other modes act like 0. The flag takes effect when frame features are
    // next written.
    transferModeFlag = mode == 2 || mode == 3 ? 1 : 0;
    int32_t value = mode == 1 || mode == 3 ? 2 : 1;
    return vexilink_status(Vexil_InternConfig(guid, &value, 5));
}

int CKamera::AbortAcquisition() {
    if (onOwnThread()) {
        // The lock's holder may be waiting for this very thread to become idle.
        std::unique_lock<std::recursive_mutex> lock(startStopMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            {
                std::lock_guard<std::mutex> guard(pseudoliveLock);
                pseudolive.clearPending();
            }
            stopFlag = 1;
            // Leaves the abort to finishDeferredAbort. The 0 returned here means that the request
            // was noted, not that the acquisition has ended.
            abortDeferred = 1;
            return 0;
        }
        return AbortAcquisition0();
    }
    std::lock_guard<std::recursive_mutex> lock(startStopMutex);
    return AbortAcquisition0();
}

void CKamera::finishDeferredAbort() {
    // The exchange takes the request in one step, so several deferred requests or competing
    // callers lead to one abort.
    if (abortDeferred.exchange(0) == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(startStopMutex);
    AbortAcquisition0();
}

// Callers hold startStopMutex. The state is reset even if the bus library reports an error, and
// its result is returned at the end. The buffers are kept; freeing them is left to
// CloseFrameTransfer.
int CKamera::AbortAcquisition0() {
    {
        std::lock_guard<std::mutex> guard(pseudoliveLock);
        pseudolive.clearPending();
    }
    if (oneShotState.load() != 0 || onlineRunning.load() != 0) {
        if (cameraType == 11)
            tk_sleep_ms(2000);
        else if (cameraType == 14 || cameraType == 15)
            tk_sleep_ms(1000);
    }
    const int result = vexilink_status(Vexil_AbortAcquisition(guid));
    oneShotState = 0;
    onlineRunning = 0;
    stopDelivery();
    lastFrameIndex = -1;
    frameTransferOpen = 0;
    if (shadingWait.load() != 0) {
        // The state is set before the post, so the woken waiter already finds the 2 and can tell
        // the abort from a normal result.
        shadingWait = 2;
        shadingMailbox.Post(0);
    }
    shadingAborted = 1;
    piezoAborted = 1;
    if (piezoWait.load() != 0) {
        piezoWait = 2;
        piezoMailbox.Post(0);
    }
    return result;
}

void CKamera::stopDelivery() {
    // Must come first: the lists and pointers below may be cleared only once the worker is through
    // with them. Each then gets its own short lock, and no two of these are held together.
    wait_for_acq_end();
    callerImages.loeschalles();
    {
        TKCriticalSectionAutoBlock lock(frameStatusLock);
        frameStatusList.clear();
    }
    {
        std::lock_guard<std::mutex> lock(framePointerMutex);
        framePointers[0] = nullptr;
    }
    {
        TKCriticalSectionAutoBlock lock(sequenceLock);
        scanQueue.ended = true;
    }
}

int CKamera::CloseFrameTransfer() {
    {
        // The worker may still be reading the buffers freed here and writing the caller's images. On one of the
        // camera's own threads the lock's holder may be waiting for this thread, so it is not waited for.
        std::unique_lock<std::recursive_mutex> lock(startStopMutex, std::defer_lock);
        if (onOwnThread())
            (void)lock.try_lock();
        else
            lock.lock();
        stopDelivery();
    }
    int result = 0;
    // A refused close is followed by an abort and a pause of 100 ms, up to three times. The abort
    // clears the running flags, so its long wait for some camera types normally occurs only in the
    // first round.
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = vexilink_status(Vexil_CloseFrameTransfer(guid));
        if (result == 0) {
            oneShotState = 0;
            onlineRunning = 0;
            frameTransferOpen = 0;
            transferState = 0;
            // Freed only after a successful close; until then the bus library may still hold these
            // addresses.
            if (keepBuffers == 0)
                freeBuffers();
            break;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(startStopMutex);
            AbortAcquisition0();
        }
        tk_sleep_ms(100);
    }
    // Reset after a failed close too, so the next preparation opens a new transfer instead of
    // reusing this one.
    acquisitionKind = kAcqNone;
    scanShots = 0;
    return result;
}
