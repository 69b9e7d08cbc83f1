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
    void QuotientenFarben(const uint16_t* g, uint16_t* R, uint16_t* B, const float* A, const float* Bq, const float* C,
                          const float* D) const noexcept {
        const ptrdiff_t T = outColumns_;
        const float R0 = C[-1], R1 = C[0], R2 = D[-1], R3 = D[0], B0 = A[-1], B1 = A[0], B2 = Bq[-1], B3 = Bq[0];
        R[1] = uint16_t(FarbKorrelation5(g + 1, 1, R0, R1));
        R[T] = uint16_t(FarbKorrelation5(g + T, T, R0, R2));
        R[T + 1] =
            uint16_t((FarbKorrelation5(g + T + 1, T + 1, R0, R3) + FarbKorrelation5(g + T + 1, T - 1, R1, R2)) / 2);
        B[1] = uint16_t(FarbKorrelation5(g + 1, T, B3, B1));
        B[T] = uint16_t(FarbKorrelation5(g + T, 1, B3, B2));
        B[0] = uint16_t((FarbKorrelation5(g, T + 1, B3, B0) + FarbKorrelation5(g, T - 1, B2, B1)) / 2);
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
    void RotBlauPass() override;
    void RotBlauZeile() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
};
