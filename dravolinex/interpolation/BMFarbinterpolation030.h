#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation026.h"

// 026 with new peak corrections and the curvature interpolation in single precision, and a second threshold
// (RekursionsSchwelle, block int 3) for the colour recursion of its descendants. The processing interface never
// selects it; it is the base of 031 to 040.
class BMFarbinterpolation030 : public BMFarbinterpolation026 {
public:
    BMFarbinterpolation030() = default;

    // 026's entries and int 3 into RekursionsSchwelle. Returns 1.
    int SetParameter(int* ints, double* doubles) override;
    // The same entries back. Returns 1.
    int GetParameter(int* ints, double* doubles) override;

    // ---- Cell steps

    // The ratio in single precision; records only the estimate.
    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
        KrmSchaetzwert = dlx::curvature::KruemmungsInterpolationF(p, d);
        return KrmSchaetzwert;
    }
    // Green at a red or blue site from four directional recursions (row, column, falling and rising diagonal),
    // each computed only while the ones before lie at least PikSchwelle2 from the current value: any estimate
    // nearer than that keeps the value; otherwise the nearest (the earlier on a tie) is blended in by the weight.
    template <class Self> int PikKorrektur(const uint16_t* r, const uint16_t* g) const noexcept {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const ptrdiff_t dg[4] = {2, 2 * T, 2 * T + 2, 2 * T - 2}, dr[4] = {2, 2 * S, 2 * S + 2, 2 * S - 2};
        const int g0 = g[0];
        const float t2 = float(PikSchwelle2);
        float best = 0.0f, bestDistance = 0.0f;
        for (int k = 0; k < 4; ++k) {
            const float e = s.FarbRekursion(g0, g[dg[k]], g[-dg[k]], r[0], r[dr[k]], r[-dr[k]]);
            const float distance = std::fabs(float(g0) - e);
            if (distance < t2)
                return g0;
            if (k == 0 || distance < bestDistance) {
                best = e;
                bestDistance = distance;
            }
        }
        return dlx::curvature::ClampTrunc(best * (1.0f - pikGewichtF_) + float(g0) * pikGewichtF_, Lo(), Hi());
    }
    // Colour at any site: kept when its row or column recursion lies nearer than PikSchwelle2, else 026's blend.
    template <class Self> int PikKorrektur1(const uint16_t* g, const uint16_t* c) const noexcept {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t T = outColumns_;
        const int c0 = c[0];
        const float h = s.FarbRekursion(c0, c[2], c[-2], g[0], g[2], g[-2]);
        const float v = s.FarbRekursion(c0, c[2 * T], c[-2 * T], g[0], g[2 * T], g[-2 * T]);
        const float dh = std::fabs(float(c0) - h), dv = std::fabs(float(c0) - v), t2 = float(PikSchwelle2);
        if (dh < t2 || dv < t2)
            return c0;
        const float e = dh <= dv ? h : v;
        return dlx::curvature::ClampTrunc(float(c0) * pikGewichtF_ + e * (1.0f - pikGewichtF_), Lo(), Hi());
    }

protected:
    void GruenKruemmungsZeile() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
};
