/*
 * Runs the interface's Bayer interpolations over a caller's plain buffers, with public fields
 * mirroring part of block 2000 and the pairs of block 4001. The named forms and Interpolate all go
 * through Fixed, which checks its arguments, pushes the fields, aims the matrix views at the
 * buffers and then makes the call. The views and the area copy are members, so they keep pointing
 * into the caller's memory until the next call replaces them. Mirrored values changed directly at
 * the interface are overwritten by the next interpolation unless UpdateParameterFromInterface
 * fetches them first.
 */
#include "dravolinex/interfaces/adapters/CQAP_ColorInterpolation.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CentreWidthPairs.h"

namespace ids = dlx::ids;
namespace di = dlx::interp;
namespace da = dlx::adapters;

namespace {
// Tells Fixed to leave sieveSwitch alone; it must stay different from 0 and 1, which the named
// forms pass to set the switch.
constexpr int kKeepSwitch = -1;
} // namespace

// With a null pointer the base creates an interface and deletes it in its destructor; a given one
// is not deleted and must outlive the adapter's use of it.
CQAP_ColorInterpolation::CQAP_ColorInterpolation(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// Block 1999, the mirrored ints of block 2000, then block 4001 into the pairs. Returns 1, -1 without an interface.
int CQAP_ColorInterpolation::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    // Fills the same scratch arrays with block 1999, so it must not move between a ReadBlock and
    // the lines that take its values.
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamInterpolation);
    sieveSwitch = scratchInts_[di::kInterpSieveOn];
    sieveVariant = scratchInts_[di::kInterpSieveVariant];
    iterations = scratchInts_[di::kInterpIterations];
    hueOffset = scratchInts_[di::kInterpHueOffset];
    peakThreshold = scratchInts_[di::kInterpPeakThreshold];
    secondGreenRuns = scratchInts_[di::kInterpSecondGreenRuns];
    borderOn = scratchInts_[di::kInterpBorderOn];
    // Clears and refills the scratch arrays, so the ints of block 2000 must all have been taken
    // over by now.
    ReadBlock(ids::kParamSieve);
    da::LowHighToPairs(scratchInts_, pairs);
    return 1;
}

// Block 2000, block 4001 from the pairs, then block 1999. Returns 1, -1 without an interface.
int CQAP_ColorInterpolation::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    // Reading before writing lets the entries of the block without a field here go back as the
    // interface holds them.
    ReadBlock(ids::kParamInterpolation);
    scratchInts_[di::kInterpSieveOn] = sieveSwitch;
    scratchInts_[di::kInterpSieveVariant] = sieveVariant;
    scratchInts_[di::kInterpIterations] = iterations;
    scratchInts_[di::kInterpHueOffset] = hueOffset;
    scratchInts_[di::kInterpPeakThreshold] = peakThreshold;
    scratchInts_[di::kInterpSecondGreenRuns] = secondGreenRuns;
    scratchInts_[di::kInterpBorderOn] = borderOn;
    WriteBlock(ids::kParamInterpolation);
    ReadBlock(ids::kParamSieve);
    // The block holds its values in another form than the fields, so pairs has to pass through
    // this conversion and cannot be copied in directly.
    da::PairsToLowHigh(pairs, scratchInts_, 0, da::kSievePairs);
    WriteBlock(ids::kParamSieve);
    // Comes after both writes because it reuses the scratch arrays; the qualified name calls the
    // base version instead of recursing into this override.
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

// Asks about the same method id that InterpolateFast runs, so the two must be changed together.
// Test for -1 before using the result as a size.
int CQAP_ColorInterpolation::GetMaxRandInterpolateFast() {
    return iface ? iface->GetMaxBMIRand(ids::kBayer017) : -1;
}

// Holds for kBayerD032, run by InterpolatePur, InterpolatePurMac and
// InterpolateWithAntiSieveMoire; the Test and Last forms run other ids.
int CQAP_ColorInterpolation::GetMaxRandInterpolatePur() {
    return iface ? iface->GetMaxBMIRand(ids::kBayerD032) : -1;
}

// Copies no pixels. The raw view takes the full frame size, the three planes that of the area: an
// area with width() 64 and height() 48 gives plane views of 48 rows by 64 columns, whatever the
// frame size. An empty area gives views of 0 by 0.
int CQAP_ColorInterpolation::ParameterConversion(int width, int height, unsigned short* rawPixels,
                                                 CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                 unsigned short* b) {
    if (!given)
        return dlx::kErrSizeMismatch;
    // Must precede the WrapArea calls, which take the plane size from this copy.
    CopyArea(area, *given);
    Wrap(raw, width, height, rawPixels);
    WrapArea(red, area, r);
    WrapArea(green, area, g);
    WrapArea(blue, area, b);
    return 1;
}

