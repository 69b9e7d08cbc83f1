// The start of an image acquisition (one-shot, online, multi-frame), the one-shot request that waits for the
// running one-shot, and the control of a running online acquisition.

#include "Toolkit_Orvanta/Common/tk_thread.h"
#include "Toolkit_Orvanta/Common/tk_time.h"
#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/pipeline/ImageRecords.h"

#include <algorithm>
#include <cstring>

namespace {

bool inModes(int mode, std::initializer_list<int> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// The mode a one-shot request is compared with: the special single-shot modes count as the single shot.
int pseudoliveMode(int mode) {
    if (inModes(mode, {QLET_ACQUIS_MODE_HALVORSUND_DRAFT, QLET_ACQUIS_MODE_HALVORSUND_AF, QLET_ACQUIS_MODE_SMEAR_CORR,
                       QLET_ACQUIS_MODE_ZWEK_RAW, QLET_ACQUIS_MODE_ZWEK_DNG, QLET_ACQUIS_MODE_ZWEK_JPGL,
                       QLET_ACQUIS_MODE_ZWEK_JPGH, QLET_ACQUIS_MODE_ANTIMOIRE}))
        return QLET_ACQUIS_MODE_SINGLE_SHOT;
    return mode;
}

long even(long v, bool mono) {
    return mono ? v : v & ~1L;
}

struct BusyFlag {
    std::atomic<int>& flag;
    ~BusyFlag() { flag = 0; }
};

} // namespace

void CKamera::setz_8bit(int value) {
    dibOutput = value == 4 ? 1 : 0;
    reduc8Bit = value;
}

void CKamera::storeProcessPara(const PROCESS_PARA_INTERN& proc) {
    pendingProcessPara = proc;
    if (proc.pColorMatrix != nullptr) {
        std::memcpy(pendingColourMatrix, proc.pColorMatrix, sizeof pendingColourMatrix);
        pendingProcessPara.pColorMatrix = pendingColourMatrix;
    } else {
        pendingProcessPara.pColorMatrix = nullptr;
    }
}

bool CKamera::takePendingParameters(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc) {
    TKCriticalSectionAutoBlock lock(paramLock);
    if (parametersPending == 0 || acq == nullptr || proc == nullptr)
        return false;
    *acq = pendingAcquisPara.para;
    *proc = pendingProcessPara;
    parametersPending = 0;
    return true;
}

int CKamera::StartImageAcquisition(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc, QLET_IMAGE** images, unsigned count,
                                   QLET_IMAGE_CALLBACK callback, void* user) {
    groessenkorrektur(int(acq.BinningMode), &proc, acq.BinningX, acq.BinningY, int(acq.SubSampX), int(acq.SubSampY));
    if (startBusy.exchange(1) != 0)
        return 45;
    BusyFlag busy{startBusy};
    if (cameraType == 20 && acq.AcquisMode == QLET_ACQUIS_MODE_SINGLE_SHOT)
        acq.AcquisMode = QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER;
    if (oneShotState.load() == 1) {
        antiMoire = acq.AcquisMode == QLET_ACQUIS_MODE_ANTIMOIRE ? 1 : 0;
        if (pseudoliveMode(int(acq.AcquisMode)) != runningMode)
            return 2;
        int r = 0;
        {
            std::lock_guard<std::mutex> guard(pseudoliveLock);
            r = pseudolive.setzen(acq, proc, images, count, callback, user);
            if (r == 0)
                pseudolive.setzlut(&lut);
        }
        if (r == 20)
            return 45;
        if (r != 0)
            return 2;
        setz_8bit(acq.Reduc8Bit);
        return 0;
    }
    return StartImageAcquisition0(acq, proc, images, count, callback, user);
}

int CKamera::StartImageAcquisition0(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc, QLET_IMAGE** images, unsigned count,
                                    QLET_IMAGE_CALLBACK callback, void* user) {
    std::unique_lock<std::recursive_mutex> lock(startStopMutex, std::defer_lock);
    const bool onWorker = onWorkerThread();
    if (onWorker) {
        // The worker's restart: an abort that holds the lock waits for this thread, so it gives up on the stop
        // flag instead of blocking.
        while (!lock.try_lock()) {
            if (stopFlag.load() != 0 || workerHeld.load() != 0)
                return 1;
            tk_sleep_ms(1);
        }
    } else {
        lock.lock();
    }
    if (images == nullptr || count == 0 || images[0] == nullptr)
        return 2;
    // The worker may still be finishing the image of the one-shot before (its geometry, pipeline and targets are
    // rewritten below): it is waited for and takes no message until they are all written.
    WorkerPause holdWorker(*this, !onWorker);

    // 1..5: notification, shading binning, mode and output checks
    savedNotifyPerFrame = notifyPerFrame.load();
    if (cameraType == 20 && acq.OnlineMode == QLET_ACQUIS_ONESHOT) {
        notifyPerFrame = 5;
        imageProcessing.setNotifyPerFrame(5);
    }
    imageProcessing.setShadingBinning(int(acq.BinningMode), acq.BinningX, acq.BinningY, int(acq.SubSampX),
                                      int(acq.SubSampY));
    if (cameraType == 20 && acq.AcquisMode == QLET_ACQUIS_MODE_SINGLE_SHOT)
        acq.AcquisMode = QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER;
    if (acq.Reduc8Bit == 4 && testprocessdib(&proc) != 0)
        return 2;
    int mode = takeFrameFormat(int(acq.AcquisMode));
    if (mode == QLET_ACQUIS_MODE_ANTIMOIRE) {
        antiMoire = 1;
        mode = 0;
    } else {
        antiMoire = 0;
    }

    // 6, 7: smear correction and the region fit
    smearCorr.setzgroessen(long(fullWidth), long(fullHeight), long(sensorWidth), long(sensorHeight), 32, 22);
    int overScan = int(acq.OverScan);
    smearCorr.setzacq(cameraType, &mode, &overScan, &proc.ImagePart);
    acq.OverScan = uint32_t(overScan);
    acq.AcquisMode = QLET_ACQUIS_MODE(mode);
    groessenkorrektur(int(acq.BinningMode), &proc, acq.BinningX, acq.BinningY, int(acq.SubSampX), int(acq.SubSampY));

    // 8, 9: a running acquisition gives way; the geometry
    if (onlineRunning.load() != 0 || (oneShotState.load() == 1 && acq.OnlineMode != QLET_ACQUIS_ONESHOT))
        AbortAcquisition0();
    int r = ausschnitt(&acq, &proc);
    if (r != 0)
        return r;

    // 10: what the worker compares online changes with
    {
        TKCriticalSectionAutoBlock guard(paramLock);
        pendingAcquisPara.setzen(&acq);
        storeProcessPara(proc);
    }

    // 11, 12: the raw frame image and the Trivane flag
    runFormat = inModes(mode, {0x115, 0x116, 0x122, 0x123, 0x124, 0x125, 0x134, 0x136}) ? formatCode2 : formatCode;
    if (mode == QLET_ACQUIS_MODE_TARVI_1FRAME_SHUTTER || mode == QLET_ACQUIS_MODE_TARVI_1FRAME_NOSHUTTER)
        extraFrames = 0;
    setzimage0();
    trivaneBinning = cameraType == 16 && acq.BinningMode != QLET_BINNING_NOT ? 1 : 0;

    // 13: frame features, frame transfer, buffers
    r = Prepare(&acq);
    if (r != 0)
        return r;

    // 14..16: the processing intermediates
    const bool mono = monochrome != 0;
    runProcessPara = proc;
    runProcessPara.ImagePart.X = int32_t(even(proc.ImagePart.X / std::max(binX, 1L), mono));
    runProcessPara.ImagePart.Y = int32_t(even(proc.ImagePart.Y / std::max(binY, 1L), mono));
    runProcessPara.ImagePart.Width = int32_t(even(proc.ImagePart.Width / std::max(binX, 1L), mono));
    runProcessPara.ImagePart.Height = int32_t(even(proc.ImagePart.Height / std::max(binY, 1L), mono));
    rawImage.pData = &bufferList[0];
    images[0]->BayerCode = runFormat;
    images[0]->ExposureTicks = int32_t(acq.ExposureTicks);
    images[0]->SecondExposure = int32_t(acq.SecondExposure);
    r = imageProcessing.ergaenz_aufnahme(&proc, extraFrames);
    if (r != 0)
        return r;
    templateImage = *images[0];
    r = imageProcessing.ProcessImage0(&rawImage, &proc, &lut, images[0], readX, readY, test_camera_bw_doppel(mode));
    if (r != 0)
        return r;

    // 17: the caller's images and callback
    setImageCallback(callback, user);
    callerImages.loeschalles();
    {
        TKCriticalSectionAutoBlock guard(frameStatusLock);
        frameStatusList.clear();
    }
    for (unsigned i = 0; i < count; ++i)
        if (callerImages.add(reinterpret_cast<intptr_t>(images[i])) < 0)
            return 1;
    callerImages.setztyp(acq.OnlineMode == QLET_ACQUIS_ONLINE_RINGBUFFER ? 1 : 0);

    // 18, 19: frame ring, geometry snapshot, re-ordering
    resetFrameCounters(extraFrames);
    setzdimension();
    imageProcessing.setDoBrightnessCorrection(false);
    const int bytesPerPixel = (frameBits + 7) / 8;
    // The re-ordering reads 8-bit samples when given a phase. The phase is the last frame's, 1 before any
    // frame: only a run whose camera sends 8-bit samples passes it, or the first run of a camera's 16-bit
    // frames would be re-ordered byte by byte.
    const bool eightBitFrames = acq.Reduc8Bit != 0 && acq.Reduc8Bit != 16;
    const int reorderPhase = eightBitFrames ? std::max(colourPhase, 1) : 0;
    if (inModes(mode, {0x134, 0x136, 0x122, 0x123, 0x124, 0x125})) {
        imageProcessing.setReOrderFlag(1, int(readWidth), int(readHeight), bytesPerPixel, reorderPhase);
    } else if (inModes(mode, {0x139, 0x140})) {
        imageProcessing.setReOrderFlag(2, int(readWidth), int(readHeight), bytesPerPixel, reorderPhase);
    } else if (inModes(mode, {0x137, 0x138})) {
        imageProcessing.setReOrderFlag(3, int(readWidth), int(readHeight * stepY), bytesPerPixel, reorderPhase);
        if (onlineRunning.load() == 0)
            imageProcessing.setDoBrightnessCorrection(true);
    } else {
        imageProcessing.setReOrderFlag(0, 0, 0, 0, 0);
    }

    // 20..23: the bus acquisition
    // A multi-frame image of one frame type (the two fields) is that type's cycles; the Tarvi five-frame
    // modes open a type per frame, one cycle of which is the image.
    const bool typePerFrame = cameraType == 20 && (mode == QLET_ACQUIS_MODE_TARVI_5FRAME_SHUTTER ||
                                                   mode == QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER);
    const uint32_t oneShotCycles = typePerFrame ? 1u : uint32_t(std::clamp(extraFrames, 0, 254) + 1);
    fillAcqRecord(&CKamera::FrameCallback,
                  acq.OnlineMode != QLET_ACQUIS_ONESHOT ? Vexil_REPEAT_ENDLESS : oneShotCycles, extraFrames + 1);
    runSensorMode = sensorMode;
    setz_8bit(acq.Reduc8Bit);
    if (startHook != nullptr)
        startHook(startHookUser);

    // 24, before the bus start: the first frame may be in and on the worker before the start call returns, and
    // the worker's one-shot restart and the frame callback read this state.
    const int wasOneShot = oneShotState.load();
    const int wasOnline = onlineRunning.load();
    const int wasMode = runningMode;
    if (acq.OnlineMode != QLET_ACQUIS_ONESHOT) {
        oneShotState = 0;
        onlineRunning = 1;
    } else {
        oneShotState = 1;
        onlineRunning = 0;
    }
    runningMode = mode;
    // Everything the worker reads is in place. A worker held through the bus start would drop the message of
    // a frame that comes before the start call returns, and that image would never be delivered.
    holdWorker.release();
    reset_acq_end();
    r = vexilink_status(Vexil_StartAcquisition(guid, acqRecord));
    if (r != 0) {
        oneShotState = wasOneShot;
        onlineRunning = wasOnline;
        runningMode = wasMode;
        return r;
    }
    return 0;
}

int CKamera::takeFrameFormat(int mode) {
    if (mode >= QLET_ACQUIS_MODE_ZWEK_RAW && mode <= QLET_ACQUIS_MODE_ZWEK_JPGH) {
        frameFormat = mode - QLET_ACQUIS_MODE_ZWEK_RAW;
        return 0;
    }
    if (mode == QLET_ACQUIS_MODE_HALVORSUND_DRAFT) {
        frameFormat = 4;
        return 0;
    }
    if (mode == QLET_ACQUIS_MODE_HALVORSUND_AF) {
        frameFormat = 5;
        return 0;
    }
    if (keepFrameFormat == 0)
        frameFormat = 0;
    return mode;
}

void CKamera::restart_pseudolive() {
    if (oneShotState.load() != 0)
        oneShotState = 2;
    QLET_ACQUIS_PARA acq{};
    PROCESS_PARA_INTERN proc{};
    QLET_IMAGE** images = nullptr;
    unsigned count = 0;
    QLET_IMAGE_CALLBACK callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> guard(pseudoliveLock);
        if (!pseudolive.pending())
            return;
        std::memcpy(&lut, &pseudolive.lutHead, sizeof pseudolive.lutHead);
        lut.pValues = pseudolive.lutTable;
        pseudolive.clearPending();
        acq = pseudolive.acq.para;
        proc = pseudolive.proc;
        images = pseudolive.images.get();
        count = pseudolive.count;
        callback = pseudolive.callback;
        user = pseudolive.user;
    }
    // The stored images and blocks stay put: a new request is stored only while the restarted one-shot runs,
    // which is after the start has taken them over.
    if (StartImageAcquisition0(acq, proc, images, count, callback, user) != 0) {
        addFrameStatus(11, nullptr);
        postCallback(kCbErrorNotice);
    }
}

