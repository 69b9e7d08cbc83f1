#include "dravolinex/interpolation/BMFarbinterpolation14.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interpolation/CurvatureKernels.h"

#include <algorithm>

namespace curv = dlx::curvature;

int BMFarbinterpolation14::CheckPlanes() const noexcept {
    const CI2Matrix* p[6] = {raw_, red_, green_, blue_, x_, y_};
    for (const CI2Matrix* q : p)
        if (!q || !q->data || q->rows <= 0 || q->columns <= 0)
            return dlx::kErrSizeMismatch;
    for (int i = 2; i < 6; ++i)
        if (!p[i]->sameSize(*red_))
            return dlx::kErrSizeMismatch;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            if (p[i]->data == p[j]->data)
                return dlx::kErrSizeMismatch;
    return 0;
}

// The ring of two pixels around the target area in R, G and B: saved and set to the raw values (fill), or given
// back. The margins keep it inside the raw frame and the planes.
void BMFarbinterpolation14::LendRing(bool fill) {
    const int y0 = ziel_.row - 2, x0 = ziel_.column - 2, h = bereich_.rows + 4, w = bereich_.columns + 4;
    const int ry0 = bereich_.firstRow - 2, rx0 = bereich_.firstColumn - 2;
    CI2Matrix* planes[3] = {red_, green_, blue_};
    size_t k = 0;
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = y < 2 || y >= h - 2;
        for (int x = 0; x < w; x = (edgeRow || x >= w - 2 || x < 1) ? x + 1 : w - 2) {
            const uint16_t rawValue = raw_->data[ptrdiff_t(ry0 + y) * rawColumns_ + rx0 + x];
            for (CI2Matrix* p : planes) {
                uint16_t& v = p->data[ptrdiff_t(y0 + y) * outColumns_ + x0 + x];
                if (fill) {
                    ring_[k] = v;
                    v = rawValue;
                } else {
                    v = ring_[k];
                }
                ++k;
            }
        }
    }
}

// Row pairs of the area inset by `inset` on every side: row(raw row start, output offset, cells).
template <class Row> void BMFarbinterpolation14::ForRows(int inset, Row&& row) {
    const int rows = bereich_.rows - 2 * inset, cols = bereich_.columns - 2 * inset;
    const uint16_t* raw = raw_->data + ptrdiff_t(bereich_.firstRow + inset) * rawColumns_ + bereich_.firstColumn + inset;
    ptrdiff_t o = ptrdiff_t(ziel_.row + inset) * outColumns_ + ziel_.column + inset;
    for (int r = 0; r < rows / 2; ++r, raw += rawTwoRows_, o += outTwoRows_)
        row(raw, o, cols / 2);
}

