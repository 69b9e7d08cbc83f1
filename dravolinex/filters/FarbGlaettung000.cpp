/*
 * Converts red and blue into shares of the pixel sum, re-estimates the shares at positions with
 * odd row + column from their neighbours, and turns them back into colour with green as the guide.
 * Glaettung fixes the order: StorePlanes sets the plane pointers, ParameterInitUndCheck the sizes,
 * FarbtonBerechnung fills output planes 1 and 3 with shares, and the later passes rework these in
 * place. FarbBerechnung reads green from output plane 2, so the copy must come before it.
 * Farb_Ton1 and Farb_Ton1Invers do the conversion in place without a filter object.
 */
#include "dravolinex/filters/FarbGlaettung000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// The signs are tested before the casts, because a negative size would become a huge size_t and
// pass the comparison.
bool covers(const CI2Matrix* p, size_t n) noexcept {
    return p && p->data && p->rows >= 0 && p->columns >= 0 && size_t(p->rows) * size_t(p->columns) >= n;
}

} // namespace

int Farb_Ton1(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, int S) {
    if (!a || !a->data)
        return 1;
    const size_t n = a->pixelCount();
    if (!covers(b, n) || !covers(c, n))
        return 1;
    uint16_t* __restrict pa = a->data;
    const uint16_t* __restrict pb = b->data;
    uint16_t* __restrict pc = c->data;
    // A full 16-bit sample times S no longer fits a signed 32-bit int once S exceeds 32768.
    const int64_t s64 = S;
    for (size_t i = 0; i < n; ++i) {
        const int64_t sum = int64_t{pa[i]} + pb[i] + pc[i];
        if (sum != 0) {
            // The sum is taken before either plane is overwritten, so both shares refer to the
            // same pixel. With a = 100, b = 200, c = 100 and S = 32767, each share is 100 * 32767
            // / 400 = 8191, cut down from 8191.75.
            pa[i] = static_cast<uint16_t>(pa[i] * s64 / sum);
            pc[i] = static_cast<uint16_t>(pc[i] * s64 / sum);
        } else {
            pa[i] = 0;
            pc[i] = 0;
        }
    }
    return 1;
}

namespace dlx::hue {

// The green share is s - a - b, so g * s / (s - a - b) gives back the pixel sum. Shares of 8191
// each with g = 200 and s = 32767 give 200 * 32767 / 16385 = 399 and outputs of 99: truncation can
// cost the round trip a unit.
void Recompose(int c1, int c3, int g, int S, int M, int& out1, int& out3) noexcept {
    int64_t a = c1;
    int64_t b = c3;
    const int64_t s = S;
    int64_t sigma;
    if (a + b < s) {
        sigma = int64_t{g} * s / (s - a - b);
    } else {
        // No green share left: the shares are renormalised to sum S.
        const int64_t sum = a + b;
        // The divisor is at least s, which the caller keeps at 1 or more, so it is never 0 here.
        a = a * s / sum;
        b = b * s / sum;
        // Counts green as a share of 1, the smallest that is not 0.
        sigma = int64_t{g} * s;
    }
    // A tiny green share would blow the sum up. With s = 32767, a + b = 32766 and g = 1000 the
    // quotient is 32767000, and the limit brings it down to 66534.
    sigma = std::min<int64_t>(sigma, 2 * s + g);
    // A guide of 0 ends here: the sum is 0, so both outputs are 0 whatever the shares were.
    if (sigma < 1) {
        out1 = 0;
        out3 = 0;
        return;
    }
    out1 = static_cast<int>(std::clamp<int64_t>(a * sigma / s, 0, M));
    out3 = static_cast<int>(std::clamp<int64_t>(b * sigma / s, 0, M));
}

} // namespace dlx::hue

