#include "dravolinex/foundation/SchnelleFilterBMmitAbbruch.h"

#include <algorithm>
#include <climits>

#include "dravolinex/foundation/FastFilterImpl.h"

using namespace dlx::fastfilter;

namespace {

void reportToMonitor(void* ctx, int pixels) { static_cast<AblaufUeberwachung*>(ctx)->UpdatePixelCounter(pixels); }

Reporter reporterFor(AblaufUeberwachung* m) { return m ? Reporter{m, &reportToMonitor} : Reporter{}; }

int unitsFor(int a, int b, int interval) {
    long long units = static_cast<long long>(a) * b / std::max(interval, 1);
    return static_cast<int>(std::clamp<long long>(units, INT_MIN, INT_MAX));
}

// Trimmed mean of one mirrored sequence: y holds n + 2r samples (r mirrored ones on each side); out gets n.
// Scratch: sums (n) and dq (2 (n + 2r)) entries.
void trimmedSequence(const uint16_t* y, ptrdiff_t n, int r, uint16_t* out, uint32_t* sums, ptrdiff_t* dq) {
    const ptrdiff_t w = 2 * static_cast<ptrdiff_t>(r) + 1, len = n + 2 * r;
    dlx::kern::windowSums(y, n, w, sums);
    ptrdiff_t* lo = dq;        // indices of a rising run of minima candidates
    ptrdiff_t* hi = dq + len;  // indices of a falling run of maxima candidates
    ptrdiff_t loHead = 0, loTail = 0, hiHead = 0, hiTail = 0;
    const long long inner = 2LL * r - 1;
    for (ptrdiff_t j = 0; j < len; ++j) {
        while (loTail > loHead && y[lo[loTail - 1]] >= y[j]) --loTail;
        lo[loTail++] = j;
        while (hiTail > hiHead && y[hi[hiTail - 1]] <= y[j]) --hiTail;
        hi[hiTail++] = j;
        if (j < w - 1) continue;
        const ptrdiff_t p = j - w + 1;  // window y[p .. j] belongs to output p
        while (lo[loHead] < p) ++loHead;
        while (hi[hiHead] < p) ++hiHead;
        const long long mn = y[lo[loHead]], mx = y[hi[hiHead]], s = sums[p];
        long long v;
        if (p > r && p < n - r) {
            v = (s - mn - mx) / inner;
        } else {
            // Where the window holds mirrored copies, both copies of a repeated extreme go together.
            int cMin = 0, cMax = 0;
            for (ptrdiff_t q = p; q <= j; ++q) {
                cMin += y[q] == mn;
                cMax += y[q] == mx;
            }
            long long k = inner, a = mn, b = mx;
            if (cMin > 1) a = 2 * mn, --k;
            if (cMax > 1) b = 2 * mx, --k;
            v = k > 0 ? (s - a - b) / k : s / w;
        }
        out[p] = static_cast<uint16_t>(v);
    }
}

}  // namespace

SchnelleFilterBMmitAbbruch::SchnelleFilterBMmitAbbruch(AblaufUeberwachung* monitor) noexcept
    : Ueberwachung(monitor) {}

SchnelleFilterBMmitAbbruch::~SchnelleFilterBMmitAbbruch() = default;

int SchnelleFilterBMmitAbbruch::GetMaxSendCount_SGM(int, int a, int b) {
    return unitsFor(a, b, SGM_SendCountIntervall);
}

int SchnelleFilterBMmitAbbruch::GetMaxSendCount_SKM(int, int a, int b) {
    return unitsFor(a, b, SKM_SendCountIntervall);
}

int SchnelleFilterBMmitAbbruch::SchnelleGaussMittelungBM(int r, CI2Matrix* in, CI2Matrix* out) {
    dlx::SetPixelsPerUnit(Ueberwachung, SGM_SendCountIntervall);
    return GaussBM(r, in, out, reporterFor(Ueberwachung));
}

int SchnelleFilterBMmitAbbruch::SchnelleGaussMittelungBMSpalte(int r, CI2Matrix* in, CI2Matrix* out) {
    dlx::SetPixelsPerUnit(Ueberwachung, SGM_SendCountIntervall);
    return GaussBMSpalte(r, in, out, reporterFor(Ueberwachung));
}

int SchnelleFilterBMmitAbbruch::SchnelleKastenMittelungBM(int r, CI2Matrix* in, CI2Matrix* out) {
    dlx::SetPixelsPerUnit(Ueberwachung, SKM_SendCountIntervall);
    return KastenBM(r, in, out, reporterFor(Ueberwachung));
}

int SchnelleFilterBMmitAbbruch::SchnelleKastenMittelungBMSpalte(int r, CI2Matrix* in, CI2Matrix* out) {
    dlx::SetPixelsPerUnit(Ueberwachung, SKM_SendCountIntervall);
    return KastenBMSpalte(r, in, out, reporterFor(Ueberwachung));
}

int SchnelleFilterBMmitAbbruch::SchnelleKastenMittelungOhneMinMaxBMSpalte(int r, CI2Matrix* in, CI2Matrix* out) {
    dlx::SetPixelsPerUnit(Ueberwachung, SKM_SendCountIntervall);
    if (int e = checkPair(in, out)) return e;
    if (r < 1) return -2;
    if (r > in->rows / 4 - 4) return -4;
    const Reporter rep = reporterFor(Ueberwachung);
    const ptrdiff_t cols = in->columns, rows = in->rows;
    const ptrdiff_t strip = std::min<ptrdiff_t>(256, cols);
    const ptrdiff_t nMax = (rows + 1) / 2, lenMax = nMax + 2 * r;
    // Each strip of columns is gathered into contiguous mirrored sequences, one per column and row parity.
    // A strip's pixels are all read before any of them is written, so the planes may be the same.
    auto seq = dlx::kern::scratch<uint16_t>(static_cast<size_t>(strip * lenMax));
    auto res = dlx::kern::scratch<uint16_t>(static_cast<size_t>(strip * nMax));
    auto sums = dlx::kern::scratch<uint32_t>(static_cast<size_t>(nMax));
    auto dq = dlx::kern::scratch<ptrdiff_t>(static_cast<size_t>(2 * lenMax));
    for (ptrdiff_t c0 = 0; c0 < cols; c0 += strip) {
        const ptrdiff_t width = std::min(strip, cols - c0);
        for (int parity = 0; parity < 2; ++parity) {
            const ptrdiff_t n = parity ? rows / 2 : (rows + 1) / 2;
            for (ptrdiff_t i = 0; i < n; ++i) {
                const uint16_t* src = in->data + (parity + 2 * i) * cols + c0;
                for (ptrdiff_t c = 0; c < width; ++c) seq[c * lenMax + r + i] = src[c];
            }
            for (ptrdiff_t c = 0; c < width; ++c) {
                uint16_t* y = seq.get() + c * lenMax;
                for (int j = 0; j < r; ++j) {
                    y[j] = y[2 * r - j];                   // m(-(r - j)) = r - j
                    y[r + n + j] = y[r + n - 2 - j];       // m(n + j) = n - 2 - j
                }
                trimmedSequence(y, n, r, res.get() + c * nMax, sums.get(), dq.get());
            }
            for (ptrdiff_t i = 0; i < n; ++i) {
                uint16_t* dst = out->data + (parity + 2 * i) * cols + c0;
                for (ptrdiff_t c = 0; c < width; ++c) dst[c] = res[c * nMax + i];
            }
        }
        rep.repeat(static_cast<int>(rows), width);
    }
    return 0;
}
