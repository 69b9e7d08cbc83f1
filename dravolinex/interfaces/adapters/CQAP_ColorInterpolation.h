#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The Bayer interpolation adapter: the interface's colour interpolations over plain buffers, with a mirror of the
// interpolation block (2000) and of the sieve block (4001, as four centre-width pairs) pushed before every call.
class DLX_API CQAP_ColorInterpolation : public CQAP_Interface {
public:
    CI2Matrix raw, red, green, blue; // views of the last call's buffers; the planes of the area's size
    CBereich_Offset area;            // the last call's area, flag cleared
    int sieveSwitch = 1;             // block 2000 int 0
    int sieveVariant = 1;            // block 2000 int 1
    // Block 4001 as (centre, width) pairs: two absolute pairs (ints 0 to 3), two relative ones (ints 4 to 7).
    int pairs[8] = {10, 20, 4500, 1000, 1, 2, 450, 1000};
    int secondGreenRuns = 1; // block 2000 int 7
    int iterations = 2;      // int 4
    int hueOffset = 8;       // int 5
    int peakThreshold = 100; // int 6
    int borderOn = 1;        // int 8

    explicit CQAP_ColorInterpolation(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;
    virtual int GetMaxRandInterpolateFast();
    virtual int GetMaxRandInterpolatePur();

    // Three planes of the area's size from a raw frame width x height. Each returns the interface's result; -1
    // without an interface, 8 without an area (nothing pushed or written).
    int Interpolate(int methodId, int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                    unsigned short* g, unsigned short* b);
    // Fixed forms: the sieve step off (Pur*: 2133, 2133, 2041, 2041, 2119, 2120) or on (2133, 2119), the switch
    // kept for later calls; the fast form (2018) keeps the switch as it is.
    int InterpolatePur(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                       unsigned short* g, unsigned short* b);
    int InterpolatePurMac(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                          unsigned short* g, unsigned short* b);
    int InterpolatePurTest(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                           unsigned short* g, unsigned short* b);
    int InterpolatePurMacTest(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                              unsigned short* g, unsigned short* b);
    int InterpolatePurLast(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                           unsigned short* g, unsigned short* b);
    int InterpolatePurMacLast(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                              unsigned short* g, unsigned short* b);
    int InterpolateWithAntiSieveMoire(int width, int height, unsigned short* raw, CBereich_Offset* area,
                                      unsigned short* r, unsigned short* g, unsigned short* b);
    int InterpolateWithAntiSieveMoireLast(int width, int height, unsigned short* raw, CBereich_Offset* area,
                                          unsigned short* r, unsigned short* g, unsigned short* b);
    int InterpolateFast(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                        unsigned short* g, unsigned short* b);
    // Only the views and the area copy. Returns 1 (8 without an area).
    int ParameterConversion(int width, int height, unsigned short* raw, CBereich_Offset* area, unsigned short* r,
                            unsigned short* g, unsigned short* b);

private:
    int Fixed(int sieve, int methodId, int width, int height, unsigned short* raw, CBereich_Offset* area,
              unsigned short* r, unsigned short* g, unsigned short* b);
};
