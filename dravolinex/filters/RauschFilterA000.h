#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <cstdint>

// A reduced blending filter without parameter block, monitor or timing table: the caller sets the fields below.
// FilterA blends each pixel between its input and LP2(LP1(in)) by w = |LP2(LP1(in)) - LP1(in)| against T1;
// FilterB only computes the double low-pass and w. One call at a time.
class DLX_API RauschFilterA000 {
public:
    RauschFilterA000() noexcept = default;
    virtual ~RauschFilterA000() = default;
    RauschFilterA000(const RauschFilterA000&) = delete;
    RauschFilterA000& operator=(const RauschFilterA000&) = delete;

    // method 1: binomial filter, other methods: box mean; a radius below 1 is handed on, so both refuse it.
    // Returns 0; throws 8 for planes of different shape, 7 for a radius that does not fit, 2 without memory.
    int TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst);
    // work := LP1(in), out := LP2(work), work := |out - work|, out := blend of in and out by work against T1
    // (skipped unless in, out and work share one shape); weight A := work. Returns 0; throws as TPFilter.
    int FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work);
    // The same low-passes and difference without a blend: out the double low-pass, work the difference.
    int FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work);
    // lp := floor((o w + lp (T - w)) / T) where w < T, else o. 0, 1 when in and lp differ in shape, 2 when w does.
    int WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T);
    // The shape checks of the two-weight blend only; writes nothing. 0, 1 or 2 as above.
    int WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int T1, CI2Matrix* wB, int T2);

    int32_t m1 = 1, r1 = 1, m2 = 1, r2 = 1;
    int32_t unused[4] = {1, 1, 1, 1};
    int32_t T1 = 128;
    int32_t T2 = 128; // not read
    CI2Matrix* weightA = nullptr;

private:
    KastenFilter000 box_;
    GaussFilter000 gauss_;
};
