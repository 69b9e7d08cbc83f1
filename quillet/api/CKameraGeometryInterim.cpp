// Interim stand-ins for the region and mode geometry and the Tarvi exposure configuration, which are built
// beside the acquisition start. Weak: the real definitions replace them at link time, and this file goes
// once they are in. They cover only what the start needs to run: the region as given, the frames of the
// multi-frame modes, no Tarvi blocks.

#include "quillet/api/CKamera.h"

#include <algorithm>

[[gnu::weak]] long CKamera::ConfigureFeaturesForTarvi(CFrameFeatures*, int, QLET_ACQUIS_PARA*) {
    return 0;
}

[[gnu::weak]] void CKamera::groessenkorrektur(int, PROCESS_PARA_INTERN*, int, int, int subSampXValue,
                                              int subSampYValue) {
    subSampX = subSampXValue;
    subSampY = subSampYValue;
}

[[gnu::weak]] int CKamera::ausschnitt(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc) {
    if (acq == nullptr || proc == nullptr)
        return 2;
    stepX = stepY = binX = binY = 1;
    hwBinX = hwBinY = 1;
    sensorMode = softBinY = softBinY2 = binnedWidth = binnedHeight = 0;
    const int mode = int(acq->AcquisMode);
    extraFrames = mode == QLET_ACQUIS_MODE_TARVI_5FRAME_SHUTTER || mode == QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER
                      ? 4
                      : std::max(framesPerImage - 1, 0);
    const QLET_IMAGE_PART& r = proc->ImagePart;
    readX = r.X;
    readY = r.Y;
    readWidth = r.Width;
    readHeight = r.Height;
    if (readX < 0 || readY < 0 || readWidth <= 0 || readHeight <= 0 || readX + readWidth > sensorWidth ||
        readY + readHeight > sensorHeight)
        return 2;
    proc->ImagePart = QLET_IMAGE_PART{0, 0, int32_t(readWidth), int32_t(readHeight), r.Divisor};
    return 0;
}

[[gnu::weak]] void CKamera::setzimage0() {
    rawImage = QLET_IMAGE{};
    rawImage.Width = int32_t(readWidth);
    rawImage.Height = int32_t(readHeight);
    rawImage.Bits = sigBits;
    rawImage.BayerCode = runFormat;
}

[[gnu::weak]] void CKamera::setzdimension() {}