int CKamera::ConfigureOnline(QLET_ACQUIS_PARA* acq) {
    if (acq == nullptr)
        return 2;
    const int frames = std::clamp(extraFrames, 0, Vexil_SEQUENCE_MAX - 1) + 1;
    int result = 1;
    for (int j = 0; j < frames; ++j) {
        CFrameFeatures ff;
        int r = featureListe.GetFrameFeatures(unsigned(j), &ff);
        if (r != 0)
            return r;
        const unsigned t = unsigned(j) % kFrameTypes;
        featureListe.setz_acqparam(acq, cameraType, transferModeFlag, int(readX), int(readY), int(readWidth),
                                   int(readHeight), frameLineWord[t], frameFlagA[t], frameGain[t], frameOffset[t],
                                   frameFlagB[t], keepFrameFormat, frameFormat, frameByteC[t], trivaneBinning,
                                   antiMoire, 1, 1, featureValueE, featureValueF, frameFlagD[t], unsigned(j), &ff);
        if (cameraType == 20)
            ConfigureFeaturesForTarvi(&ff, j, acq);
        r = featureListe.SetFrameFeatures0(unsigned(j), &ff);
        if (r != 0)
            return r;
        result = featureListe.SetFrameFeatures();
    }
    return result;
}

bool CKamera::ExposureOnlyChanged(const QLET_ACQUIS_PARA* a, const PROCESS_PARA_INTERN* p, const QLET_ACQUIS_PARA* b,
                                  const PROCESS_PARA_INTERN* q, unsigned x0, unsigned y0) const {
    if (a == nullptr || p == nullptr || b == nullptr || q == nullptr)
        return false;
    if (a->AcqCtrl.NumberOfBlocks != b->AcqCtrl.NumberOfBlocks ||
        a->AcqCtrl.OutputSelection != b->AcqCtrl.OutputSelection)
        return false;
    if (a->AcqCtrl.NumberOfBlocks != 0) {
        if (a->AcqCtrl.pBlockPointerList == nullptr || b->AcqCtrl.pBlockPointerList == nullptr)
            return false;
        for (uint32_t i = 0; i < a->AcqCtrl.NumberOfBlocks; ++i) {
            const QLET_BLOCK* x = a->AcqCtrl.pBlockPointerList[i];
            const QLET_BLOCK* y = b->AcqCtrl.pBlockPointerList[i];
            if (x == nullptr || y == nullptr)
                return false;
            if (*reinterpret_cast<const uint8_t*>(x) != *reinterpret_cast<const uint8_t*>(y))
                return false;
        }
    }
    if (a->AcquisMode != b->AcquisMode || a->BinningMode != b->BinningMode || a->BinningX != b->BinningX ||
        a->BinningY != b->BinningY || a->DataSource != b->DataSource || a->OnlineMode != b->OnlineMode ||
        a->OverScan != b->OverScan || a->Reduc8Bit != b->Reduc8Bit || a->SoftwareGain != b->SoftwareGain ||
        a->SubSampX != b->SubSampX || a->SubSampY != b->SubSampY)
        return false;
    if (std::memcmp(p->ProcessList, q->ProcessList, sizeof p->ProcessList) != 0)
        return false;
    if (std::memcmp(p->ColorGain, q->ColorGain, sizeof p->ColorGain) != 0)
        return false;
    if (std::memcmp(&p->ImagePart, &q->ImagePart, sizeof p->ImagePart) != 0 || q->ImagePart.X != int32_t(x0) ||
        q->ImagePart.Y != int32_t(y0))
        return false;
    if (std::memcmp(&p->SoftwarePart, &q->SoftwarePart, sizeof p->SoftwarePart) != 0 ||
        std::memcmp(p->RawFactor, q->RawFactor, sizeof p->RawFactor) != 0)
        return false;
    if (q->pColorMatrix != nullptr &&
        (p->pColorMatrix == nullptr || std::memcmp(p->pColorMatrix, q->pColorMatrix, 9 * sizeof(double)) != 0))
        return false;
    if (p->pBlemishData != nullptr && q->pBlemishData != nullptr) {
        const QLET_BLEMISH_DATA& d = *p->pBlemishData;
        const QLET_BLEMISH_DATA& e = *q->pBlemishData;
        if (d.Length != e.Length)
            return false;
        if (d.Length > 0 && d.pData != e.pData &&
            (d.pData == nullptr || e.pData == nullptr || std::memcmp(d.pData, e.pData, size_t(d.Length)) != 0))
            return false;
    }
    return true;
}

