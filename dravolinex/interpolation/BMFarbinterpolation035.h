#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation034.h"

// 034 with plain colour differences c - g in the row buffers, red and blue as green times the ratio of the
// neighbours' colour sum to their green sum, and a recursion by the ratio of sums (method id 2036).
class BMFarbinterpolation035 : public BMFarbinterpolation034 {
public:
    BMFarbinterpolation035() = default;

    // ---- Cell steps

    float FarbQuotient1(const uint16_t* c, const uint16_t* g) const noexcept { return float(int(c[0]) - int(g[0])); }
    // clamp(trunc(g (q1 + q2) / s + g)), s = g[-d] + g[d] (1 when 0)
    int FarbKorrelation5(const uint16_t* g, ptrdiff_t d, float q1, float q2) const noexcept {
        int s = g[-d] + g[d];
        if (s == 0)
            s = 1;
        return dlx::curvature::ClampTrunc(float(g[0]) * ((q1 + q2) / float(s) + 1.0f), Lo(), Hi());
    }
    // The six red and blue steps of 034 with FarbKorrelation5 along the neighbours' direction.
    int RotAufHellgruenInterpolation() noexcept {
        zelleR_[1] = uint16_t(FarbKorrelation5(zelleG_ + 1, 1, Q(kC, -1), Q(kC, 0)));
        return 1;
    }
    int RotAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t T = outColumns_;
        zelleR_[T] = uint16_t(FarbKorrelation5(zelleG_ + T, T, Q(kC, -1), Q(kD, -1)));
        return 1;
    }
    int RotAufBlauInterpolation() noexcept {
        const ptrdiff_t T = outColumns_, k = T + 1;
        zelleR_[k] = uint16_t((FarbKorrelation5(zelleG_ + k, T + 1, Q(kC, -1), Q(kD, 0)) +
                               FarbKorrelation5(zelleG_ + k, T - 1, Q(kC, 0), Q(kD, -1))) /
                              2);
        return 1;
    }
    int BlauAufHellgruenInterpolation() noexcept {
        zelleB_[1] = uint16_t(FarbKorrelation5(zelleG_ + 1, outColumns_, Q(kB, 0), Q(kA, 0)));
        return 1;
    }
    int BlauAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t T = outColumns_;
        zelleB_[T] = uint16_t(FarbKorrelation5(zelleG_ + T, 1, Q(kB, 0), Q(kB, -1)));
        return 1;
    }
    int BlauAufRotInterpolation() noexcept {
        const ptrdiff_t T = outColumns_;
        zelleB_[0] = uint16_t((FarbKorrelation5(zelleG_, T + 1, Q(kB, 0), Q(kA, -1)) +
                               FarbKorrelation5(zelleG_, T - 1, Q(kB, -1), Q(kA, 0))) /
                              2);
        return 1;
    }
    // a0 when both second differences lie within RekursionsSchwelle, else b0 ((a1 + a2 - f) / f + 1) with
    // f = b1 + b2 (1 when 0).
    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        const long long ea = (long long)a1 + a2 - 2LL * a0, eb = (long long)b1 + b2 - 2LL * b0, rs = RekursionsSchwelle;
        if (dlx::curvature::Abs(ea) <= rs && dlx::curvature::Abs(eb) <= rs)
            return float(a0);
        long long f = (long long)b1 + b2;
        if (f == 0)
            f = 1;
        return float(b0) * (float((long long)a1 + a2 - f) / float(f) + 1.0f);
    }

protected:
    void RotBlauZeile() override;
    float Quotient(const uint16_t* c, const uint16_t* g) const noexcept override { return FarbQuotient1(c, g); }
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
};
