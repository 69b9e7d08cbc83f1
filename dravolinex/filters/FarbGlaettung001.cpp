/*
 * Smooths hue peaks at positions with even row + column before the inherited interpolation fills
 * the odd ones. In each pass GlaettungsMarkierung puts a candidate into the word to the right of a
 * position, and GlaettungsIteration then blends it into the share and flags the diagonal
 * neighbours for the next pass. The odd positions can serve as scratch because the interpolation
 * overwrites them later, except in one column that is restored. Output plane 2 holds the flags
 * meanwhile, so green is copied into it only after the last pass.
 */
#include "dravolinex/filters/FarbGlaettung001.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

int FarbGlaettung001::ParameterInitUndCheck() {
    FarbGlaettung000::ParameterInitUndCheck();
    // Going back by columns - 1 lands one row up and one column right, so this stride joins upper
    // right and lower left; the other joins upper left and lower right.
    diagUp_ = columns_ - 1;
    diagDown_ = columns_ + 1;
    N_ = std::clamp(N_, 0, 10);
    T_ = std::max(T_, 0);
    return 0;
}

int FarbGlaettung001::RunSmoothing(bool integerInterpolation) {
    try {
        steps_.Begin(monitor_, table_.get(), true);
        steps_.Entry("Start Glaettung", rows_, columns_);
        FarbGlaettung001::ParameterInitUndCheck();
        FarbtonBerechnung();
        Step("FarbtonBerechnung ");
        // Every flag word set: the first pass examines every position.
        std::fill_n(out2_->data, out2_->pixelCount(), uint16_t{257});
        // With N_ = 0 no pass runs, and the shares reach the interpolation as FarbtonBerechnung
        // left them.
        for (int i = 0; i < N_; ++i) {
            GlaettungsMarkierung();
            Step("GlaettungsMarkierung ");
            GlaettungsIteration();
            Step("GlaettungsIteration ");
        }
        RestoreScratchColumn();
        SchnelleBildCopy(in2_, out2_);
        Step("SchnelleBildCopy ");
        if (integerInterpolation)
            InterpolateOddPositions<true>();
        else
            InterpolateOddPositions<false>();
        Step("FarbtonInterpolation ");
        FarbBerechnung();
        Step("FarbBerechnung ");
    } catch (int code) {
        return code;
    }
    return 0;
}

int FarbGlaettung001::Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                                CI2Matrix* out3) {
    if (!StorePlanes(in1, in2, in3, out1, out2, out3))
        return dlx::kErrSizeMismatch;
    return RunSmoothing(false);
}

int FarbGlaettung002::Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                                CI2Matrix* out3) {
    if (!StorePlanes(in1, in2, in3, out1, out2, out3))
        return dlx::kErrSizeMismatch;
    return RunSmoothing(M_ <= 16383);
}

int FarbGlaettung002::FarbtonInterpolation1() {
    InterpolateOddPositions<true>();
    return 1;
}

void FarbGlaettung001::RestoreScratchColumn() noexcept {
    if (rows_ < 9 || columns_ < 9)
        return;
    const int col = columns_ - 4;
    const int64_t s = S_;
    // With 12 columns the passes smooth columns 4 .. 7, so scratch reaches column 8. Entries of
    // this column that were not scratch are recomputed to the value they already have.
    for (int r = 4; r <= rows_ - 5; ++r) {
        const ptrdiff_t i = ptrdiff_t(r) * columns_ + col;
        const int64_t sum = int64_t{in1_->data[i]} + in2_->data[i] + in3_->data[i];
        out1_->data[i] = sum > 0 ? static_cast<uint16_t>(in1_->data[i] * s / sum) : 0;
        out3_->data[i] = sum > 0 ? static_cast<uint16_t>(in3_->data[i] * s / sum) : 0;
    }
}

int FarbGlaettung001::GlaettungsMarkierung() {
    if (rows_ < 9 || columns_ < 9)
        return 1;
    for (int r = 4; r <= rows_ - 5; ++r) {
        uint16_t* c1 = out1_->row(r);
        uint16_t* c3 = out3_->row(r);
        uint16_t* g = in2_->row(r);
        uint16_t* f = out2_->row(r);
        // Only odd positions are written and only even ones are read as shares, so every candidate
        // is based on the state before the pass.
        for (int col = (r % 2 == 0) ? 4 : 5; col <= columns_ - 5; col += 2) {
            // Plane 1 keeps its flag at the position itself, plane 3 one word to the right. A flag
            // is cleared only together with a scratch value of 0, so a skipped position still has
            // 0 there and the iteration leaves it alone.
            if (f[col] != 0)
                c1[col + 1] = static_cast<uint16_t>(FarbGlaettung001::FarbtonGlaettungM(c1 + col, g + col, f + col));
            if (f[col + 1] != 0)
                c3[col + 1] =
                    static_cast<uint16_t>(FarbGlaettung001::FarbtonGlaettungM(c3 + col, g + col, f + col + 1));
        }
    }
    return 1;
}

