/*
 * Checks planes and radius for the smoothing and morphology filters, then hands the pixels to one
 * sweep that does the arithmetic. The checks run before the sweep because it gets only bare plane
 * references and the radius. The BM forms exist once in the namespace with a Reporter parameter,
 * and the free functions call them with a default one. The three-plane overloads repeat the
 * single-plane call for each pair.
 */
#include "dravolinex/foundation/FastFilter.h"

#include "dravolinex/foundation/FastFilterImpl.h"

#include <cstring>

namespace dlx::fastfilter {
namespace {

constexpr int kMaxGaussRadius = 1000;
// At this radius a window holds 65535 samples, and 65535 * 65535 = 4294836225 is still below 2^32.
constexpr int kMaxBoxRadius = 32767; // window sums of 16-bit samples stay within 32 bits

bool shorterThan(long long samples, long long needed) {
    return samples < needed;
}

// The order of the tests decides the code when both sizes are too small: r = 5 on 10 columns and 6
// rows passes the first column test, fails the row test and gives -4, although the window of 11
// does not fit the columns either.
int boxChecks(int r, const CI2Matrix* in, const CI2Matrix* out) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1)
        return -2;
    if (r > in->columns - 2)
        return -3;
    if (r > in->rows - 2)
        return -4;
    if (r > kMaxBoxRadius || shorterThan(in->columns, 2LL * r + 1))
        return -3;
    if (shorterThan(in->rows, 2LL * r + 1))
        return -4;
    return 0;
}

int morphology(int r, int threshold, int value, CI2Matrix* in, CI2Matrix* out, bool erosion) {
    if (int e = boxChecks(r, in, out))
        return e;
    // Erosion asks for a sum one higher than dilation: threshold 5 gives 6 against 5. Widening
    // before the addition keeps a threshold of INT_MAX from overflowing.
    long long minSum = erosion ? static_cast<long long>(threshold) + 1 : threshold;
    morphologySweep(ref(in), ref(out), r, minSum, static_cast<uint16_t>(value));
    return 0;
}

} // namespace

int GaussBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1 || r > kMaxGaussRadius)
        return -2;
    // Halving counts the samples of the rarer colour in a row: r = 3 needs 7 of them, so 14
    // columns pass and 13 give -3.
    if (shorterThan(in->columns / 2, 2LL * r + 1))
        return -3;
    if (shorterThan(in->rows / 2, 2LL * r + 1))
        return -4;
    gaussSweep(ref(in), ref(out), r, true, true, rep);
    return 0;
}

int GaussBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1 || r > kMaxGaussRadius)
        return -2;
    if (shorterThan(in->rows / 2, 2LL * r + 1))
        return -4;
    // checkPair demands buffers only for planes with pixels, so a pair without columns can get
    // here and has nothing to filter.
    if (in->columns < 1)
        return 0;
    gaussSweep(ref(in), ref(out), r, false, true, rep);
    return 0;
}

int KastenBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1)
        return -2;
    if (r > in->columns - 2)
        return -3;
    if (r > in->rows - 2)
        return -4;
    // Mirrored windows need only r + 1 samples per colour: r = 3 passes with 8 columns, where
    // GaussBM would need 14.
    if (r > kMaxBoxRadius || shorterThan(in->columns / 2, 1LL + r))
        return -3;
    if (shorterThan(in->rows / 2, 1LL + r))
        return -4;
    boxBMSweep(ref(in), ref(out), r, rep);
    return 0;
}

int KastenBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1)
        return -2;
    // Integer division: 40 rows allow r up to 6, and with fewer than 20 rows even r = 1 is
    // refused.
    if (r > in->rows / 4 - 4)
        return -4;
    if (in->columns < 1)
        return 0;
    // The column pass reads samples after writing others, so a shared buffer is copied first. src
    // owns that copy and must live until the pass returns.
    AliasGuard src(in, out);
    boxColumnsMirroredBM(ref(src.source), ref(out), r, rep);
    return 0;
}

} // namespace dlx::fastfilter

using namespace dlx::fastfilter;

int SchnelleGaussMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    if (int e = checkPair(in, out))
        return e;
    if (r < 1 || r > kMaxGaussRadius)
        return -2;
    if (in->columns < 2LL * r + 1)
        return -3;
    if (in->rows < 2LL * r + 1)
        return -4;
    // The first flag is false only for the column form; the second is true for the same-colour
    // forms and false here, so the limits above count whole rows and columns, not halves.
    gaussSweep(ref(in), ref(out), r, true, false, Reporter{});
    return 0;
}

int SchnelleGaussMittelungBM(int r, CI2Matrix* in, CI2Matrix* out) {
    return GaussBM(r, in, out, Reporter{});
}

int SchnelleGaussMittelungBMSpalte(int r, CI2Matrix* in, CI2Matrix* out) {
    return GaussBMSpalte(r, in, out, Reporter{});
}

int SchnelleKastenMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    if (int e = boxChecks(r, in, out))
        return e;
    boxPlainSweep(ref(in), ref(out), r);
    return 0;
}

int SchnelleKastenMittelungBM(int r, CI2Matrix* in, CI2Matrix* out) {
    return KastenBM(r, in, out, Reporter{});
}

int SchnelleKastenMittelungBMSpalte(int r, CI2Matrix* in, CI2Matrix* out) {
    return KastenBMSpalte(r, in, out, Reporter{});
}

int SchnelleErosion(int r, int threshold, int value, CI2Matrix* in, CI2Matrix* out) {
    return morphology(r, threshold, value, in, out, true);
}

int SchnelleDilatation(int r, int threshold, int value, CI2Matrix* in, CI2Matrix* out) {
    return morphology(r, threshold, value, in, out, false);
}

// The single results are dropped: a refused pair leaves its output unwritten while the other pairs
// are still filtered. Callers who need the error code must use the single-plane form.
int SchnelleGaussMittelung(int r, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                           CI2Matrix* out3) {
    SchnelleGaussMittelung(r, in1, out1);
    SchnelleGaussMittelung(r, in2, out2);
    SchnelleGaussMittelung(r, in3, out3);
    return 0;
}

int SchnelleKastenMittelung(int r, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                            CI2Matrix* out3) {
    SchnelleKastenMittelung(r, in1, out1);
    SchnelleKastenMittelung(r, in2, out2);
    SchnelleKastenMittelung(r, in3, out3);
    return 0;
}

int SchnelleErosion(int r, int threshold, int value, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                    CI2Matrix* out2, CI2Matrix* out3) {
    SchnelleErosion(r, threshold, value, in1, out1);
    SchnelleErosion(r, threshold, value, in2, out2);
    SchnelleErosion(r, threshold, value, in3, out3);
    return 0;
}

// The pairs run one after another, so an output that is also a later input is read already
// filtered.
int SchnelleDilatation(int r, int threshold, int value, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                       CI2Matrix* out2, CI2Matrix* out3) {
    SchnelleDilatation(r, threshold, value, in1, out1);
    SchnelleDilatation(r, threshold, value, in2, out2);
    SchnelleDilatation(r, threshold, value, in3, out3);
    return 0;
}
