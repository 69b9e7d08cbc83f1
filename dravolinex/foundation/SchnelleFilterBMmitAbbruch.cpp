#include "dravolinex/foundation/SchnelleFilterBMmitAbbruch.h"

#include "dravolinex/foundation/FastFilterImpl.h"

#include <algorithm>
#include <climits>

using namespace dlx::fastfilter;

namespace {

void reportToMonitor(void* ctx, int pixels) {
    static_cast<AblaufUeberwachung*>(ctx)->UpdatePixelCounter(pixels);
}

Reporter reporterFor(AblaufUeberwachung* m) {
    return m ? Reporter{m, &reportToMonitor} : Reporter{};
}

int unitsFor(int a, int b, int interval) {
    long long units = static_cast<long long>(a) * b / std::max(interval, 1);
    return static_cast<int>(std::clamp<long long>(units, INT_MIN, INT_MAX));
}

// Trimmed column mean of one sequence of rows (the even or the odd rows of the plane), all columns at once.
// The window of output p holds the mirrored rows p - r .. p + r, that is padded rows p .. p + 2r of the
// sequence m(j - r). Its minimum and maximum per column come from blocks of w = 2r + 1 padded rows: a window
// starting inside block b is the tail of block b (suffix extremes, computed per block) plus the head of block
// b + 1 (prefix extremes, grown row by row); a window starting at a block's first row is that block. Where the
// window holds mirrored copies (p <= r, p >= n - r) the extremes are also counted, so that a repeated extreme
// is removed twice, as the per-value counts of a histogram would say.
void trimmedSweep(PlaneRef src, PlaneRef dst, int r) {
    const ptrdiff_t n = src.rows, cols = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1, len = n + 2 * r;
    auto padded = [&](ptrdiff_t j) -> const uint16_t* { return src.row(dlx::kern::mirrorIndex(j - r, n)); };
    const size_t c = static_cast<size_t>(cols);
    auto sufMin = dlx::kern::scratch<uint16_t>(static_cast<size_t>(w) * c);
    auto sufMax = dlx::kern::scratch<uint16_t>(static_cast<size_t>(w) * c);
    auto preMin = dlx::kern::scratch<uint16_t>(c), preMax = dlx::kern::scratch<uint16_t>(c);
    auto mnRow = dlx::kern::scratch<uint16_t>(c), mxRow = dlx::kern::scratch<uint16_t>(c);
    auto sums = dlx::kern::zeroedScratch<uint32_t>(c), rest = dlx::kern::scratch<uint32_t>(c);
    auto cntMin = dlx::kern::scratch<uint32_t>(c), cntMax = dlx::kern::scratch<uint32_t>(c);
    const dlx::kern::Divider inner(static_cast<uint64_t>(w - 2));
    uint32_t* __restrict s = sums.get();
    for (ptrdiff_t j = 0; j < w; ++j) {
        const uint16_t* __restrict x = padded(j);
        for (ptrdiff_t k = 0; k < cols; ++k)
            s[k] += x[k];
    }
    for (ptrdiff_t p = 0; p < n; ++p) {
        const ptrdiff_t off = p % w;
        uint16_t* __restrict mn = mnRow.get();
        uint16_t* __restrict mx = mxRow.get();
        if (off == 0) {
            // Suffix extremes of the block that starts at padded row p (it ends within the padded rows).
            const ptrdiff_t last = std::min(p + w, len) - 1;
            std::memcpy(sufMin.get() + (last - p) * cols, padded(last), sizeof(uint16_t) * c);
            std::memcpy(sufMax.get() + (last - p) * cols, padded(last), sizeof(uint16_t) * c);
            for (ptrdiff_t j = last - 1; j >= p; --j) {
                const uint16_t* __restrict x = padded(j);
                const uint16_t* __restrict nextMin = sufMin.get() + (j + 1 - p) * cols;
                const uint16_t* __restrict nextMax = sufMax.get() + (j + 1 - p) * cols;
                uint16_t* __restrict curMin = sufMin.get() + (j - p) * cols;
                uint16_t* __restrict curMax = sufMax.get() + (j - p) * cols;
                for (ptrdiff_t k = 0; k < cols; ++k) {
                    curMin[k] = std::min(x[k], nextMin[k]);
                    curMax[k] = std::max(x[k], nextMax[k]);
                }
            }
            std::memcpy(mn, sufMin.get(), sizeof(uint16_t) * c);
            std::memcpy(mx, sufMax.get(), sizeof(uint16_t) * c);
        } else {
            const uint16_t* __restrict x = padded(p + w - 1); // joins the head of the next block
            uint16_t* __restrict pm = preMin.get();
            uint16_t* __restrict px = preMax.get();
            if (off == 1) {
                std::memcpy(pm, x, sizeof(uint16_t) * c);
                std::memcpy(px, x, sizeof(uint16_t) * c);
            } else {
                for (ptrdiff_t k = 0; k < cols; ++k) {
                    pm[k] = std::min(pm[k], x[k]);
                    px[k] = std::max(px[k], x[k]);
                }
            }
            const uint16_t* __restrict sm = sufMin.get() + off * cols;
            const uint16_t* __restrict sx = sufMax.get() + off * cols;
            for (ptrdiff_t k = 0; k < cols; ++k) {
                mn[k] = std::min(sm[k], pm[k]);
                mx[k] = std::max(sx[k], px[k]);
            }
        }
        if (p > 0) {
            // running window sum: padded row p + 2r enters, p - 1 leaves
            const uint16_t* __restrict x = padded(p + w - 1);
            const uint16_t* __restrict out = padded(p - 1);
            for (ptrdiff_t k = 0; k < cols; ++k)
                s[k] += static_cast<uint32_t>(x[k]) - out[k];
        }
        uint16_t* d = dst.row(p);
        if (p > r && p < n - r) {
            // One entry of each extreme leaves, whatever its count.
            uint32_t* __restrict t = rest.get();
            for (ptrdiff_t k = 0; k < cols; ++k)
                t[k] = s[k] - mn[k] - mx[k];
            inner.row(t, d, cols);
        } else {
            uint32_t* __restrict a = cntMin.get();
            uint32_t* __restrict b = cntMax.get();
            std::fill(a, a + cols, 0u);
            std::fill(b, b + cols, 0u);
            for (ptrdiff_t j = p; j < p + w; ++j) {
                const uint16_t* __restrict x = padded(j);
                for (ptrdiff_t k = 0; k < cols; ++k) {
                    a[k] += x[k] == mn[k];
                    b[k] += x[k] == mx[k];
                }
            }
            for (ptrdiff_t k = 0; k < cols; ++k) {
                long long div = w - 2, lo = mn[k], hi = mx[k];
                if (a[k] > 1)
                    lo *= 2, --div;
                if (b[k] > 1)
                    hi *= 2, --div;
                // Nothing left to average (radius 1 with a doubled extreme): the plain window mean.
                const long long v = div > 0 ? (static_cast<long long>(s[k]) - lo - hi) / div : s[k] / w;
                d[k] = static_cast<uint16_t>(v);
            }
        }
    }
}

} // namespace

SchnelleFilterBMmitAbbruch::SchnelleFilterBMmitAbbruch(AblaufUeberwachung* monitor) noexcept : Ueberwachung(monitor) {}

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
    if (int e = checkPair(in, out))
        return e;
    if (r < 1)
        return -2;
    if (r > in->rows / 4 - 4)
        return -4;
    const Reporter rep = reporterFor(Ueberwachung);
    AliasGuard source(in, out);
    PlaneRef src = ref(source.source), dst = ref(out);
    for (int parity = 0; parity < 2; ++parity) {
        trimmedSweep(
            PlaneRef{src.p + parity * src.stride, parity ? src.rows / 2 : (src.rows + 1) / 2, src.cols, 2 * src.stride},
            PlaneRef{dst.p + parity * dst.stride, parity ? dst.rows / 2 : (dst.rows + 1) / 2, dst.cols, 2 * dst.stride},
            r);
    }
    rep.repeat(in->rows, in->columns);
    return 0;
}
