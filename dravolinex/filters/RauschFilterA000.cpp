/*
 * Blends an image with its own twice low-passed copy, pixel by pixel, by how strongly the second
 * low-pass changed the first. FilterA and FilterB run TPFilter twice through the work plane and
 * then turn that plane into the weight; FilterA goes on to blend.
 */
#include "dravolinex/filters/RauschFilterA000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"

namespace {

bool sameShape(const CI2Matrix* a, const CI2Matrix* b) noexcept {
    return dlx::Usable(a) && dlx::Usable(b) && a->sameSize(*b);
}

} // namespace

int RauschFilterA000::TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst) {
    if (method == 1) {
        const int rc = gauss_.GaussMittelung(radius, src, dst);
        if (rc == -1)
            throw dlx::kErrSizeMismatch;
        if (rc < 0)
            throw dlx::kErrRefusedRadius;
        return 0;
    }
    box_.KastenMittelung(radius, src, dst);
    return 0;
}

int RauschFilterA000::WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T) {
    if (!sameShape(in, lp))
        return 1;
    if (!sameShape(in, w))
        return 2;
    const size_t n = in->pixelCount();
    const uint16_t* __restrict o = in->data;
    const uint16_t* __restrict wv = w->data;
    uint16_t* __restrict l = lp->data;
    const int64_t t = T;
    for (size_t i = 0; i < n; ++i) {
        const int64_t wi = wv[i];
        // Since wi is never negative, wi < t implies t > 0, so the division cannot hit zero. With
        // o = 100, l = 60, wi = 32 and t = 128 the result is (3200 + 5760) / 128 = 70.
        l[i] = wi < t ? static_cast<uint16_t>((int64_t{o[i]} * wi + int64_t{l[i]} * (t - wi)) / t) : o[i];
    }
    return 0;
}

int RauschFilterA000::WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int, CI2Matrix* wB, int) {
    if (!sameShape(in, lp))
        return 1;
    if (!sameShape(in, wA) || !sameShape(in, wB))
        return 2;
    return 0;
}

int RauschFilterA000::FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work) {
    TPFilter(m1, r1, in, work);
    TPFilter(m2, r2, work, out);
    // Overwrites the first low-pass, so it has to follow the second one, which reads it.
    BildDifferenzAbsolut(out, work);
    WichtungsFilterA(in, out, work, T1);
    weightA = work;
    return 0;
}

int RauschFilterA000::FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work) {
    TPFilter(m1, r1, in, work);
    TPFilter(m2, r2, work, out);
    BildDifferenzAbsolut(out, work);
    return 0;
}
