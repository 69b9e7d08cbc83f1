// The noise filter step of the list (codes 35 to 43) through the interface's noise filter adapter.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"
#include "quillet/pipeline/CImageProcessing.h"

namespace {

int noiseMethod(int code) {
    switch ((code - 35) % 3) {
    case 0: return 6003;
    case 1: return 6006;
    default: return 6009;
    }
}

}  // namespace

// Filters `in` into `out` over the whole image: 35 to 37 the grey plane, 38 to 40 the grey plane as a Bayer
// mosaic, 41 to 43 the three colour planes, with methods 6003, 6006, 6009. 0; 2 for missing, identical or
// mismatched images (or a code outside 35 to 43); otherwise the filter's failure (1 for a failed allocation).
int CImageProcessing::RauschFilter(QLET_IMAGE* in, int code, QLET_IMAGE* out) {
    if (in == nullptr || out == nullptr || in == out || code < 35 || code > 43) return 2;
    if (in->Type != out->Type || in->Width != out->Width || in->Height != out->Height || in->Width <= 0 ||
        in->Height <= 0)
        return 2;
    const bool colour = code >= 41;
    // A noise filter cannot work in place, so planes shared between the two records are refused too.
    if (colour) {
        if (in->pRed == nullptr || in->pGreen == nullptr || in->pBlue == nullptr || out->pRed == nullptr ||
            out->pGreen == nullptr || out->pBlue == nullptr || in->pRed == out->pRed || in->pGreen == out->pGreen ||
            in->pBlue == out->pBlue)
            return 2;
    } else if (in->pData == nullptr || out->pData == nullptr || in->pData == out->pData) {
        return 2;
    }
    if (bv_ == nullptr) return 1;
    CQAP_NoiseFilter filter(bv_);
    // The adapter starts from the interface's block, so that settings made through SetBVParameter hold.
    filter.UpdateParameterFromInterface();
    filter.methodId = noiseMethod(code);
    filter.lowPass[2] = 1;  // block ints 6 and 7
    filter.lowPass[3] = 1;
    filter.lowPass16 = 20;
    CBereich_Offset area;
    area.Init(0, 0, in->Width - 1, in->Height - 1);
    area.phase = bayer_phase(in->BayerCode);
    auto u16 = [](void* p) { return static_cast<unsigned short*>(p); };
    int r;
    if (colour) {
        r = filter.NoiseFilter(in->Width, in->Height, u16(in->pRed), u16(in->pGreen), u16(in->pBlue), &area,
                               u16(out->pRed), u16(out->pGreen), u16(out->pBlue), nullptr);
    } else if (code >= 38) {
        r = filter.NoiseFilterBayerMask(in->Width, in->Height, u16(in->pData), &area, u16(out->pData), nullptr);
    } else {
        r = filter.NoiseFilter(in->Width, in->Height, u16(in->pData), &area, u16(out->pData), nullptr);
    }
    if (r == dlx::kErrNoMemory) return 1;
    if (r != 0) return r < 0 ? 1 : r;
    out->Bits = in->Bits;
    out->BayerCode = in->BayerCode;
    out->RawCorrection = in->RawCorrection;
    out->DefectsCorrected = in->DefectsCorrected;
    out->Interpolated = in->Interpolated;
    out->ExposureTicks = in->ExposureTicks;
    out->SecondExposure = in->SecondExposure;
    return 0;
}
