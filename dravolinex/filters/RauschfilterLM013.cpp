/*
 * Replaces the row passes of RauschfilterLM003 with a shorter variant. The first low-pass S serves
 * only to measure structure, and the weighted mean runs over the input itself. The inherited frame
 * transposes between the passes, so the horizontal measure follows the original columns in the
 * second one.
 */
#include "dravolinex/filters/RauschfilterLM013.h"

#include "dravolinex/filters/KruemmungsMasse.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>

void RauschfilterLM013::HorizontalWeight(CI2Matrix* S, CI2Matrix* W) {
    if (AbsDifferenzWaagerecht2(S, W) == 0)
        return;
    // A refusal by the difference has two causes told apart here: unequal shapes are an error,
    // while rows that are too short simply carry no structure.
    if (!SameShapes({S, W}))
        throw dlx::kErrSizeMismatch;
    // Rows of fewer than 4 samples: every column lies within two of an end.
    std::fill_n(W->data, W->pixelCount(), uint16_t{0});
}

int RauschfilterLM013::FilterA3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S,
                                 int T, int m1, int r1, int, int r2) {
    CheckNormaliser(T, r2);
    TPFilterZ(m1, r1, in, S);
    UpdateUeberwachung("TP1", m1, r1);
    // W is used without further smoothing. If S is 100 two columns to the left and 130 two to the
    // right, W is 30; with T = 50 the weight C becomes 20.
    HorizontalWeight(S, W);
    UpdateUeberwachung("AbsDifferenzWaagerecht2", 0, 0);
    SchnelleBildCopy(W, C);
    GrauwertKomplement(T, C);
    UpdateUeberwachung("Komplement", T, T);
    TPFilterZ(2, r2, C, N);
    UpdateUeberwachung("FilterNormierung", 2, r2);
    TPFilter2Z(r2, in, out, C, N);
    UpdateUeberwachung("FilterNormierung", r2, r2);
    SchnelleBildCopy(out, C);
    UpdateUeberwachung("SchnelleBildCopy", T, 0);
    WichtungsFilterA(in, C, W, T);
    UpdateUeberwachung("WichtungsFilterAT", T, 0);
    Spiegelung(C, out);
    UpdateUeberwachung("BildSpiegelung", T, 0);
    return 0;
}

int RauschfilterLM013::FilterB3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N, CI2Matrix* S,
                                 int T1, int T2, int m3, int r3, int, int r4) {
    CheckNormaliser(T2, r4);
    TPFilterZ(m3, r3, in, S);
    UpdateUeberwachung("TP3", m3, r3);
    HorizontalWeight(S, W);
    UpdateUeberwachung("AbsDifferenzWaagerecht2", 0, 0);
    SchnelleBildCopy(W, C);
    GrauwertKomplement(T2, C);
    UpdateUeberwachung("Komplement", T2, T2);
    TPFilterZ(2, r4, C, N);
    UpdateUeberwachung("FilterNormierung", 2, r4);
    TPFilter2Z(r4, in, out, C, N);
    UpdateUeberwachung("FilterNormierung", r4, r4);
    SchnelleBildCopy(out, C);
    UpdateUeberwachung("SchnelleBildCopy", T1, 0);
    // weightA_ has to be set by the caller; W is this plane's own measure and goes with T2.
    WichtungsFilterB(in, C, weightA_, T1, W, T2);
    UpdateUeberwachung("WichtungsFilterBT", T1, T2);
    Spiegelung(C, out);
    UpdateUeberwachung("BildSpiegelung", T1, 0);
    return 0;
}
