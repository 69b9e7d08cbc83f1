// Multi-shot scans: the start, the worker's side of each shot (assembled into one image or delivered one by
// one), the smoothing of an assembled result, the size query and the piezo calibration step.

#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/pipeline/ChanLut.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/PiezoJust.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Start and size are rounded down separately, so the far edge can move inwards: X = 3 with Width =
// 5 ends at 8 before and at 6 after.
void evenRegion(QLET_IMAGE_PART& r) {
    r.X &= ~1;
    r.Y &= ~1;
    r.Width &= ~1;
    r.Height &= ~1;
}

// Raises an odd divisor to the next even one, 3 to 4, and leaves 0 and 1 alone because they mean
// no reduction.
int32_t upEvenDivisor(int32_t d) {
    return d > 1 ? (d + 1) & ~1 : d;
}

// Box mean of one 16-bit plane of width x height, written over itself.
void meanInPlace(int size, void* plane, int width, int height) {
    if (plane == nullptr || width <= 0 || height <= 0)
        return;
    glaettung(size, size, plane, width, height, 2, plane);
}

// A StepFlag of 0 asks for one image built from all shots; any other value delivers each shot as
// an image of its own.
bool assembled(const QLET_ACQUIS_PARA_SCAN& scan) {
    return scan.StepFlag == 0;
}

} // namespace

// Sets up a plain one-shot request without binning or overscan. Fields not named here keep their
// content, so the caller passes a zeroed structure.
void fill_acquis_structure(int cameraType, const QLET_ACQUIS_PARA_SCAN* scan, QLET_ACQUIS_PARA* acq) {
    if (scan == nullptr || acq == nullptr)
        return;
    acq->AcquisMode = scan->AcquisMode;
    acq->ExposureTicks = scan->ExposureTicks;
    acq->SecondExposure = scan->SecondExposure;
    // Just this combination of camera type and reserved values overrides the requested reduction.
    acq->Reduc8Bit = cameraType == 11 && scan->reserved1 == 1 && scan->reserved2 == 2 ? 16 : scan->Reduc8Bit;
    acq->OnlineMode = QLET_ACQUIS_ONESHOT;
    acq->DataSource = 0;
    acq->BinningMode = QLET_BINNING_NOT;
    acq->OverScan = 0;
    acq->SoftwareGain = 0;
    acq->SubSampX = 0;
    acq->SubSampY = 0;
    acq->BinningX = 1;
    acq->BinningY = 1;
}

// Takes back the four fields the two structures share; scan order, step flag and level matching in
// scan stay as they are.
void fill_acquisscan_structure(const QLET_ACQUIS_PARA* acq, QLET_ACQUIS_PARA_SCAN* scan) {
    if (scan == nullptr || acq == nullptr)
        return;
    scan->AcquisMode = acq->AcquisMode;
    scan->ExposureTicks = acq->ExposureTicks;
    scan->SecondExposure = acq->SecondExposure;
    scan->Reduc8Bit = acq->Reduc8Bit;
}

// Rotates the plane pointers, not the pixels: red takes green's plane, green takes blue's and blue
// takes red's. scanglaett1 turns them back, so both must be called with the same size and type or
// the colours stay exchanged.
void scanglaett0(int size, int type, QLET_IMAGE* image) {
    if (image == nullptr || size < 2 || type != 4)
        return;
    void* red = image->pRed;
    image->pRed = image->pGreen;
    image->pGreen = image->pBlue;
    image->pBlue = red;
}

void scanglaett1(int size, int type, CImgpf* plane1, CImgpf* plane2, CImgpf* plane3, CImgpf* grey,
                 QLET_IMAGE* image) {
    if (size < 2)
        return;
    // Works in place through the row table and skips planes that are absent or not in 16-bit
    // samples.
    const auto smoothTable = [size](CImgpf* p) {
        if (p == nullptr || p->table() == nullptr || p->bytesPerPixel() != 2)
            return;
        mittelw(size, size, p->table(), p->table(), p->width(), p->rows(), 2);
    };
    // Type 0 smooths the three assembled colour planes and type 2 the grey one. Type 4 first
    // undoes the rotation of scanglaett0 and then smooths the image's own planes; other types are
    // left alone.
    if (type == 0) {
        smoothTable(plane1);
        smoothTable(plane2);
        smoothTable(plane3);
    } else if (type == 2) {
        smoothTable(grey);
    } else if (type == 4 && image != nullptr) {
        void* blue = image->pBlue;
        image->pBlue = image->pGreen;
        image->pGreen = image->pRed;
        image->pRed = blue;
        meanInPlace(size, image->pRed, image->Width, image->Height);
        meanInPlace(size, image->pGreen, image->Width, image->Height);
        meanInPlace(size, image->pBlue, image->Width, image->Height);
    }
}