int Farb_Ton1Invers(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, int S) {
    // S is checked here because Recompose divides by it.
    if (!a || !a->data || S < 1)
        return 1;
    const size_t n = a->pixelCount();
    if (!covers(b, n) || !covers(c, n))
        return 1;
    uint16_t* __restrict pa = a->data;
    const uint16_t* __restrict pb = b->data;
    uint16_t* __restrict pc = c->data;
    for (size_t i = 0; i < n; ++i) {
        int o1, o3;
        dlx::hue::Recompose(pa[i], pc[i], pb[i], S, S, o1, o3);
        pa[i] = static_cast<uint16_t>(o1);
        pc[i] = static_cast<uint16_t>(o3);
    }
    return 1;
}

FarbGlaettung000::FarbGlaettung000() : table_(std::make_unique<CTimeTable>()) {}
FarbGlaettung000::~FarbGlaettung000() = default;

// The pointers are stored before they are checked, so the passes may run only after a true result.
bool FarbGlaettung000::StorePlanes(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                   CI2Matrix* out2, CI2Matrix* out3) noexcept {
    in1_ = in1;
    in2_ = in2;
    in3_ = in3;
    out1_ = out1;
    out2_ = out2;
    out3_ = out3;
    CI2Matrix* all[] = {in1, in2, in3, out1, out2, out3};
    // in1 comes first in the list, so a null in1 returns before sameSize would dereference it.
    for (CI2Matrix* p : all)
        if (!p || !p->data || p->rows < 0 || p->columns < 0 || !p->sameSize(*in1))
            return false;
    // The passes read inputs after writing outputs; a shared buffer would feed them their own results.
    for (int i = 0; i < 3; ++i)
        for (int o = 3; o < 6; ++o)
            if (all[i]->data == all[o]->data)
                return false;
    // The outputs must also differ from each other, since each holds its own intermediate data.
    // Inputs may share a buffer because they are only read.
    return all[3]->data != all[4]->data && all[3]->data != all[5]->data && all[4]->data != all[5]->data;
}

// Can throw the monitor's id as an int; the catch in Glaettung turns it into the return value.
void FarbGlaettung000::Step(const char* text) {
    steps_.Step(text, rows_, columns_);
}

int FarbGlaettung000::Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                                CI2Matrix* out3) {
    if (!StorePlanes(in1, in2, in3, out1, out2, out3))
        return dlx::kErrSizeMismatch;
    try {
        steps_.Begin(monitor_, table_.get(), true);
        steps_.Entry("Start Glaettung", rows_, columns_);
        // The qualified name keeps an override in a derived class out of this run, while
        // FarbtonBerechnung and FarbBerechnung are dispatched virtually.
        FarbGlaettung000::ParameterInitUndCheck();
        FarbtonBerechnung();
        Step("FarbtonBerechnung ");
        SchnelleBildCopy(in2_, out2_);
        Step("SchnelleBildCopy ");
        FarbGlaettung000::FarbtonInterpolation();
        Step("FarbtonInterpolation ");
        FarbBerechnung();
        Step("FarbBerechnung ");
    } catch (int code) {
        return code;
    }
    return 0;
}

int FarbGlaettung000::ParameterInitUndCheck() {
    rows_ = in1_->rows;
    columns_ = in1_->columns;
    threeRows_ = 3 * columns_;
    fourRows_ = 4 * columns_;
    return 0;
}

int FarbGlaettung000::FarbtonBerechnung() {
    const size_t n = in1_->pixelCount();
    const uint16_t* __restrict a = in1_->data;
    const uint16_t* __restrict g = in2_->data;
    const uint16_t* __restrict b = in3_->data;
    uint16_t* __restrict o1 = out1_->data;
    uint16_t* __restrict o3 = out3_->data;
    const int64_t s64 = S_;
    for (size_t i = 0; i < n; ++i) {
        const int64_t sum = int64_t{a[i]} + g[i] + b[i];
        // A share never exceeds S_. At 32767 this leaves the top bit of each word free, which
        // FarbGlaettung001 needs for kMark.
        if (sum > 0) {
            o1[i] = static_cast<uint16_t>(a[i] * s64 / sum);
            o3[i] = static_cast<uint16_t>(b[i] * s64 / sum);
        } else {
            o1[i] = 0;
            o3[i] = 0;
        }
    }
    return 1;
}

