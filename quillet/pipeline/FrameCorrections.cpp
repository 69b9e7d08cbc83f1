// Corrections the acquisition engine runs on a raw frame before the first step: smear removal through the
// processing interface and the column offset correction. Both may leave their result in the object's
// corrected-frame record, whose plane is kept between frames of one size.

#include <algorithm>
#include <array>
#include <cstdint>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CSpaltkorr.h"
#include "quillet/pipeline/ImageStats.h"
#include "quillet/pipeline/ShadingApply.h"

namespace {

constexpr int kSmearMethod = 13003;         // one-row smear removal
constexpr int kBinningSmearMethod = 13002;  // the form for vertically binned frames
constexpr int kSmearBlockMinimum = 20;
constexpr int kBlockCapacity = 256;

}  // namespace

// The interface method that removes the smear of a frame read with vertical binning `mode`.
int CImageProcessing::smearMethod(int mode) { return mode >= 2 ? kBinningSmearMethod : kSmearMethod; }

// Hands the binning mode (int 0) and the per-frame factor (double 0) to block 13001 and removes the smear of
// `plane` in place with the interface's form for that mode. 0; 2 for a null plane or an empty frame. The
// interface's own result is not used.
int CImageProcessing::SmearCorrection0(uint16_t* plane, int width, int height, int mode, double factor) {
    if (plane == nullptr || width <= 0 || height <= 0) return 2;
    if (bv_ == nullptr) return 0;
    int nInts = 0, nDoubles = 0;
    bv_->GetParameterLen(dlx::ids::kParamSmear, nInts, nDoubles);
    nInts = std::max(nInts, kSmearBlockMinimum);
    nDoubles = std::max(nDoubles, kSmearBlockMinimum);
    if (nInts > kBlockCapacity || nDoubles > kBlockCapacity) return 0;
    std::array<int, kBlockCapacity> ints{};
    std::array<double, kBlockCapacity> doubles{};
    bv_->GetParameter(dlx::ids::kParamSmear, ints.data(), doubles.data());
    ints[0] = mode;
    doubles[0] = factor;
    bv_->SetParameter(dlx::ids::kParamSmear, ints.data(), doubles.data());
    CI2Matrix frame;
    frame.Init(height, width, plane);
    const int method = smearMethod(mode);
    if (method == kBinningSmearMethod)
        bv_->BinningEntschmierung(method, &frame);
    else
        bv_->Entschmierung(method, &frame);
    return 0;
}

// Smear removal of a raw frame. With reduce-8 mode 0 the frame is corrected in place; otherwise its 8-bit
// codes are first expanded (table of that mode, maximum 2^bits - 1) into the corrected-frame record, which the
// corrected-frame pointer then names. 0; 2 for a null frame, an empty frame or bits outside 1 to 16; 1 when the
// record's plane cannot be had (the frame is left as it was and no corrected frame is named).
int CImageProcessing::SmearCorrection(uint16_t* frame, int width, int height, int bits, int mode, double factor,
                                      int reduce8Mode) {
    if (frame == nullptr || width <= 0 || height <= 0) return 2;
    if (reduce8Mode == 0) return SmearCorrection0(frame, width, height, mode, factor);
    if (bits < 1 || bits > 16) return 2;
    // Expanded values are 16-bit whatever the bits, so the plane has two bytes per sample.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 2u;
    if (planeCorrected_.Alloc(bytes) != 0) {
        corrected_ = nullptr;
        correctedImage_.pData = nullptr;
        return 1;
    }
    int32_t wide[256];
    fill_lut8(reduce8Mode, 8, nullptr, 0, wide, (1 << bits) - 1);
    uint16_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(wide[i]);
    uint16_t* plane = static_cast<uint16_t*>(planeCorrected_.Buffer());
    img8_img16(reinterpret_cast<const uint8_t*>(frame), width, height, table, plane);
    correctedImage_ = QLET_IMAGE{};
    correctedImage_.Type = QLET_IMAGE_GRAY;
    correctedImage_.Width = width;
    correctedImage_.Height = height;
    correctedImage_.Bits = bits;
    correctedImage_.pData = plane;
    corrected_ = &correctedImage_;
    return SmearCorrection0(plane, width, height, mode, factor);
}

// Column offset correction of `frame` into the corrected-frame record: a copy of the target's record with its
// own plane, holding the window from (value1, value2) at most the target's size. Its width and height are those
// of the window written, so that the record describes its rows. 0; 2 for missing pointers, empty sizes, bits
// outside 1 to 16 or a window start outside the frame; 1 when the plane cannot be had (no corrected frame is
// named then).
int CImageProcessing::spaltkorr(uint16_t* frame, int width, int height, int value1, int value2, QLET_IMAGE* target,
                                long bits, int reduce8Mode, CSpaltkorr* correction) {
    if (frame == nullptr || target == nullptr || correction == nullptr || width <= 0 || height <= 0 ||
        target->Width <= 0 || target->Height <= 0 || bits < 1 || bits > 16 || value1 < 0 || value2 < 0 ||
        value1 >= width || value2 >= height)
        return 2;
    const int b = static_cast<int>(bits);
    const uint64_t sampleBytes = (reduce8Mode != 0 || b >= 9) ? 2u : 1u;
    const uint64_t bytes = uint64_t(target->Width) * uint64_t(target->Height) * sampleBytes;
    if (planeCorrected_.Alloc(bytes) != 0) {
        corrected_ = nullptr;
        correctedImage_.pData = nullptr;
        return 1;
    }
    void* plane = planeCorrected_.Buffer();
    const int r = spaltenkorrektur(frame, width, height, b, value1, value2, reduce8Mode, plane, target->Width,
                                   target->Height, b, correction);
    if (r != 0) return r;
    correctedImage_ = *target;
    correctedImage_.pData = plane;
    correctedImage_.Width = std::min(width - value1, target->Width);
    correctedImage_.Height = std::min(height - value2, target->Height);
    corrected_ = &correctedImage_;
    return 0;
}
