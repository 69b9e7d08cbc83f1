/*
 * Converts a Bayer work area to three colour planes by resampling each raw row in groups of ten
 * columns and then interpolating the missing colours down the columns. Run stores the arguments,
 * has a FormGeometry variant fix the area, resamples all row pairs, optionally smooths green, and
 * fills red and blue from their differences to green. The order matters: the vertical steps need
 * every measured row in place, and green smoothing borrows rows of R and B that the colour steps
 * overwrite afterwards. f_, the distance between measured output rows, is 1 or 2 and ties these
 * steps together.
 */
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"

#include "dravolinex/interpolation/BorderMirror.h"

#include <algorithm>
#include <cstring>

namespace {

// Drops the odd unit toward zero: 5 gives 4 and -3 gives -2.
long long Even(long long v) {
    return v - v % 2;
}

// One group of 10 raw columns resampled to K values per colour; p[10], p[11] are the next group's a5, b5.
//   group columns  0  1  2  3  4  5  6  7  8  9 | 10 11
//   colour         a0 b0 a1 b1 a2 b2 a3 b3 a4 b4 | a5 b5
template <int K> inline void Group(const uint16_t* p, uint16_t* a, uint16_t* b) {
    const uint32_t a0 = p[0], b0 = p[1], a1 = p[2], b1 = p[3], a2 = p[4], b2 = p[5], a3 = p[6], b3 = p[7], a4 = p[8],
                   b4 = p[9];
    if constexpr (K == 2) {
        // a0, (a2 + a3)/2 | b0, (b2 + b3)/2
        a[0] = uint16_t(a0), a[1] = uint16_t((a2 + a3) / 2);
        b[0] = uint16_t(b0), b[1] = uint16_t((b2 + b3) / 2);
    } else if constexpr (K == 4) {
        // a0, (a1 + a2)/2, (a2 + a3)/2, a4 | b0, b1, (b2 + b3)/2, (b3 + b4)/2
        a[0] = uint16_t(a0), a[1] = uint16_t((a1 + a2) / 2), a[2] = uint16_t((a2 + a3) / 2), a[3] = uint16_t(a4);
        b[0] = uint16_t(b0), b[1] = uint16_t(b1), b[2] = uint16_t((b2 + b3) / 2), b[3] = uint16_t((b3 + b4) / 2);
    } else {
        // This form alone looks into the next group, so two more raw columns must be readable
        // after the last group; FormGeometry ensures that by giving up ten columns.
        const uint32_t a5 = p[10], b5 = p[11];
        a[0] = uint16_t(a0);
        // The nested halves give quarter weights, equal to floor((a0 + 3 a1) / 4): a0 = 100 and a1
        // = 200 give (200 + 150) / 2 = 175.
        a[1] = uint16_t((a1 + (a0 + a1) / 2) / 2);
        a[2] = uint16_t((a1 + a2) / 2);
        a[3] = uint16_t(a2);
        a[4] = uint16_t((a2 + a3) / 2);
        a[5] = uint16_t((a3 + (a3 + a4) / 2) / 2);
        a[6] = uint16_t(a4);
        a[7] = uint16_t((a4 + a5) / 2);
        b[0] = uint16_t(b0);
        b[1] = uint16_t((b0 + b1) / 2);
        b[2] = uint16_t(b1);
        b[3] = uint16_t((b2 + (b1 + b2) / 2) / 2);
        b[4] = uint16_t((b2 + b3) / 2);
        b[5] = uint16_t(b3);
        b[6] = uint16_t((b3 + b4) / 2);
        b[7] = uint16_t((b4 + (b4 + b5) / 2) / 2);
    }
}

// Groups of one raw row into two plane rows; only the first `width` output columns are written.
template <int K>
void ResampleRow(const uint16_t* __restrict raw, long long groups, long long width, uint16_t* __restrict first,
                 uint16_t* __restrict second) {
    const long long whole = std::min(groups, width / K);
    for (long long g = 0; g < whole; ++g)
        Group<K>(raw + 10 * g, first + K * g, second + K * g);
    // A group cut by the width goes through local buffers so that nothing is written past it: K =
    // 4, five groups and width 18 give four whole groups, then columns 16 and 17 from the fifth.
    if (whole < groups && K * whole < width) {
        uint16_t a[K], b[K];
        Group<K>(raw + 10 * whole, a, b);
        for (long long j = 0; K * whole + j < width; ++j) {
            first[K * whole + j] = a[j];
            second[K * whole + j] = b[j];
        }
    }
}

// floor(v / 2) for the colour differences.
inline int32_t Half(int32_t v) {
    // The shift rounds negative differences down as well: -5 gives -3, where a division would give
    // -2.
    return v >> 1;
}

} // namespace

