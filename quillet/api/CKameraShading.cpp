// Black and white shading references recorded with the camera: full-sensor one-shot images, waited for on
// the caller's thread, averaged into the caller's block and measured by the pipeline's shading functions.

#include "Toolkit_Orvanta/Common/TKTime.h"
#include "quillet/api/CKamera.h"
#include "quillet/pipeline/ImageStats.h"
#include "quillet/pipeline/ShadingReference.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlackHeaderWordsOut = 30;
constexpr int kWhiteHeaderWordsOut = 46;
// Cameras that keep their frame format deliver two rows of other data at the start of a frame's first bytes.
constexpr size_t kKeptFormatBytes = 1000;

int32_t word(const void* block, int index) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + 4 * index, 4);
    return v;
}

void setWord(void* block, int index, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(block) + 4 * index, &v, 4);
}

int32_t nowSeconds() {
    return int32_t(TKGetAbsoluteTimeSeconds(TKGetCurrentAbsoluteTime()));
}

// Samples are 16-bit words whatever the depth, so a block is sized for at least two bytes a sample (one byte
// for an 8-bit camera would let the images run past the block).
int sampleBytes(int bits) {
    return std::max((bits + 7) / 8, 2);
}

uint16_t* blackPixels(QLET_BLACK_SHADING_IMAGE* black) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(black) + kBlackHeaderBytes);
}

uint16_t* whitePixels(QLET_WHITE_SHADING_IMAGE* white) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(white) + kWhiteHeaderBytes);
}

// One image, or the mean of NumberOfFrames images, into pixels; word 7 of the block follows each exposure.
int acquireMean(CKamera& k, const QLET_SHADING_PARA& para, QLET_LUT* lut, uint16_t* pixels, long width, long height,
                void* block) {
    int exposure = 0;
    int r = k.AcquireShading(para, lut, pixels, &exposure);
    setWord(block, 7, exposure);
    if (r != 0 || para.NumberOfFrames < 2)
        return r;
    CMittelbild2 mean;
    mean.start();
    if (mean.add(pixels, int(width), int(height)) != 0)
        return 1;
    for (int i = 1; i < para.NumberOfFrames; ++i) {
        if (k.shadingAborted.load() != 0)
            return 29;
        r = k.AcquireShading(para, lut, pixels, &exposure);
        setWord(block, 7, exposure);
        if (r != 0)
            return r;
        if (mean.add(pixels, int(width), int(height)) != 0)
            return 1;
    }
    mean.ergebnis(pixels);
    return 0;
}

} // namespace

void CKamera::ShadingCallback(int status, QLET_IMAGE* image, void* camera) {
    if (camera != nullptr)
        static_cast<CKamera*>(camera)->DoShadingCallback(status, image);
}

void CKamera::DoShadingCallback(int status, QLET_IMAGE*) {
    // 13 and 65 (a frame arrived) and 14 (the worker's own call) are steps of a good image.
    if (status == 13 || status == 14 || status == 65)
        return;
    shadingStatus = status;
    if (status == 5 || status == 64) {
        int waiting = 1;
        shadingWait.compare_exchange_strong(waiting, 0);
    }
    // Every other notice ends the wait as a failed image, so a camera error cannot hang the caller.
    shadingMailbox.Post(1);
}

void CKamera::fillstructure_black(long width, long height, QLET_BLACK_SHADING_IMAGE* black) {
    const int64_t length = (int64_t(width) * (height + 1) * sampleBytes(sigBits) + 67) & ~int64_t(3);
    setWord(black, 0, int32_t(length));
    setWord(black, 1, int32_t(QLET_BLACK_SHADING_MAGIC));
    setWord(black, 2, kBlackHeaderWordsOut);
    setWord(black, 3, 4);
    setWord(black, 4, int32_t(width));
    setWord(black, 5, int32_t(height));
    setWord(black, 6, sigBits);
    setWord(black, 9, nowSeconds());
    setWord(black, 10, int32_t(uint32_t(guid)));
    setWord(black, 11, int32_t(uint32_t(guid >> 32)));
    setWord(black, 12, 0);
    setWord(black, int(length / 4 - 1), int32_t(QLET_BLACK_SHADING_MAGIC));
}

void CKamera::fillstructure_white(long width, long height, QLET_WHITE_SHADING_IMAGE* white) {
    const int64_t length = (int64_t(width) * height * sampleBytes(sigBits) + 99) & ~int64_t(3);
    setWord(white, 0, int32_t(length));
    setWord(white, 1, int32_t(QLET_WHITE_SHADING_MAGIC));
    setWord(white, 2, kWhiteHeaderWordsOut);
    setWord(white, 3, 4);
    setWord(white, 4, int32_t(width));
    setWord(white, 5, int32_t(height));
    setWord(white, 6, sigBits);
    setWord(white, 20, int32_t(uint32_t(guid)));
    setWord(white, 21, int32_t(uint32_t(guid >> 32)));
    setWord(white, 22, nowSeconds());
    setWord(white, int(length / 4 - 1), int32_t(QLET_WHITE_SHADING_MAGIC));
}

