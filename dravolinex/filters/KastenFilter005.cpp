/*
 * Replaces the box filter's row steps with ones that sum input times weight and divide by a norm
 * plane. norm_ doubles as the mode switch: while it is null, each row step hands over to the base
 * class. In weighted mode the steps fill the column sums, double them for the mirrored first row,
 * then add an entering and subtract a leaving row for each later one.
 */
#include "dravolinex/filters/KastenFilter005.h"

#include "dravolinex/filters/RowFilterKernels.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FilterKernels.h"

int KastenFilter005::KastenMittelung(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* N, CI2Matrix* C) {
    norm_ = N;
    weight_ = C;
    // The weighted steps must not outlive the call: the three-plane form afterwards is the plain box mean.
    struct Reset {
        KastenFilter005* f;
        ~Reset() { f->norm_ = f->weight_ = nullptr; }
    } reset{this};
    // The guard is already armed, so this throw also clears whichever plane was stored above.
    if (!N || !C)
        throw dlx::kErrSizeMismatch;
    return KastenFilter000::KastenMittelung(r, in, out);
}

// The position must point into the output plane; its offset from the start is reused as an index,
// which relies on both planes having the same layout.
uint16_t KastenFilter005::GetOriginalPxlWert(const uint16_t* position) const noexcept {
    return input_->data[position - output_->data];
}

int KastenFilter005::ParameterInitUndCheck() {
    KastenFilter000::ParameterInitUndCheck();
    if (!norm_)
        return 1;
    // weight_ needs no null test, since the public call refuses to run unless both planes are
    // given.
    if (!norm_->data || !weight_->data || !norm_->sameSize(*input_) || !weight_->sameSize(*input_)) {
        KastenFilter000::ParameterExit();
        throw dlx::kErrSizeMismatch;
    }
    ring_.reset(); // the products take their own 64-bit ring
    products_ = dlx::kern::scratch<uint64_t>(static_cast<size_t>(ringRows_) * static_cast<size_t>(columns_));
    return 1;
}

int KastenFilter005::ParameterExit() {
    products_.reset();
    return KastenFilter000::ParameterExit();
}

uint64_t* KastenFilter005::readProductSums() noexcept {
    uint64_t* __restrict sums = productRow(readRow_);
    const uint16_t* __restrict x = input_->row(readRow_);
    const uint16_t* __restrict c = weight_->row(readRow_);
    // The widening happens before the multiplication: 65535 * 65535 does not fit a 32-bit int.
    dlx::rowk::runningWindow(
        columns_, radius_, [&](ptrdiff_t j) { return uint64_t{x[j]} * c[j]; },
        [&](ptrdiff_t j, uint64_t s) { sums[j] = s; });
    return sums;
}

void KastenFilter005::writeWeighted(int outputRow) noexcept {
    const uint64_t* __restrict v = columnSums_.get();
    const uint16_t* __restrict n = norm_->row(outputRow);
    uint16_t* __restrict y = output_->row(outputRow);
    for (int c = 0; c < columns_; ++c)
        y[c] = n[c] >= 1 ? static_cast<uint16_t>(dlx::rowk::quotient(v[c], n[c])) : GetOriginalPxlWert(y + c);
}

int KastenFilter005::ZeilenFilter0() {
    if (!norm_)
        return KastenFilter000::ZeilenFilter0();
    const uint64_t* __restrict s = readProductSums();
    uint64_t* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] += s[c];
    return 1;
}

int KastenFilter005::ZeilenFilter1() {
    if (!norm_)
        return KastenFilter000::ZeilenFilter1();
    const uint64_t* __restrict sr = readProductSums();
    const uint64_t* __restrict s0 = productRow(0);
    uint64_t* __restrict v = columnSums_.get();
    // Rows above the image mirror rows 1 to r, so these count twice and row 0 once. With r = 1 and
    // row sums 5 and 7, v holds 5 and becomes 2 * (5 + 7) - 5 = 19, which is 7 + 5 + 7.
    for (int c = 0; c < columns_; ++c)
        v[c] = 2 * (v[c] + sr[c]) - s0[c];
    writeWeighted(0);
    writeRow_ = 1;
    return 1;
}

int KastenFilter005::ZeilenFilter2() {
    if (!norm_)
        return KastenFilter000::ZeilenFilter2();
    const uint64_t* __restrict e = readProductSums();
    const uint64_t* __restrict l = productRow(leavingRow(writeRow_));
    uint64_t* __restrict v = columnSums_.get();
    // e - l may wrap below zero, but unsigned arithmetic brings the total back to the right value.
    for (int c = 0; c < columns_; ++c)
        v[c] += e[c] - l[c];
    writeWeighted(writeRow_);
    ++writeRow_;
    return 1;
}

int KastenFilter005::ZeilenFilter3() {
    if (!norm_)
        return KastenFilter000::ZeilenFilter3();
    const uint64_t* __restrict e = productRow(enteringRow(writeRow_));
    const uint64_t* __restrict l = productRow(leavingRow(writeRow_));
    uint64_t* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] += e[c] - l[c];
    writeWeighted(writeRow_);
    ++writeRow_;
    return 1;
}
