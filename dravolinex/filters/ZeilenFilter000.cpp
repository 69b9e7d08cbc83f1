/*
 * Runs a sliding window over every row or column of a 16-bit plane and writes one result per
 * pixel. A public call stores its planes in members, then run checks them, walks the lines and
 * calls the virtual row or column method for each. The derived classes replace the check and the
 * line methods but keep that frame. The line code gives runningWindow two small functions, one
 * reading a sample and one storing the result for a window sum.
 */
#include "dravolinex/filters/ZeilenFilter000.h"

#include "dravolinex/filters/RowFilterKernels.h"
#include "dravolinex/foundation/Errors.h"

using dlx::rowk::quotient;
using dlx::rowk::runningWindow;

int ZeilenFilter000::ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    return run(r, in, out, true);
}

int ZeilenFilter000::SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    return run(r, in, out, false);
}

int ZeilenFilter000::run(int r, CI2Matrix* in, CI2Matrix* out, bool rows) {
    input_ = in;
    output_ = out;
    radius_ = r;
    alongRows_ = rows;
    // The virtual check must come first: it derives the sizes, step and length used by the loops,
    // and it throws before a pixel is written. On a throw ParameterExit is not reached.
    ParameterInitUndCheck();
    if (alongRows_) {
        // The loop counts in the member itself because lineOf finds the current line through
        // line_.
        for (line_ = 0; line_ < rows_; ++line_)
            ZeilenFilter();
    } else {
        for (line_ = 0; line_ < columns_; ++line_)
            SpaltenFilter();
    }
    ParameterExit();
    return 1;
}

int ZeilenFilter000::ParameterInitUndCheck() {
    if (!dlx::Usable(input_) || !dlx::Usable(output_) || !input_->sameSize(*output_))
        throw dlx::kErrSizeMismatch;
    // Computed in 64 bits so that a huge radius is refused and does not wrap: 2^30 gives
    // 2147483649, more than an int32_t holds.
    const long long w = 2LL * radius_ + 1;
    // Both dimensions are tested whatever the direction. With r = 2 the window is 5, so 7 rows by
    // 7 columns is the smallest plane accepted; 6 columns fail because 5 > 4.
    if (radius_ <= 0 || w > input_->columns - 2LL || w > input_->rows - 2LL)
        throw dlx::kErrRefusedRadius;
    rows_ = input_->rows;
    columns_ = input_->columns;
    window_ = static_cast<int32_t>(w);
    // Along a column the next sample is one full row further on, which relies on rows being stored
    // without padding.
    step_ = alongRows_ ? 1 : columns_;
    length_ = alongRows_ ? columns_ : rows_;
    line_ = 0;
    return 1;
}

int ZeilenFilter000::ParameterExit() {
    return 1;
}

const uint16_t* ZeilenFilter000::lineOf(const CI2Matrix* p) const noexcept {
    return alongRows_ ? p->data + static_cast<ptrdiff_t>(line_) * columns_ : p->data + line_;
}

uint16_t* ZeilenFilter000::lineOf(CI2Matrix* p) const noexcept {
    return alongRows_ ? p->data + static_cast<ptrdiff_t>(line_) * columns_ : p->data + line_;
}

namespace {

// Box mean of one line; the divisor's multiplier form is exact for sums below window * 65536.
template <ptrdiff_t Step>
void meanLine(const uint16_t* __restrict x, uint16_t* __restrict y, ptrdiff_t step, ptrdiff_t L, ptrdiff_t r,
              uint64_t window) {
    // Step 1 makes the distance a compile-time constant for rows; Step 0 stands for a distance
    // known at run time, as for columns.
    const ptrdiff_t s = Step ? Step : step;
    const uint64_t w = window;
    // Replaces the division per pixel by a multiplication and a shift. l is the smallest power
    // with 2^l >= w and m is 2^k / w rounded up. For w = 5, l = 3, k = 22 and m = 838861; a sum of
    // 14 gives 11744054 >> 22 = 2, and 15 gives 3. Up to this limit k is at most 46 and sum * m
    // stays below 2^63, so it fits 64 bits; wider windows divide plainly.
    if (w <= 32768) {
        unsigned l = 0;
        while ((uint64_t{1} << l) < w)
            ++l;
        const unsigned k = 2 * l + 16;
        const uint64_t m = ((uint64_t{1} << k) + w - 1) / w;
        runningWindow(
            L, r, [&](ptrdiff_t j) { return uint64_t{x[j * s]}; },
            [&](ptrdiff_t j, uint64_t sum) { y[j * s] = static_cast<uint16_t>((sum * m) >> k); });
    } else {
        runningWindow(
            L, r, [&](ptrdiff_t j) { return uint64_t{x[j * s]}; },
            [&](ptrdiff_t j, uint64_t sum) { y[j * s] = static_cast<uint16_t>(sum / w); });
    }
}

// Nothing is clamped: three pixels of 30000 sum to 90000, which is stored as 90000 - 65536 =
// 24464.
template <ptrdiff_t Step>
void sumLine(const uint16_t* __restrict x, uint16_t* __restrict y, ptrdiff_t step, ptrdiff_t L, ptrdiff_t r) {
    const ptrdiff_t s = Step ? Step : step;
    runningWindow(
        L, r, [&](ptrdiff_t j) { return uint64_t{x[j * s]}; },
        [&](ptrdiff_t j, uint64_t sum) { y[j * s] = static_cast<uint16_t>(sum); });
}

} // namespace

