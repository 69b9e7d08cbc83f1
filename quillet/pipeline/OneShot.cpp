// The interpolation step of the pipeline: the interface's Bayer methods, the library's own interpolations
// and their forms for sub-sampled and high-frame-rate readouts, with the optional border repair.

#include <algorithm>
#include <iterator>

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/adapters/CQAP_Binning.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/PipelineSteps.h"

namespace {

constexpr int kMaxHighFrameMode = 14;

// A binning factor counts when odd and from 3 to 15.
int binningFactor(int f) { return (f >= 3 && f <= 15 && (f & 1)) ? f : 0; }

int bayerMethod(int code) {
    switch (code) {
    case 8: return 2133;
    case 44: return 2019;
    case 45: return 2020;
    default: return 2018;
    }
}

uint16_t* u16(void* p) { return static_cast<uint16_t*>(p); }

// The interface operation of each high-frame-rate mode (1 to 14); any other mode takes mode 1's.
using HighFrameOperation = int (TolunInterpolationsInterface::*)(int, CBereich_Offset*, CI2Matrix*, CI2Matrix*,
                                                                 CI2Matrix*, CI2Matrix*);
HighFrameOperation highFrameOperation(int mode) {
    using I = TolunInterpolationsInterface;
    static constexpr HighFrameOperation kOperations[kMaxHighFrameMode + 1] = {
        &I::HighframeInterpolation1,               &I::HighframeInterpolation1,
        &I::HighframeInterpolation2,               &I::HighframeInterpolation1_ICX282AQ_8s,
        &I::HighframeInterpolation2_ICX282AQ_8s,   &I::HighframeInterpolation1_ICX282AQ_2s,
        &I::HighframeInterpolation2_ICX282AQ_2s,   &I::HighframeInterpolation1_ICX285AQ_4s,
        &I::HighframeInterpolation2_ICX285AQ_4s,   &I::HighframeInterpolation1_ICX629CQZ_4_10,
        &I::HighframeInterpolation2_ICX629CQZ_4_10, &I::HighframeInterpolation1_ICX629CQZ_4_20,
        &I::HighframeInterpolation2_ICX629CQZ_4_20, &I::HighframeInterpolation1_ICX629CQZ_2_10,
        &I::HighframeInterpolation2_ICX629CQZ_2_10,
    };
    return kOperations[mode >= 1 && mode <= kMaxHighFrameMode ? mode : 1];
}

// Grey input with its plane, colour output with its three planes, both with a size.
bool oneshotImages(const QLET_IMAGE* in, const QLET_IMAGE* out) {
    return in != nullptr && out != nullptr && in->Type == QLET_IMAGE_GRAY && in->pData != nullptr &&
           in->Width > 0 && in->Height > 0 && out->Type == QLET_IMAGE_COLOR && out->pRed != nullptr &&
           out->pGreen != nullptr && out->pBlue != nullptr && out->Width > 0 && out->Height > 0 &&
           in->Bits >= 1 && in->Bits <= 16;
}

struct Region {
    int x, y, w, h, s;
    long ow, oh;
};

bool regionOn(const QLET_IMAGE_PART& part, const QLET_IMAGE* in, Region* r) {
    long ow = 0, oh = 0;
    if (!region_output_size(part, in->Width, in->Height, &ow, &oh)) return false;
    r->x = part.X & ~1;
    r->y = part.Y & ~1;
    r->w = part.Width;
    r->h = part.Height;
    r->s = part.Divisor > 1 ? part.Divisor + (part.Divisor & 1) : 1;
    r->ow = ow;
    r->oh = oh;
    return true;
}

// The reduced image of one pixel per cell; its area trimmed so that it writes exactly the region's output.
bool runFarbbildk(const QLET_IMAGE* in, const Region& r, QLET_IMAGE* out) {
    if (out->Width < r.ow || out->Height < r.oh) return false;
    const int aw = static_cast<int>((r.ow - 1) * r.s + 1);
    const int ah = static_cast<int>((r.oh - 1) * r.s + 1);
    farbbildk(bayer_type(in->BayerCode), u16(in->pData), in->Width, in->Height, in->Bits, r.x, r.y, aw, ah, r.s, r.s,
              u16(out->pRed), u16(out->pGreen), u16(out->pBlue), out->Width);
    return true;
}

// The binned frame's reconstruction through the binning adapter over the pipeline's interface: with binning A
// the form with sub-sampling, else with binning B the full-width form. False without an interface or when the
// reconstruction failed (no memory).
bool runBinning(TolunInterpolationsInterface* bv, const QLET_IMAGE* in, QLET_IMAGE* out, int binningA,
                int binningB) {
    if (bv == nullptr) return false;
    CQAP_Binning adapter(bv);
    const int settings[5] = {binningA ? binningA : binningB, 0, 1, 1, 2};
    std::copy(std::begin(settings), std::end(settings), adapter.binningPrm);
    const int phase = bayer_phase(in->BayerCode);
    const int rc = binningA
        ? adapter.Interpolate(in->Width, in->Height, phase, u16(in->pData), out->Width, out->Height, u16(out->pRed),
                              u16(out->pGreen), u16(out->pBlue))
        : adapter.InterpolateWithoutSubsampling(in->Width, in->Height, phase, u16(in->pData), out->Width,
                                                out->Height, u16(out->pRed), u16(out->pGreen), u16(out->pBlue));
    return rc == 0;
}

void completeOutput(const QLET_IMAGE* in, QLET_IMAGE* out, PROCESS_PARA_INTERN* prm) {
    out->BayerCode = in->BayerCode;
    out->RawCorrection = in->RawCorrection;
    out->Bits = in->Bits;
    out->DefectsCorrected = in->DefectsCorrected;
    out->ExposureTicks = in->ExposureTicks;
    out->SecondExposure = in->SecondExposure;
    out->Interpolated = 1;
    prm->ImagePart.X = 0;
    prm->ImagePart.Y = 0;
    prm->ImagePart.Width = out->Width;
    prm->ImagePart.Height = out->Height;
    prm->ImagePart.Divisor = 1;
}

}  // namespace

