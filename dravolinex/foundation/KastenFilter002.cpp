/*
 * Measures local signal strength from the squares of the pixels in a mirrored square window, using
 * float row sums in a ring and running float column sums. KastenMittelung returns a code for
 * refused arguments, then runs the row steps 0, 1, 2, 3 in that order; they share readRow_,
 * writeRow_ and both buffers. Each sum is derived from its neighbour, so rounding carries along
 * the rows and down the columns, and reordering the additions can change results.
 */
#include "dravolinex/foundation/KastenFilter002.h"

#include "dravolinex/foundation/FilterKernels.h"
#include "dravolinex/foundation/SafeMath.h"

#include <cmath>

using dlx::kern::mirrorIndex;

namespace {
// A square of a 16-bit sample is exact in 64 bits; the difference of two of them too.
inline long long sq(uint16_t v) {
    return static_cast<long long>(v) * v;
}
} // namespace

KastenFilter002::KastenFilter002() noexcept = default;
KastenFilter002::~KastenFilter002() = default;

int KastenFilter002::KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output) {
    input_ = input;
    output_ = output;
    radius_ = r;
    try {
        // A refused call leaves before any buffer is taken, so it needs no ParameterExit; an
        // allocation that throws goes through the handler below.
        if (int e = ParameterInitUndCheck(); e != 1)
            return e;
        for (readRow_ = 0; readRow_ < radius_; ++readRow_)
            ZeilenFilter0();
        ZeilenFilter1();
        for (readRow_ = radius_ + 1; readRow_ < rows_; ++readRow_) {
            ZeilenFilter2();
            dlx::ReportPixels(Ueberwachung, columns_);
        }
        while (writeRow_ < rows_) {
            ZeilenFilter3();
            dlx::ReportPixels(Ueberwachung, columns_);
        }
    } catch (...) {
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 1;
}

int KastenFilter002::ParameterInitUndCheck() {
    if (!input_ || !output_ || !input_->sameSize(*output_))
        return -1;
    // A plane without pixels passes this check and is refused by a later one, with -2 or -3
    // depending on the radius.
    if (input_->rows > 0 && input_->columns > 0 && (!input_->data || !output_->data))
        return -1;
    if (radius_ < 1)
        return -2;
    const long long w = 2LL * radius_ + 1;
    if (w > input_->columns - 2LL)
        return -3;
    if (w > input_->rows - 2LL)
        return -4;
    rows_ = input_->rows;
    columns_ = input_->columns;
    window_ = static_cast<int>(w);
    ringRows_ = 2 * radius_ + 2;
    readRow_ = 0;
    writeRow_ = 0;
    // Both buffers are taken afresh for each call; the column sums must start at zero because
    // ZeilenFilter0 adds to them.
    ring_ = dlx::kern::zeroedScratch<float>(static_cast<size_t>(ringRows_) * static_cast<size_t>(columns_));
    columnSums_ = dlx::kern::zeroedScratch<float>(static_cast<size_t>(columns_));
    return 1;
}

int KastenFilter002::ParameterExit() {
    ring_.reset();
    columnSums_.reset();
    return 1;
}

// For radius 1 and samples 3, 1, 2 the first sum is 2 (1 + 9) - 9 = 11, the squares of 1, 3, 1. At
// p = 1 the 2 enters and the mirrored 1 leaves, giving 11 + 4 - 1 = 14.
float* KastenFilter002::readRowSums() noexcept {
    const uint16_t* x = input_->row(readRow_);
    float* dst = ringRow(readRow_);
    const int r = radius_, n = columns_;
    // S(0) = 2 (x_r^2 + (x_0^2 + ... + x_(r-1)^2)) - x_0^2, each square converted before it is added.
    float s = 0.0f;
    for (int j = 0; j < r; ++j)
        s += static_cast<float>(sq(x[j]));
    s = 2.0f * (static_cast<float>(sq(x[r])) + s) - static_cast<float>(sq(x[0]));
    dst[0] = s;
    for (int p = 1; p < n; ++p) {
        const uint16_t in = x[mirrorIndex(p + r, n)], out = x[mirrorIndex(p - r - 1, n)];
        // The two squares are subtracted exactly as integers, so the change is rounded once on
        // conversion and once when added.
        s += static_cast<float>(sq(in) - sq(out));
        dst[p] = s;
    }
    return dst;
}

void KastenFilter002::shiftColumns(const float* __restrict entering, const float* __restrict leaving) noexcept {
    float* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] += entering[c] - leaving[c];
}

// No mean is subtracted, so a flat area does not give 0: with radius 1 and all pixels 100 the sum
// is 90000, its root 300, divided by 8 is 37.5, and 375 is written. At that radius a flat area
// reaches the limit from about 4369 upward.
void KastenFilter002::writeSpread(uint16_t* __restrict dst) const noexcept {
    const float* __restrict v = columnSums_.get();
    const float divisor = static_cast<float>(window_ * window_ - 1);
    for (int c = 0; c < columns_; ++c) {
        float t = std::sqrt(v[c]);
        t = t / divisor;
        t = t * 10.0f;
        // A sum that rounding left slightly negative has no root; it is written as 0.
        dst[c] = t > 16383.0f ? uint16_t{16383} : static_cast<uint16_t>(dlx::SaturateToInt(t));
    }
}

int KastenFilter002::ZeilenFilter0() {
    const float* __restrict s = readRowSums();
    float* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] += s[c];
    return 1;
}

// Rows 1 to r lie on both sides of row 0 in the mirrored window, hence the doubling and the single
// subtraction of row 0. Input row r is read before output row 0 is written, as an in-place run
// requires.
int KastenFilter002::ZeilenFilter1() {
    const float* __restrict s = readRowSums();
    const float* __restrict s0 = ringRow(0);
    float* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] = 2.0f * (v[c] + s[c]) - s0[c];
    writeSpread(output_->row(0));
    writeRow_ = 1;
    return 1;
}

// Here readRow_ equals writeRow_ + radius_, so the oldest row in the ring is writeRow_ - radius_ -
// 1, exactly the one that leaves once the top border is passed.
int KastenFilter002::ZeilenFilter2() {
    const float* entering = readRowSums();
    const int leaving = static_cast<int>(mirrorIndex(writeRow_ - radius_ - 1, rows_));
    shiftColumns(entering, ringRow(leaving));
    writeSpread(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}

// With 10 rows and radius 2, output row 8 takes in row 8 again and drops row 5, and output row 9
// takes in row 7 and drops row 6; the ring still holds rows 4 to 9.
int KastenFilter002::ZeilenFilter3() {
    const int entering = static_cast<int>(mirrorIndex(writeRow_ + radius_, rows_));
    const int leaving = static_cast<int>(mirrorIndex(writeRow_ - radius_ - 1, rows_));
    shiftColumns(ringRow(entering), ringRow(leaving));
    writeSpread(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}