int ZeilenFilter000::ZeilenFilter() {
    meanLine<1>(lineOf(input_), lineOf(output_), 1, length_, radius_, static_cast<uint64_t>(window_));
    return 1;
}

int ZeilenFilter000::SpaltenFilter() {
    meanLine<0>(lineOf(input_), lineOf(output_), step_, length_, radius_, static_cast<uint64_t>(window_));
    return 1;
}

int ZeilenFilter001::ZeilenFilter() {
    sumLine<1>(lineOf(input_), lineOf(output_), 1, length_, radius_);
    return 1;
}

int ZeilenFilter001::SpaltenFilter() {
    sumLine<0>(lineOf(input_), lineOf(output_), step_, length_, radius_);
    return 1;
}

// --- divisor form

int ZeilenFilter003::ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* divisor) {
    // Stored before run, because the overridden check called from there already reads it. The
    // inherited forms without a divisor work with the one stored last.
    divisor_ = divisor;
    return run(r, in, out, true);
}

int ZeilenFilter003::SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* divisor) {
    divisor_ = divisor;
    return run(r, in, out, false);
}

int ZeilenFilter003::ParameterInitUndCheck() {
    // The base check goes first, so input_ is known to be usable when the divisor's shape is
    // compared with it.
    ZeilenFilter000::ParameterInitUndCheck();
    // The divisor is read at every output position, so a smaller plane would be read past its end.
    if (!dlx::Usable(divisor_) || !divisor_->sameSize(*input_))
        throw dlx::kErrSizeMismatch;
    return 1;
}

// Serves rows and columns alike, as lineOf and step_ already carry the direction.
void ZeilenFilter003::line() noexcept {
    const uint16_t* __restrict x = lineOf(input_);
    const uint16_t* __restrict d = lineOf(divisor_);
    // __restrict promises the compiler that the output overlaps neither input nor divisor, so the
    // divisor plane must not be passed as the output either.
    uint16_t* __restrict y = lineOf(output_);
    const ptrdiff_t s = step_;
    runningWindow(
        length_, radius_, [&](ptrdiff_t j) { return uint64_t{x[j * s]}; },
        [&](ptrdiff_t j, uint64_t sum) {
            const uint16_t dj = d[j * s];
            // The zero test prevents a division by zero. A quotient above 65535 keeps its low 16
            // bits: a sum of 200000 with divisor 2 gives 100000, stored as 34464.
            y[j * s] = dj >= 1 ? static_cast<uint16_t>(quotient(sum, dj)) : uint16_t{0};
        });
}

int ZeilenFilter003::ZeilenFilter() {
    line();
    return 1;
}

int ZeilenFilter003::SpaltenFilter() {
    line();
    return 1;
}

// --- weighted mean

int ZeilenFilter005::ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C) {
    // Both planes must be in place before run, whose check reads them.
    norm_ = N;
    weight_ = C;
    return run(r, in, out, true);
}

int ZeilenFilter005::SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C) {
    norm_ = N;
    weight_ = C;
    return run(r, in, out, false);
}

int ZeilenFilter005::ParameterInitUndCheck() {
    ZeilenFilter000::ParameterInitUndCheck();
    if (!dlx::Usable(norm_) || !dlx::Usable(weight_) || !norm_->sameSize(*input_) || !weight_->sameSize(*input_))
        throw dlx::kErrSizeMismatch;
    return 1;
}

void ZeilenFilter005::line() noexcept {
    const uint16_t* __restrict x = lineOf(input_);
    const uint16_t* __restrict c = lineOf(weight_);
    const uint16_t* __restrict n = lineOf(norm_);
    uint16_t* __restrict y = lineOf(output_);
    const ptrdiff_t s = step_;
    runningWindow(
        length_, radius_, [&](ptrdiff_t j) { return uint64_t{x[j * s]} * c[j * s]; },
        [&](ptrdiff_t j, uint64_t sum) {
            const uint16_t nj = n[j * s];
            // N is taken as given and not computed from C; the result is a true weighted mean
            // where N[j] equals the sum of the weights in the window. With x = 10, 20, 40, C = 1,
            // 2, 1 and N = 4 the sum is 90 and the result 22. Where N[j] is 0 the pixel passes
            // through unchanged.
            y[j * s] = nj >= 1 ? static_cast<uint16_t>(quotient(sum, nj)) : x[j * s];
        });
}

int ZeilenFilter005::ZeilenFilter() {
    line();
    return 1;
}

int ZeilenFilter005::SpaltenFilter() {
    line();
    return 1;
}