int BMFarbinterpolation14::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                       CI2Matrix* B, CI2Matrix* X, CI2Matrix* Y, CBereichsAbbildung* mapping) {
    region_ = region;
    raw_ = raw;
    red_ = R;
    green_ = G;
    blue_ = B;
    x_ = X;
    y_ = Y;
    if (!region || CheckPlanes() != 0)
        return dlx::kErrSizeMismatch;
    ParameterInitUndCheck(2, 2, 2, 2);
    PikSchwelle = 2000;
    if (mapping)
        *mapping = abbildung_;
    if (bereich_.rows < 6 || bereich_.columns < 10)
        return 0;
    const size_t ringValues = size_t(3) * size_t(2 * (bereich_.columns + 4) * 2 + 2 * bereich_.rows * 2);
    if (ring_.size() != ringValues)
        ring_.assign(ringValues, 0);
    LendRing(true);

    const ptrdiff_t S = rawColumns_, T = outColumns_;
    uint16_t* g = G->data;
    uint16_t* hp = R->data;
    uint16_t* vp = B->data;
    uint16_t* h2 = Y->data;
    uint16_t* h1 = X->data;
    const int lo = std::clamp(MinGrauwert, 0, 65535), hi = std::clamp(MaxGrauwert, 0, 65535);

    // Pass 1: greens copied as measured; row and column estimates at red and blue.
    ForRows(0, [&](const uint16_t* rw, ptrdiff_t o, int cells) {
        for (int i = 0; i < cells; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i), oc = o + c;
            g[oc + 1] = hp[oc + 1] = vp[oc + 1] = rw[c + 1];
            g[oc + T] = hp[oc + T] = vp[oc + T] = rw[c + S];
            for (const auto& [site, rs] : {std::pair{oc + T + 1, c + S + 1}, std::pair{oc, c}}) {
                hp[site] = curv::Store(curv::KruemmungsInterpolation(rw + rs, 1).value);
                vp[site] = curv::Store(curv::KruemmungsInterpolation(rw + rs, S).value);
            }
        }
    });
    // Pass 2: curvature of each estimate plane across its direction.
    ForRows(0, [&](const uint16_t*, ptrdiff_t o, int cells) {
        for (int i = 0; i < cells; ++i)
            for (const ptrdiff_t site : {o + 2 * i, o + 2 * i + T + 1}) {
                h2[site] = curv::Store(curv::Kruemmung2(hp + site, 1, T));
                h1[site] = curv::Store(curv::Kruemmung2(vp + site, T, T));
            }
    });
    // Pass 3: direction weighting.
    ForRows(0, [&](const uint16_t*, ptrdiff_t o, int cells) {
        for (int i = 0; i < cells; ++i)
            for (const ptrdiff_t site : {o + 2 * i, o + 2 * i + T + 1})
                g[site] = uint16_t(curv::Clamp(curv::EckenMittelung(h2[site], h1[site], hp[site], vp[site]), lo, hi));
    });
    // Pass 4: peak correction in place on the inset area, the last two cells of a row pair left out.
    ForRows(2, [&](const uint16_t* rw, ptrdiff_t o, int cells) {
        for (int i = 0; i < cells - 2; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            curv::PikKorrektur(rw + c, g + o + c, S, T, PikSchwelle, lo, hi);
            curv::PikKorrektur(rw + c + S + 1, g + o + c + T + 1, S, T, PikSchwelle, lo, hi);
        }
    });
    // Pass 5: red and blue from colour differences (the ring's G supplies the outer neighbours).
    ForRows(0, [&](const uint16_t* rw, ptrdiff_t o, int cells) {
        const int sat = MaxGrauwert;
        for (int i = 0; i < cells; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i), tl = o + c, tr = tl + 1, bl = tl + T, br = tl + T + 1;
            const ptrdiff_t rtr = c + 1, rbl = c + S, rbr = c + S + 1;
            const uint16_t* gg = g;
            hp[tl] = rw[c];
            vp[br] = rw[rbr];
            hp[tr] = uint16_t(curv::FarbKorrelation3(gg + tr, rw + rtr, 1, 1, sat));
            hp[bl] = uint16_t(curv::FarbKorrelation3(gg + bl, rw + rbl, T, S, sat));
            hp[br] = uint16_t((curv::FarbKorrelation3(gg + br, rw + rbr, T - 1, S - 1, sat) +
                               curv::FarbKorrelation3(gg + br, rw + rbr, T + 1, S + 1, sat)) /
                              2);
            vp[tr] = uint16_t(curv::FarbKorrelation3(gg + tr, rw + rtr, T, S, sat));
            vp[bl] = uint16_t(curv::FarbKorrelation3(gg + bl, rw + rbl, 1, 1, sat));
            vp[tl] = uint16_t((curv::FarbKorrelation3(gg + tl, rw + c, T - 1, S - 1, sat) +
                               curv::FarbKorrelation3(gg + tl, rw + c, T + 1, S + 1, sat)) /
                              2);
        }
    });
    LendRing(false);
    if (!region->flag)
        RandSpiegelung(1, 1, 1, 1);
    return 1;
}