int HFFarbinterpolationC000::GetMaxRand() {
    return 0;
}

// Takes ints[0] as it comes; Run limits its own copy in hi_ at the start of the next call. A null
// pointer leaves the value unchanged, and the doubles are ignored.
int HFFarbinterpolationC000::SetParameterA(int* ints, double*) {
    if (ints)
        MaxGrauwert = ints[0];
    return 0;
}
int HFFarbinterpolationC000::GetParameterA(int* ints, double*) {
    if (ints)
        ints[0] = MaxGrauwert;
    return 0;
}
// Any nonzero value switches the border fill on, so a 5 set here reads back as 1.
int HFFarbinterpolationC000::SetParameter(int* ints, double*) {
    if (ints)
        borderFill = ints[0] != 0;
    return 0;
}
int HFFarbinterpolationC000::GetParameter(int* ints, double*) {
    if (ints)
        ints[0] = borderFill ? 1 : 0;
    return 0;
}

bool HFFarbinterpolationC000::CommonGeometry() {
    // Sizes are cleared first so that a refused call cannot leave the geometry of an earlier one
    // behind.
    valid_ = false;
    fr_ = fc_ = n_ = m_ = outRows_ = outCols_ = stepCols_ = 0;
    const bool planes = dlx::Usable(outR_) && dlx::Usable(outG_) && dlx::Usable(outB_) && outG_->rows >= outR_->rows &&
                        outG_->columns >= outR_->columns && outB_->rows >= outR_->rows &&
                        outB_->columns >= outR_->columns; // all three are addressed with R's stride
    if (!region_ || !dlx::Usable(raw_) || !planes)
        return false;
    rawRowsTotal_ = raw_->rows;
    w_ = raw_->columns;
    const long long r0 = region_->firstRow, c0 = region_->firstColumn;
    const int phase = region_->phase & 3;
    // Bit 1 of the phase gives the parity of the first row and bit 0 that of the first column.
    // Together with the corrections below this finds the first position at or after the region's
    // corner with that parity: r0 = 5 with bit 0 gives 4, then 6.
    long long fr = Even(r0) + ((phase >> 1) & 1);
    long long fc = Even(c0) + (phase & 1);
    if (fc < c0)
        fc += 2;
    if (fr < r0)
        fr += 2;
    // A negative start moves up by an even amount to keep its parity, and with it the colour
    // order: -3 becomes 1 and -2 becomes 0.
    if (fr < 0)
        fr += (-fr + 1) / 2 * 2;
    if (fc < 0)
        fc += (-fc + 1) / 2 * 2;
    long long n = Even(region_->height());
    long long m = region_->width() / 10 * 10;
    // Overhang is removed in whole row pairs and, below, in whole groups of ten: 1 row too many
    // removes 2, 3 columns too many remove 10.
    if (fr + n > rawRowsTotal_)
        n -= (fr + n - rawRowsTotal_ + 1) / 2 * 2;
    if (fc + m > w_)
        m -= (fc + m - w_ + 9) / 10 * 10;
    fr_ = fr;
    fc_ = fc;
    n_ = n;
    m_ = m;
    orows_ = outR_->rows;
    oc_ = outR_->columns;
    return true;
}

// perGroup is the number of output columns per ten raw columns. The return value is 0 in either
// case; only valid_ tells whether there is something to do.
int HFFarbinterpolationC000::FormGeometry(int perGroup, int rowFactor, bool drop10) {
    f_ = rowFactor;
    if (!CommonGeometry())
        return 0;
    if (drop10)
        m_ -= 10;
    // Whole raw row pairs only: rows are clipped to R by pairs, so the vertical steps keep their structure.
    auto rowsOf = [rowFactor](long long n) { return rowFactor == 1 ? n : 2 * n - 1; };
    // With factor 2, n measured rows have n - 1 rows between them, so 6 raw rows need 11 output
    // rows. If R has only 10, a pair is dropped and 4 raw rows fill 7.
    while (n_ >= 2 && rowsOf(n_) > orows_)
        n_ -= 2;
    if (n_ < 2 || m_ < 10) {
        fr_ = fc_ = n_ = m_ = 0;
        return 0;
    }
    outRows_ = rowsOf(n_);
    outCols_ = std::min<long long>(perGroup * (m_ / 10), oc_);
    // With borderFill the vertical steps run over the full stride, because Resample has already
    // filled the columns to the right; otherwise those columns stay untouched.
    stepCols_ = borderFill ? oc_ : outCols_;
    valid_ = true;
    return 0;
}

