/*
 * Runs moiré removal and hue smoothing on three separate colour planes held in the caller's 16-bit
 * buffers. The four adapters share one sequence: write the maximum grey value, merge their own
 * settings into the matching parameter block, wrap the buffers as image views, then hand the views
 * to the bound interface. The sieve and band-pass forms take an area that sizes their outputs,
 * while the sigma and hue forms work on whole planes. Block exchanges go through the scratch
 * arrays inherited from the base, so each read, edit and write must finish before the next block
 * is touched. Nothing here restores a block afterwards, so pushed settings remain in an interface
 * that other adapters may share.
 */
#include "dravolinex/interfaces/adapters/CQAP_MoireFilters.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CentreWidthPairs.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>
#include <iterator>

namespace ids = dlx::ids;
namespace di = dlx::interp;
namespace da = dlx::adapters;

namespace {
// Sieve variants 006 and 007 (absolute and relative limits) and the band-pass ring-buffer variant.
constexpr int kSieveAbsolute = 4007, kSieveRelative = 4008;
constexpr int kBandpassRing = 7003;
} // namespace

CQAP_AntiSieveMoire::CQAP_AntiSieveMoire(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// Can be called without an interface, since it only fills the members. The views refer to the
// caller's memory, so those buffers must stay alive for as long as the views are used.
int CQAP_AntiSieveMoire::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                             unsigned short* b, CBereich_Offset* given, unsigned short* ro,
                                             unsigned short* go, unsigned short* bo) {
    if (!given)
        return dlx::kErrSizeMismatch;
    // Must come before the output views, which take their size from this copy and not from width
    // and height.
    CopyArea(area, *given);
    Wrap(redIn, width, height, r);
    Wrap(greenIn, width, height, g);
    Wrap(blueIn, width, height, b);
    WrapArea(redOut, area, ro);
    WrapArea(greenOut, area, go);
    WrapArea(blueOut, area, bo);
    return 1;
}

// Both missing-argument checks come before the first write, so a refused call leaves the
// interface's blocks as they were.
int CQAP_AntiSieveMoire::Run(int method, int firstPair, int width, int height, unsigned short* r, unsigned short* g,
                             unsigned short* b, CBereich_Offset* given, unsigned short* ro, unsigned short* go,
                             unsigned short* bo) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    // Done before the sieve block is read, because this exchange of block 1999 uses the same
    // scratch arrays and would overwrite entries waiting there.
    SetMaxGrey();
    ReadBlock(ids::kParamSieve);
    // firstPair counts pairs, not ints: 0 starts at pairs[0] and 2 starts at pairs[4]. Only the
    // chosen half of the block is replaced; the other half goes back as it was just read.
    da::PairsToLowHigh(pairs, scratchInts_, firstPair, 2);
    WriteBlock(ids::kParamSieve);
    // The result can be ignored, as its one failure, a missing area, was already ruled out above.
    ParameterConversion(width, height, r, g, b, given, ro, go, bo);
    return iface->SiebMoireFilter(method, &area, &redIn, &greenIn, &blueIn, &redOut, &greenOut, &blueOut);
}

int CQAP_AntiSieveMoire::FilterAbsolut(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                       CBereich_Offset* given, unsigned short* ro, unsigned short* go,
                                       unsigned short* bo) {
    return Run(kSieveAbsolute, 0, width, height, r, g, b, given, ro, go, bo);
}

int CQAP_AntiSieveMoire::FilterRelativ(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                       CBereich_Offset* given, unsigned short* ro, unsigned short* go,
                                       unsigned short* bo) {
    // Starting at pair 2 picks the defaults (1, 2) and (450, 1000), which end up in ints 4 to 7.
    return Run(kSieveRelative, 2, width, height, r, g, b, given, ro, go, bo);
}