void CKamera::scanglaettung(QLET_IMAGE* image) {
    // Uses the size and type that the start of the scan stored, so neither may change until the
    // last shot is done. The fourth plane is the grey one.
    scanglaett1(smoothSize, scanImageType, &scanPlanes[0], &scanPlanes[1], &scanPlanes[2], &scanPlanes[3], image);
}

void CKamera::scanglaettung0(QLET_IMAGE* image) {
    scanglaett0(smoothSize, scanImageType, image);
}

// The request is adjusted in place: the caller's region may come back rounded to even values and
// its divisor raised, and the camera's subsampling is reset to 1.
int CKamera::GetImageInfoScan(QLET_ACQUIS_PARA_SCAN* scan, PROCESS_PARA_INTERN* proc, QLET_IMAGE_INFO_SCAN* info) {
    if (scan == nullptr || proc == nullptr || info == nullptr)
        return 2;
    const bool dib = holdsStep(*proc, kDibStep);
    if (scan->Reduc8Bit == 4 && testprocessdib(proc) != 0)
        return 2;
    subSampX = 1;
    subSampY = 1;
    QLET_IMAGE_PART& r = proc->ImagePart;
    if (r.Divisor > 1 || monochrome == 0)
        evenRegion(r);
    // A scan of its own: the camera's assembler may be in the middle of a running scan.
    CImageScan geometry;
    geometry.setsensortype(formatCode);
    if (CImageScan::test_teilbild(int(sensorWidth), r.X, r.Width) != 0 ||
        CImageScan::test_teilbild(int(sensorHeight), r.Y, r.Height) != 0)
        return 2;
    if (geometry.setscanparam(int(scan->AcquisMode), int(sensorWidth), int(sensorHeight), sigBits, r.X, r.Y, r.Width,
                              r.Height) != 0)
        return 2;
    int bits = frameBits;
    int bytes = (std::max(bits, 0) + 7) / 8;
    if (assembled(*scan)) {
        int w = 0, h = 0, planes = 0;
        geometry.getimageinfo(&w, &h, &planes);
        int type = geometry.getimgagetype() == 0 ? QLET_IMAGE_COLOR : QLET_IMAGE_GRAY;
        // The shots are assembled into a raw mosaic here and interpolated afterwards, so the
        // result is colour although the assembler reports a grey type. Only this case applies the
        // divisor: w = 1000 with 4 gives 250.
        if (geometry.testoneshot(proc) != 0) {
            type = QLET_IMAGE_COLOR;
            if (r.Divisor > 1) {
                r.Divisor = upEvenDivisor(r.Divisor);
                w = (w - 2) / r.Divisor + 1;
                h = (h - 2) / r.Divisor + 1;
            }
        }
        if (dib) {
            type = QLET_IMAGE_DIB;
            bits = 8;
            bytes = 1;
        }
        info->NumberOfImages = 1;
        info->Width = w;
        info->Height = h;
        info->Type = type;
    } else {
        // Single shots are delivered as grey images, so a DIB step cannot be honoured.
        if (dib)
            return 2;
        // The step count is per axis, so 3 steps mean 9 images.
        const int n = geometry.getschrittzahl();
        info->NumberOfImages = n * n;
        info->Width = r.Width;
        info->Height = r.Height;
        info->Type = QLET_IMAGE_GRAY;
    }
    // Applies to both kinds of scan and replaces the depth chosen above.
    if (scan->Reduc8Bit == 4) {
        bits = 8;
        bytes = 1;
    }
    info->Bits = bits;
    info->BytesPerSample = bytes;
    return 0;
}

int CKamera::StartImageAcquisitionScan(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_IMAGE** images,
                                       unsigned count, QLET_IMAGE_CALLBACK callback, void* user,
                                       QLET_SCAN_PROGRESS progress, void* progressUser) {
    subSampX = 1;
    subSampY = 1;
    if (proc.ImagePart.Divisor > 1)
        evenRegion(proc.ImagePart);
    // Refused before the progress callback is exchanged, so a scan still under way keeps its own.
    if (oneShotState.load() == 1)
        return 2;
    setScanProgressCallback(progress, progressUser);
    return StartImageAcquisitionScan0(scan, proc, images, count, callback, user, nullptr, nullptr, 0);
}

