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
    // The six red and blue steps from the quotients at the role cursors (R0 = C[-1], R1 = C[0], R2 = D[-1],
    // R3 = D[0], B0 = A[-1], B1 = A[0], B2 = B[-1], B3 = B[0]).
    int RotAufHellgruenInterpolation() noexcept {
        zelleR_[1] = uint16_t(FarbKorrelation4(zelleG_ + 1, Q(kC, -1), Q(kC, 0)));
        return 1;
    }
    int RotAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t T = outColumns_;
        zelleR_[T] = uint16_t(FarbKorrelation4(zelleG_ + T, Q(kC, -1), Q(kD, -1)));
        return 1;
    }
    int RotAufBlauInterpolation() noexcept {
        const ptrdiff_t k = outColumns_ + 1;
        zelleR_[k] = uint16_t((FarbKorrelation4(zelleG_ + k, Q(kC, -1), Q(kD, 0)) +
                               FarbKorrelation4(zelleG_ + k, Q(kC, 0), Q(kD, -1))) /
                              2);
        return 1;
    }
    int BlauAufHellgruenInterpolation() noexcept {
        zelleB_[1] = uint16_t(FarbKorrelation4(zelleG_ + 1, Q(kB, 0), Q(kA, 0)));
        return 1;
    }
    int BlauAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t T = outColumns_;
        zelleB_[T] = uint16_t(FarbKorrelation4(zelleG_ + T, Q(kB, 0), Q(kB, -1)));
        return 1;
    }
    int BlauAufRotInterpolation() noexcept {
        zelleB_[0] = uint16_t((FarbKorrelation4(zelleG_, Q(kB, 0), Q(kA, -1)) +
                               FarbKorrelation4(zelleG_, Q(kB, -1), Q(kA, 0))) /
                              2);
        return 1;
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

    // ---- Pointer set 4 (the red/blue initialisation pass), each returning 1: the cell pointers of 014 and the
    // cursors of the four role buffers. The start fills the first row pair's A and C, every row start the
    // entries [0] of B and D; a row's end rotates the roles (B becomes A, D becomes C).
    int InitPointerBereich4() override;
    int UpdatePointerUndWerteZeilenanfang4() override;
    int UpdatePointerBayerzelle4() noexcept {
        BMFarbinterpolation014::UpdatePointerBayerzelle4();
        for (float*& c : cursor_)
            ++c;
        return 1;
    }
    int UpdatePointerZeilenende4() override;

protected:
    void RotBlauPass() override;
    void Abschluss() override;
    void RotBlauZeile() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;

    enum Rolle { kA, kB, kC, kD };
    float Q(Rolle r, ptrdiff_t k) const noexcept { return cursor_[r][k]; }

    //   per cell: the measured values, the quotients B[0] at BR and D[0] at (r + 2, c + 2), the six colours
    template <class Self> void QuotientenZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        while (rawZelle_ < rawZeilenende_) {
            s.BayermaskenFarbuebernahme4();
            cursor_[kB][0] = s.FarbQuotient1(rawZelle_ + S + 1, zelleG_ + T + 1);
            cursor_[kD][0] = s.FarbQuotient1(rawZelle_ + 2 * S + 2, zelleG_ + 2 * T + 2);
            s.RotAufHellgruenInterpolation();
            s.RotAufDunkelgruenInterpolation();
            s.RotAufBlauInterpolation();
            s.BlauAufHellgruenInterpolation();
            s.BlauAufDunkelgruenInterpolation();
            s.BlauAufRotInterpolation();
            s.UpdatePointerBayerzelle4();
        }
    }
    // The quotient at a raw site and its green, through the most derived class's FarbQuotient1.
    virtual float Quotient(const uint16_t* c, const uint16_t* g) const noexcept { return FarbQuotient1(c, g); }

    std::vector<float> quotientZeilen_[4];
    float* rolle_[4] = {};  // A, B, C, D
    float* cursor_[4] = {}; // the current cell's entry in each role buffer
};