int CKamera::QueueOnlineParameter(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc) {
    // The worker writes the frame features of a queued change under the same lock.
    TKCriticalSectionAutoBlock guard(paramLock);
    if (ExposureOnlyChanged(&pendingAcquisPara.para, &pendingProcessPara, &acq, &proc, unsigned(readX),
                            unsigned(readY))) {
        pendingAcquisPara.setzen(&acq);
        return ConfigureOnline(&acq);
    }
    if (onlineRunning.load() == 0)
        return 16;
    if (int(acq.AcquisMode) != runningMode)
        return 2;
    const int r = ausschnitt(&acq, &proc);
    if (r != 0)
        return r;
    if (acq.AcquisMode == QLET_ACQUIS_MODE_SINGLE_SHOT && proc.ImagePart.Divisor != runProcessPara.ImagePart.Divisor)
        return 2;
    if (vergl_online(&runProcessPara, &proc) != 0)
        return 2;
    pendingAcquisPara.setzen(&acq);
    storeProcessPara(proc);
    parametersPending = 1;
    return 0;
}

int CKamera::SetOnlineParameter(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc) {
    int r = ConfigureOnline(&acq);
    if (r != 0)
        return r;
    int mode = int(acq.AcquisMode);
    int overScan = int(acq.OverScan);
    smearCorr.setzacq(cameraType, &mode, &overScan, &proc.ImagePart);
    acq.OverScan = uint32_t(overScan);
    acq.AcquisMode = QLET_ACQUIS_MODE(mode);
    groessenkorrektur(int(acq.BinningMode), &proc, acq.BinningX, acq.BinningY, int(acq.SubSampX), int(acq.SubSampY));
    setz_8bit(acq.Reduc8Bit);
    const bool mono = monochrome != 0;
    runProcessPara = proc;
    runProcessPara.ImagePart.X = int32_t(even(proc.ImagePart.X / std::max(binX, 1L), mono));
    runProcessPara.ImagePart.Y = int32_t(even(proc.ImagePart.Y / std::max(binY, 1L), mono));
    runProcessPara.ImagePart.Width = int32_t(even(proc.ImagePart.Width / std::max(binX, 1L), mono));
    runProcessPara.ImagePart.Height = int32_t(even(proc.ImagePart.Height / std::max(binY, 1L), mono));
    r = imageProcessing.ergaenz_aufnahme(&proc, extraFrames);
    if (r != 0)
        return r;
    r = imageProcessing.ProcessImage0(&rawImage, &proc, &lut, &templateImage, readX, readY,
                                      test_camera_bw_doppel(mode));
    if (r != 0)
        return r;
    setzdimension();
    runningMode = mode;
    return 0;
}

int CKamera::ContinueOnline(QLET_IMAGE** images, long count) {
    if (onlineRunning.load() == 0)
        return 16;
    if (callerImages.gettyp() != 0)
        return 0;
    if (count > 0 && images == nullptr)
        return 2;
    for (long i = 0; i < count; ++i)
        if (callerImages.add(reinterpret_cast<intptr_t>(images[i])) < 0)
            return 1;
    return 0;
}