template <bool Int> void FarbGlaettung000::InterpolateOddPositions() {
    // The estimate reaches three pixels out and a frame of four stays untouched, so below 9 rows
    // or columns no position is left.
    if (rows_ < 9 || columns_ < 9)
        return;
    // In a 10 x 10 plane row 4 takes column 5 and row 5 takes column 4. The neighbours read at
    // distances 1 and 3 have even row + column and are not written in this pass, so working in
    // place does not depend on the order of the pixels.
    for (int r = 4; r <= rows_ - 5; ++r) {
        uint16_t* c1 = out1_->row(r);
        uint16_t* c3 = out3_->row(r);
        uint16_t* g = in2_->row(r);
        // Qualified calls: the per-position estimate is inlined, never dispatched per pixel.
        for (int col = (r % 2 == 0) ? 5 : 4; col <= columns_ - 5; col += 2) {
            if constexpr (Int)
                FarbGlaettung000::FarbtonInterpolationInt(c1 + col, c3 + col, g + col);
            else
                FarbGlaettung000::FarbtonInterpolationFloat(c1 + col, c3 + col, g + col);
        }
    }
}

int FarbGlaettung000::FarbtonInterpolation() {
    InterpolateOddPositions<false>();
    return 1;
}

namespace {

// Directional estimate of a chromaticity at the centre from its neighbours at -d and +d: the neighbour whose
// guide is closer to the centre's weighs more.
inline float estimateFloat(const unsigned short* c, const unsigned short* g, ptrdiff_t d) {
    // Each distance weighs the opposite neighbour. With guide 100 at the centre, 110 at -d and 130
    // at +d, and chromaticities 1000 and 2000, the result is (2000 * 10 + 1000 * 30) / 40 = 1250.
    const float d1 = std::fabs(float(g[0]) - float(g[-d]));
    const float d2 = std::fabs(float(g[0]) - float(g[d]));
    // Where the guide is flat both distances are 0; the plain mean then avoids 0 / 0.
    if (d1 + d2 > 0.0f)
        return (float(c[d]) * d1 + float(c[-d]) * d2) / (d1 + d2);
    return (float(c[-d]) + float(c[d])) * 0.5f;
}

// Same weighting as estimateFloat with the quotient cut to an integer. A product of two 16-bit
// values can fill 32 bits, hence the 64-bit terms.
inline int64_t estimateInt(const unsigned short* c, const unsigned short* g, ptrdiff_t d) {
    const int64_t d1 = std::abs(int{g[0]} - int{g[-d]});
    const int64_t d2 = std::abs(int{g[0]} - int{g[d]});
    if (d1 + d2 > 0)
        return (int64_t{c[d]} * d1 + int64_t{c[-d]} * d2) / (d1 + d2);
    return (int64_t{c[-d]} + c[d]) >> 1;
}

inline uint16_t truncFloat(float v) {
    // The negated test also sends NaN to 0. Converting a NaN or an out-of-range float to uint16_t
    // would be undefined.
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(v);
}

//        c[-3W]
//        c[-W]
// c[-3] c[-1]  X  c[+1] c[+3]
//        c[+W]
//        c[+3W]
// X = (AH V + AV H) / (AH + AV): the direction with less activity weighs more.
inline uint16_t interpolateFloat(const unsigned short* c, const unsigned short* g, ptrdiff_t W) {
    const float V = estimateFloat(c, g, W);
    const float H = estimateFloat(c, g, 1);
    // Activity is the bend of the near neighbours around the estimate, plus their difference, plus
    // a quarter of the steps to the outer neighbours.
    const double ah = std::fabs(double(c[1]) + double(c[-1]) - 2.0 * double(H)) + std::abs(int{c[1]} - int{c[-1]}) +
                      (std::abs(int{c[3]} - int{c[1]}) + std::abs(int{c[-1]} - int{c[-3]})) * 0.25;
    const double av = std::fabs(double(c[-W]) + double(c[W]) - 2.0 * double(V)) + std::abs(int{c[-W]} - int{c[W]}) +
                      (std::abs(int{c[-3 * W]} - int{c[-W]}) + std::abs(int{c[W]} - int{c[3 * W]})) * 0.25;
    const float AH = static_cast<float>(ah);
    const float AV = static_cast<float>(av);
    // With H = 1200, V = 1150, AH = 400 and AV = 100 the result is (400 * 1150 + 100 * 1200) / 500
    // = 1160, closer to the calmer vertical estimate.
    if (AH + AV > 0.0f)
        return truncFloat((AH * V + AV * H) / (AH + AV));
    return truncFloat((H + V) * 0.5f);
}

inline uint16_t interpolateInt(const unsigned short* c, const unsigned short* g, ptrdiff_t W) {
    const int64_t V = estimateInt(c, g, W);
    const int64_t H = estimateInt(c, g, 1);
    const int64_t AH = std::llabs(int64_t{c[1]} + c[-1] - 2 * H) + std::abs(int{c[1]} - int{c[-1]}) +
                       (std::abs(int{c[3]} - int{c[1]}) + std::abs(int{c[-1]} - int{c[-3]})) / 4;
    const int64_t AV = std::llabs(int64_t{c[-W]} + c[W] - 2 * V) + std::abs(int{c[-W]} - int{c[W]}) +
                       (std::abs(int{c[-3 * W]} - int{c[-W]}) + std::abs(int{c[W]} - int{c[3 * W]})) / 4;
    // The quotient is a weighted mean of V and H, so it fits 16 bits again.
    if (AH + AV > 0)
        return static_cast<uint16_t>((AH * V + AV * H) / (AH + AV));
    return static_cast<uint16_t>((H + V) / 2);
}

} // namespace