int HFFarbinterpolationC000::ParameterInitUndCheck() {
    return FormGeometry(4, 1, false);
}
int HFFarbinterpolationC000::ParameterInitUndCheck2() {
    return FormGeometry(8, 2, true);
}
int HFFarbinterpolationC000::ParameterInitUndCheck3() {
    return FormGeometry(2, 1, false);
}
int HFFarbinterpolationC000::ParameterInitUndCheck4() {
    return FormGeometry(4, 2, false);
}

// Does nothing when the result already reaches the last column. MirrorSource chooses the source
// column for each position beyond it.
void HFFarbinterpolationC000::FillRowRight(uint16_t* row) const {
    for (long long d = 0; outCols_ + d < oc_; ++d)
        row[outCols_ + d] = row[dlx::detail::MirrorSource(outCols_ - 1, -1, d, outCols_)];
}

int HFFarbinterpolationC000::ZeilenInterpolation_10_2(const uint16_t* raw, uint16_t* first, uint16_t* second) {
    ResampleRow<2>(raw, m_ / 10, outCols_, first, second);
    return 0;
}
int HFFarbinterpolationC000::ZeilenInterpolation_10_4(const uint16_t* raw, uint16_t* first, uint16_t* second) {
    ResampleRow<4>(raw, m_ / 10, outCols_, first, second);
    return 0;
}
int HFFarbinterpolationC000::ZeilenInterpolation_10_8(const uint16_t* raw, uint16_t* first, uint16_t* second) {
    ResampleRow<8>(raw, m_ / 10, outCols_, first, second);
    return 0;
}

void HFFarbinterpolationC000::Resample(Form form, const uint16_t* raw, uint16_t* first, uint16_t* second) {
    switch (form) {
    case Form::F10_2:
        ZeilenInterpolation_10_2(raw, first, second);
        break;
    case Form::F10_4:
        ZeilenInterpolation_10_4(raw, first, second);
        break;
    case Form::F10_8:
        ZeilenInterpolation_10_8(raw, first, second);
        break;
    }
    // Filling has to happen row by row here, before the vertical steps read these columns.
    if (borderFill) {
        FillRowRight(first);
        FillRowRight(second);
    }
}

// G(x) = (G(x-1) + 2 G(x) + G(x+1)) / 4 for x = 1 .. width - 2, G(x-1) taken before it was filtered.
int HFFarbinterpolationC000::Zeilenfilterung_Gauss3x1(uint16_t* row) {
    // The first and last result columns keep their values, as they lack a neighbour. For 10, 20,
    // 40 the middle becomes (10 + 40 + 40) / 4 = 22.
    uint32_t left = row[0];
    for (long long x = 1; x + 1 < outCols_; ++x) {
        const uint32_t c = row[x];
        row[x] = uint16_t((left + 2 * c + row[x + 1]) / 4);
        left = c;
    }
    return 0;
}

// row = (above + 2 row + below) / 4 over the vertical steps' columns.
int HFFarbinterpolationC000::Spaltenfilterung_Gauss1x3(const uint16_t* above, uint16_t* row, const uint16_t* below) {
    // The three rows must not overlap, which is why the smoothing passes a saved copy as the row
    // above.
    uint16_t* __restrict r = row;
    const uint16_t* __restrict a = above;
    const uint16_t* __restrict b = below;
    for (long long x = 0; x < stepCols_; ++x)
        r[x] = uint16_t((uint32_t(a[x]) + 2u * r[x] + b[x]) / 4);
    return 0;
}

int HFFarbinterpolationC000::InitPointerBereich_ZeilenInterpolation() {
    return 0;
}
int HFFarbinterpolationC000::InitPointerBereich_MittenInterpolation(int endRows) {
    // midEnd_ is shared by the smoothing and the colour steps, with different limits, so each sets
    // it anew before its loop.
    midEnd_ = outRows_ - endRows;
    return 0;
}
int HFFarbinterpolationC000::InitPointerBereich_MittenInterpolation2() {
    return 0;
}

