#pragma once

#include "dravolinex/foundation/Export.h"

class CQAP_NoiseFilter;
class ProzessPrm;

// Runs a sequence of noise filter passes through a caller's noise filter adapter, each pass with its own filter
// variant and one of two parameter sets, all read from one parameter set:
//   ints 0-49 set 0 and 50-99 set 1 (block 6001 int layout), int 100 the pass count, ints 101 on the pass codes;
//   doubles 0-19 set 0 and 20-39 set 1 (block 6001 double layout).
// Code c in 0-9 runs method table[c] with set 0, 10-19 table[c - 10] with set 1. Each pass filters the previous
// pass's output; the caller's input planes are overwritten in between. One thread at a time.
class DLX_API NoiseReduction {
public:
    explicit NoiseReduction(CQAP_NoiseFilter* filter);
    virtual ~NoiseReduction() = default; // the filter stays the caller's

    virtual int ProzessFilter(ProzessPrm* prm, int width, int height, unsigned short* r, unsigned short* g,
                              unsigned short* b, unsigned short* ro, unsigned short* go, unsigned short* bo,
                              double* factors);
    virtual int ProzessFilter(ProzessPrm* prm, int width, int height, unsigned short* in, unsigned short* out,
                              double* factors);
    virtual int UpdateCQAPParameterFromVektoren(int set, int nInts, int nDoubles, int* ints, double* doubles);

    int methodTable[10];
    CQAP_NoiseFilter* filter;

private:
    int run(ProzessPrm* prm, int width, int height, int planes, unsigned short* const* in, unsigned short* const* out);
};