CQAP_BandpassAntiMoire::CQAP_BandpassAntiMoire(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

int CQAP_BandpassAntiMoire::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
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

// Follows the sieve sequence, but with a fixed method and settings that need no conversion from
// pairs.
int CQAP_BandpassAntiMoire::Filter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                   CBereich_Offset* given, unsigned short* ro, unsigned short* go, unsigned short* bo) {
    if (!iface)
        return -1;
    if (!given)
        return dlx::kErrSizeMismatch;
    SetMaxGrey();
    ReadBlock(ids::kParamBandpass);
    // Overwrites the first four ints only; the rest of the block keeps the values just read, which
    // is why the read has to come first.
    std::copy_n(bandpass, std::size(bandpass), scratchInts_);
    WriteBlock(ids::kParamBandpass);
    ParameterConversion(width, height, r, g, b, given, ro, go, bo);
    return iface->BandpassMoireFilter(kBandpassRing, &area, &redIn, &greenIn, &blueIn, &redOut, &greenOut, &blueOut);
}

CQAP_SigmaMoire::CQAP_SigmaMoire(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// With no area to consult, the outputs get the input's dimensions, so each output buffer needs
// room for width x height pixels.
int CQAP_SigmaMoire::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                         unsigned short* ro, unsigned short* go, unsigned short* bo) {
    Wrap(redIn, width, height, r);
    Wrap(greenIn, width, height, g);
    Wrap(blueIn, width, height, b);
    Wrap(redOut, width, height, ro);
    Wrap(greenOut, width, height, go);
    Wrap(blueOut, width, height, bo);
    return 1;
}

int CQAP_SigmaMoire::Filter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            unsigned short* ro, unsigned short* go, unsigned short* bo) {
    if (!iface)
        return -1;
    SetMaxGrey();
    ReadBlock(ids::kParamSigma);
    // Replaces two ints and leaves the remaining entries of the block as read.
    std::copy_n(sigma, std::size(sigma), scratchInts_);
    WriteBlock(ids::kParamSigma);
    ParameterConversion(width, height, r, g, b, ro, go, bo);
    return iface->SigmaMoireFilter(ids::kSigma004, &redIn, &greenIn, &blueIn, &redOut, &greenOut, &blueOut);
}

CQAP_ColorSmoothing::CQAP_ColorSmoothing(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

int CQAP_ColorSmoothing::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                             unsigned short* b, unsigned short* ro, unsigned short* go,
                                             unsigned short* bo) {
    Wrap(redIn, width, height, r);
    Wrap(greenIn, width, height, g);
    Wrap(blueIn, width, height, b);
    Wrap(redOut, width, height, ro);
    Wrap(greenOut, width, height, go);
    Wrap(blueOut, width, height, bo);
    return 1;
}

// Shared body of both public forms, which differ only in the method number they pass.
int CQAP_ColorSmoothing::Run(int method, int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                             unsigned short* ro, unsigned short* go, unsigned short* bo) {
    if (!iface)
        return -1;
    SetMaxGrey();
    ReadBlock(ids::kParamInterpolation);
    // These two entries are not adjacent (ints 4 and 6), so they are set by index instead of
    // copied as a run; int 5 between them keeps the interface's value.
    scratchInts_[di::kInterpIterations] = iterations;
    scratchInts_[di::kInterpPeakThreshold] = peakThreshold;
    WriteBlock(ids::kParamInterpolation);
    ParameterConversion(width, height, r, g, b, ro, go, bo);
    return iface->FarbtonGlaettung(method, &redIn, &greenIn, &blueIn, &redOut, &greenOut, &blueOut);
}

int CQAP_ColorSmoothing::Smoothing(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                   unsigned short* ro, unsigned short* go, unsigned short* bo) {
    return Run(ids::kHue001, width, height, r, g, b, ro, go, bo);
}

int CQAP_ColorSmoothing::SmoothingMac(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                                      unsigned short* ro, unsigned short* go, unsigned short* bo) {
    return Run(ids::kHue002, width, height, r, g, b, ro, go, bo);
}
