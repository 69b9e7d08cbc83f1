// The step machinery of CImageProcessing: the step table, the checking and rewriting walk, the buffer plan,
// the work images, the first step on camera frames, the run of the remaining steps and the executors.
//
// Every record handed in (camera frames, caller images, step lists, matrices) is outside input: sizes and
// planes are checked here before the pixel functions, which check nothing, are called.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/BandWorkers.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/PipelineSteps.h"
#include "quillet/pipeline/RawFactors.h"
#include "quillet/pipeline/ShadingApply.h"

namespace {


constexpr int kBlockMaximum = 2001;
constexpr int kBlockInterpolation2133 = 2133;
constexpr int kHighFrameDoubledMethod = 3015; // the interface's grey doubling of line-skipped frames

// clang-format off
constexpr StepSpec kSteps[] = {
    {1,   StepClass::Raw,           0,             kForbidInterpolated | kForbidRawCorrected,     StepExec::RawFactors},
    {2,   StepClass::Raw,           0,             kForbidInterpolated | kForbidRawCorrected,     StepExec::RawFactors},
    {3,   StepClass::Raw,           kNeedShading,  kForbidInterpolated | kForbidRawCorrected,     StepExec::Shading},
    {4,   StepClass::Raw,           kNeedShading,  kForbidInterpolated | kForbidRawCorrected,     StepExec::Shading},
    {5,   StepClass::Raw,           kNeedDefects,  kForbidInterpolated | kForbidDefectsCorrected, StepExec::Defects},
    {6,   StepClass::Raw,           kNeedDefects,  kForbidInterpolated | kForbidDefectsCorrected, StepExec::Defects},
    {7,   StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {8,   StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {10,  StepClass::Colour,        0,             0,                                             StepExec::Factors},
    {11,  StepClass::Colour,        kNeedTable1,   0,                                             StepExec::Copy},
    {12,  StepClass::Colour,        kNeedTable2,   0,                                             StepExec::Copy},
    {13,  StepClass::Colour,        0,             0,                                             StepExec::Copy},
    {14,  StepClass::Colour,        kNeedMatrix18, 0,                                             StepExec::Matrix18},
    {15,  StepClass::Colour,        kNeedMatrix9,  kForbidEarlierRawMatrix,                       StepExec::Matrix9},
    {28,  StepClass::Raw,           kNeedLut,      0,                                             StepExec::Lut},
    {29,  StepClass::Raw,           kNeedLut,      0,                                             StepExec::Lut},
    {30,  StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {31,  StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {32,  StepClass::Raw,           kNeedMatrix9,  kForbidInterpolated,                           StepExec::RawMatrix},
    {33,  StepClass::Raw,           kNeedMatrix9,  kForbidInterpolated,                           StepExec::RawMatrix},
    {34,  StepClass::None,          0,             0,                                             StepExec::Nothing},
    {35,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {36,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {37,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {38,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {39,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {40,  StepClass::RawNoise,      0,             0,                                             StepExec::Noise},
    {41,  StepClass::ColourNoise,   0,             0,                                             StepExec::Noise},
    {42,  StepClass::ColourNoise,   0,             0,                                             StepExec::Noise},
    {43,  StepClass::ColourNoise,   0,             0,                                             StepExec::Noise},
    {44,  StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {45,  StepClass::Interpolation, 0,             kForbidInterpolated,                           StepExec::Oneshot},
    {100, StepClass::None,          0,             0,                                             StepExec::Copy},
    {101, StepClass::None,          0,             0,                                             StepExec::Copy},
    {102, StepClass::None,          0,             0,                                             StepExec::Copy},
    {103, StepClass::None,          0,             0,                                             StepExec::Copy},
    {512, StepClass::GreyDib,       0,             0,                                             StepExec::Dib},
    {513, StepClass::ColourDib,     0,             0,                                             StepExec::Dib},
    {514, StepClass::ColourDib,     0,             0,                                             StepExec::FactorsDib},
    {515, StepClass::ColourDib,     0,             0,                                             StepExec::Matrix9Dib},
};

constexpr HighFrameMode kHighFrameModes[] = {
    {1,  3014, 6, 1, true,  {8, 8, 8, 8}},
    {2,  3015, 3, 2, true,  {12, 12, 6, 7}},
    {3,  3014, 8, 1, true,  {8, 8, 8, 8}},
    {4,  3015, 4, 2, true,  {12, 12, 6, 7}},
    {5,  3014, 2, 1, true,  {8, 8, 8, 8}},
    {6,  3015, 1, 2, true,  {12, 12, 6, 6}},
    {7,  3014, 4, 1, true,  {8, 8, 8, 8}},
    {8,  3015, 2, 2, true,  {12, 12, 6, 6}},
    {9,  3014, 6, 1, false, {0, 0, 0, 0}},
    {10, 3015, 6, 1, false, {0, 0, 0, 0}},
    {11, 3014, 6, 1, false, {0, 0, 0, 0}},
    {12, 3015, 6, 1, false, {0, 0, 0, 0}},
    {13, 3014, 6, 1, false, {0, 0, 0, 0}},
    {14, 3015, 6, 1, false, {0, 0, 0, 0}},
};
// clang-format on

constexpr StepSpec kNoStep = {0, StepClass::None, 0, 0, StepExec::Nothing};

bool isRawClass(StepClass c) { return c == StepClass::Raw || c == StepClass::RawNoise; }
bool isDibClass(StepClass c) { return c == StepClass::GreyDib || c == StepClass::ColourDib; }

bool isGrey(const QLET_IMAGE* im) { return im->Type == QLET_IMAGE_GRAY; }
bool isColour(const QLET_IMAGE* im) { return im->Type == QLET_IMAGE_COLOR; }

// Positive size and the planes of its type (grey its grey plane, colour all three; other types none).
bool hasSizeAndPlanes(const QLET_IMAGE* im) {
    if (im == nullptr || im->Width <= 0 || im->Height <= 0) return false;
    if (isGrey(im)) return im->pData != nullptr;
    if (isColour(im)) return im->pRed != nullptr && im->pGreen != nullptr && im->pBlue != nullptr;
    if (im->Type == QLET_IMAGE_DIB) return im->pData != nullptr;
    return true;
}

bool colourPlanes(const QLET_IMAGE* im) {
    return im != nullptr && im->Width > 0 && im->Height > 0 && im->pRed != nullptr && im->pGreen != nullptr &&
           im->pBlue != nullptr;
}

// Bits the 16-bit pixel functions can work with.
bool usableBits(long bits) { return bits >= 1 && bits <= 16; }

size_t samples(const QLET_IMAGE* im) { return static_cast<size_t>(im->Width) * static_cast<size_t>(im->Height); }

// Carries what a step keeps of its input record.
void carryState(const QLET_IMAGE* in, QLET_IMAGE* out) {
    if (in == out) return;
    out->Bits = in->Bits;
    out->BayerCode = in->BayerCode;
    out->RawCorrection = in->RawCorrection;
    out->DefectsCorrected = in->DefectsCorrected;
    out->Interpolated = in->Interpolated;
    out->ExposureTicks = in->ExposureTicks;
    out->SecondExposure = in->SecondExposure;
}

// A processing region checked on an image, with the arguments each pixel function family needs so that it
// writes exactly the region's output size: the step form (x0 + k * s for k < w / s) and the count form
// ((w - 1) / s + 1 samples).
struct Area {
    int x0, y0, w, h, s;
    long ow, oh;
    int wStep() const { return s < 2 ? w : static_cast<int>(ow * s); }
    int hStep() const { return s < 2 ? h : static_cast<int>(oh * s); }
    int wCount() const { return s < 2 ? w : static_cast<int>((ow - 1) * s + 1); }
    int hCount() const { return s < 2 ? h : static_cast<int>((oh - 1) * s + 1); }
};

bool areaOn(const QLET_IMAGE_PART& r, const QLET_IMAGE* im, Area* a) {
    long ow = 0;
    long oh = 0;
    if (!region_output_size(r, im->Width, im->Height, &ow, &oh)) return false;
    a->x0 = r.X & ~1;
    a->y0 = r.Y & ~1;
    a->w = r.Width;
    a->h = r.Height;
    a->s = r.Divisor > 1 ? r.Divisor + (r.Divisor & 1) : 1;
    a->ow = ow;
    a->oh = oh;
    return true;
}

void wholeRegion(PROCESS_PARA_INTERN* prm, const QLET_IMAGE* out) {
    prm->ImagePart.X = 0;
    prm->ImagePart.Y = 0;
    prm->ImagePart.Width = out->Width;
    prm->ImagePart.Height = out->Height;
    prm->ImagePart.Divisor = 1;
}

uint16_t* u16(void* p) { return static_cast<uint16_t*>(p); }

// Shading maps that take part for a shading mode.
struct ShadingMaps {
    const uint16_t* gain = nullptr;
    const int16_t* offset = nullptr;
};

ShadingMaps shadingMaps(const QLET_SHADING_DATA& sd) {
    ShadingMaps m;
    if (sd.ShadingMode >= 0 && sd.ShadingMode <= 2) m.gain = sd.pGain;
    if (sd.ShadingMode >= 1 && sd.ShadingMode <= 4) m.offset = sd.pOffset;
    return m;
}

// A DIB of width x height fits the record's buffer: a DIB record of at least that size, or a 16-bit grey
// plane with as many bytes.
bool dibFits(const QLET_IMAGE* out, long width, long height) {
    if (out == nullptr || out->pData == nullptr || out->Width < width || out->Height < height) return false;
    if (out->Type == QLET_IMAGE_DIB) return true;
    return isGrey(out) && static_cast<int64_t>(samples(out)) * 2 >= bitmap_size(static_cast<int>(width),
                                                                                 static_cast<int>(height));
}

// A frame area [x0, x0 + w) x [y0, y0 + h) read through maps displaced by (xo, yo) stays inside both.
bool areaInside(long x0, long y0, long w, long h, long frameW, long frameH) {
    return x0 >= 0 && y0 >= 0 && w > 0 && h > 0 && x0 + w <= frameW && y0 + h <= frameH;
}

bool mapsCover(const QLET_SHADING_DATA& sd, long xo, long yo, long x0, long y0, long w, long h) {
    return xo >= 0 && yo >= 0 && sd.Width > 0 && sd.Height > 0 && xo + x0 + w <= sd.Width && yo + y0 + h <= sd.Height;
}

uint32_t validBitMask(long sensorBits, int reduce8Mode) {
    const long b = std::clamp(sensorBits, 0L, 16L);
    const uint32_t all = b >= 16 ? 0xffffu : ((1u << b) - 1u);
    switch (reduce8Mode) {
    case 0:
    case 1: return all;
    case 2: return b >= 8 ? all & ~((1u << (b - 8)) - 1u) : all;
    case 3:
    case 4: return 255u;
    default: return 0u;
    }
}

// Same type, size and bits, with the raw plane present on both sides.
bool rawPair(const QLET_IMAGE* in, const QLET_IMAGE* out) {
    return hasSizeAndPlanes(in) && hasSizeAndPlanes(out) && in->pData != nullptr && out->pData != nullptr &&
           in->Type == out->Type && in->Width == out->Width && in->Height == out->Height && in->Bits == out->Bits &&
           usableBits(in->Bits);
}

// ---- band forms

// A job of rows: f(y0, y1) on each band's rows.
template <class F>
class RowsJob final : public BandJob {
public:
    RowsJob(int height, F& f) : height_(height), f_(f) {}
    int runBand(int band, int bands, BandSlot&) noexcept override {
        int y0 = 0, y1 = 0;
        band_rows(band, bands, height_, &y0, &y1);
        return y1 > y0 ? f_(y0, y1) : kResultOk;
    }

private:
    int height_;
    F& f_;
};

template <class F>
int runRows(BandPool& pool, int bands, int height, F f) {
    RowsJob<F> job(height, f);
    return pool.run(job, bands);
}

bool wholeFrame(const QLET_IMAGE_PART& r, const QLET_IMAGE* im) {
    return r.X == 0 && r.Y == 0 && r.Width == im->Width && r.Height == im->Height && r.Divisor <= 1;
}

bool sameSize(const QLET_IMAGE* a, const QLET_IMAGE* b) { return a->Width == b->Width && a->Height == b->Height; }

// Rows y0 to y1 of a colour image, or of the bottom-up display image of the same height, as an image of their own.
QLET_IMAGE colourRows(const QLET_IMAGE* im, int y0, int y1) {
    QLET_IMAGE band = *im;
    const size_t skip = static_cast<size_t>(y0) * static_cast<size_t>(im->Width);
    band.pRed = u16(im->pRed) + skip;
    band.pGreen = u16(im->pGreen) + skip;
    band.pBlue = u16(im->pBlue) + skip;
    band.Height = y1 - y0;
    return band;
}
QLET_IMAGE greyRows(const QLET_IMAGE* im, int y0, int y1) {
    QLET_IMAGE band = *im;
    band.pData = u16(im->pData) + static_cast<size_t>(y0) * static_cast<size_t>(im->Width);
    band.Height = y1 - y0;
    return band;
}
QLET_IMAGE dibRows(const QLET_IMAGE* dib, int height, int y0, int y1) {
    QLET_IMAGE band = *dib;
    band.pData = static_cast<uint8_t*>(dib->pData) + static_cast<size_t>(bitmap_size(dib->Width, height - y1));
    band.Height = y1 - y0;
    return band;
}

// What a successful display conversion writes into its target record.
void dibRecord(const QLET_IMAGE* source, QLET_IMAGE* target) {
    target->Bits = 8;
    target->Type = QLET_IMAGE_DIB;
    target->BayerCode = source->BayerCode;
    target->Width = source->Width;
    target->Height = source->Height;
    target->RawCorrection = source->RawCorrection;
    target->DefectsCorrected = source->DefectsCorrected;
    target->Interpolated = source->Interpolated;
    target->ExposureTicks = source->ExposureTicks;
    target->SecondExposure = source->SecondExposure;
}

}  // namespace

const StepSpec& step_spec(uint32_t code) {
    for (const StepSpec& s : kSteps)
        if (s.code == code) return s;
    return kNoStep;
}

const HighFrameMode& high_frame_mode(int mode) {
    for (const HighFrameMode& m : kHighFrameModes)
        if (m.mode == mode) return m;
    return kHighFrameModes[0];
}

int bayer_type(int bayerCode) { return bayerCode >= 1 && bayerCode <= 4 ? bayerCode - 1 : 1; }

// ---- completing an acquisition's list

// Completes an acquisition's list so that it starts with a raw step. Field mode 1: two-field frames;
// 2: the shortcuts take the two-field forms; anything else whole frames. 0, or 2 for a shortcut followed by
// further codes (or no record).
int CImageProcessing::ergaenz_aufnahme(PROCESS_PARA_INTERN* prm, int fieldMode) {
    if (prm == nullptr) return kResultBad;
    uint32_t* list = prm->ProcessList;
    if (list[0] >= 100) {
        if (list[1] != 0) return kResultBad;
        const uint32_t c = fieldMode == 2 ? 2 : 1;
        const uint32_t d = fieldMode == 2 ? 4 : 3;
        const uint32_t first = list[0];
        std::fill(list, list + kMaxSteps, 0u);
        switch (first) {
        case 100: list[0] = c; list[1] = 5; break;
        case 101: list[0] = c; list[1] = 5; list[2] = 7; break;
        case 102: list[0] = d; list[1] = 5; break;
        case 103: list[0] = d; list[1] = 5; list[2] = 7; break;
        default: break;
        }
    }
    const uint32_t first = list[0];
    if (!((first >= 1 && first <= 4) || first == 28 || first == 29)) {
        for (int k = kMaxSteps - 1; k > 0; --k) list[k] = list[k - 1];
        list[0] = fieldMode == 1 ? 2 : 1;
        for (double& f : prm->RawFactor) f = 1.0;
    }
    return kResultOk;
}

// ---- preparation

QLET_IMAGE* CImageProcessing::planBuffer(int32_t id, QLET_IMAGE* in, QLET_IMAGE* out) {
    switch (id) {
    case kPlanInput: return in;
    case kPlanOutput: return out;
    case kPlanA: return &imageA_;
    case kPlanB: return &imageB_;
    case kPlanC: return &imageC_;
    case kPlanD: return &imageD_;
    default: return nullptr;
    }
}

// The walk over the caller's codes: checks each against what it needs and what the image state so far
// forbids, folds the steps that share a pass and writes the rewritten list into the internal parameters.
int CImageProcessing::checkAndRewrite(QLET_IMAGE* in, PROCESS_PARA_INTERN* callerPrm, QLET_LUT* lut,
                                      QLET_IMAGE* out) {
    const PROCESS_PARA_INTERN caller = *callerPrm;  // the caller may hand in our own record
    int defects = in->DefectsCorrected != 0 ? 1 : 0;
    int interpolated = in->Interpolated != 0 ? 1 : 0;
    int rawCorrected = in->RawCorrection != 0 ? 1 : 0;
    int rawMatrix = 0;
    int luts = 0;

    prm_ = caller;
    prm_.pMatrix18 = &matrix18_;
    prm_.pColorMatrix = matrix9_;
    const bool have18 = caller.pMatrix18 != nullptr;
    const bool have9 = caller.pColorMatrix != nullptr;
    if (have18) matrix18_ = *caller.pMatrix18;
    if (have9) std::memcpy(matrix9_, caller.pColorMatrix, sizeof(matrix9_));
    if (caller.pShadingData != nullptr) {
        shading_ = *caller.pShadingData;
        prm_.pShadingData = &shading_;
    }
    for (double& g : prm_.ColorGain) g = 1.0;
    lutMode_ = kLutNone;
    dib_ = 0;
    const bool lutValid = lut != nullptr && lut->NumberOfTables != 0 && lut->EntriesPerTable > 0 &&
                          lut->pValues != nullptr;

    uint32_t* list = prm_.ProcessList;
    std::fill(list, list + kMaxSteps, 0u);
    int n = 0;
    bool metRaw = false;
    for (int k = 0; k < kMaxSteps; ++k) {
        uint32_t code = caller.ProcessList[k];
        if (code == 0 || code == 46) {
            if (k == 0) {
                list[0] = 1;
                stepClass_[0] = static_cast<uint8_t>(StepClass::Raw);
                for (double& f : prm_.RawFactor) f = 1.0;
                n = 1;
            }
            break;
        }
        if (metRaw) {
            if (code == 2) code = 1;
            if (code == 4) code = 3;
            if (code == 29) code = 28;
        }
        const uint32_t previousCaller = k > 0 ? caller.ProcessList[k - 1] : 0;
        const uint32_t previousEntry = n > 0 ? list[n - 1] : 0;
        const StepSpec& spec = step_spec(code);

        if ((spec.needs & kNeedShading) && prm_.pShadingData == nullptr) return kResultBad;
        if ((spec.needs & kNeedDefects) && prm_.pBlemishData == nullptr) return kResultBad;
        if ((spec.needs & kNeedMatrix18) && !have18) return kResultBad;
        if ((spec.needs & kNeedMatrix9) && !have9) return kResultBad;
        if ((spec.needs & kNeedTable1) && prm_.pTable1 == nullptr) return kResultBad;
        if ((spec.needs & kNeedTable2) && prm_.pTable2 == nullptr) return kResultBad;
        if ((spec.needs & kNeedLut) && !lutValid) return kResultBad;
        if ((spec.forbids & kForbidInterpolated) && interpolated) return kResultBad;
        if ((spec.forbids & kForbidRawCorrected) && rawCorrected) return kResultBad;
        if ((spec.forbids & kForbidDefectsCorrected) && defects) return kResultBad;
        if ((spec.forbids & kForbidEarlierRawMatrix) && rawMatrix) return kResultBad;

        StepClass cls = spec.cls;
        bool ownEntry = true;
        switch (code) {
        case 1:
        case 2:
        case 3:
        case 4: {
            ++rawCorrected;
            metRaw = true;
            if (code <= 2) {
                std::copy(caller.RawFactor, caller.RawFactor + 4, prm_.RawFactor);
                lutMode_ = kLutRawFactors;
            } else {
                lutMode_ = kLutShading;
            }
            // The LUT step before carries this raw step in its own pass.
            if (previousCaller == 28 || previousCaller == 29) ownEntry = false;
            break;
        }
        case 5:
        case 6: ++defects; break;
        case 7:
        case 8:
        case 30:
        case 31:
        case 44:
        case 45: ++interpolated; break;
        case 10: {
            if (previousEntry == 14) {
                const double d[9] = {caller.ColorGain[0], 0, 0, 0, caller.ColorGain[1], 0, 0, 0, caller.ColorGain[2]};
                matrix9_matrix18(matrix18_.m, d, matrix18_.m);
                ownEntry = false;
            } else if (previousEntry == 15) {
                const double d[9] = {caller.ColorGain[0], 0, 0, 0, caller.ColorGain[1], 0, 0, 0, caller.ColorGain[2]};
                matrix9_matrix9(d, matrix9_, matrix9_);
                ownEntry = false;
            } else if (previousEntry == 10) {
                for (int c = 0; c < 3; ++c) prm_.ColorGain[c] *= caller.ColorGain[c];
                ownEntry = false;
            } else {
                std::copy(caller.ColorGain, caller.ColorGain + 3, prm_.ColorGain);
            }
            break;
        }
        case 15: {
            if (previousEntry == 14) {
                matrix9_matrix18(matrix18_.m, caller.pColorMatrix, matrix18_.m);
                ownEntry = false;
            } else if (previousEntry == 15) {
                matrix9_matrix9(caller.pColorMatrix, matrix9_, matrix9_);
                ownEntry = false;
            }
            break;
        }
        case 28:
        case 29: {
            metRaw = true;
            lutKind_ = lut->NumberOfTables;
            lutLength_ = lut->EntriesPerTable;
            lutTables_ = lut->pValues;
            for (double& f : prm_.RawFactor) f = 1.0;
            ++luts;
            lutMode_ = kLutNone;
            break;
        }
        case 32:
        case 33: ++rawMatrix; break;
        case 34: {
            if (n == 0) {
                if (isGrey(in)) code = 512;
                else if (isColour(in)) code = 513;
            } else {
                const StepClass before = static_cast<StepClass>(stepClass_[n - 1]);
                if (before == StepClass::Raw) {
                    code = 512;
                } else if (before == StepClass::Interpolation) {
                    code = 513;
                } else if (before == StepClass::Colour && (previousEntry == 10 || previousEntry == 15)) {
                    list[n - 1] = previousEntry == 10 ? 514 : 515;
                    stepClass_[n - 1] = static_cast<uint8_t>(StepClass::ColourDib);
                    dib_ = 1;
                    ownEntry = false;
                }
            }
            if (ownEntry) {
                cls = step_spec(code).cls;
                if (code != 34) dib_ = 1;
            }
            break;
        }
        default: break;
        }
        if (ownEntry) {
            list[n] = code;
            stepClass_[n] = static_cast<uint8_t>(cls);
            ++n;
        }
    }
    steps_ = n;
    if (n > 0 && isColour(in)) {
        const StepClass first = static_cast<StepClass>(stepClass_[0]);
        if (isRawClass(first) || first == StepClass::Interpolation) return kResultBad;
    }
    if (luts > 1) return kResultBad;
    (void)out;
    return kResultOk;
}

// Which buffer each step reads (entry k) and writes (entry k + 1). Raw steps come first and work in A (and
// B around noise filters), the interpolation writes C, and everything after the last noise filter runs in
// place in the output.
int CImageProcessing::buildPlan(QLET_IMAGE* in, QLET_IMAGE* out) {
    const int n = steps_;
    auto cls = [&](int k) { return static_cast<StepClass>(stepClass_[k]); };
    int interpolations = 0;
    int interpolationAt = -1;
    int raw = 0;
    for (int k = 0; k < n; ++k) {
        if (cls(k) == StepClass::Interpolation) {
            ++interpolations;
            interpolationAt = k;
        }
        if (isRawClass(cls(k))) ++raw;
    }
    if (interpolations > 1) return kResultBad;
    // The plan keeps raw steps in the leading run and the interpolation right after it; any other order
    // would run a raw step on colour planes or a colour step on the mosaic.
    for (int k = 0; k < n; ++k)
        if (isRawClass(cls(k)) && k >= raw) return kResultBad;
    if (interpolations == 1 && interpolationAt != raw) return kResultBad;

    const bool inPlace = isGrey(in) && isGrey(out) && in->pData != nullptr && in->pData == out->pData;
    int32_t* plan = plan_;
    std::fill(plan, plan + kMaxSteps + 1, 0);
    plan[0] = kPlanInput;
    plan[n] = kPlanOutput;

    auto rawEntries = [&]() {
        int32_t buffer = kPlanA;
        for (int k = 1; k <= raw; ++k) {
            if (k > 1 && cls(k - 1) == StepClass::RawNoise) buffer = buffer == kPlanA ? kPlanB : kPlanA;
            plan[k] = buffer;
        }
    };
    if (interpolations == 1) {
        rawEntries();
        for (int k = raw + 1; k <= n; ++k) plan[k] = kPlanC;
    } else if (raw > 0) {
        if (inPlace) {
            if (raw < 2) return kResultBad;
            plan[1] = kPlanA;
            for (int k = 2; k <= raw; ++k) plan[k] = kPlanOutput;
        } else {
            rawEntries();
            for (int k = raw; k >= 1; --k) {
                plan[k] = kPlanOutput;
                if (cls(k - 1) == StepClass::RawNoise) break;
            }
        }
    }
    const int firstAfterRaw = raw + 1;
    for (int k = firstAfterRaw; k <= n; ++k) plan[k] = kPlanC;
    const int lowest = (raw == 0 && interpolations == 0) ? 0 : firstAfterRaw;
    for (int k = n; k >= lowest; --k) {
        plan[k] = kPlanOutput;
        if (k >= 1 && cls(k - 1) == StepClass::ColourNoise) break;
    }

    if (n >= 1 && isDibClass(cls(n - 1))) {
        const bool grey = cls(n - 1) == StepClass::GreyDib;
        const int32_t first = grey ? kPlanA : kPlanC;
        const int32_t second = grey ? kPlanB : kPlanD;
        int start = n - 1;
        while (start >= 1 && plan[start] == kPlanOutput) --start;
        // start is now the entry before the run (or 0 when the run reaches entry 1).
        if (start < n - 1) {
            const int32_t replacement = plan[start] == first ? second : first;
            for (int k = start + 1; k <= n - 1; ++k) plan[k] = replacement;
        }
        // The conversion must not read the DIB it writes: an input copied into the output is copied into
        // a work image instead.
        if (plan[0] == kPlanOutput) {
            const int32_t replacement = (n >= 2 && plan[1] == first) ? second : first;
            plan[0] = replacement;
            for (int k = 1; k <= n - 1 && plan[k] == kPlanOutput; ++k) plan[k] = replacement;
        }
    }
    return kResultOk;
}

// Work images for every buffer the plan names. Planes hold 16-bit samples whatever the bits, since every
// step reads and writes them as such. 1 when a plane cannot be had.
int CImageProcessing::allocateWorkImages(QLET_IMAGE* in, QLET_IMAGE* out, int monoDoubleMode) {
    bool used[7] = {};
    for (int k = 0; k <= steps_; ++k)
        if (plan_[k] >= 1 && plan_[k] <= 6) used[plan_[k]] = true;
    const unsigned long kBytes = sizeof(uint16_t);
    auto grey = [&](QLET_IMAGE& im, TKMemory& plane, bool doubled) {
        im = *in;
        im.Type = QLET_IMAGE_GRAY;
        im.pRed = im.pGreen = im.pBlue = nullptr;
        if (doubled) {
            im.Width *= 2;
            im.Height *= 2;
        }
        const unsigned long bytes = static_cast<unsigned long>(samples(&im)) * kBytes;
        if (bytes == 0 || plane.Alloc(bytes) != 0) return false;
        im.pData = plane.Buffer();
        return true;
    };
    auto colour = [&](QLET_IMAGE& im, TKMemory* planes) {
        im = *out;
        im.Type = QLET_IMAGE_COLOR;
        im.pData = nullptr;
        if (dib_) im.Bits = in->Bits;
        const unsigned long bytes = static_cast<unsigned long>(samples(&im)) * kBytes;
        if (bytes == 0) return false;
        for (int c = 0; c < 3; ++c)
            if (planes[c].Alloc(bytes) != 0) return false;
        im.pRed = planes[0].Buffer();
        im.pGreen = planes[1].Buffer();
        im.pBlue = planes[2].Buffer();
        return true;
    };
    if (used[kPlanA] && !grey(imageA_, planeA_, monoDoubleMode != 0 && dib_ != 0)) return kResultGeneral;
    if (used[kPlanB] && !grey(imageB_, planeB_, false)) return kResultGeneral;
    if (used[kPlanC] && !colour(imageC_, planeC_)) return kResultGeneral;
    if (used[kPlanD] && !colour(imageD_, planeD_)) return kResultGeneral;
    return kResultOk;
}

// Checks the list against the two records, plans the buffers and allocates the work images. 0; 2 for a
// refused list or unusable records; 1 when a work image cannot be allocated. On any failure the object is
// left unprepared: later runs change nothing until a preparation succeeds.
int CImageProcessing::ProcessImage0(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_LUT* lut, QLET_IMAGE* out,
                                    long defectValue1, long defectValue2, int monoDoubleMode) {
    prepared_ = false;
    if (in == nullptr || prm == nullptr || out == nullptr) return kResultBad;
    if (in->Width <= 0 || in->Height <= 0 || out->Width <= 0 || out->Height <= 0 || !usableBits(in->Bits))
        return kResultBad;
    prm_.pMatrix18 = &matrix18_;
    prm_.pColorMatrix = matrix9_;
    defectValue1_ = defectValue1;
    defectValue2_ = defectValue2;
    dib_ = 0;
    int r = checkAndRewrite(in, prm, lut, out);
    if (r == kResultOk) r = buildPlan(in, out);
    if (r != kResultOk) return r;
    try {
        r = allocateWorkImages(in, out, monoDoubleMode);
        // Display tables are needed by the DIB steps; without tables of the caller the standard ramps serve.
        if (r == kResultOk && dib_ && luts_.length() == 0) {
            luts_.init(static_cast<int>(lut_size(in->Bits)));
            if (luts_.length() == 0) r = kResultGeneral;
        }
    } catch (const std::bad_alloc&) {
        r = kResultGeneral;
    }
    if (r != kResultOk) return r;
    if (std::max(in->Height, out->Height) >= 2L * minBandRows_) ensureBandPool();
    prepared_ = true;
    return kResultOk;
}

// ---- the first step on a camera frame

void CImageProcessing::lutTablePointers(const double* tables[4]) const {
    for (int c = 0; c < 4; ++c)
        tables[c] = lutKind_ == 4 ? lutTables_ + static_cast<ptrdiff_t>(c) * lutLength_ : lutTables_;
}

// Runs the list's first step on one camera frame of width x height samples (16-bit words, or bytes for data
// of 8 bits or less) into the buffer of plan entry 1. Field 0 and 1 are fields of a two-field frame; any
// other value a whole frame. Frames that do not fit the buffer, or depths that are neither the sensor's nor
// 8 bits or less, are left unconverted.
void CImageProcessing::schritt1(int field, uint16_t* data, long x, long y, long width, long height, long dataBits,
                                long sensorBits, long subsamplingX, long subsamplingY, QLET_IMAGE* target,
                                int reduce8Mode, int mono) {
    if (!prepared_ || target == nullptr || steps_ < 1) return;
    if (!reorderEntry(&field, &data, &width, &height)) return;
    QLET_IMAGE* dst = nullptr;
    switch (plan_[1]) {
    case kPlanOutput: dst = target; break;
    case kPlanA: dst = &imageA_; break;
    case kPlanB: dst = &imageB_; break;
    default: break;
    }
    // Line doubling: a monochrome frame read with horizontal subsampling and fewer rows than its buffer goes
    // into an intermediate image first, which the interface's grey doubling then writes into the buffer.
    QLET_IMAGE* doubled = nullptr;
    const int32_t savedWidth = prm_.ImagePart.Width;
    if (mono != 0 && subsamplingX > 1 && dst != nullptr && bv_ != nullptr && data != nullptr &&
        usableBits(sensorBits) && height > 0 && height < dst->Height &&
        dst->pData != nullptr && width > 0 && width <= INT32_MAX / 2 && height <= INT32_MAX / 2) {
        QLET_IMAGE* mid = plan_[1] == kPlanOutput ? &imageA_ : plan_[1] == kPlanA ? &imageB_ : nullptr;
        TKMemory* plane = mid == &imageA_ ? &planeA_ : &planeB_;
        const unsigned long bytes = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) * 2UL;
        // The plane only grows, so a frame size seen before allocates nothing.
        if (mid != nullptr && (plane->Size() >= bytes || plane->Alloc(bytes) == 0)) {
            const QLET_IMAGE keep = *dst;
            *mid = keep;
            mid->Type = QLET_IMAGE_GRAY;
            mid->pRed = mid->pGreen = mid->pBlue = nullptr;
            mid->Width = static_cast<int32_t>(width);
            mid->Height = static_cast<int32_t>(height);
            mid->pData = plane->Buffer();
            doubled = dst;
            dst = mid;
            subsamplingX = 1;
            prm_.ImagePart.Width = static_cast<int32_t>(width);
        }
    }
    if (dst != nullptr && data != nullptr && width > 0 && height > 0 && width <= INT32_MAX / 2 &&
        height <= INT32_MAX / 2 && usableBits(sensorBits) && dst->pData != nullptr && dst->Width > 0 &&
        dst->Height > 0) {
        const int wholeField = (field == 0 || field == 1) ? field : 2;
        const uint32_t code = prm_.ProcessList[0];
        const double* tables[4] = {};
        int length = 0;
        bool shadingPath = code == 3 || code == 4;
        if (code == 28 || code == 29) {
            lutTablePointers(tables);
            length = lutLength_;
            shadingPath = lutMode_ == kLutShading;
        }
        const double* const* t = length > 0 ? tables : nullptr;
        if (shadingPath) {
            schritt1s(wholeField, data, x, y, width, height, dataBits, sensorBits, subsamplingX, subsamplingY, dst,
                      reduce8Mode, mono, t, length);
        } else {
            schritt1f(wholeField, data, width, height, dataBits, sensorBits, subsamplingX, subsamplingY, dst,
                      reduce8Mode, mono, t, length);
        }
    }
    if (doubled != nullptr) {
        prm_.ImagePart.Width = savedWidth;
        CI2Matrix source, grey;
        source.Init(dst->Height, dst->Width, u16(dst->pData));
        grey.Init(doubled->Height, doubled->Width, u16(doubled->pData));
        CBereich_Offset area;
        area.Init(0, 0, dst->Width - 1, dst->Height - 1);
        area.phase = 0;
        bv_->HighframeInterpolationGrau2_ICX285AQ_4s(kHighFrameDoubledMethod, &area, &source, &grey);
    }
    target->MaxValue = (target->Type == QLET_IMAGE_DIB || bit8_) ? 255u : validBitMask(sensorBits, reduce8Mode);
}

void CImageProcessing::schritt1s(int field, uint16_t* data, long x, long y, long width, long height, long dataBits,
                                 long sensorBits, long subsamplingX, long subsamplingY, QLET_IMAGE* dst,
                                 int reduce8Mode, int mono, const double* const* tables, int length) {
    const QLET_SHADING_DATA* sd = prm_.pShadingData;
    if (sd == nullptr) return;
    long xo = x;
    long yo = y;
    if (shadingBinningMode_ == 1 || shadingBinningMode_ == 2) {
        const long fy = std::max<long>({1, shadingSubsamplingY_, shadingBinningY_});
        yo = (y / fy) & ~1L;
        if (shadingBinningMode_ == 2) {
            const long fx = std::max<long>({1, shadingSubsamplingX_, shadingBinningX_});
            xo = (x / fx) & ~1L;
        }
    }
    const ShadingMaps maps = shadingMaps(*sd);
    const int sx = static_cast<int>(std::clamp<long>(subsamplingX, 1, 64));
    const int sy = static_cast<int>(std::clamp<long>(subsamplingY, 1, 64));
    // The processing region when it lies in the frame, else the whole frame; field frames count rows in
    // sensor rows, twice the rows they hold.
    const long frameRows = field == 2 ? height : 2 * height;
    long x0 = 0, y0 = 0, w = width, h = frameRows;
    QLET_IMAGE frame{};
    frame.Width = static_cast<int32_t>(width);
    frame.Height = static_cast<int32_t>(frameRows);
    Area a{};
    if (areaOn(prm_.ImagePart, &frame, &a)) {
        x0 = a.x0;
        y0 = a.y0;
        w = a.w;
        h = a.h;
    }
    if (!areaInside(x0, y0, w, h, width, frameRows)) return;
    if ((maps.gain || maps.offset) && !mapsCover(*sd, xo, yo, x0, y0, w, h)) return;
    const int bits = static_cast<int>(sensorBits);
    uint16_t* out = u16(dst->pData);
    const int W = dst->Width;
    const int H = dst->Height;
    const int X0 = static_cast<int>(x0), Y0 = static_cast<int>(y0), Wd = static_cast<int>(w), Hd = static_cast<int>(h);
    const int XO = static_cast<int>(xo), YO = static_cast<int>(yo);
    // Frames of at most 8 bits arrive as bytes, also from an 8-bit sensor: the word path would read past them.
    const bool factorsAfter = maps.gain == nullptr && field != 1 && sd->RawFactor != 0;
    if (dataBits == sensorBits && dataBits > 8) {
        const int bands = field == 2 && sx == 1 && sy == 1 ? bandsFor(H) : 1;
        if (bands >= 2) {
            // Output row i is frame row Y0 + i with its map row; bands start on even rows, so every sample keeps
            // its channel. The raw factors after the offsets are per sample as well.
            const int shaded = std::min(H, Hd);
            runRows(*bandPool_, bands, H, [&](int b0, int b1) {
                uint16_t* d = out + static_cast<size_t>(b0) * static_cast<size_t>(W);
                const int n = std::min(b1, shaded) - b0;
                if (n > 0)
                    shadinglut(tables, length, data, XO, YO, static_cast<int>(width), static_cast<int>(height), bits,
                               X0, Y0 + b0, Wd, n, 1, 1, maps.gain, maps.offset, sd->Width, sd->Height, d, W, n,
                               mono);
                if (factorsAfter)
                    rohfaktor(sd->Factor, offsets_, d, W, b1 - b0, bits, 0, 0, W, b1 - b0, 1, 1, d, W, b1 - b0, mono);
                return kResultOk;
            });
            return;
        }
        if (field == 2) {
            shadinglut(tables, length, data, XO, YO, static_cast<int>(width), static_cast<int>(height), bits, X0, Y0,
                       Wd, Hd, sx, sy, maps.gain, maps.offset, sd->Width, sd->Height, out, W, H, mono);
        } else {
            shadinglut_h(field, tables, length, data, XO, YO, static_cast<int>(width), static_cast<int>(height), bits,
                         X0, Y0, Wd, Hd, sx, sy, maps.gain, maps.offset, sd->Width, sd->Height, out, W, H);
        }
    } else if (dataBits >= 1 && dataBits <= 8) {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(data);
        if (field == 2) {
            shading8(tables, length, raw, XO, YO, static_cast<int>(width), static_cast<int>(height), bits,
                     static_cast<int>(dataBits), reduce8Mode, X0, Y0, Wd, Hd, sx, sy, maps.gain, maps.offset,
                     sd->Width, sd->Height, out, W, H, mono);
        } else {
            shading8_h(field, raw, XO, YO, static_cast<int>(width), static_cast<int>(height), bits,
                       static_cast<int>(dataBits), reduce8Mode, X0, Y0, Wd, Hd, maps.gain, maps.offset, sd->Width,
                       sd->Height, out, W, H);
        }
    } else {
        return;
    }
    if (factorsAfter) {
        rohfaktor(sd->Factor, offsets_, out, W, H, bits, 0, 0, W, H, 1, 1, out, W, H, mono);
    }
}

void CImageProcessing::schritt1f(int field, uint16_t* data, long width, long height, long dataBits,
                                 long sensorBits, long subsamplingX, long subsamplingY, QLET_IMAGE* dst,
                                 int reduce8Mode, int mono, const double* const* tables, int length) {
    const int sx = static_cast<int>(std::clamp<long>(subsamplingX, 1, 64));
    const int sy = static_cast<int>(std::clamp<long>(subsamplingY, 1, 64));
    const int w = static_cast<int>(width - width % sx);
    const int h = static_cast<int>(height - height % sy);
    if (w <= 0 || h <= 0) return;
    const int bits = static_cast<int>(sensorBits);
    uint16_t* out = u16(dst->pData);
    const int W = dst->Width;
    const int H = dst->Height;
    const int stride = static_cast<int>(width);
    const int rows = static_cast<int>(height);
    if (dataBits == sensorBits && dataBits > 8) {
        if (field == 2) {
            if (sx == 1 && sy == 1 && schritt1Banded(data, width, height, sensorBits, dst, mono, tables, length))
                return;
            rohfaktorlut(tables, length, prm_.RawFactor, offsets_, data, stride, rows, bits, 0, 0, w, h, sx, sy, out,
                         W, H, mono);
        } else {
            // Sensor rows of both fields; each field writes its own parity.
            rohfaktorlut_h(field, tables, length, prm_.RawFactor, offsets_, data, stride, rows, bits, 0, 0, w, 2 * h,
                           sx, sy, out, W, H);
        }
    } else if (dataBits >= 1 && dataBits <= 8) {
        if (reduce8Mode == 4) wandel12_16(data, (static_cast<long long>(width) * height) / 2);
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(data);
        if (field == 2) {
            rohfaktor8(tables, length, prm_.RawFactor, offsets_, raw, stride, rows, static_cast<int>(dataBits), bits, 0,
                       0, w, h, sx, sy, out, W, H, reduce8Mode, mono);
        } else {
            // The field form writes each sensor row at its own place with the frame's row length.
            QLET_IMAGE frame{};
            frame.Width = stride;
            frame.Height = 2 * rows;
            Area a{};
            if (!areaOn(prm_.ImagePart, &frame, &a)) return;
            const long long lastRow = std::min<long long>(static_cast<long long>(a.y0) + a.h, 2LL * rows);
            if (lastRow * stride > static_cast<long long>(W) * H) return;
            rohfaktor8_h(field, prm_.RawFactor, offsets_, raw, stride, rows, static_cast<int>(dataBits), bits, a.x0,
                         a.y0, a.w, a.h, out, reduce8Mode);
        }
    }
}

// The whole-frame raw factors of a camera frame of 16-bit words on bands; false when the frame takes one band.
bool CImageProcessing::schritt1Banded(uint16_t* data, long width, long height, long sensorBits, QLET_IMAGE* dst,
                                      int mono, const double* const* tables, int length) {
    const long rows = std::min<long>(height, dst->Height);
    const int bands = bandsFor(rows);
    if (bands < 2) return false;
    const int stride = static_cast<int>(width);
    const int W = dst->Width;
    const int bits = static_cast<int>(sensorBits);
    uint16_t* out = u16(dst->pData);
    runRows(*bandPool_, bands, static_cast<int>(rows), [&](int y0, int y1) {
        rohfaktorlut(tables, length, prm_.RawFactor, offsets_, data + static_cast<size_t>(y0) * width, stride,
                     y1 - y0, bits, 0, 0, stride, y1 - y0, 1, 1, out + static_cast<size_t>(y0) * W, W, y1 - y0,
                     mono);
        return kResultOk;
    });
    return true;
}

// ---- running the steps

void CImageProcessing::schritt2(QLET_IMAGE* target, int hfrMode, int binningA, int binningB) {
    ProcessImage1(target, target, 1, hfrMode, binningA, binningB);
}

int CImageProcessing::runStep(int k, QLET_IMAGE* in, QLET_IMAGE* out, QLET_IMAGE* current, QLET_IMAGE* target,
                              int hfrMode, int binningA, int binningB) {
    const uint32_t code = prm_.ProcessList[k];
    bool banded = false;
    const int r = runBanded(code, current, target, &banded);
    if (banded) return r;
    switch (step_spec(code).exec) {
    case StepExec::RawFactors: return ProcessRawfactorsLut(current, &prm_, static_cast<int>(code), target, nullptr, 0);
    case StepExec::Shading: return ProcessShadingLut(current, &prm_, static_cast<int>(code), target, nullptr, 0);
    case StepExec::Lut: {
        const double* tables[4];
        lutTablePointers(tables);
        if (lutMode_ == kLutShading)
            return ProcessShadingLut(current, &prm_, code == 29 ? 4 : 3, target, tables, lutLength_);
        return ProcessRawfactorsLut(current, &prm_, code == 29 ? 2 : 1, target, tables, lutLength_);
    }
    case StepExec::Defects:
        return BlemishKorrektur(current, code == 6 ? 1 : 0, prm_.pBlemishData, target, defectValue1_,
                                defectValue2_);
    case StepExec::Oneshot:
        // A high-frame readout writes only the part of the planes its rows and columns give, and its colour pass
        // reads green just beyond that part. A work image is cleared first, so that what the readout and the
        // steps after it read there is the black of a caller's cleared planes, not a former frame's leftovers.
        if (hfrMode > 0 && (target == &imageC_ || target == &imageD_) && colourPlanes(target)) {
            const size_t bytes = samples(target) * sizeof(uint16_t);
            for (void* plane : {target->pRed, target->pGreen, target->pBlue}) std::memset(plane, 0, bytes);
        }
        return ProcessOneshot(current, static_cast<int>(code), &prm_, target, hfrMode, binningA, binningB);
    case StepExec::Factors: return Process_faktor(current, &prm_, target);
    case StepExec::Copy: return bildkopieren(current, target);
    case StepExec::Matrix18: {
        if (prm_.pMatrix18 == nullptr || prm_.pMatrix18->n != 18 || !colourPlanes(current) || !colourPlanes(target))
            return kResultBad;
        Area a{};
        if (!areaOn(prm_.ImagePart, current, &a) || target->Width < a.ow || target->Height < a.oh) return kResultBad;
        if (!usableBits(current->Bits)) return kResultBad;
        convert_18(u16(current->pRed), u16(current->pGreen), u16(current->pBlue), current->Width, current->Height,
                   current->Bits, a.x0, a.y0, a.wStep(), a.hStep(), a.s, a.s, prm_.pMatrix18->m, u16(target->pRed),
                   u16(target->pGreen), u16(target->pBlue), target->Width, target->Height);
        carryState(current, target);
        wholeRegion(&prm_, target);
        return kResultOk;
    }
    case StepExec::Matrix9: return Process_XYZ_RGB(current, &prm_, target);
    case StepExec::RawMatrix: {
        if (prm_.pColorMatrix == nullptr || current->pData == nullptr || target->pData == nullptr ||
            current->Width <= 0 || current->Height <= 0 || target->Width <= 0 || target->Height <= 0 ||
            samples(target) < samples(current) || !usableBits(target->Bits))
            return kResultBad;
        // The input's own size: reading it with the output's size could pass its end.
        convert_9roh(u16(current->pData), current->Width, current->Height, target->Bits,
                     bayer_type(current->BayerCode), prm_.pColorMatrix, code == 33 ? 1 : 0, u16(target->pData));
        return kResultOk;
    }
    case StepExec::Noise: return RauschFilter(current, static_cast<int>(code), target);
    case StepExec::Dib: {
        if (!dibFits(target, current->Width, current->Height)) return kResultBad;
        return berechdib(&luts_, current, target);
    }
    case StepExec::FactorsDib: {
        const int r = Process_faktor(current, &prm_, current);
        if (r != kResultOk) return r;
        if (!dibFits(target, current->Width, current->Height)) return kResultBad;
        return berechdib(&luts_, current, target);
    }
    case StepExec::Matrix9Dib: return Process_XYZ_RGB_dib(current, &prm_, target);
    case StepExec::Nothing: break;
    }
    (void)in;
    (void)out;
    return kResultOk;
}

// The step on bands of the frame when it has a band form and the frame takes more than one band; *ran false
// (and 0) leaves it to the whole-frame executor, which also gives every refusal. A band form is taken only on
// the whole frame without sub-sampling and with records of one size, where each output row depends on its own
// input row alone; the records change as the executor changes them.
int CImageProcessing::runBanded(uint32_t code, QLET_IMAGE* in, QLET_IMAGE* out, bool* ran) {
    *ran = false;
    if (!bandPool_ || !hasSizeAndPlanes(in) || !hasSizeAndPlanes(out) || !wholeFrame(prm_.ImagePart, in) ||
        !usableBits(in->Bits))
        return kResultOk;
    const int bands = bandsFor(in->Height);
    if (bands < 2) return kResultOk;
    const int W = in->Width, H = in->Height, bits = in->Bits;
    const size_t w = static_cast<size_t>(W);
    BandPool& pool = *bandPool_;
    const double unit[3] = {1.0, 1.0, 1.0};
    auto gainsUsable = [&] {
        for (double f : prm_.ColorGain)
            if (!(f >= 1.0)) return false;
        return true;
    };
    // Colour factors or the 3 x 3 matrix in place on rows of a colour image.
    auto factorsRows = [&](const QLET_IMAGE& b) {
        void* const p[3] = {b.pRed, b.pGreen, b.pBlue};
        for (int c = 0; c < 3; ++c)
            faktor(prm_.ColorGain[c], u16(p[c]), W, b.Height, bits, 0, 0, W, b.Height, 1, 1, u16(p[c]), W);
    };
    auto matrixRows = [&](const QLET_IMAGE& src, const QLET_IMAGE& dst) {
        convert_9f(u16(src.pRed), u16(src.pGreen), u16(src.pBlue), W, src.Height, bits, 0, 0, W, src.Height, 1, 1,
                   unit, prm_.pColorMatrix, u16(dst.pRed), u16(dst.pGreen), u16(dst.pBlue), W, src.Height);
    };

    switch (step_spec(code).exec) {
    case StepExec::RawFactors:
    case StepExec::Shading:
    case StepExec::Lut: {
        // Raw factors and shading, both forms: every output row comes from its own sensor row and map row, and
        // every band starts on an even row, so each sample takes the channel and table it takes on one band.
        const StepExec exec = step_spec(code).exec;
        const bool lut = exec == StepExec::Lut;
        const bool shading = exec == StepExec::Shading || (lut && lutMode_ == kLutShading);
        const bool fields = code == 2 || code == 4 || code == 29;
        if (!rawPair(in, out)) return kResultOk;
        const QLET_SHADING_DATA* sd = prm_.pShadingData;
        ShadingMaps maps;
        if (shading) {
            if (sd == nullptr) return kResultOk;
            maps = shadingMaps(*sd);
            if ((maps.gain == nullptr && maps.offset == nullptr) || sd->Width < W || sd->Height < H)
                return kResultOk;
        }
        const double* tables[4] = {};
        if (lut) lutTablePointers(tables);
        const double* const* t = lut ? tables : nullptr;
        const int length = lut ? lutLength_ : 0;
        const uint16_t* src = fields ? fieldRows(in, out) : u16(in->pData);
        if (src == nullptr) return kResultOk;
        uint16_t* dst = u16(out->pData);
        // The upper half holds field 0 (the odd rows), the rest field 1 (the even rows, one more on an odd height).
        const int half = H / 2;
        const int fieldHeight[2] = {half, H - half};
        const bool shadingFactors = shading && maps.gain == nullptr && sd->RawFactor != 0;
        *ran = true;
        const int r = runRows(pool, bands, H, [&](int y0, int y1) {
            const int n = y1 - y0;
            uint16_t* d = dst + static_cast<size_t>(y0) * w;
            if (shading && fields) {
                for (int f = 0; f < 2; ++f)
                    shadinglut_h(f, t, length, src + static_cast<size_t>(f * half) * w, 0, 0, W, fieldHeight[f], bits,
                                 0, y0, W, n, 1, 1, maps.gain, maps.offset, sd->Width, sd->Height, d, W, n);
            } else if (shading) {
                shadinglut(t, length, src, 0, 0, W, H, bits, 0, y0, W, n, 1, 1, maps.gain, maps.offset, sd->Width,
                           sd->Height, d, W, n, 0);
            } else if (fields) {
                for (int f = 0; f < 2; ++f)
                    rohfaktorlut_h(f, t, length, prm_.RawFactor, offsets_, src + static_cast<size_t>(f * half) * w, W,
                                   fieldHeight[f], bits, 0, y0, W, n, 1, 1, d, W, n);
            } else {
                rohfaktorlut(t, length, prm_.RawFactor, offsets_, src + static_cast<size_t>(y0) * w, W, n, bits, 0, 0,
                             W, n, 1, 1, d, W, n, 0);
            }
            if (shadingFactors) rohfaktor(sd->Factor, offsets_, d, W, n, bits, 0, 0, W, n, 1, 1, d, W, n, 0);
            return kResultOk;
        });
        if (r != kResultOk) return r;
        carryState(in, out);
        out->RawCorrection = shading ? 1 : 2;
        return kResultOk;
    }
    case StepExec::Factors: {
        if (!colourPlanes(in) || !colourPlanes(out) || !sameSize(in, out) || !gainsUsable()) return kResultOk;
        *ran = true;
        const int r = runRows(pool, bands, H, [&](int y0, int y1) {
            const QLET_IMAGE s = colourRows(in, y0, y1), d = colourRows(out, y0, y1);
            void* const sp[3] = {s.pRed, s.pGreen, s.pBlue};
            void* const dp[3] = {d.pRed, d.pGreen, d.pBlue};
            for (int c = 0; c < 3; ++c)
                faktor(prm_.ColorGain[c], u16(sp[c]), W, y1 - y0, bits, 0, 0, W, y1 - y0, 1, 1, u16(dp[c]), W);
            return kResultOk;
        });
        if (r != kResultOk) return r;
        carryState(in, out);
        wholeRegion(&prm_, out);
        return kResultOk;
    }
    case StepExec::Matrix18: {
        if (prm_.pMatrix18 == nullptr || prm_.pMatrix18->n != 18 || !colourPlanes(in) || !colourPlanes(out) ||
            !sameSize(in, out))
            return kResultOk;
        *ran = true;
        const int r = runRows(pool, bands, H, [&](int y0, int y1) {
            const QLET_IMAGE s = colourRows(in, y0, y1), d = colourRows(out, y0, y1);
            convert_18(u16(s.pRed), u16(s.pGreen), u16(s.pBlue), W, y1 - y0, bits, 0, 0, W, y1 - y0, 1, 1,
                       prm_.pMatrix18->m, u16(d.pRed), u16(d.pGreen), u16(d.pBlue), W, y1 - y0);
            return kResultOk;
        });
        if (r != kResultOk) return r;
        carryState(in, out);
        wholeRegion(&prm_, out);
        return kResultOk;
    }
    case StepExec::Matrix9: {
        if (prm_.pColorMatrix == nullptr || !colourPlanes(in) || !colourPlanes(out) || !sameSize(in, out))
            return kResultOk;
        *ran = true;
        const int r = runRows(pool, bands, H, [&](int y0, int y1) {
            matrixRows(colourRows(in, y0, y1), colourRows(out, y0, y1));
            return kResultOk;
        });
        if (r != kResultOk) return r;
        carryState(in, out);
        wholeRegion(&prm_, out);
        return kResultOk;
    }
    case StepExec::Dib:
    case StepExec::FactorsDib:
    case StepExec::Matrix9Dib: {
        const StepExec exec = step_spec(code).exec;
        if (!dibFits(out, W, H) || out->Type != QLET_IMAGE_DIB || out->Width != W || out->Height != H)
            return kResultOk;
        const bool colour = colourPlanes(in);
        if (exec != StepExec::Dib && !colour) return kResultOk;
        if (exec == StepExec::FactorsDib && !gainsUsable()) return kResultOk;
        // The fused matrix and tables suit 8-bit images; deeper ones in a work image take the matrix in place
        // and then the whole tables, as on one band.
        bool fused = false;
        if (exec == StepExec::Matrix9Dib) {
            if (prm_.pColorMatrix == nullptr) return kResultOk;
            fused = !(bits > 8 && (in == &imageC_ || in == &imageD_));
            if (fused && (luts_.getlut_rgb(0) == nullptr || luts_.getlut_rgb(1) == nullptr ||
                          luts_.getlut_rgb(2) == nullptr || luts_.length() < 256))
                return kResultOk;
        }
        int kind = 0, size = 0;
        if (!fused && berechdib0(in, &kind, &size) != 0) return kResultOk;
        *ran = true;
        const int r = runRows(pool, bands, H, [&](int y0, int y1) {
            const QLET_IMAGE s = colour ? colourRows(in, y0, y1) : greyRows(in, y0, y1);
            QLET_IMAGE d = dibRows(out, H, y0, y1);
            if (fused) {
                convert_9f_dib(u16(s.pRed), u16(s.pGreen), u16(s.pBlue), W, y1 - y0, bits, 0, 0, W, y1 - y0, 1, 1,
                               unit, prm_.pColorMatrix, luts_.getlut_rgb(0), luts_.getlut_rgb(1),
                               luts_.getlut_rgb(2), static_cast<uint8_t*>(d.pData), W, y1 - y0);
                return kResultOk;
            }
            if (exec == StepExec::FactorsDib) factorsRows(s);
            if (exec == StepExec::Matrix9Dib) matrixRows(s, s);
            return berechdib(&luts_, &s, &d);
        });
        if (exec == StepExec::FactorsDib || (exec == StepExec::Matrix9Dib && !fused)) {
            // The colour step ran in place on every band before any display conversion could fail.
            wholeRegion(&prm_, in);
        }
        if (r != kResultOk) return r;
        if (fused) {
            carryState(in, out);
            out->Type = QLET_IMAGE_DIB;
            out->Bits = 8;
            out->Width = W;
            out->Height = H;
            out->pRed = out->pGreen = out->pBlue = nullptr;
            wholeRegion(&prm_, out);
        } else {
            dibRecord(in, out);
        }
        return kResultOk;
    }
    default: break;
    }
    return kResultOk;
}

// Runs the prepared steps from `in` into `out` (from step 1 on the buffer the first step wrote when
// fromSecondStep is set). Returns the first non-zero step result: 2 for refused images or regions (also
// when the object is not prepared), 1 for a high-frame-rate mode above 14, a failed allocation inside a
// step or a step this build cannot run. The processing region is restored afterwards; what earlier steps
// wrote stays.
int CImageProcessing::ProcessImage1(QLET_IMAGE* in, QLET_IMAGE* out, int fromSecondStep, int hfrMode, int binningA,
                                    int binningB) {
    if (!prepared_ || in == nullptr || out == nullptr) return kResultBad;
    const QLET_IMAGE_PART saved = prm_.ImagePart;
    int result = kResultOk;
    QLET_IMAGE* current = in;
    int k = 0;
    try {
        if (fromSecondStep) {
            QLET_IMAGE* first = planBuffer(plan_[1], in, out);
            current = first != nullptr ? first : in;
            k = 1;
        } else if (plan_[0] != kPlanInput) {
            QLET_IMAGE* first = planBuffer(plan_[0], in, out);
            if (first != nullptr) {
                result = bildkopieren(in, first);
                current = first;
            }
        }
        for (; result == kResultOk && k < steps_ && k < kMaxSteps; ++k) {
            QLET_IMAGE* target = planBuffer(plan_[k + 1], in, out);
            if (target == nullptr) target = current;
            result = runStep(k, in, out, current, target, hfrMode, binningA, binningB);
            if (result == kResultOk) current = target;
        }
    } catch (int) {
        result = kResultGeneral;
    } catch (const std::bad_alloc&) {
        result = kResultGeneral;
    }
    prm_.ImagePart = saved;
    return result;
}

// Camera-less processing of a caller's raw image into the caller's target; the first non-zero result.
int CImageProcessing::ProcessImage(QLET_IMAGE in, PROCESS_PARA_INTERN prm, QLET_LUT* lut, QLET_IMAGE out) {
    if (!usableBits(in.Bits)) return kResultBad;
    if (bv_ != nullptr) {
        int ints[1] = {(1 << in.Bits) - 1};
        double doubles[1] = {1.0};
        bv_->SetParameter(kBlockMaximum, ints, doubles);
        bv_->SetParameter(kBlockInterpolation2133, ints, doubles);
    }
    const int r = ProcessImage0(&in, &prm, lut, &out, 0, 0, 0);
    if (r != kResultOk) return r;
    return ProcessImage1(&in, &out, 0, 0, 0, 0);
}

// ---- executors


const uint16_t* CImageProcessing::fieldRows(const QLET_IMAGE* in, const QLET_IMAGE* out) {
    if (in->pData != out->pData) return u16(in->pData);
    const unsigned long bytes = static_cast<unsigned long>(samples(in)) * sizeof(uint16_t);
    if (fieldCopy_.Size() < bytes && fieldCopy_.Alloc(bytes) != 0) return nullptr;
    std::memcpy(fieldCopy_.Buffer(), in->pData, bytes);
    return u16(fieldCopy_.Buffer());
}

int CImageProcessing::ProcessRawfactorsLut(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, int code, QLET_IMAGE* out,
                                           const double* const* tables, int length) {
    if (prm == nullptr || !rawPair(in, out)) return kResultBad;
    Area a{};
    if (!areaOn(prm->ImagePart, in, &a)) return kResultBad;
    const uint16_t* src = u16(in->pData);
    uint16_t* dst = u16(out->pData);
    const int W = in->Width, H = in->Height;
    if (code == 2) {
        src = fieldRows(in, out);
        if (src == nullptr) return kResultGeneral;
        const int half = H / 2;
        rohfaktorlut_h(0, tables, length, prm->RawFactor, offsets_, src, W, half, in->Bits, a.x0, a.y0, a.w, a.h, a.s,
                       a.s, dst, W, H);
        rohfaktorlut_h(1, tables, length, prm->RawFactor, offsets_, src + static_cast<ptrdiff_t>(half) * W, W,
                       H - half, in->Bits, a.x0, a.y0, a.w, a.h, a.s, a.s, dst, W, H);
    } else {
        rohfaktorlut(tables, length, prm->RawFactor, offsets_, src, W, H, in->Bits, a.x0, a.y0, a.w, a.h, a.s, a.s,
                     dst, W, H, 0);
    }
    carryState(in, out);
    out->RawCorrection = 2;
    return kResultOk;
}

int CImageProcessing::ProcessShadingLut(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, int code, QLET_IMAGE* out,
                                        const double* const* tables, int length) {
    if (prm == nullptr || !rawPair(in, out)) return kResultBad;
    const QLET_SHADING_DATA* sd = prm->pShadingData;
    if (sd == nullptr) return kResultBad;
    const ShadingMaps maps = shadingMaps(*sd);
    if (maps.gain == nullptr && maps.offset == nullptr) return kResultBad;
    if (sd->Width < in->Width || sd->Height < in->Height) return kResultBad;
    Area a{};
    if (!areaOn(prm->ImagePart, in, &a)) return kResultBad;
    const uint16_t* src = u16(in->pData);
    uint16_t* dst = u16(out->pData);
    const int W = in->Width, H = in->Height;
    if (code == 4) {
        src = fieldRows(in, out);
        if (src == nullptr) return kResultGeneral;
        const int half = H / 2;
        shadinglut_h(0, tables, length, src, 0, 0, W, half, in->Bits, a.x0, a.y0, a.w, a.h, a.s, a.s, maps.gain,
                     maps.offset, sd->Width, sd->Height, dst, W, H);
        shadinglut_h(1, tables, length, src + static_cast<ptrdiff_t>(half) * W, 0, 0, W, H - half, in->Bits, a.x0,
                     a.y0, a.w, a.h, a.s, a.s, maps.gain, maps.offset, sd->Width, sd->Height, dst, W, H);
    } else {
        shadinglut(tables, length, src, 0, 0, W, H, in->Bits, a.x0, a.y0, a.w, a.h, a.s, a.s, maps.gain, maps.offset,
                   sd->Width, sd->Height, dst, W, H, 0);
    }
    if (maps.gain == nullptr && sd->RawFactor != 0)
        rohfaktor(sd->Factor, offsets_, dst, W, H, in->Bits, 0, 0, W, H, 1, 1, dst, W, H, 0);
    carryState(in, out);
    out->RawCorrection = 1;
    return kResultOk;
}

int CImageProcessing::Process_faktor(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out) {
    if (prm == nullptr || !colourPlanes(in) || !colourPlanes(out) || !usableBits(in->Bits)) return kResultBad;
    for (double f : prm->ColorGain)
        if (!(f >= 1.0)) return kResultBad;
    Area a{};
    if (!areaOn(prm->ImagePart, in, &a) || out->Width < a.ow || out->Height < a.oh) return kResultBad;
    void* const src[3] = {in->pRed, in->pGreen, in->pBlue};
    void* const dst[3] = {out->pRed, out->pGreen, out->pBlue};
    for (int c = 0; c < 3; ++c)
        faktor(prm->ColorGain[c], u16(src[c]), in->Width, in->Height, in->Bits, a.x0, a.y0, a.wCount(), a.hCount(),
               a.s, a.s, u16(dst[c]), out->Width);
    carryState(in, out);
    wholeRegion(prm, out);
    return kResultOk;
}

int CImageProcessing::Process_XYZ_RGB(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out) {
    if (prm == nullptr || prm->pColorMatrix == nullptr || !colourPlanes(in) || !colourPlanes(out) ||
        !usableBits(in->Bits))
        return kResultBad;
    Area a{};
    if (!areaOn(prm->ImagePart, in, &a) || out->Width < a.ow || out->Height < a.oh) return kResultBad;
    const double unit[3] = {1.0, 1.0, 1.0};
    convert_9f(u16(in->pRed), u16(in->pGreen), u16(in->pBlue), in->Width, in->Height, in->Bits, a.x0, a.y0, a.wStep(),
               a.hStep(), a.s, a.s, unit, prm->pColorMatrix, u16(out->pRed), u16(out->pGreen), u16(out->pBlue),
               out->Width, out->Height);
    carryState(in, out);
    wholeRegion(prm, out);
    return kResultOk;
}

int CImageProcessing::Process_XYZ_RGB_dib(QLET_IMAGE* in, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out) {
    if (prm == nullptr || prm->pColorMatrix == nullptr || !colourPlanes(in) || !usableBits(in->Bits))
        return kResultBad;
    Area a{};
    if (!areaOn(prm->ImagePart, in, &a) || !dibFits(out, a.ow, a.oh)) return kResultBad;
    // The fused conversion indexes 256 table entries with results limited to 255: right for 8-bit images
    // only. Deeper images take the matrix in place in the work image, then the whole display tables.
    const bool whole = a.x0 == 0 && a.y0 == 0 && a.w == in->Width && a.h == in->Height && a.s == 1;
    if (in->Bits > 8 && whole && (in == &imageC_ || in == &imageD_)) {
        const int r = Process_XYZ_RGB(in, prm, in);
        if (r != kResultOk) return r;
        return berechdib(&luts_, in, out);
    }
    const uint8_t* red = luts_.getlut_rgb(0);
    const uint8_t* green = luts_.getlut_rgb(1);
    const uint8_t* blue = luts_.getlut_rgb(2);
    if (red == nullptr || green == nullptr || blue == nullptr || luts_.length() < 256) return kResultBad;
    const double unit[3] = {1.0, 1.0, 1.0};
    convert_9f_dib(u16(in->pRed), u16(in->pGreen), u16(in->pBlue), in->Width, in->Height, in->Bits, a.x0, a.y0,
                   a.wStep(), a.hStep(), a.s, a.s, unit, prm->pColorMatrix, red, green, blue,
                   static_cast<uint8_t*>(out->pData), static_cast<int>(a.ow), static_cast<int>(a.oh));
    carryState(in, out);
    out->Type = QLET_IMAGE_DIB;
    out->Bits = 8;
    out->Width = static_cast<int32_t>(a.ow);
    out->Height = static_cast<int32_t>(a.oh);
    out->pRed = out->pGreen = out->pBlue = nullptr;
    wholeRegion(prm, out);
    return kResultOk;
}

// Copies the image when the planes differ, row by row into the output's rows; the output takes the input's
// type and state. 2 for images without size or planes, of different types or an output too small.
int CImageProcessing::bildkopieren(QLET_IMAGE* in, QLET_IMAGE* out) {
    if (!hasSizeAndPlanes(in) || !hasSizeAndPlanes(out) || in->Type != out->Type || out->Width < in->Width ||
        out->Height < in->Height)
        return kResultBad;
    auto copyPlane = [&](void* from, void* to, size_t rowBytes, size_t toRowBytes) {
        if (from == to) return;
        auto* s = static_cast<const uint8_t*>(from);
        auto* d = static_cast<uint8_t*>(to);
        if (rowBytes == toRowBytes) {
            std::memmove(d, s, rowBytes * static_cast<size_t>(in->Height));
            return;
        }
        for (int y = 0; y < in->Height; ++y)
            std::memmove(d + static_cast<size_t>(y) * toRowBytes, s + static_cast<size_t>(y) * rowBytes, rowBytes);
    };
    if (in->Type == QLET_IMAGE_DIB) {
        const size_t rowBytes = static_cast<size_t>(bitmap_size(in->Width, 1));
        copyPlane(in->pData, out->pData, rowBytes, static_cast<size_t>(bitmap_size(out->Width, 1)));
    } else if (isColour(in)) {
        const size_t rowBytes = static_cast<size_t>(in->Width) * sizeof(uint16_t);
        const size_t toRowBytes = static_cast<size_t>(out->Width) * sizeof(uint16_t);
        copyPlane(in->pRed, out->pRed, rowBytes, toRowBytes);
        copyPlane(in->pGreen, out->pGreen, rowBytes, toRowBytes);
        copyPlane(in->pBlue, out->pBlue, rowBytes, toRowBytes);
    } else if (in->pData != nullptr && out->pData != nullptr) {
        const size_t rowBytes = static_cast<size_t>(in->Width) * sizeof(uint16_t);
        copyPlane(in->pData, out->pData, rowBytes, static_cast<size_t>(out->Width) * sizeof(uint16_t));
    }
    const int32_t interpolated = out->Interpolated;
    out->Type = in->Type;
    carryState(in, out);
    out->Interpolated = interpolated;
    out->MaxValue = in->MaxValue;
    return kResultOk;
}