// Both checks come before any change, so a call returning -1 or 8 leaves the switch, the views and
// the interface's blocks as they were.
int CQAP_ColorInterpolation::Fixed(int sieve, int methodId, int width, int height, unsigned short* rawPixels,
                                   CBereich_Offset* given, unsigned short* r, unsigned short* g, unsigned short* b) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    // The new value stays in the field after the call and is pushed again by later calls that keep
    // the switch.
    if (sieve != kKeepSwitch)
        sieveSwitch = sieve;
    // The push must precede the interpolation, which otherwise would run with the blocks the
    // interface held before.
    UpdateParameterToInterface();
    ParameterConversion(width, height, rawPixels, given, r, g, b);
    return iface->BayermaskenInterpolation(methodId, &area, &raw, &red, &green, &blue);
}

// Lets the caller choose the method id, which is passed on unchecked, and runs with sieveSwitch as
// it stands.
int CQAP_ColorInterpolation::Interpolate(int methodId, int width, int height, unsigned short* rawPixels,
                                         CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                         unsigned short* b) {
    return Fixed(kKeepSwitch, methodId, width, height, rawPixels, given, r, g, b);
}

int CQAP_ColorInterpolation::InterpolatePur(int width, int height, unsigned short* rawPixels, CBereich_Offset* given,
                                            unsigned short* r, unsigned short* g, unsigned short* b) {
    return Fixed(0, ids::kBayerD032, width, height, rawPixels, given, r, g, b);
}

// Makes the same call as InterpolatePur, id included.
int CQAP_ColorInterpolation::InterpolatePurMac(int width, int height, unsigned short* rawPixels, CBereich_Offset* given,
                                               unsigned short* r, unsigned short* g, unsigned short* b) {
    return Fixed(0, ids::kBayerD032, width, height, rawPixels, given, r, g, b);
}

int CQAP_ColorInterpolation::InterpolatePurTest(int width, int height, unsigned short* rawPixels,
                                                CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                unsigned short* b) {
    return Fixed(0, ids::kBayer040, width, height, rawPixels, given, r, g, b);
}

int CQAP_ColorInterpolation::InterpolatePurMacTest(int width, int height, unsigned short* rawPixels,
                                                   CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                   unsigned short* b) {
    return Fixed(0, ids::kBayer040, width, height, rawPixels, given, r, g, b);
}

int CQAP_ColorInterpolation::InterpolatePurLast(int width, int height, unsigned short* rawPixels,
                                                CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                unsigned short* b) {
    return Fixed(0, ids::kBayerD018, width, height, rawPixels, given, r, g, b);
}

// Here the Mac form has its own id, unlike the two Mac forms above, which share theirs with the
// plain form.
int CQAP_ColorInterpolation::InterpolatePurMacLast(int width, int height, unsigned short* rawPixels,
                                                   CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                   unsigned short* b) {
    return Fixed(0, ids::kBayerD019, width, height, rawPixels, given, r, g, b);
}

// Differs from InterpolatePur only in pushing the switch as 1 instead of 0.
int CQAP_ColorInterpolation::InterpolateWithAntiSieveMoire(int width, int height, unsigned short* rawPixels,
                                                           CBereich_Offset* given, unsigned short* r, unsigned short* g,
                                                           unsigned short* b) {
    return Fixed(1, ids::kBayerD032, width, height, rawPixels, given, r, g, b);
}

int CQAP_ColorInterpolation::InterpolateWithAntiSieveMoireLast(int width, int height, unsigned short* rawPixels,
                                                               CBereich_Offset* given, unsigned short* r,
                                                               unsigned short* g, unsigned short* b) {
    return Fixed(1, ids::kBayerD018, width, height, rawPixels, given, r, g, b);
}

// The switch pushed depends on what came before: 0 after InterpolatePur, 1 after
// InterpolateWithAntiSieveMoire, unless the field was set in between.
int CQAP_ColorInterpolation::InterpolateFast(int width, int height, unsigned short* rawPixels, CBereich_Offset* given,
                                             unsigned short* r, unsigned short* g, unsigned short* b) {
    return Fixed(kKeepSwitch, ids::kBayer017, width, height, rawPixels, given, r, g, b);
}