// The measured G rows y = f, 2f, ... are filtered across; the unfiltered row above is kept in the R or B row
// that has no measured value there (R in the second raw rows' rows, B in the first raw rows' rows).
void HFFarbinterpolationC000::VerticalGreenSmoothing() {
    InitPointerBereich_MittenInterpolation(2);
    const size_t bytes = size_t(stepCols_) * sizeof(uint16_t);
    std::memcpy(Row(outB_, 0), Row(outG_, 0), bytes);
    const uint16_t* above = Row(outB_, 0);
    // Each row is saved before it is filtered, since the next one needs its unfiltered values. The
    // saved rows destroy nothing measured, but ColourDifferenceRows must run afterwards to replace
    // them.
    for (long long y = f_; y < midEnd_; y += f_) {
        uint16_t* keep = Row((y / f_) % 2 == 1 ? outR_ : outB_, y);
        uint16_t* g = Row(outG_, y);
        std::memcpy(keep, g, bytes);
        Spaltenfilterung_Gauss1x3(above, g, Row(outG_, y + f_));
        above = keep;
    }
}

// B(0) = G(0) + B(f) - G(f), clamped.
int HFFarbinterpolationC000::RandObenInterpolation() {
    // No blue row lies above row 0, so the difference of the first blue row is used unchanged:
    // G(0) = 100, B(f) = 80 and G(f) = 90 give 90.
    const long long f = f_;
    uint16_t* __restrict b0 = Row(outB_, 0);
    const uint16_t *g0 = Row(outG_, 0), *bf = Row(outB_, f), *gf = Row(outG_, f);
    for (long long x = 0; x < stepCols_; ++x)
        b0[x] = Clamp(int32_t(g0[x]) + bf[x] - gf[x]);
    return 0;
}
int HFFarbinterpolationC000::RandObenInterpolation2() {
    return RandObenInterpolation();
}

// From y = 0 in steps of 2f:
//   R(y+f)  = G(y+f)  + floor((R(y+2f) - G(y+2f) + R(y)   - G(y))   / 2)
//   B(y+2f) = G(y+2f) + floor((B(y+3f) - G(y+3f) + B(y+f) - G(y+f)) / 2), both clamped.
// Leaves midEnd_ at the row where it stopped.
int HFFarbinterpolationC000::MittenInterpolation() {
    // Both steps read colour from measured rows only, so no interpolated value feeds another. The
    // deepest read is row y + 3f, which the limit in midEnd_ keeps inside the result.
    const long long f = f_;
    long long y = 0;
    for (; y < midEnd_; y += 2 * f) {
        {
            uint16_t* __restrict r1 = Row(outR_, y + f);
            const uint16_t *g1 = Row(outG_, y + f), *r0 = Row(outR_, y), *g0 = Row(outG_, y);
            const uint16_t *r2 = Row(outR_, y + 2 * f), *g2 = Row(outG_, y + 2 * f);
            for (long long x = 0; x < stepCols_; ++x)
                r1[x] = Clamp(int32_t(g1[x]) + Half(int32_t(r2[x]) - g2[x] + r0[x] - g0[x]));
        }
        {
            uint16_t* __restrict b2 = Row(outB_, y + 2 * f);
            const uint16_t *g2 = Row(outG_, y + 2 * f), *b1 = Row(outB_, y + f), *g1 = Row(outG_, y + f);
            const uint16_t *b3 = Row(outB_, y + 3 * f), *g3 = Row(outG_, y + 3 * f);
            for (long long x = 0; x < stepCols_; ++x)
                b2[x] = Clamp(int32_t(g2[x]) + Half(int32_t(b3[x]) - g3[x] + b1[x] - g1[x]));
        }
    }
    // The lower edge step continues from this row. For two raw rows at factor 2 the limit was 3 -
    // 4 = -1; the loop does not run and this sets it to 0.
    midEnd_ = y;
    return 0;
}

// R(k+f) = R(k) - G(k) + G(k+f) at the row k where the middle rows stopped, clamped.
int HFFarbinterpolationC000::RandUntenInterpolation() {
    // The last red row has no red row below it, so it takes over the difference of the row f
    // above.
    const long long k = midEnd_, f = f_;
    uint16_t* __restrict r1 = Row(outR_, k + f);
    const uint16_t *r0 = Row(outR_, k), *g0 = Row(outG_, k), *g1 = Row(outG_, k + f);
    for (long long x = 0; x < stepCols_; ++x)
        r1[x] = Clamp(int32_t(r0[x]) - g0[x] + g1[x]);
    return 0;
}
int HFFarbinterpolationC000::RandUntenInterpolation2() {
    return RandUntenInterpolation();
}
int HFFarbinterpolationC000::MittenInterpolation2() {
    return MittenInterpolation();
}

