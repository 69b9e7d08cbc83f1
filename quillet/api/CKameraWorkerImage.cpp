// The worker's image path: recognises each frame of a complete image (JPEG data, a DNG file, a raw frame with
// its camera header), runs the processing steps into the caller's next target image and hands it over, once
// on this thread (14) and once through the callback thread (64).

#include "quillet/api/CKamera.h"
#include "quillet/api/ImageCopy.h"
#include "quillet/pipeline/CReadDng.h"
#include "quillet/pipeline/ImageRecords.h"

#include <algorithm>

namespace {

constexpr int kMaxFramesPerImage = kFrameSlots;
struct Frame {
    uint8_t* data = nullptr;
    uint64_t bytes = 0;
};

} // namespace

void CKamera::DoWorkerThread_Image(unsigned long) {
    const int dib = dibOutput.load();
    imageProcessing.set8BitFlag(dib != 0);
    workerBusy = 1;
    int slot = 0;
    int extra = 0;
    // A scan's shots come one per message from the scan queue, the others through the frame ring.
    ScanShot shot{};
    int shotFrames = 1;
    const int taken = takeScanShot(&shot, &shotFrames);
    if (taken == 0) {
        workerBusy = 0;
        return;
    }
    const bool scan = taken > 0;
    {
        TKCriticalSectionAutoBlock lock(sequenceLock);
        slot = std::clamp(lastSlot, 0, kFrameSlots - 1);
        extra = runExtraFrames;
    }
    // The caller-visible state goes back to idle on every way out from here.
    struct SlotRelease {
        std::atomic<int>& flag;
        std::atomic<int>& busy;
        bool armed = false;
        ~SlotRelease() {
            if (armed)
                flag = 0;
            busy = 0;
        }
    } release{slotBusy[slot], workerBusy};
    if (!scan && slotBusy[slot].load() != 0)
        return;

    // 2: a queued online change is applied between two images, under the lock of the caller's thread that
    // checks the next change (its geometry) and writes the exposure-only ones
    {
        TKCriticalSectionAutoBlock lock(paramLock);
        if (parametersPending != 0) {
            parametersPending = 0;
            SetOnlineParameter(pendingAcquisPara.para, pendingProcessPara);
        }
    }

    // 3
    if (!scan) {
        slotBusy[slot] = 1;
        release.armed = true;
    }
    CHeader header;
    header.roiX = int(runGeometry.x);
    header.roiY = int(runGeometry.y);
    header.roiWidth = int(runGeometry.binnedWidth > 0 ? runGeometry.binnedWidth : runGeometry.width);
    header.roiHeight = int(runGeometry.binnedHeight > 0 ? runGeometry.binnedHeight : runGeometry.height);

    const auto notice = [this](int status, QLET_IMAGE* image, unsigned long message) {
        frameStatus = status;
        addFrameStatus(status, image);
        postCallback(message);
    };

    const bool assembling = scan && acquisitionKind.load() == kAcqScanRunning;
    const bool singleShots = scan && !assembling;
    // A shot of a scan that cannot be delivered is reported in its place, and the next shot still goes to the
    // next target: of single shots this one's target is used up, an assembled scan ends.
    const auto shotLost = [&](int status, bool targetUsed) {
        deliveredImage = nullptr;
        if (assembling) {
            scanLost(status);
            return;
        }
        if (targetUsed)
            callerImages.endnext();
        notice(status, nullptr, kCbErrorNotice);
        scanStepDelivered();
    };
    // 4
    if (callerImages.anzahl() == 0) {
        if (singleShots) {
            shotLost(10, false);
            return;
        }
        deliveredImage = nullptr;
        notice(10, nullptr, kCbErrorNotice);
        return;
    }

    // 5: the target; 8-bit images other than display bitmaps are filled through the 16-bit work image
    QLET_IMAGE* caller = reinterpret_cast<QLET_IMAGE*>(callerImages.getnext());
    if (caller == nullptr) {
        deliveredImage = nullptr;
        notice(10, nullptr, kCbErrorNotice);
        return;
    }
    if (scan) {
        for (int i = 0; i < shotFrames; ++i) {
            if (shot.status[i] != Vexil_FRAME_STATUS_END_TRANSFER) {
                shotLost(9, true);
                return;
            }
        }
    }
    QLET_IMAGE* target = caller;
    bool convert = false;
    if (assembling) {
        target = &scanFrame; // each shot of an assembled scan
    } else if ((caller->Bits == 8 && caller->Type != QLET_IMAGE_DIB) || dib != 0) {
        displayImage.speicher(caller->Width, caller->Height, sigBits, caller->Type);
        kopier_img(caller, &displayImage);
        target = &displayImage;
        convert = true;
    }

    // 6
    int frames = extra == 0 ? 1 : extra + 1;
    if (cameraType == 20 && onlineRunning.load() != 0)
        frames = int(usable_notify(notifyPerFrame.load()));
    if (scan)
        frames = shotFrames;
    frames = std::clamp(frames, 1, kMaxFramesPerImage);

    // 7: the frames' descriptors are copied while the frame callback cannot replace them
    Frame frame[kMaxFramesPerImage];
    if (scan) {
        for (int i = 0; i < frames; ++i) {
            frame[i].data = static_cast<uint8_t*>(shot.frame[i].address);
            frame[i].bytes = shot.frame[i].length;
        }
    } else {
        std::lock_guard<std::mutex> lock(framePointerMutex);
        if (framePointers[0] == nullptr)
            return; // aborted
        for (int i = 0; i < frames; ++i) {
            if (framePointers[i] != nullptr) {
                frame[i].data = static_cast<uint8_t*>(framePointers[i]->address);
                frame[i].bytes = framePointers[i]->length;
            }
        }
    }
    // An online ring comes back to each buffer after as many frames as it has: the bus is kept off the frames
    // read here until the image is done. A frame already being overwritten is dropped, its target kept.
    struct HeldFrames {
        uint64_t guid;
        const Frame* frame;
        int n = 0;
        ~HeldFrames() {
            for (int i = 0; i < n; ++i)
                if (frame[i].data != nullptr)
                    Vexil_ReleaseBuffer(guid, frame[i].data);
        }
    } held{guid, frame};
    if (onlineRunning.load() != 0) {
        for (; held.n < frames; ++held.n) {
            if (frame[held.n].data != nullptr && Vexil_HoldBuffer(guid, frame[held.n].data) != 0) {
                // The bus is writing the next frame into it already: the image is lost, its target kept.
                count_lost_frame();
                deliveredImage = nullptr;
                notice(9, nullptr, kCbErrorNotice);
                return;
            }
        }
    }

    // 8
    colourPhase = 0;
    header.pixelBits = frameBits;
    int state = 1;
    bool complete = false;
    const int mono = monochrome;
    const long binningX = std::max(runGeometry.binX, 1L);
    const long binningY = std::max(runGeometry.binY, 1L);

    // 9
    for (int i = 0; i < frames; ++i) {
        uint8_t* base = frame[i].data;
        const uint64_t length = frame[i].bytes;
        if (base == nullptr || length < 2) {
            state = 0;
            continue;
        }
        const uint16_t first = uint16_t(base[0] | (base[1] << 8));
        uint16_t* data = nullptr;
        long rows = 0;
        if (first == 0xD8FF) {
            // 9.1: the bytes the camera sent, no more than the buffer they lie in holds
            uint64_t room = 0;
            for (int j = 0; j < kFrameBuffers; ++j) {
                const TKVirtualMemory& b = frameBuffer(j);
                if (b.Buffer() == base) {
                    room = b.Size();
                    break;
                }
            }
            copy_jpeg_frame(base, std::min(room, length), assembling ? target : caller);
            state = 2;
            continue;
        }
        if (test_dng(reinterpret_cast<const unsigned short*>(base)) != 0) {
            // 9.2
            CReadDng reader;
            if (reader.ReadMemImage(base, length, &dngImage) != 0 || dngImage.pData == nullptr ||
                dngImage.Width <= 0 || dngImage.Height <= 0) {
                state = 0;
                continue;
            }
            header.roiX = 0;
            header.roiY = 0;
            header.roiWidth = dngImage.Width;
            header.roiHeight = dngImage.Height;
            // The decoded samples are the camera's own: pixelBits stays the camera's frame bits.
            data = static_cast<uint16_t*>(dngImage.pData);
            rows = dngImage.Height;
            caller->Width = std::min(caller->Width, dngImage.Width);
            caller->Height = std::min(caller->Height, dngImage.Height);
            target->Width = std::min(target->Width, dngImage.Width);
            target->Height = std::min(target->Height, dngImage.Height);
            imageProcessing.setzdimension_dng(dngImage.Width, dngImage.Height);
        } else if (first == kRawFrameMark) {
            // 9.3: header and pixels must both lie inside the frame the camera sent
            const long words = header_auswertung(reinterpret_cast<const HEADER3*>(base), length, &header);
            if (words < 0 || header.roiWidth <= 0 || header.roiHeight <= 0) {
                state = 0;
                continue;
            }
            const uint64_t offset = uint64_t(words) * 2;
            // A field of a two-frame image carries every second row of the window.
            const int fieldIndex = frames == 2 ? std::clamp(header.frameIndex, 0, 1) : 0;
            rows = frames == 2 ? (header.roiHeight + 1 - fieldIndex) / 2 : header.roiHeight;
            const uint64_t minRows = frames > 2 ? uint64_t(header.roiHeight / frames) : uint64_t(rows);
            const uint64_t sample = header.pixelBits <= 8 ? 1 : 2;
            const uint64_t need = uint64_t(header.roiWidth) * minRows * sample;
            if (offset > length || need > length - offset) {
                state = 0;
                continue;
            }
            data = reinterpret_cast<uint16_t*>(base + offset);
        } else {
            // 9.4
            state = 0;
            continue;
        }

        if (frames > 1) {
            // 9.5
            TKCriticalSectionAutoBlock lock(sequenceLock);
            if (header.sequenceKind == 5 && header.sequenceFlag == 1) {
                imageProcessing.setCurrentFrameIndex(unsigned(extra - header.frameIndex + 1));
            } else if (lastFrameIndex >= 0 && lastFrameIndex == header.frameIndex) {
                lastFrameIndex = -1;
                break; // the same frame twice: the image stays incomplete
            }
            const int k = frames == 2 ? header.frameIndex : i;
            imageProcessing.schritt1(extra - k, data, header.roiX, header.roiY, header.roiWidth, rows,
                                     header.pixelBits, sigBits, binningX, binningY, target, colourPhase, mono);
            lastFrameIndex = header.frameIndex;
        } else {
            // 9.6
            const int smear = smearCorr.test();
            const int width = header.roiWidth;
            const int height = header.roiHeight;
            if (smear == 3) {
                const double x = double(header.exposure) * 250.0;
                if (colourPhase != 0) {
                    imageProcessing.SmearCorrection(data, width, height, sigBits, runGeometry.hwBinY, x,
                                                    colourPhase);
                    const QLET_IMAGE* c = imageProcessing.correctedFrame();
                    if (c != nullptr && c->pData != nullptr)
                        imageProcessing.schritt1(2, static_cast<uint16_t*>(c->pData), 0, 0, c->Width, c->Height,
                                                 header.pixelBits, sigBits, binningX, binningY, target, 0, mono);
                } else {
                    imageProcessing.SmearCorrection(data, width, height, sigBits, 1, x, 0);
                    imageProcessing.schritt1(2, data, 0, 0, width, height, header.pixelBits, sigBits, binningX,
                                             binningY, target, colourPhase, mono);
                }
            } else if (smear == 1 || smear == 2) {
                if (imageProcessing.spaltkorr(data, width, height, int(smearCorr.columnValue1),
                                              int(smearCorr.columnValue2), target, sigBits, colourPhase,
                                              &columnCorrection) == 0) {
                    const QLET_IMAGE* c = imageProcessing.correctedFrame();
                    if (c != nullptr && c->pData != nullptr)
                        imageProcessing.schritt1(2, static_cast<uint16_t*>(c->pData), 0, 0, c->Width, c->Height,
                                                 header.pixelBits, sigBits, binningX, binningY, target, colourPhase,
                                                 mono);
                }
            } else {
                imageProcessing.schritt1(2, data, header.roiX, header.roiY, width, height, header.pixelBits, sigBits,
                                         binningX, binningY, target, colourPhase, mono);
            }
        }
        if (i == frames - 1)
            complete = true; // 9.7
    }

    // 10: the caller image stays queued for the next image
    if (state == 0) {
        if (scan) {
            shotLost(9, true);
            return;
        }
        deliveredImage = nullptr;
        notice(9, nullptr, kCbErrorNotice);
        return;
    }

    // 11
    if (!assembling)
        callerImages.endnext();

    // 12: a scan is one acquisition, whose waiting request starts with its last shot
    bool lastShot = true;
    if (singleShots) {
        lastShot = multiShotDone.load() + 1 >= multiShotCount;
    } else if (assembling) {
        int step = 0, steps = 0;
        imageScan.getschrittnr(&step, &steps);
        lastShot = step + 1 >= steps;
    }
    if (lastShot)
        restart_pseudolive();

    if (state == 1) {
        // 13
        target->Bits = sigBits;
        target->BayerCode = runFormat;
        target->ExposureTicks = int32_t(header.exposure);
        target->SecondExposure = int32_t(header.exposureFine);
        if (complete) {
            imageProcessing.schritt2(target, runSensorMode, runGeometry.softBinY, runGeometry.softBinY2);
            if (HasSoftwareRoiInProcessList(&runProcessPara) != 0)
                calculateSoftwareRoi(target, runGeometry.softRoiX, runGeometry.softRoiY, runProcessPara.SoftwarePart);
        }
        if (assembling) {
            scanShotDone(caller, header.exposure, header.exposureFine);
            return;
        }
        if (convert)
            wandel_16_8(target, caller);
        caller->ExposureTicks = int32_t(header.exposure);
        caller->SecondExposure = int32_t(header.exposureFine);
        deliveredImage = caller;
        QLET_IMAGE_CALLBACK callback = nullptr;
        void* user = nullptr;
        currentImageCallback(&callback, &user);
        if (complete && callback != nullptr && stopFlag.load() == 0)
            callback(14, caller, user);
        notice(64, caller, kCbImageDone);
        if (singleShots)
            scanStepDelivered();
    } else {
        // 14: JPEG data carry no header
        caller->ExposureTicks = 0;
        caller->SecondExposure = 0;
        deliveredImage = caller;
        QLET_IMAGE_CALLBACK callback = nullptr;
        void* user = nullptr;
        currentImageCallback(&callback, &user);
        if (callback != nullptr && stopFlag.load() == 0)
            callback(14, caller, user);
        const int status = frameStatus.load();
        addFrameStatus(status, caller);
        postCallback(kCbImageDone);
        if (singleShots)
            scanStepDelivered();
    }
}