// Vertical neighbours are reached by adding columns_ to the pointer, so rows must follow each
// other without gaps, and c1 and c3 need three rows and columns on every side.
int FarbGlaettung000::FarbtonInterpolationFloat(unsigned short* c1, unsigned short* c3, unsigned short* guide) {
    const ptrdiff_t W = columns_;
    const uint16_t v1 = interpolateFloat(c1, guide, W);
    const uint16_t v3 = interpolateFloat(c3, guide, W);
    *c1 = v1;
    *c3 = v3;
    return 1;
}

int FarbGlaettung000::FarbtonInterpolationInt(unsigned short* c1, unsigned short* c3, unsigned short* guide) {
    const ptrdiff_t W = columns_;
    const uint16_t v1 = interpolateInt(c1, guide, W);
    const uint16_t v3 = interpolateInt(c3, guide, W);
    *c1 = v1;
    *c3 = v3;
    return 1;
}

// Runs over the whole plane, including the frame and the positions that were not re-estimated,
// because all of them hold shares at this point.
int FarbGlaettung000::FarbBerechnung() {
    const size_t n = out1_->pixelCount();
    uint16_t* __restrict o1 = out1_->data;
    const uint16_t* __restrict g = out2_->data;
    uint16_t* __restrict o3 = out3_->data;
    const int S = S_ < 1 ? 1 : S_;
    for (size_t i = 0; i < n; ++i) {
        int a, b;
        dlx::hue::Recompose(o1[i], o3[i], g[i], S, M_, a, b);
        // SetMaximum takes any int, so a limit above 65535 would otherwise wrap in the cast.
        o1[i] = static_cast<uint16_t>(std::min(a, 65535));
        o3[i] = static_cast<uint16_t>(std::min(b, 65535));
    }
    return 1;
}

int FarbGlaettung000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 4;
}

// Adds an entry without a unit of progress, so unlike Step it cannot end in a cancellation.
int FarbGlaettung000::UpdateZeitTabelle(char* text) {
    steps_.Entry(text, rows_, columns_);
    return 1;
}

// The pointer reaches steps_ with the next Begin, so a monitor set during a run counts from the
// following run.
int FarbGlaettung000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int FarbGlaettung000::SetParameter(int*, double*) {
    return 1;
}

int FarbGlaettung000::GetParameter(int*, double*) {
    return 1;
}

// The template body is in this source file while FarbGlaettung001.cpp calls both variants; without
// these instantiations it would not link.
template void FarbGlaettung000::InterpolateOddPositions<true>();
template void FarbGlaettung000::InterpolateOddPositions<false>();
