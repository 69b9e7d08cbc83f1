/*
 * Runs binned-frame reconstruction, the binning simulation and smear removal on plain caller
 * buffers. A call first pushes the mirrored settings into the interface, then points the matrix
 * views at the buffers, then starts the routine and hands its result on. The binning calls push
 * through PushBinning, the smear calls through the virtual UpdateParameterSmearToInterface; both
 * send binningPrm[0], so one factor serves blocks 5001 and 13001. Settings travel through the
 * inherited scratch arrays, which each ReadBlock refills.
 */
#include "dravolinex/interfaces/adapters/CQAP_Binning.h"

#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <iterator>

namespace ids = dlx::ids;

CQAP_Binning::CQAP_Binning(TolunInterpolationsInterface* given) : CQAP_Interface(given) {}

// Block 1999, then the six binning ints into the mirror. Returns 1, -1 without an interface.
int CQAP_Binning::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamBinning);
    std::copy_n(scratchInts_, std::size(binningPrm), binningPrm);
    return 1;
}

// Block 5001 from the mirror, the defect list (or none), then block 1999. Returns 1, -1 without an interface.
int CQAP_Binning::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    PushBinning();
    return 1;
}

// Shared by UpdateParameterToInterface and the three binning calls. Being non-virtual, it gives
// those calls the same push even when a derived class overrides UpdateParameterToInterface.
void CQAP_Binning::PushBinning() {
    // Reading the block first lets entries outside the six mirrored ints go back unchanged.
    ReadBlock(ids::kParamBinning);
    std::copy_n(binningPrm, std::size(binningPrm), scratchInts_);
    WriteBlock(ids::kParamBinning);
    iface->BinningActivateBlemishKorrektur(binningDefects);
    // The qualified name picks the base version; a virtual call would come back here through
    // UpdateParameterToInterface and never end.
    CQAP_Interface::UpdateParameterToInterface();
}

// Block 1999, then block 13001: int 0 overwrites the binning factor, doubles 0 to 2 the smear values. Returns 1, -1
// without an interface.
int CQAP_Binning::UpdateParameterSmearFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamSmear);
    // The next PushBinning sends this factor too: with 4 in block 13001, the default 7 becomes 4
    // here and later goes out as int 0 of block 5001.
    binningPrm[0] = scratchInts_[0];
    std::copy_n(scratchDoubles_, std::size(smearPrm), smearPrm);
    return 1;
}

// Block 13001 with the binning factor as int 0 and the smear values, then block 1999. Returns 1, -1 without an
// interface.
int CQAP_Binning::UpdateParameterSmearToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamSmear);
    scratchInts_[0] = binningPrm[0];
    std::copy_n(smearPrm, std::size(smearPrm), scratchDoubles_);
    WriteBlock(ids::kParamSmear);
    CQAP_Interface::UpdateParameterToInterface();
    return 1;
}

int CQAP_Binning::Interpolate(int width, int height, int bayerPhase, unsigned short* rawPixels, int outWidth,
                              int outHeight, unsigned short* r, unsigned short* g, unsigned short* b) {
    if (!iface)
        return -1;
    PushBinning();
    ParameterConversion(width, height, rawPixels, outWidth, outHeight, r, g, b);
    return iface->BinningInterpolation(ids::kBinningCellPerPixel, bayerPhase, &raw, &red, &green, &blue);
}

// Same push, views and id as Interpolate; only the interface routine differs.
int CQAP_Binning::InterpolateWithoutSubsampling(int width, int height, int bayerPhase, unsigned short* rawPixels,
                                                int outWidth, int outHeight, unsigned short* r, unsigned short* g,
                                                unsigned short* b) {
    if (!iface)
        return -1;
    PushBinning();
    ParameterConversion(width, height, rawPixels, outWidth, outHeight, r, g, b);
    return iface->BinningInterpolationOhneSubsampling(ids::kBinningCellPerPixel, bayerPhase, &raw, &red, &green, &blue);
}

// The result goes out through the red view; green and blue keep pointing at the buffers of an
// earlier call.
int CQAP_Binning::Create(int width, int height, unsigned short* rawPixels, int outWidth, int outHeight,
                         unsigned short* out) {
    if (!iface)
        return -1;
    PushBinning();
    ParameterConversion(width, height, rawPixels, outWidth, outHeight, out);
    return iface->BinningCreate(ids::kBinningCreate, &raw, &red);
}

int CQAP_Binning::DesmearPur(int width, int height, unsigned short* image) {
    if (!iface)
        return -1;
    UpdateParameterSmearToInterface();
    ParameterConversionSmear(width, height, image);
    // The unbinned table of TolunInterpolationsInterface1 has no row for this id, so its fallback,
    // EntSchmierung003, runs.
    return iface->Entschmierung(ids::kSmear003, &raw);
}

int CQAP_Binning::DesmearPurKodak(int width, int height, unsigned short* image) {
    if (!iface)
        return -1;
    UpdateParameterSmearToInterface();
    ParameterConversionSmear(width, height, image);
    return iface->KodakEntschmierung(ids::kSmear000, &raw);
}

int CQAP_Binning::Desmear(int width, int height, unsigned short* image) {
    if (!iface)
        return -1;
    UpdateParameterSmearToInterface();
    ParameterConversionSmear(width, height, image);
    // Here the id decides: it selects BinningEntSchmierung001, while an id without a row would run
    // BinningEntSchmierung000.
    return iface->BinningEntschmierung(ids::kSmear003, &raw);
}

int CQAP_Binning::DesmearKodak(int width, int height, unsigned short* image) {
    if (!iface)
        return -1;
    UpdateParameterSmearToInterface();
    ParameterConversionSmear(width, height, image);
    return iface->KodakBinningEntschmierung(ids::kSmear000, &raw);
}

int CQAP_Binning::ParameterConversion(int width, int height, unsigned short* rawPixels, int outWidth, int outHeight,
                                      unsigned short* r, unsigned short* g, unsigned short* b) {
    Wrap(raw, width, height, rawPixels);
    Wrap(red, outWidth, outHeight, r);
    Wrap(green, outWidth, outHeight, g);
    Wrap(blue, outWidth, outHeight, b);
    return 1;
}

int CQAP_Binning::ParameterConversion(int width, int height, unsigned short* rawPixels, int outWidth, int outHeight,
                                      unsigned short* out) {
    Wrap(raw, width, height, rawPixels);
    Wrap(red, outWidth, outHeight, out);
    return 1;
}

// The smear calls share raw with the binning calls, so the view left by an earlier Interpolate or
// Create is replaced.
int CQAP_Binning::ParameterConversionSmear(int width, int height, unsigned short* image) {
    Wrap(raw, width, height, image);
    return 1;
}