int CKamera::AcquireShading(QLET_SHADING_PARA para, QLET_LUT* lut, uint16_t* pixels, int* exposure) {
    // The wait below would wait for the thread that has to end it.
    if (onOwnThread() || pixels == nullptr)
        return 2;
    // A running acquisition gives way here rather than inside the start, where its abort would look like the
    // caller's; and before the table goes to the camera, which would otherwise keep it for a waiting request.
    // A delivered one-shot is ended too: the camera may not have stopped yet when its image arrives, and
    // would refuse the next start.
    if (onlineRunning.load() != 0 || oneShotState.load() != 0) {
        const int aborted = shadingAborted.load();
        AbortAcquisition();
        shadingAborted = aborted;
    }
    const bool overScan = cameraType == 20;
    const long width = long(overScan ? fullWidth : sensorWidth);
    const long height = long(overScan ? fullHeight : sensorHeight);

    PROCESS_PARA_INTERN proc{};
    proc.ImagePart = QLET_IMAGE_PART{0, 0, int32_t(width), int32_t(height), 1};
    for (double& f : proc.RawFactor)
        f = 1.0;
    const bool multiFrame = framesPerImage >= 2 && framesPerImage <= 4;
    int step = 0;
    if (lut != nullptr && lut->pValues != nullptr) {
        proc.ProcessList[step++] = multiFrame ? 29 : 28;
        Dispatch(6, lut);
    } else {
        proc.ProcessList[step++] = multiFrame ? 2 : 1;
    }
    if (para.pBlemish != nullptr && para.pBlemish->Length > 0) {
        proc.ProcessList[step++] = 6;
        proc.pBlemishData = para.pBlemish;
    }
    proc.ProcessList[step] = 0;

    QLET_IMAGE target{};
    target.pData = pixels;
    target.Type = QLET_IMAGE_GRAY;
    target.Width = int32_t(width);
    target.Height = int32_t(height);
    target.Bits = sigBits;
    target.BayerCode = formatCode;
    QLET_IMAGE* targets[1] = {&target};

    QLET_ACQUIS_PARA acq = para.AcquisPara;
    acq.AcquisMode = QLET_ACQUIS_MODE(keepFrameFormat != 0 ? QLET_ACQUIS_MODE_ZWEK_RAW : QLET_ACQUIS_MODE_SINGLE_SHOT);
    acq.OnlineMode = QLET_ACQUIS_ONESHOT;
    acq.DataSource = 0;
    acq.BinningMode = QLET_BINNING_NOT;
    acq.SubSampX = acq.SubSampY = 0;
    acq.BinningX = acq.BinningY = 1;
    if (overScan)
        acq.OverScan = 1;

    // Notices left over from an earlier image or abort must not end this wait.
    unsigned long message = 0;
    while (shadingMailbox.Count() != 0)
        shadingMailbox.Get(message);
    shadingStatus = 0;

    int r = StartImageAcquisition0(acq, proc, targets, 1, &CKamera::ShadingCallback, this);
    if (r != 0)
        return r;
    shadingWait = 1;
    if (shadingAborted.load() == 0) {
        shadingMailbox.Get(message);
    } else {
        // The abort came while the start held the camera and found nothing to stop: the image just started
        // must not land in the caller's block after this call returned.
        shadingWait = 2;
        AbortAcquisition();
    }
    if (exposure != nullptr)
        *exposure = target.ExposureTicks;
    if (shadingWait.load() == 2 || shadingAborted.load() != 0) {
        r = 29;
    } else if (shadingStatus.load() != 5 && shadingStatus.load() != 64) {
        // The failed image must not be written into the caller's block after this call returned.
        AbortAcquisition();
        r = 25;
    }
    shadingWait = 0;
    if (r == 0 && keepFrameFormat != 0) {
        const size_t rowBytes = size_t(width) * sizeof(uint16_t);
        if (size_t(width) * size_t(height) * sizeof(uint16_t) >= 2 * rowBytes + kKeptFormatBytes) {
            auto* bytes = reinterpret_cast<uint8_t*>(pixels);
            std::memmove(bytes, bytes + 2 * rowBytes, kKeptFormatBytes);
        }
    }
    return r;
}