// Prepares everything the worker reads while the worker is held, then releases it and starts the
// bus. Returns 2 for a request that cannot be met and 1 when storage is missing; errors of the
// called steps are passed on. The piezo calibration enters here directly with its own position
// arrays.
int CKamera::StartImageAcquisitionScan0(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_IMAGE** images,
                                        unsigned count, QLET_IMAGE_CALLBACK callback, void* user, int* xpos,
                                        int* ypos, int n) {
    std::lock_guard<std::recursive_mutex> lock(startStopMutex);
    if (images == nullptr || count == 0)
        return 2;
    // The worker may still be finishing the last shot of the scan before: it takes no message until everything
    // it reads has been rewritten.
    WorkerPause holdWorker(*this, !onWorkerThread());
    // 1
    scanImages.assign(images, images + count);
    for (QLET_IMAGE* image : scanImages)
        if (image == nullptr)
            return 2;
    // Empties the list on every way out, including the error returns, and the swap gives up its
    // memory too. The pointers needed during the scan have by then been entered in callerImages.
    struct Release {
        std::vector<QLET_IMAGE*>& v;
        ~Release() { std::vector<QLET_IMAGE*>().swap(v); }
    } release{scanImages};

    // 2
    piezoAborted = 0;
    // From here on the mode returned by this call counts, not the one the caller passed.
    const int mode = takeFrameFormat(int(scan.AcquisMode));
    scan.AcquisMode = QLET_ACQUIS_MODE(mode);
    if (scan.Reduc8Bit == 4 && testprocessdib(&proc) != 0)
        return 2;

    // 3
    subSampX = 1;
    subSampY = 1;
    const bool mono = monochrome != 0;
    if (proc.ImagePart.Divisor > 1 || !mono)
        evenRegion(proc.ImagePart);
    QLET_ACQUIS_PARA acq{};
    fill_acquis_structure(cameraType, &scan, &acq);
    smearCorr.type = 0;
    if (onlineRunning.load() != 0)
        AbortAcquisition0();

    // 4: the assembler's kind of result decides which steps run after the assembly, so it is set up for this
    // scan before the list is split.
    const PROCESS_PARA_INTERN full = proc;
    imageScan.setsensortype(formatCode);
    // The whole sensor will do for this pass, which only has to fix the kind of result. The call
    // is repeated below with the real read-out size, and there its result is checked.
    imageScan.setscanparam(mode, int(sensorWidth), int(sensorHeight), sigBits, 0, 0, int(sensorWidth),
                           int(sensorHeight));
    runProcessPara = proc;
    // After this, proc holds the steps for each shot and scanProcessPara those for the assembled
    // image. Later questions about DIB or colour steps therefore go to the untouched copy in full.
    if (imageScan.setprocesspara(&runProcessPara, &proc, &scanProcessPara) != 0)
        return 2;

    // 5
    int r = ausschnitt(&acq, &proc);
    if (r != 0)
        return r;
    // Must come between ausschnitt and setzimage0, which puts this format and the read-out size
    // just determined into rawImage.
    runFormat = formatCode;
    setzimage0();
    trivaneBinning = 0;
    images[0]->BayerCode = runFormat;
    images[0]->ExposureTicks = int32_t(acq.ExposureTicks);
    images[0]->SecondExposure = int32_t(acq.SecondExposure);

    // 6
    r = PrepareScan(&scan, &acq, xpos, ypos, n);
    if (r != 0)
        return r;
    runProcessPara = proc;
    // The region is converted from sensor pixels to binned pixels, so that it matches the frames
    // the shots deliver. On a colour sensor a width of 1002 with binX = 4 gives 250; the lower
    // bound of 1 prevents a division by zero.
    const auto even = [mono](long v) { return mono ? v : v & ~1L; };
    runProcessPara.ImagePart.X = int32_t(even(proc.ImagePart.X / std::max(binX, 1L)));
    runProcessPara.ImagePart.Y = int32_t(even(proc.ImagePart.Y / std::max(binY, 1L)));
    runProcessPara.ImagePart.Width = int32_t(even(proc.ImagePart.Width / std::max(binX, 1L)));
    runProcessPara.ImagePart.Height = int32_t(even(proc.ImagePart.Height / std::max(binY, 1L)));

    // 7
    imageScan.setsensortype(runFormat);
    if (imageScan.setscanparam(mode, int(readWidth), int(readHeight), sigBits, 0, 0, runProcessPara.ImagePart.Width,
                               runProcessPara.ImagePart.Height) != 0)
        return 2;
    imageScan.setzscantype(scan.ScanOrder);
    imageScan.setznachbearbeitung(scan.LevelMatching, scan.LevelTolerance);

    // 8
    const bool assemble = assembled(scan);
    keptDibImage = nullptr;
    QLET_IMAGE* shotTarget = scanImages[0];
    if (assemble) {
        int w = 0, h = 0, planes = 0;
        imageScan.getimageinfo(&w, &h, &planes);
        const int t = imageScan.getimgagetype();
        scanImageType = t;
        // True if the shots form a raw mosaic that still needs the colour steps after assembly, as
        // opposed to a plain grey result.
        const bool rawMosaic = t != 0 && imageScan.testoneshot(&full) != 0;
        QLET_IMAGE* result = scanImages[0];
        if (testprocessdib(&full) != 0) {
            // The DIB can only be computed at the very end. The scan therefore works into
            // scanResult, which takes the caller's place in the list, while the caller's image
            // waits in keptDibImage until scanShotDone fills it.
            keptDibImage = scanImages[0];
            const bool grey = t != 0 && !rawMosaic;
            scanResult.speicher(w, h, sigBits, grey ? QLET_IMAGE_GRAY : QLET_IMAGE_COLOR);
            if (grey ? scanResult.pData == nullptr : scanResult.pRed == nullptr || scanResult.pGreen == nullptr ||
                                                         scanResult.pBlue == nullptr)
                return 1;
            kopier_img(keptDibImage, &scanResult);
            scanResult.Bits = sigBits;
            result = &scanResult;
            scanImages[0] = result;
        }
        // The assembly writes straight into the result's planes: they must be there and large enough.
        if (result->Width < w || result->Height < h)
            return 2;
        // Copies the descriptor only: assembledImage now shares the planes of the result.
        assembledImage = *result;
        assembledImage.RawCorrection = 0;
        assembledImage.DefectsCorrected = 0;
        assembledImage.Interpolated = 0;
        // Selects the way to the caller in scanShotDone. 0 writes the caller's image directly, 1
        // assembles colour in displayImage, 2 assembles grey in rawResult, and 3 assembles a
        // mosaic there and processes it into displayImage. The last three end with the 8-bit
        // conversion.
        dibOutput = scan.Reduc8Bit == 4 ? 1 : 0;
        if (dibOutput == 0)
            displayImage.speichfrei();
        reduc8Bit = scan.Reduc8Bit;
        smoothSize = 1;
        // The assembly writes 16-bit samples whatever the significant bits.
        const auto sizeRawResult = [this](int width, int height) {
            const uint64_t px = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
            const uint64_t need = std::max<uint64_t>(px * uint64_t(std::max(sigBits, 0) + 7) / 8, px * 2);
            // Computed in 64 bits and refused beyond 32 bits: 40000 x 60000 samples of 2 bytes
            // would need 4.8 billion bytes.
            if (need > 0xFFFFFFFFull)
                return 1;
            // The buffer only grows here; one that is already large enough is used again.
            if (rawResult.Size() < need && rawResult.Alloc((unsigned long)need) != 0)
                return 1;
            return 0;
        };
        if (t != 0) {
            const bool intoRawResult = rawMosaic || dibOutput != 0;
            if (rawMosaic) {
                // Type 4 tells the smoothing that the colour planes come from the steps after
                // assembly. Only scans with three steps per axis are smoothed, with a 3 x 3 box.
                scanImageType = 4;
                smoothSize = imageScan.getschrittzahl() == 3 ? 3 : 1;
                // Rotated now so that the target description taken further down already has the
                // exchanged planes; scanglaettung restores them after the last shot.
                if (smoothSize > 1)
                    scanglaett0(smoothSize, 4, scanImages[0]);
                if (dibOutput != 0) {
                    displayImage.speicher(w, h, sigBits, QLET_IMAGE_COLOR);
                    dibOutput = 3;
                }
            } else if (dibOutput != 0) {
                dibOutput = 2;
            }
            if (intoRawResult) {
                int rw = w, rh = h;
                if (rawMosaic && proc.ImagePart.Divisor > 1) {
                    // The divisor is made even in both parameter sets, since the steps after the
                    // assembly read the one in scanProcessPara. The buffer is then sized for the
                    // larger of the plain and the multiplied dimensions.
                    proc.ImagePart.Divisor = upEvenDivisor(proc.ImagePart.Divisor);
                    scanProcessPara.ImagePart.Divisor = proc.ImagePart.Divisor;
                    rw *= proc.ImagePart.Divisor;
                    rh *= proc.ImagePart.Divisor;
                    imageScan.korrdim(&rw, &rh);
                }
                if (sizeRawResult(std::max(rw, w), std::max(rh, h)) != 0)
                    return 1;
                // Turns the descriptor into a grey image over rawResult. The assembly no longer
                // writes to the caller's planes, which get their content from the later processing
                // or conversion.
                assembledImage.Type = QLET_IMAGE_GRAY;
                assembledImage.Bits = sigBits;
                assembledImage.pRed = assembledImage.pGreen = assembledImage.pBlue = nullptr;
                assembledImage.pData = rawResult.Buffer();
                assembledImage.Width = w;
                assembledImage.Height = h;
            }
            if (assembledImage.pData == nullptr)
                return 2;
            int g = 0;
            if (t == 2 && smoothSize > 1)
                g = scanPlanes[3].setzbildg(assembledImage.pData, w, h, 2, smoothSize);
            else
                scanPlanes[3].setzbild(assembledImage.pData, w, h, 2);
            if (g != 0 || imageScan.setgrayimage(scanPlanes[3].table(), w, h) != 0)
                return 2;
        } else {
            if (dibOutput != 0) {
                displayImage.speicher(w, h, sigBits, QLET_IMAGE_COLOR);
                kopier_img(&assembledImage, &displayImage);
                // From here on the assembly writes into displayImage. The descriptor fields were
                // handed over first, because this assignment overwrites them all.
                assembledImage = displayImage;
            }
            if (assembledImage.pRed == nullptr || assembledImage.pGreen == nullptr || assembledImage.pBlue == nullptr)
                return 2;
            scanPlanes[0].setzbild(assembledImage.pRed, w, h, 2);
            scanPlanes[1].setzbild(assembledImage.pGreen, w, h, 2);
            scanPlanes[2].setzbild(assembledImage.pBlue, w, h, 2);
            if (imageScan.setcolorimage(scanPlanes[0].table(), scanPlanes[1].table(), scanPlanes[2].table(), w, h) !=
                0)
                return 2;
        }
        // 11 (here, so that the first processing step is prepared for the frame it writes): the shot target,
        // in 16-bit samples as the assembly reads them.
        scanFrame.speicher(rawImage.Width, rawImage.Height, 16);
        if (scanFrame.pData == nullptr)
            return 1;
        // The assignment below takes over every field of rawImage, the plane pointer included. The
        // frame's own plane is saved first and put back, or the frame would lose its buffer.
        void* plane = scanFrame.pData;
        static_cast<QLET_IMAGE&>(scanFrame) = rawImage;
        scanFrame.pData = plane;
        shotTarget = &scanFrame;
    } else {
        // Separate shots have no assembled image to convert at the end, so the reduction is
        // changed to 3 and the buffer for the conversion is given up.
        if (scan.Reduc8Bit == 4)
            scan.Reduc8Bit = 3;
        dibOutput = 0;
        displayImage.speichfrei();
        reduc8Bit = scan.Reduc8Bit;
    }

    // 9
    imageScan.verkaemmung_start();
    rawImage.pData = &bufferList[0];
    r = imageProcessing.ergaenz_aufnahme(&proc, extraFrames);
    if (r != 0)
        return r;
    // Taken only now because scanImages[0] may have been replaced by scanResult and its planes
    // rotated above.
    templateImage = *scanImages[0];
    r = imageProcessing.ProcessImage0(&rawImage, &proc, &lut, shotTarget, readX, readY, 0);
    if (r != 0)
        return r;

    // 10
    setImageCallback(callback, user);
    callerImages.loeschalles();
    {
        TKCriticalSectionAutoBlock guard(frameStatusLock);
        frameStatusList.clear();
    }
    // For a DIB the first entry is scanResult, so the worker never finds the caller's own image in
    // this list.
    for (QLET_IMAGE* image : scanImages)
        if (callerImages.add(reinterpret_cast<intptr_t>(image)) < 0)
            return 1;
    callerImages.setztyp(0);
    resetFrameCounters(extraFrames);
    // Each shot takes one buffer per frame: with 4 extra frames there are five per shot, and 20
    // buffers make 4 shots.
    const int framesPerShot = bufferExtraFrames + 1;
    startScanQueue(bufferList, int(bufferCount), framesPerShot);
    setzdimension();
    imageProcessing.setDoBrightnessCorrection(false);
    imageProcessing.setReOrderFlag(0, 0, 0, 0, 0);
    const int shots = int(bufferCount) / framesPerShot;
    fillAcqRecord(&CKamera::FrameCallback, 1, shots);
    if (framesPerShot > 1) {
        // Each shot's frames one after the other, its frame type named once per frame.
        acqRecord->sequenceLength = bufferCount;
        // With five frames per shot, entries 0 to 4 get 0 and entries 5 to 9 get 1.
        for (uint32_t i = 0; i < bufferCount; ++i)
            acqRecord->sequence[i] = i / uint32_t(framesPerShot);
    }
    runSensorMode = sensorMode;
    {
        TKCriticalSectionAutoBlock guard(paramLock);
        // Both records change under one lock, so a reader that takes it never sees the request of
        // one acquisition with the steps of another.
        pendingAcquisPara.setzen(&acq);
        storeProcessPara(proc);
    }

    // 11
    if (assemble) {
        acquisitionKind = kAcqScanRunning;
    } else {
        acquisitionKind = kAcqScan;
        // Both counters must be set before the bus starts, because scanStepDelivered compares them
        // after each shot.
        multiShotDone = 0;
        multiShotCount = shots;
    }

    // 12: aborts made by this start itself are not a cancel of the caller's calibration
    piezoAborted = 0;
    // Called here for the first shot. The shots that follow get their call from scanShotDone or
    // scanStepDelivered, so a scan of four shots makes four calls in all.
    if (startHook != nullptr)
        startHook(startHookUser);
    // Before the bus start: the first shot may be on the worker, whose restart reads it, before the call returns.
    const int wasOneShot = oneShotState.load();
    // Kept so that a failed bus start can put the earlier state back; otherwise oneShotState would
    // stay at 1 and block further scans.
    const int wasOnline = onlineRunning.load();
    const int wasMode = runningMode;
    oneShotState = 1;
    onlineRunning = 0;
    runningMode = mode;
    // Everything the worker reads must be written above this line, as it takes messages again from
    // here on.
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

void CKamera::scanShotDone(QLET_IMAGE* caller, long exposure, long exposureFine) {
    // 1, 2
    int step = 0, steps = 0;
    imageScan.getschrittnr(&step, &steps);
    // The step number is read before this shot is added, so the last shot does not trigger the
    // hook. With four steps it runs at 0, 1 and 2.
    if (step < steps - 1 && startHook != nullptr)
        startHook(startHookUser);
    imageScan.verkaemmung_add(scanFrame.pData);
    // Read again after the shot was added, so the progress counts the shots already assembled.
    imageScan.getschrittnr(&step, &steps);
    scanProgress1 = step;
    scanProgress2 = steps;
    postCallback(kCbScanProgress);

    // 3
    if (imageScan.testverkaemmung_ende() == 0)
        return;
    // Only the last shot gets this far. The descriptor fields that the processing of the shots set
    // are taken from scanFrame, which describes that last shot.
    imageScan.verkaemmung_ende();
    assembledImage.BayerCode = runFormat;
    assembledImage.RawCorrection = scanFrame.RawCorrection;
    assembledImage.DefectsCorrected = scanFrame.DefectsCorrected;
    assembledImage.ExposureTicks = int32_t(exposure);
    assembledImage.SecondExposure = int32_t(exposureFine);
    assembledImage.Interpolated = imageScan.getimgagetype() == 0 ? 1 : 0;
    assembledImage.MaxValue = scanFrame.MaxValue;
    imageScan.speichfrei();

    // 4
    const auto process = [this](QLET_IMAGE& out) {
        // Without steps behind the assembly the result already lies in the target's planes.
        if (scanProcessPara.ProcessList[0] == 0 && out.pData == assembledImage.pData &&
            out.pRed == assembledImage.pRed && out.pGreen == assembledImage.pGreen &&
            out.pBlue == assembledImage.pBlue) {
            kopier_img(&assembledImage, &out);
            return;
        }
        imageProcessing.ProcessImage(assembledImage, scanProcessPara, &lut, out);
    };
    // The cases follow the choice made at the start. Case 1 can process in place because
    // assembledImage lies in displayImage; case 2 has no processing and is only converted.
    switch (dibOutput) {
    case 0:
        process(*caller);
        break;
    case 1:
        process(assembledImage);
        wandel_16_8(&assembledImage, caller);
        break;
    case 2:
        wandel_16_8(&assembledImage, caller);
        break;
    default:
        process(displayImage);
        wandel_16_8(&displayImage, caller);
        break;
    }
    callerImages.endnext();
    // The buffers may go only now, since the pixels of assembledImage can lie in one of them. Its
    // descriptor fields are still read below, but no longer its planes.
    displayImage.speichfrei();
    scanFrame.speichfrei();
    rawResult.Free();
    caller->ExposureTicks = assembledImage.ExposureTicks;
    caller->SecondExposure = assembledImage.SecondExposure;
    caller->MaxValue = assembledImage.MaxValue;
    QLET_IMAGE* delivered = caller;

    // 5
    int status = 64;
    // An exceeded mean value changes only the reported status; the image is delivered all the
    // same.
    if (imageScan.test_mittelwert().exceeded != 0)
        status = 12;
    // Must run before the DIB is computed, which would otherwise read the planes in their rotated
    // order.
    scanglaettung(delivered);
    if (keptDibImage != nullptr) {
        berechdib(&imageProcessing.dibLuts(), delivered, keptDibImage);
        delivered = keptDibImage;
        keptDibImage = nullptr;
    }
    deliveredImage = delivered;
    // While a stop is under way the callback is left out, but the status entry and the image-done
    // message still go out.
    if (imageCallback != nullptr && stopFlag.load() == 0)
        imageCallback(14, delivered, imageCallbackUser);
    frameStatus = status;
    addFrameStatus(status, delivered);
    postCallback(kCbImageDone);
    // Cleared last: until then StartImageAcquisitionScan refuses a new scan, which would take over
    // the members used above.
    oneShotState = 0;
}

// The counterpart of scanShotDone for shots delivered singly: counts the shot and calls the hook
// for the next one. With four shots it is called after the first three.
void CKamera::scanStepDelivered() {
    const int done = ++multiShotDone;
    if (done < multiShotCount && startHook != nullptr)
        startHook(startHookUser);
}

// Ends a scan whose shot did not arrive. The assembled part is dropped, the status is entered
// without an image, and the cleared state lets the next scan start.
void CKamera::scanLost(int status) {
    {
        TKCriticalSectionAutoBlock lock(sequenceLock);
        scanQueue.ended = true;
    }
    imageScan.speichfrei();
    displayImage.speichfrei();
    scanFrame.speichfrei();
    rawResult.Free();
    keptDibImage = nullptr;
    frameStatus = status;
    addFrameStatus(status, nullptr);
    postCallback(kCbErrorNotice);
    oneShotState = 0;
}

// ---- piezo calibration step

int piezo_shots_per_axis(int images) {
    // The root of the image count; 4 and any count not listed give 2.
    switch (images) {
    case 9: return 3;
    case 16: return 4;
    case 25: return 5;
    case 36: return 6;
    default: return 2;
    }
}

int CKamera::ScanningProgressCallback(int step, int steps, void* camera) {
    auto* k = static_cast<CKamera*>(camera);
    // The context pointer is the camera. Without a caller's function the answer is 0, the same as
    // a caller who does not object.
    if (k == nullptr || k->calibStepFunction == nullptr)
        return 0;
    return k->DoScanningProgressCallback(step, steps);
}

int CKamera::DoScanningProgressCallback(int step, int steps) {
    // The leading 1 marks the evaluation phase; while the shots are being taken the same function
    // is called with 0.
    return calibStepFunction(1, step, steps, calibStepUser);
}

void CKamera::PiezoJustageCallback(int status, QLET_IMAGE* image, void* camera) {
    auto* k = static_cast<CKamera*>(camera);
    if (k == nullptr || k->calibStepFunction == nullptr)
        return;
    k->DoPiezoJustageCallback(status, image);
}

void CKamera::DoPiezoJustageCallback(int status, QLET_IMAGE*) {
    // After a cancel the shots still in flight are not counted, and the caller is not asked again.
    if (piezoAborted.load() != 0 || piezoShotLost.load() != 0)
        return;
    if (status == 9) {
        // A shot that was lost: the step cannot measure, and the wait for it would never end.
        piezoShotLost = 1;
        piezoMailbox.Post(1);
        return;
    }
    if (status != 5 && status != 64)
        return;
    // The number passed on is that of the next shot: with four shots the caller is asked with 2, 3
    // and 4, and the fourth shot wakes the waiting thread instead. A nonzero answer cancels.
    const int c = ++piezoShotsSeen;
    if (c < piezoShots) {
        if (calibStepFunction(0, c + 1, piezoShots, calibStepUser) != 0) {
            piezoAborted = 1;
            piezoMailbox.Post(1);
        }
    } else if (c == piezoShots) {
        piezoMailbox.Post(1);
    }
}

// Takes one set of shots, compares their positions with the expected raster and returns new piezo
// positions. Returns 2 for a refused request, 43 after a cancel, 44 when the evaluation ends with
// 9, and 1 for other failures there. An error from the scan start is passed on.
int CKamera::PiezoCalibrationStep(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_PIEZO_CALIB* calib,
                                  QLET_PIEZO_PROGRESS progress, void* user) {
    if (calib == nullptr)
        return 2;
    // The API thread waits for the callback thread: on one of the camera's own threads it would wait for itself.
    if (onOwnThread())
        return 2;
    // The step's scan would take over the assembler of a scan still under way.
    if (oneShotState.load() == 1)
        return 2;
    // 1
    calibStepFunction = progress;
    calibStepUser = user;
    subSampX = 1;
    subSampY = 1;
    if (proc.ImagePart.Divisor > 1)
        evenRegion(proc.ImagePart);

    // 2
    uint32_t last56 = 0;
    bool rawStep = false;
    for (int k = 0; k < kMaxSteps && proc.ProcessList[k] != 0; ++k) {
        const uint32_t s = proc.ProcessList[k];
        // Of the caller's list only the last step 5 or 6 survives. With neither present the second
        // entry stays 0 and ends the list.
        if (s == 5 || s == 6)
            last56 = s;
        if (s == 1 || s == 2)
            rawStep = true;
    }
    std::memset(proc.ProcessList, 0, sizeof proc.ProcessList);
    proc.ProcessList[0] = 1;
    proc.ProcessList[1] = last56;
    // Step 1 is now in the list in any case. If the caller had asked for neither 1 nor 2, the
    // factors may not be meant for use and are set to neutral.
    if (!rawStep)
        for (double& f : proc.RawFactor)
            f = 1.0;
    calib->ScanOrder = scan.ScanOrder;
    // The shots are needed one by one to compare them, so nothing may be assembled. This also
    // makes GetImageInfoScan report the count of all shots.
    scan.StepFlag = 1;

    // 3
    QLET_IMAGE_INFO_SCAN info{};
    int r = GetImageInfoScan(&scan, &proc, &info);
    if (r != 0)
        return r;
    const int n = piezo_shots_per_axis(info.NumberOfImages);
    const int shots = n * n;

    // 4
    CPiezoJust just;
    if (just.speicher(n, n) != 0)
        return 1;
    just.setzumkehrtype(cameraType == 16 ? 1 : 0);
    const int top = cameraType == 16 ? 4095 : 255;
    just.setzbereich(top, top);
    just.setsensortype(formatCode);
    // The images belong to this function while the worker writes into them. Once the scan has
    // started, a cancel or a lost shot must therefore stop the acquisition before the return
    // releases them.
    std::unique_ptr<CBildbw[]> images(new CBildbw[size_t(shots)]);
    QLET_IMAGE* targets[kMaxScanShots] = {};
    for (int k = 0; k < shots; ++k) {
        images[k].speicher(info.Width, info.Height, info.Bits);
        if (images[k].pData == nullptr)
            return 1;
        targets[k] = &images[k];
    }

    // 5
    unsigned long message = 0;
    // A message left from a cancelled step would end the wait below before the first shot.
    while (piezoMailbox.Count() != 0)
        piezoMailbox.Get(message);
    piezoShots = shots;
    piezoShotsSeen = 0;
    // The counters are reset before the start because the callback can already run before that
    // call returns.
    piezoShotLost = 0;
    r = StartImageAcquisitionScan0(scan, proc, targets, unsigned(shots), &CKamera::PiezoJustageCallback, this,
                                   just.piezoX.data(), just.piezoY.data(), shots);
    if (r != 0)
        return r;

    // 6
    piezoWait = 1;
    // Blocks until the callback posts: after the last shot, after a lost one or after a cancel.
    // The message does not say which, so the flags are tested afterwards.
    piezoMailbox.Get(message);
    piezoWait = 0;

    // 7: also what the abort of another thread left; the shots are not written after this returns
    if (piezoAborted.load() != 0) {
        AbortAcquisition();
        return 43;
    }
    if (piezoShotLost.load() != 0) {
        AbortAcquisition();
        return 1;
    }

    // 8
    ChanLut equaliser;
    if (equaliser.start(info.Width, info.Height, info.Bits) != 0)
        return 1;
    for (int k = 0; k < shots; ++k)
        equaliser.korrektur(images[k].pData);
    equaliser.ende();

    // 9
    const double s = 2.0 / n;
    // The raster covers two pixels per axis in n steps, the period of the colour pattern: n = 4
    // gives 0.5 pixels. The scan order only decides the sign of each direction.
    const int type = scan.ScanOrder;
    double dx = 0, dy = 0;
    if (type > 4) {
        dx = type == 6 || type == 7 ? -s : s;
        dy = type == 6 || type == 8 ? -s : s;
    } else {
        dx = type == 2 || type == 3 ? -s : s;
        dy = type == 2 || type == 4 ? -s : s;
    }
    // A monochrome sensor repeats after one pixel, so its steps are half as large: 0.25 for n = 4.
    if (monochrome != 0) {
        dx /= 2;
        dy /= 2;
    }
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < n; ++l) {
            const int i = k * n + l;
            // Up to order 4 x moves with each shot and y with each row; above that it is the other
            // way round. For n = 2 on a colour sensor, shot 1 is expected at (1, 0) in order 1 and
            // at (0, 1) in order 5.
            just.pixelX[size_t(i)] = type <= 4 ? l * dx : k * dx;
            just.pixelY[size_t(i)] = type <= 4 ? k * dy : l * dy;
            just.images[size_t(i)] = static_cast<uint16_t*>(images[i].pData);
        }
    }
    just.width = info.Width;
    just.height = info.Height;
    // The region is the whole shot from the origin: its end is written x1 - x - 1, the last column only there.
    assert(just.x == 0 && just.y == 0);
    just.x1 = info.Width;
    just.y1 = info.Height;
    // The cast hides the function's type from the compiler, so a changed signature of the callback
    // would not be noticed here.
    just.progressFn = reinterpret_cast<void*>(&CKamera::ScanningProgressCallback);
    just.progressContext = reinterpret_cast<uintptr_t>(this);

    // 10
    r = imageProcessing.piezojust_schritt(&just);
    // Reported with the same code as a cancel during the shots.
    if (r == 5)
        return 43;
    if (r == 9)
        return 44;
    if (r != 0)
        return 1;
    double maxX = 0, maxY = 0;
    for (int i = 0; i < shots; ++i) {
        // The positions are written only after a successful evaluation; a step that fails leaves
        // the caller's values alone, except for ScanOrder, which was set at the beginning.
        calib->PosX[i] = just.newPiezoX[size_t(i)];
        calib->PosY[i] = just.newPiezoY[size_t(i)];
        // The largest distance on each axis between a shot's new and its expected position, in
        // pixels: 0.47 against 0.5 counts as 0.03.
        maxX = std::max(maxX, std::fabs(just.newPixelX[size_t(i)] - just.pixelX[size_t(i)]));
        maxY = std::max(maxY, std::fabs(just.newPixelY[size_t(i)] - just.pixelY[size_t(i)]));
    }
    calib->MaxDevX = maxX;
    calib->MaxDevY = maxY;
    for (int c = 0; c < 4; ++c)
        calib->Result[c] = just.means[c];
    return 0;
}
