#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation033.h"

#include <vector>

// 033 with a new red/blue initialisation pass (method id 2035): one colour quotient (c - g) / g per red and per
// blue site, kept for the current and the neighbouring row pairs in four rotating row buffers, and red and blue
// at the other sites from the mean quotient of two neighbours times green. Its colour recursion acts wherever
// either plane curves strongly. No border mirror: outside the last pass's area the planes keep what the passes
// wrote there, or their earlier content. The row buffers are kept between calls of one size.
//
// Role buffers, for the cell whose red site is at (r, c) (entry i the cell's cursor, i - 1 the one before):
//   A  blue quotients of row r - 1 at columns c - 1 (i - 1) and c + 1 (i)      B0 B1
//   B  blue quotients of row r + 1 at columns c - 1 (i - 1) and c + 1 (i)      B2 B3
//   C  red quotients of row r at columns c (i - 1) and c + 2 (i)               R0 R1
//   D  red quotients of row r + 2 at columns c (i - 1) and c + 2 (i)           R2 R3
class BMFarbinterpolation034 : public BMFarbinterpolation033 {
public:
    BMFarbinterpolation034() = default;

    // 014's set-up and the four row buffers of output-columns values. Returns 0, 8 or 2.
    int ParameterInitUndCheck() override;

    // ---- Cell steps

    // (c - g) / g, g = 1 when 0 (single precision).
    float FarbQuotient1(const uint16_t* c, const uint16_t* g) const noexcept {
        const int gv = g[0] == 0 ? 1 : g[0];
        return float(int(c[0]) - gv) / float(gv);
    }
    // clamp(trunc(g (mean quotient + 1)))
    int FarbKorrelation4(const uint16_t* g, float q1, float q2) const noexcept {
        return dlx::curvature::ClampTrunc(float(g[0]) * ((q1 + q2) / 2.0f + 1.0f), Lo(), Hi());
    }
    // The six red and blue values of the cell at TL offset 0 of g, R and B (stride T) from the quotients.
    void QuotientenFarben(const uint16_t* g, uint16_t* R, uint16_t* B, const float* A, const float* Bq, const float* C,
                          const float* D) const noexcept {
        const ptrdiff_t T = outColumns_;
        const float R0 = C[-1], R1 = C[0], R2 = D[-1], R3 = D[0], B0 = A[-1], B1 = A[0], B2 = Bq[-1], B3 = Bq[0];
        R[1] = uint16_t(FarbKorrelation4(g + 1, R0, R1));
        R[T] = uint16_t(FarbKorrelation4(g + T, R0, R2));
        R[T + 1] = uint16_t((FarbKorrelation4(g + T + 1, R0, R3) + FarbKorrelation4(g + T + 1, R1, R2)) / 2);
        B[1] = uint16_t(FarbKorrelation4(g + 1, B3, B1));
        B[T] = uint16_t(FarbKorrelation4(g + T, B3, B2));
        B[0] = uint16_t((FarbKorrelation4(g, B3, B0) + FarbKorrelation4(g, B2, B1)) / 2);
    }
    // a0 when both second differences lie within RekursionsSchwelle; with opposite signs beyond it 026's form on
    // the negated plane a, negated; otherwise 026's form.
    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        const long long ea = (long long)a1 + a2 - 2LL * a0, eb = (long long)b1 + b2 - 2LL * b0, rs = RekursionsSchwelle;
        if (dlx::curvature::Abs(ea) <= rs && dlx::curvature::Abs(eb) <= rs)
            return float(a0);
        if ((ea > rs && eb < -rs) || (ea < -rs && eb > rs))
            return -dlx::curvature::FarbRekursion026(-a0, -a1, -a2, b0, b1, b2);
        return dlx::curvature::FarbRekursion026(a0, a1, a2, b0, b1, b2);
    }

protected:
    void RotBlauPass() override;
    void Abschluss() override;
    void RotBlauZeile() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;

    // Quotients of the first row pair and the row above it, one entry per cell plus one.
    template <class Self> void QuotientenStartT() {
        const Self& s = static_cast<const Self&>(*this);
        if (!MoreRowPairs())
            return;
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = zeileR_ - planeR_->data;
        const uint16_t* raw = rawZeile_;
        const uint16_t* g = green_->data + o;
        for (int k = 0; k <= Cells(); ++k) {
            const ptrdiff_t c = 2 * ptrdiff_t(k);
            rolle_[0][k] = s.FarbQuotient1(raw + c - S - 1, g + c - T - 1);
            rolle_[2][k] = s.FarbQuotient1(raw + c, g + c);
        }
    }
    //   per row pair: the quotients of B and D at the row start and at every cell, the cell's colours, then the
    //   roles rotate (B becomes A, D becomes C).
    template <class Self> void QuotientenZeileT() {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        const uint16_t* g = green_->data + o;
        uint16_t* R = red_->data + o;
        uint16_t* B = blue_->data + o;
        float *A = rolle_[0], *Bq = rolle_[1], *C = rolle_[2], *D = rolle_[3];
        Bq[0] = s.FarbQuotient1(raw + S - 1, g + T - 1);
        D[0] = s.FarbQuotient1(raw + 2 * S, g + 2 * T);
        for (int i = 0, n = Cells(); i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            R[c] = raw[c];
            B[c + T + 1] = raw[c + S + 1];
            Bq[i + 1] = s.FarbQuotient1(raw + c + S + 1, g + c + T + 1);
            D[i + 1] = s.FarbQuotient1(raw + c + 2 * S + 2, g + c + 2 * T + 2);
            s.QuotientenFarben(g + c, R + c, B + c, A + i + 1, Bq + i + 1, C + i + 1, D + i + 1);
        }
        std::swap(rolle_[0], rolle_[1]);
        std::swap(rolle_[2], rolle_[3]);
    }

    std::vector<float> quotientZeilen_[4];
    float* rolle_[4] = {}; // A, B, C, D
};
