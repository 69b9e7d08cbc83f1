#pragma once

#include "dravolinex/filters/RauschfilterLM003.h"

// The two-pass blending filter whose structure measure is the horizontal two-apart difference of the first
// low-pass, and whose weighted mean smooths the input itself. Everything else is the two-pass filter's.
class DLX_API RauschfilterLM013 : public RauschfilterLM003 {
public:
    // One pass along the rows into out, transposed. Eight steps. Returns 0; throws 7 for a threshold the
    // normaliser cannot hold and as the row filters.
    int FilterA3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S, int T, int m1,
                  int r1, int m2, int r2) override;
    int FilterB3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S, int T1, int T2,
                  int m3, int r3, int m4, int r4) override;

protected:
    // W := |S(c + 2) - S(c - 2)| along the rows, 0 within two columns of either end (so 0 everywhere on rows
    // shorter than 4).
    static void HorizontalWeight(CI2Matrix* S, CI2Matrix* W);
};