void HFFarbinterpolationC000::ColourDifferenceRows() {
    // Six raw rows at factor 2 give 11 output rows and the limit 7: the loop takes y = 0 and 4,
    // reads down to row 10 and stops at 8, leaving red row 10 to the lower edge step.
    InitPointerBereich_MittenInterpolation(f_ == 1 ? 2 : 4);
    if (f_ == 1) {
        RandObenInterpolation();
        MittenInterpolation();
        RandUntenInterpolation();
        return;
    }
    RandObenInterpolation2();
    MittenInterpolation2();
    RandUntenInterpolation2();
    // The odd rows between the measured ones: plain vertical means.
    InitPointerBereich_MittenInterpolation2();
    // These means need all three colours complete on the even rows, so they come last. The row
    // count is odd here, so each odd row has a neighbour below.
    for (long long y = 1; y + 1 < outRows_; y += 2)
        for (CI2Matrix* p : {outG_, outB_, outR_}) {
            uint16_t* __restrict d = Row(p, y);
            const uint16_t *u = Row(p, y - 1), *b = Row(p, y + 1);
            for (long long x = 0; x < stepCols_; ++x)
                d[x] = uint16_t((uint32_t(u[x]) + b[x]) / 2);
        }
}

void HFFarbinterpolationC000::FillRowsBelow(CI2Matrix* plane) const {
    // Copies full strides, including the columns filled at the right, so it has to follow the last
    // vertical step.
    const size_t bytes = size_t(oc_) * sizeof(uint16_t);
    for (long long d = 0; outRows_ + d < orows_; ++d)
        std::memcpy(Row(plane, outRows_ + d), Row(plane, dlx::detail::MirrorSource(outRows_ - 1, -1, d, outRows_)),
                    bytes);
}

int HFFarbinterpolationC000::Run(Form form, int rowFactor, CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R,
                                 CI2Matrix* G, CI2Matrix* B) {
    region_ = region;
    raw_ = raw;
    outR_ = R;
    outG_ = G;
    outB_ = B;
    // Only the four-column form looks at rowFactor; the other two have their factor fixed in the
    // geometry method they call.
    switch (form) {
    case Form::F10_2:
        ParameterInitUndCheck3();
        break;
    case Form::F10_8:
        ParameterInitUndCheck2();
        break;
    case Form::F10_4:
        if (rowFactor == 1)
            ParameterInitUndCheck();
        else
            ParameterInitUndCheck4();
        break;
    }
    // Refused input also returns 0 and leaves the planes as they were.
    if (!valid_)
        return 0;
    // The upper limit is settled first because std::clamp needs ordered bounds. A minimum of 200
    // with a maximum of 100 thus becomes 100, and both limits fit a 16-bit pixel.
    hi_ = std::clamp(MaxGrauwert, 0, 65535);
    lo_ = std::clamp(MinGrauwert, 0, hi_);
    InitPointerBereich_ZeilenInterpolation();
    const long long f = f_;
    // Raw pair k goes to output rows 2kf and 2kf + f: at factor 2, pair 1 lands in rows 4 and 6.
    // The first raw row yields red and green, the second green and blue.
    for (long long k = 0; 2 * k < n_; ++k) {
        const uint16_t* first = raw_->data + (fr_ + 2 * k) * w_ + fc_;
        const long long y = 2 * k * f;
        Resample(form, first, Row(outR_, y), Row(outG_, y));
        if (horizontalGreenSmoothing)
            Zeilenfilterung_Gauss3x1(Row(outG_, y));
        Resample(form, first + w_, Row(outG_, y + f), Row(outB_, y + f));
        if (horizontalGreenSmoothing)
            Zeilenfilterung_Gauss3x1(Row(outG_, y + f));
    }
    if (verticalGreenSmoothing)
        VerticalGreenSmoothing();
    ColourDifferenceRows();
    if (borderFill) {
        FillRowsBelow(outR_);
        FillRowsBelow(outG_);
        FillRowsBelow(outB_);
    }
    return 0;
}

int HFFarbinterpolationC000::Interpolate_10_4__1_1(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                                   CI2Matrix* B) {
    return Run(Form::F10_4, 1, region, raw, R, G, B);
}
// Ten raw columns become eight and the rows are doubled, less the one after the last: 100 raw
// columns by 6 rows give 72 by 11, as the last group serves only as look-ahead.
int HFFarbinterpolationC000::Interpolate_10_8__1_2(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                                   CI2Matrix* B) {
    return Run(Form::F10_8, 2, region, raw, R, G, B);
}
int HFFarbinterpolationC000::Interpolate_10_2__1_1(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                                   CI2Matrix* B) {
    return Run(Form::F10_2, 1, region, raw, R, G, B);
}
int HFFarbinterpolationC000::Interpolate_10_4__1_2(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                                   CI2Matrix* B) {
    return Run(Form::F10_4, 2, region, raw, R, G, B);
}
