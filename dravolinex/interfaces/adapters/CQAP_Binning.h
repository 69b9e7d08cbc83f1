#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The binning adapter: the interface's binned-frame reconstructions and the binning simulation over plain
// buffers, with a mirror of the binning block (5001) and the caller's defect list pushed before every call, and
// the smear block (13001), whose int 0 is the same binning factor.
class DLX_API CQAP_Binning : public CQAP_Interface {
public:
    // Views of the last call's buffers: the binned raw frame (the input of Create) and the three output planes
    // (red also the output of Create).
    CI2Matrix raw, red, green, blue;
    // Mirror of block 5001, ints 0 to 5: binning factor, low-pass switch, box radius, low-pass count, low-pass
    // setting, column mode. The factor is also int 0 of block 13001.
    int binningPrm[6] = {7, 1, 1, 1, 2, 1};
    // Handed to the interface before every binning call; none switches its defect columns off.
    CBlemishPixel2* binningDefects = nullptr;
    // Doubles 0 to 2 of block 13001.
    double smearPrm[3] = {0.0, 257.0, 27.44};

    explicit CQAP_Binning(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;
    virtual int UpdateParameterSmearFromInterface();
    virtual int UpdateParameterSmearToInterface();

    // Three planes outWidth x outHeight from a binned raw frame width x height. Each returns the interface's
    // result, or -1 without an interface.
    int Interpolate(int width, int height, int bayerPhase, unsigned short* raw, int outWidth, int outHeight,
                    unsigned short* r, unsigned short* g, unsigned short* b);
    int InterpolateWithoutSubsampling(int width, int height, int bayerPhase, unsigned short* raw, int outWidth,
                                      int outHeight, unsigned short* r, unsigned short* g, unsigned short* b);
    // A binned frame outWidth x outHeight from a full frame width x height.
    int Create(int width, int height, unsigned short* raw, int outWidth, int outHeight, unsigned short* out);

    // Smear removal of one image width x height in place, with the smear block pushed first: unbinned (13003),
    // the unbinned Kodak routine, binned (13003, column means of the binned frame) and the binned Kodak routine.
    // Each returns the interface's result, or -1 without an interface.
    int DesmearPur(int width, int height, unsigned short* image);
    int DesmearPurKodak(int width, int height, unsigned short* image);
    int Desmear(int width, int height, unsigned short* image);
    int DesmearKodak(int width, int height, unsigned short* image);

    // Only the views. Return 1.
    int ParameterConversion(int width, int height, unsigned short* raw, int outWidth, int outHeight, unsigned short* r,
                            unsigned short* g, unsigned short* b);
    int ParameterConversion(int width, int height, unsigned short* raw, int outWidth, int outHeight,
                            unsigned short* out);
    int ParameterConversionSmear(int width, int height, unsigned short* image);

private:
    void PushBinning();
};