// 0, 2 (images, region or output size refused), or 1 for a high-frame-rate mode above 14, a failed
// interpolation or a form this build cannot run (the binning reconstructions).
int CImageProcessing::ProcessOneshot(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out,
                                     int hfrMode, int binningA, int binningB) {
    if (hfrMode <= 0) return ProcessOneshot1(in, code, prm, out, binningA, binningB);
    if (hfrMode <= kMaxHighFrameMode) return ProcessOneshot2(in, code, prm, out, hfrMode);
    return kResultGeneral;
}

int CImageProcessing::ProcessOneshot1(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out,
                                      int binningA, int binningB) {
    if (prm == nullptr || !oneshotImages(in, out)) return kResultBad;
    binningA = binningFactor(binningA);
    binningB = binningFactor(binningB);
    Region r{};
    if (!regionOn(prm->ImagePart, in, &r)) return kResultBad;
    const long needWidth = binningA ? (r.ow / binningA) & ~1L : r.ow;
    if (out->Width < needWidth || out->Height < r.oh) return kResultBad;

    if ((binningA || binningB || r.s > 1) && (code == 30 || code == 31)) code = 7;
    if (code == 30 || code == 31) {
        // The own routines read the plane as an image of the region's size from its first sample.
        if (static_cast<long>(out->Width) * out->Height < static_cast<long>(r.w) * r.h) return kResultBad;
        auto run = code == 31 ? farbbild : farbbild1;
        run(bayer_type(in->BayerCode), u16(in->pData), r.w, r.h, in->Bits, u16(out->pRed), u16(out->pGreen),
            u16(out->pBlue));
    } else if (r.s > 1) {
        if (!runFarbbildk(in, r, out)) return kResultBad;
    } else if (binningA || binningB) {
        if (!runBinning(bv_, in, out, binningA, binningB)) return kResultGeneral;
    } else {
        if (bv_ == nullptr) return kResultGeneral;
        // The interface writes the colour planes at the area's own rows and columns.
        if (out->Width < r.x + r.w || out->Height < r.y + r.h) return kResultBad;
        bool banded = false;
        if (r.x == 0 && r.y == 0 && r.w == in->Width && r.h == in->Height && out->Width == in->Width &&
            out->Height == in->Height) {
            if (interpolateBanded(bayerMethod(code), in, out, &banded) != 0) return kResultGeneral;
        }
        if (!banded) {
            CBereich_Offset area;
            area.Init(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1);
            area.phase = bayer_phase(in->BayerCode);
            CI2Matrix raw, red, green, blue;
            raw.Init(in->Height, in->Width, u16(in->pData));
            red.Init(out->Height, out->Width, u16(out->pRed));
            green.Init(out->Height, out->Width, u16(out->pGreen));
            blue.Init(out->Height, out->Width, u16(out->pBlue));
            // A failed interpolation (no memory, a cancel) leaves planes that are not the image: not a success.
            if (bv_->BayermaskenInterpolation(bayerMethod(code), &area, &raw, &red, &green, &blue) != 0)
                return kResultGeneral;
        }
        if ((oneshotBorder_ & 0xff) == 2) {
            const int w = code == 8 ? 26 : 6;
            const int border[4] = {w, w, w, w};
            farbbildhfr_rand(bayer_type(in->BayerCode), u16(in->pData), in->Width, in->Height, in->Bits, 0, 1, 1,
                             u16(out->pRed), u16(out->pGreen), u16(out->pBlue), out->Width, out->Height, border);
        }
    }
    completeOutput(in, out, prm);
    return kResultOk;
}

namespace {

// One band of a whole-frame interpolation. The band's interface runs on a view of the raw rows from `margin`
// rows above the band to `margin` rows below it (fewer at the frame's edges), so that every band row sees the
// real rows around it and only the frame's own edges take the border strips; the band's rows are then copied
// from the work planes into the colour planes.
class InterpolationJob final : public BandJob {
public:
    InterpolationJob(int method, int phase, int margin, const QLET_IMAGE* in, QLET_IMAGE* out)
        : method_(method), phase_(phase), margin_(margin), in_(in), out_(out) {}