int CKamera::AcquireBlackShading1(QLET_SHADING_PARA para, QLET_LUT* lut, QLET_BLACK_SHADING_IMAGE* black) {
    const bool overScan = cameraType == 20;
    const long width = long(overScan ? fullWidth : sensorWidth);
    const long height = long(overScan ? fullHeight : sensorHeight);
    if (black == nullptr || width <= 0 || height <= 0)
        return 2;
    if (int64_t(black->Length) < int64_t(black_shad_length(width, height, sampleBytes(sigBits))))
        return 2;
    shadingAborted = 0;
    fillstructure_black(width, height, black);
    int r = acquireMean(*this, para, lut, blackPixels(black), width, height, black);
    if (r != 0)
        return r;
    r = ComputeBlackShading(black, &blackMean);
    setWord(black, 9, nowSeconds());
    return r;
}

int CKamera::AcquireBlackShading(QLET_SHADING_PARA para, QLET_LUT* lut, QLET_BLACK_SHADING_IMAGE* black) {
    const int r = AcquireBlackShading1(para, lut, black);
    if (r == 0 && int64_t(blackMean) * 100 >= (int64_t(12) << sigBits) - 24)
        return 30;
    return r;
}

int CKamera::AcquireBlackShading2(QLET_SHADING_PARA para, QLET_LUT* lut, long exposure2,
                                  QLET_BLACK_SHADING_IMAGE* black) {
    QLET_SHADING_PARA first = para;
    first.AcquisPara.ExposureTicks = uint32_t(exposure2);
    int r = AcquireBlackShading1(first, lut, black);
    if (r != 0)
        return r;
    const int width = word(black, 4);
    const int height = word(black, 5);
    uint16_t* pixels = blackPixels(black);
    spalten_mittelwert(pixels, width, height, pixels + size_t(width) * size_t(height));
    setWord(black, 13, word(black, 7));
    setWord(black, 14, word(black, 8));
    // The second half starts a series of its own, which would forget an abort that came between the two.
    if (shadingAborted.load() != 0)
        return 29;
    r = AcquireBlackShading1(para, lut, black);
    if (r != 0)
        return r;
    setWord(black, 12, 1);
    if (int64_t(blackMean) * 100 >= (int64_t(12) << sigBits) - 24)
        return 30;
    return 0;
}

long CKamera::white_black_level(int twoExposureBlack, const QLET_BLACK_SHADING_IMAGE* black, long e) {
    const long e1 = word(black, 7);
    const long level1 = word(black, 8);
    if (twoExposureBlack == 0)
        return level1;
    const long e2 = word(black, 13);
    const long level2 = word(black, 14);
    if (e1 == e2)
        return level1;
    if (e > e1)
        e = e1;
    if (e < e2)
        e = e2;
    return long(double(level2) + double(level1 - level2) * double(e - e2) / double(e1 - e2) + 0.5);
}

int CKamera::white_level_check(int twoExposureBlack, const QLET_BLACK_SHADING_IMAGE* black,
                               const QLET_WHITE_SHADING_IMAGE* white, int bits) {
    const int64_t b = white_black_level(twoExposureBlack, black, word(white, 7));
    const int64_t full = int64_t(1) << std::clamp(bits, 0, 32);
    // Used as they come out, also below 0: a black level near full scale leaves no room for any white.
    const int64_t high = (98 * full - 196) / 100 - b;
    const int64_t low = (10 * full - 20) / 100 - b;
    bool dark = false;
    bool bright = false;
    for (int k = 0; k < 4; ++k) {
        const int64_t level = word(white, 8 + k);
        bright = bright || level >= high;
        dark = dark || level <= low;
    }
    return dark ? 31 : bright ? 32 : 0;
}

int CKamera::AcquireWhiteShading(int twoExposureBlack, QLET_SHADING_PARA para, QLET_LUT* lut,
                                 QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white) {
    const bool overScan = cameraType == 20;
    const long width = long(overScan ? fullWidth : sensorWidth);
    const long height = long(overScan ? fullHeight : sensorHeight);
    if (black == nullptr || white == nullptr || width <= 0 || height <= 0)
        return 2;
    if (black->Width < width || black->Height < height || black->Bits != sigBits)
        return 2;
    if (int64_t(white->Length) < int64_t(white_shad_length(width, height, sampleBytes(sigBits))))
        return 2;
    shadingAborted = 0;
    fillstructure_white(width, height, white);
    int r = acquireMean(*this, para, lut, whitePixels(white), width, height, white);
    if (r != 0)
        return r;
    r = ComputeWhiteShading(twoExposureBlack, black, white);
    if (r == 0)
        r = white_level_check(twoExposureBlack, black, white, sigBits);
    setWord(white, 22, nowSeconds());
    return r;
}
