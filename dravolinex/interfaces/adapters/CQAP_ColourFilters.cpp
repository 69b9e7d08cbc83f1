/*
 * Implements four adapters that hand a caller's image planes to the interface for sharpening,
 * desaturation, dynamic range adaptation and seam correction. Settings live in public fields; a
 * push reads the parameter block, replaces the mirrored entries and writes it back, so the other
 * entries survive. An operation then aims matrix views at the caller's buffers and passes them on
 * without copying pixels. RGBDynamicAdaptionOP alone skips the push. The exchanges share the
 * base's scratch arrays, so one block must be finished before the next is read.
 */
#include "dravolinex/interfaces/adapters/CQAP_ColourFilters.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <iterator>

namespace ids = dlx::ids;

namespace {
// Block 11001 positions of the sharpening fields, in field order.
constexpr int kSharpeningIndex[10] = {0, 5, 6, 7, 8, 9, 1, 2, 3, 4};
// Positions among the doubles of the desaturation block. The second holds a product, ratio times
// scale, and not the ratio itself.
constexpr int kDesatScale = 4, kDesatScaled = 8;
// Directly follows the two ints that seamInts fills from position 0, so a third element there
// would collide with passes.
constexpr int kSeamPasses = 2;
} // namespace

CQAP_SharpeningFilter::CQAP_SharpeningFilter(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

int CQAP_SharpeningFilter::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    // Runs before ReadBlock because it loads block 1999 into the same scratch arrays.
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamSharpening);
    // The field order is not the block order: sharpening[1] comes from int 5 and sharpening[6]
    // from int 1.
    for (int k = 0; k < 10; ++k)
        sharpening[k] = scratchInts_[kSharpeningIndex[k]];
    return 1;
}

int CQAP_SharpeningFilter::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamSharpening);
    // Uses the same table as the fetch, which keeps the two directions inverse. The table names
    // each position from 0 to 9 once, so no field overwrites another.
    for (int k = 0; k < 10; ++k)
        scratchInts_[kSharpeningIndex[k]] = sharpening[k];
    WriteBlock(ids::kParamSharpening);
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

// Inputs are viewed at the full plane size, outputs at the area's size, so the output buffers need
// room only for the area.
int CQAP_SharpeningFilter::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                               unsigned short* b, CBereich_Offset* given, unsigned short* ro,
                                               unsigned short* go, unsigned short* bo) {
    if (!given)
        return dlx::kErrSizeMismatch;
    CopyArea(area, *given);
    Wrap(redIn, width, height, r);
    Wrap(greenIn, width, height, g);
    Wrap(blueIn, width, height, b);
    WrapArea(redOut, area, ro);
    WrapArea(greenOut, area, go);
    WrapArea(blueOut, area, bo);
    return 1;
}

int CQAP_SharpeningFilter::SharpeningFilter(int width, int height, unsigned short* r, unsigned short* g,
                                            unsigned short* b, CBereich_Offset* given, unsigned short* ro,
                                            unsigned short* go, unsigned short* bo) {
    return SharpeningFilter(methodId, width, height, r, g, b, given, ro, go, bo);
}

// The id applies to this call alone. Both checks precede the push, so a call returning -1 or 8
// changes neither the blocks nor the views.
int CQAP_SharpeningFilter::SharpeningFilter(int id, int width, int height, unsigned short* r, unsigned short* g,
                                            unsigned short* b, CBereich_Offset* given, unsigned short* ro,
                                            unsigned short* go, unsigned short* bo) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b, given, ro, go, bo);
    return iface->SchaerfeFilter(id, &area, &redIn, &greenIn, &blueIn, &redOut, &greenOut, &blueOut);
}

CQAP_ColorNoiseDeepValueFilter::CQAP_ColorNoiseDeepValueFilter(TolunInterpolationsInterface* given)
    : CQAP_Interface(given) {}

// Doubles 0 to 2 and 4; the ratio of double 8 to double 4 (1 when double 4 is not above 0).
int CQAP_ColorNoiseDeepValueFilter::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamDesaturation);
    // Takes doubles 0 to 2, the length of levels; double 3 has no field and is left alone by the
    // push as well.
    std::copy_n(scratchDoubles_, std::size(levels), levels);
    scale = scratchDoubles_[kDesatScale];
    // With double 4 at 2.0 and double 8 at 3.0 the ratio is 1.5. The test keeps a scale of 0 from
    // becoming a divisor.
    ratio = scale > 0.0 ? scratchDoubles_[kDesatScaled] / scale : 1.0;
    return 1;
}