    int runBand(int band, int bands, BandSlot& slot) noexcept override {
        const int W = in_->Width, H = in_->Height;
        int y0 = 0, y1 = 0;
        band_rows(band, bands, H, &y0, &y1);
        if (y1 <= y0) return kResultOk;
        const int v0 = std::max(0, y0 - margin_);
        const int v1 = std::min(H, y1 + margin_);
        const int rows = v1 - v0;
        if (!slot.ensurePlanes(static_cast<uint64_t>(rows) * static_cast<uint64_t>(W))) return kResultGeneral;
        const size_t w = static_cast<size_t>(W);
        CI2Matrix raw, red, green, blue;
        raw.Init(rows, W, u16(in_->pData) + static_cast<size_t>(v0) * w);
        red.Init(rows, W, slot.plane(0));
        green.Init(rows, W, slot.plane(1));
        blue.Init(rows, W, slot.plane(2));
        CBereich_Offset area;
        area.Init(0, 0, W - 1, rows - 1);
        area.phase = phase_;
        int rc = kResultGeneral;
        try {
            rc = slot.bv->BayermaskenInterpolation(method_, &area, &raw, &red, &green, &blue);
        } catch (...) {
            rc = kResultGeneral;
        }
        if (rc != 0) return kResultGeneral;
        uint16_t* const planes[3] = {u16(out_->pRed), u16(out_->pGreen), u16(out_->pBlue)};
        const size_t skip = static_cast<size_t>(y0 - v0) * w;
        const size_t count = static_cast<size_t>(y1 - y0) * w;
        for (int c = 0; c < 3; ++c)
            std::copy_n(slot.plane(c) + skip, count, planes[c] + static_cast<size_t>(y0) * w);
        return kResultOk;
    }

private:
    int method_, phase_, margin_;
    const QLET_IMAGE* in_;
    QLET_IMAGE* out_;
};

}  // namespace

// The whole-frame interpolation on bands; *ran false (and 0) when the frame takes one band. Returns the
// first band's failure by band order as 1 (a cancel, no memory), else 0.
int CImageProcessing::interpolateBanded(int method, QLET_IMAGE* in, QLET_IMAGE* out, bool* ran) {
    *ran = false;
    const int bands = bandsFor(in->Height);
    if (bands < 2) return kResultOk;
    bandPool_->syncParameters(bv_);
    // Rows a band pixel's result depends on: the variant's border over all its passes, on whole colour cells.
    const int border = std::max(2, bandPool_->slot(0).bv->GetMaxBMIRand(method));
    const int margin = (border + 3) & ~1;
    InterpolationJob job(method, bayer_phase(in->BayerCode), margin, in, out);
    *ran = true;
    return bandPool_->run(job, bands) != 0 ? kResultGeneral : kResultOk;
}

int CImageProcessing::ProcessOneshot2(QLET_IMAGE* in, int code, PROCESS_PARA_INTERN* prm, QLET_IMAGE* out,
                                      int hfrMode) {
    // The same image checks as for normal frames: the routines below write as far as the records say.
    if (prm == nullptr || !oneshotImages(in, out)) return kResultBad;
    Region r{};
    if (!regionOn(prm->ImagePart, in, &r)) return kResultBad;
    const HighFrameMode& mode = high_frame_mode(hfrMode);
    if (r.s > 1) {
        if (!runFarbbildk(in, r, out)) return kResultBad;
    } else if (code == 30 || code == 31) {
        farbbildhfr1(bayer_type(in->BayerCode), u16(in->pData), in->Width, in->Height, in->Bits, 0, mode.columnStep,
                     mode.rowFactor, u16(out->pRed), u16(out->pGreen), u16(out->pBlue), out->Width, out->Height);
    } else {
        if (bv_ == nullptr) return kResultGeneral;
        // The region chooses the raw part; the interface writes the planes from their row 0 and column 0.
        CBereich_Offset area;
        area.Init(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1);
        area.phase = bayer_phase(in->BayerCode);
        CI2Matrix raw, red, green, blue;
        raw.Init(in->Height, in->Width, u16(in->pData));
        red.Init(out->Height, out->Width, u16(out->pRed));
        green.Init(out->Height, out->Width, u16(out->pGreen));
        blue.Init(out->Height, out->Width, u16(out->pBlue));
        // As on normal frames, an interpolation that failed (no memory) is not a success.
        if ((bv_->*highFrameOperation(hfrMode))(mode.method, &area, &raw, &red, &green, &blue) != 0)
            return kResultGeneral;
        if ((oneshotBorder_ & 0xff00) == 0x200 && mode.hasBorder)
            farbbildhfr_rand(bayer_type(in->BayerCode), u16(in->pData), in->Width, in->Height, in->Bits, 0,
                             mode.columnStep, mode.rowFactor, u16(out->pRed), u16(out->pGreen), u16(out->pBlue),
                             out->Width, out->Height, mode.border);
    }
    completeOutput(in, out, prm);
    return kResultOk;
}
