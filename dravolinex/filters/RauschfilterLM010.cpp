/*
 * Supplies the two filter steps for the frame of RauschfilterLM000, with a gradient as structure
 * measure. Each step low-passes the input, takes the gradient of that into the work plane, then
 * low-passes the input again and blends. FilterA must run before FilterB, which reads the weights
 * FilterA left behind.
 */
#include "dravolinex/filters/RauschfilterLM010.h"

#include "dravolinex/filters/KruemmungsMasse.h"
#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cstring>

void RauschfilterLM010::GradientWeight(CI2Matrix* lp, CI2Matrix* work) {
    if (SchnellerGradient2(lp, work) != 0)
        throw dlx::kErrSizeMismatch;
    const int R = work->rows, C = work->columns;
    // The gradient leaves two samples free on every side, so below 5 there is no inner row or
    // column to repeat.
    if (R < 5 || C < 5) {
        std::fill_n(work->data, work->pixelCount(), uint16_t{0});
        return;
    }
    // A fresh or reused work plane holds anything outside the gradient's interior; a weight there would decide
    // the blend of the border pixels.
    for (int r = 2; r < R - 2; ++r) {
        uint16_t* w = work->row(r);
        w[0] = w[1] = w[2];
        w[C - 1] = w[C - 2] = w[C - 3];
    }
    const size_t bytes = size_t(C) * sizeof(uint16_t);
    // Rows are copied after the columns are filled, so the corners receive finished values too.
    for (const int r : {0, 1})
        std::memcpy(work->row(r), work->row(2), bytes);
    for (const int r : {R - 2, R - 1})
        std::memcpy(work->row(r), work->row(R - 3), bytes);
}

int RauschfilterLM010::FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2) {
    TPFilter(m1, r1, in, out);
    UpdateUeberwachung("TP1", m1, r1);
    GradientWeight(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    // The first low-pass is needed only for the gradient, so out can be overwritten.
    TPFilter(m2, r2, in, out);
    UpdateUeberwachung("TP2", m2, r2);
    WichtungsFilterA(in, out, work, T);
    // Only the pointer is kept: work must stay unchanged until the last FilterB that uses it.
    weightA_ = work;
    UpdateUeberwachung("WichtungsFilterA", T, 0);
    return 0;
}

int RauschfilterLM010::FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4,
                               int r4) {
    TPFilter(m3, r3, in, out);
    UpdateUeberwachung("TP3", m3, r3);
    GradientWeight(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilter(m4, r4, in, out);
    UpdateUeberwachung("TP4", m4, r4);
    WichtungsFilterB(in, out, weightA_, T1, work, T2);
    UpdateUeberwachung("WichtungsFilterB", T1, T2);
    return 0;
}