int CQAP_ColorNoiseDeepValueFilter::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamDesaturation);
    std::copy_n(levels, std::size(levels), scratchDoubles_);
    scratchDoubles_[kDesatScale] = scale;
    // Double 8 follows the scale: at a ratio of 1.5, raising scale from 2.0 to 4.0 moves it from
    // 3.0 to 6.0.
    scratchDoubles_[kDesatScaled] = ratio * scale;
    WriteBlock(ids::kParamDesaturation);
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

// The views span the whole planes and not just the area, since the planes are changed in place and
// the area is handed to the interface separately.
int CQAP_ColorNoiseDeepValueFilter::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                                        unsigned short* b, CBereich_Offset* given) {
    if (!given)
        return dlx::kErrSizeMismatch;
    CopyArea(area, *given);
    Wrap(red, width, height, r);
    Wrap(green, width, height, g);
    Wrap(blue, width, height, b);
    return 1;
}

int CQAP_ColorNoiseDeepValueFilter::ColorNoiseDeepValueFilter(int width, int height, unsigned short* r,
                                                              unsigned short* g, unsigned short* b,
                                                              CBereich_Offset* given) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    // Has to come before the call below, which takes only the id, the area and the planes; the
    // levels reach the interface through the block.
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b, given);
    return iface->FarbEntsaettigung(methodId, &area, &red, &green, &blue);
}

CQAP_RGBDynamicAdaption::CQAP_RGBDynamicAdaption(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

int CQAP_RGBDynamicAdaption::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamDynamics);
    // The array's length sets how many doubles are mirrored, here and in the push, so both follow
    // if it changes.
    std::copy_n(scratchDoubles_, std::size(dynamics), dynamics);
    return 1;
}

int CQAP_RGBDynamicAdaption::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamDynamics);
    std::copy_n(dynamics, std::size(dynamics), scratchDoubles_);
    WriteBlock(ids::kParamDynamics);
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

int CQAP_RGBDynamicAdaption::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                                 unsigned short* b) {
    Wrap(red, width, height, r);
    Wrap(green, width, height, g);
    Wrap(blue, width, height, b);
    return 1;
}

// Pushes the fields, then leaves the views and the call to RGBDynamicAdaptionOP.
int CQAP_RGBDynamicAdaption::RGBDynamicAdaption(int width, int height, int level, unsigned short* r, unsigned short* g,
                                                unsigned short* b) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    return RGBDynamicAdaptionOP(width, height, level, r, g, b);
}

// Changes to dynamics or maxValue since the last push have no effect here. After one
// RGBDynamicAdaption call, further images can go through this form with the same settings as long
// as the interface's blocks stay unchanged.
int CQAP_RGBDynamicAdaption::RGBDynamicAdaptionOP(int width, int height, int level, unsigned short* r,
                                                  unsigned short* g, unsigned short* b) {
    if (!iface)
        return -1;
    ParameterConversion(width, height, r, g, b);
    return iface->RGBDynamikanpassung(methodId, level, &red, &green, &blue);
}

CQAP_Destitch::CQAP_Destitch(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

int CQAP_Destitch::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamSeam);
    std::copy_n(scratchInts_, std::size(seamInts), seamInts);
    // passes is a separate field although its int adjoins the two of seamInts, so it needs its own
    // line in both directions.
    passes = scratchInts_[kSeamPasses];
    seamDouble = scratchDoubles_[0];
    return 1;
}

int CQAP_Destitch::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamSeam);
    std::copy_n(seamInts, std::size(seamInts), scratchInts_);
    scratchInts_[kSeamPasses] = passes;
    scratchDoubles_[0] = seamDouble;
    WriteBlock(ids::kParamSeam);
    // Pushes block 1999 last, once the seam block has been written and the scratch arrays are free
    // again.
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

// Returns 0 on success where the other adapters' conversions return 1, so a shared test for 1
// would not fit.
int CQAP_Destitch::ParameterConversion(int width, int height, unsigned short* pixels) {
    Wrap(image, width, height, pixels);
    return 0;
}

// Takes no area, so a missing interface is the only case refused here; the size and the pixel
// pointer go on unchecked.
int CQAP_Destitch::Destitch(int width, int height, unsigned short* pixels) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return iface->Destitch(methodId, &image);
}