int FarbGlaettung001::GlaettungsIteration() {
    if (rows_ < 9 || columns_ < 9)
        return 1;
    for (int r = 4; r <= rows_ - 5; ++r) {
        uint16_t* c1 = out1_->row(r);
        uint16_t* c3 = out3_->row(r);
        uint16_t* f = out2_->row(r);
        for (int col = (r % 2 == 0) ? 4 : 5; col <= columns_ - 5; col += 2) {
            if (c1[col + 1] != 0)
                FarbGlaettung001::FarbtonGlaettung1M(c1 + col + 1, c1 + col, f + col);
            if (c3[col + 1] != 0)
                FarbGlaettung001::FarbtonGlaettung1M(c3 + col + 1, c3 + col, f + col + 1);
        }
    }
    return 1;
}

//  c[-(W-1)]     c[-(W+1)]
//          c[0]
//  c[+(W+1)]     c[+(W-1)]
// The first diagonal has stride W - 1, the second W + 1; a result of the second carries kMark.
int FarbGlaettung001::FarbtonGlaettungM(unsigned short* c, unsigned short* guide, unsigned short* flag) {
    const int p1 = FarbGlaettung001::PikDetektion(c, diagUp_);
    const int p2 = FarbGlaettung001::PikDetektion(c, diagDown_);
    // No peak above T_ on either diagonal: the position rests until a changed neighbour sets its
    // flag again.
    if (p1 <= T_ && p2 <= T_) {
        *flag = 0;
        return 0;
    }
    if (p2 <= T_)
        return FarbGlaettung001::FarbtonGlaettung(c, guide, diagUp_);
    if (p1 <= T_)
        return FarbGlaettung001::FarbtonGlaettung(c, guide, diagDown_) + kMark;
    // Both diagonals peak, so the higher peak weighs more. With p1 = 300, p2 = 150, a = 1000 and b
    // = 1300 the result is (300000 + 195000) / 450 = 1100, unmarked because p1 is not below p2.
    const int64_t a = FarbGlaettung001::FarbtonGlaettung(c, guide, diagUp_);
    const int64_t b = FarbGlaettung001::FarbtonGlaettung(c, guide, diagDown_);
    const int r = static_cast<int>((a * p1 + b * p2) / (int64_t{p1} + p2));
    return p1 < p2 ? r + kMark : r;
}

int FarbGlaettung001::FarbtonGlaettung1M(unsigned short* scratch, unsigned short* target, unsigned short* flag) {
    const ptrdiff_t W = columns_;
    // This share is about to change, which can create or remove peaks at its four diagonal
    // neighbours, so the next pass must look at them again.
    flag[-W - 1] = 1;
    flag[-W + 1] = 1;
    flag[W - 1] = 1;
    flag[W + 1] = 1;
    int v = *scratch;
    ptrdiff_t D = diagUp_;
    // Shares stay at or below 32767, so a value from kMark upwards can only come from the added
    // mark.
    if (v >= kMark) {
        v -= kMark;
        D = diagDown_;
    }
    // The scratch words of the two neighbours along the chosen diagonal.
    const int around = int{target[-D + 1]} + int{target[D + 1]};
    *target = static_cast<uint16_t>(around > 0 ? (int{*target} + 3 * v) >> 2 : v);
    return 1;
}

// Measures how far the centre lies outside the range of its two neighbours: 500 between 200 and
// 300 gives 200. A slope or a tie with a neighbour gives 0.
int FarbGlaettung001::PikDetektion(unsigned short* c, int stride) {
    const int a = c[-stride];
    const int b = c[stride];
    const int m = c[0];
    if (m < a && m < b)
        return std::min(a, b) - m;
    if (m > a && m > b)
        return m - std::max(a, b);
    return 0;
}

// The centre value itself is not used. The result lies between the two neighbours, so it never
// grows into the mark bit.
int FarbGlaettung001::FarbtonGlaettung(unsigned short* c, unsigned short* guide, int stride) {
    const int64_t d1 = std::abs(int{guide[0]} - int{guide[-stride]});
    const int64_t d2 = std::abs(int{guide[0]} - int{guide[stride]});
    if (d1 + d2 > 0)
        return static_cast<int>((int64_t{c[stride]} * d1 + int64_t{c[-stride]} * d2) / (d1 + d2));
    return (int{c[-stride]} + int{c[stride]}) / 2;
}

int FarbGlaettung001::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 2 * N_ + 4;
}

// Out-of-range values are limited, not refused. The array must hold at least seven ints, and null
// keeps the current settings.
int FarbGlaettung001::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    N_ = std::clamp(ints[4], 0, 10);
    T_ = std::max(ints[6], 0);
    return 1;
}

int FarbGlaettung001::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[4] = N_;
    ints[6] = T_;
    return 1;
}
