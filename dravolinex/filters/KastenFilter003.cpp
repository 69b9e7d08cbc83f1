/*
 * Divides the box filter's window sums by a per-pixel count. The four-plane call keeps the count
 * plane in a member for the length of the run, where the overridden set-up and row steps find it.
 */
#include "dravolinex/filters/KastenFilter003.h"

#include "dravolinex/foundation/Errors.h"

int KastenFilter003::KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output, CI2Matrix* count) {
    count_ = count;
    const int rc = KastenFilter000::KastenMittelung(r, input, output);
    count_ = nullptr;
    countRow_ = nullptr;
    return rc;
}

int KastenFilter003::ParameterInitUndCheck() {
    // Tested ahead of the base set-up, so an unsuitable count plane stops the call before that
    // work begins.
    if (!count_ || !count_->data || !input_ || !count_->sameSize(*input_))
        throw dlx::kErrSizeMismatch;
    KastenFilter000::ParameterInitUndCheck();
    countRow_ = count_->row(0);
    return 1;
}

void KastenFilter003::writeDivided(uint16_t* __restrict dst, int outputRow) noexcept {
    const uint64_t* __restrict v = columnSums_.get();
    const uint16_t* __restrict n = count_->row(outputRow);
    countRow_ = n;
    // A sum of 700 over a count of 7 stores 100; the test on n[c] keeps a zero count from reaching
    // the division.
    for (int c = 0; c < columns_; ++c)
        dst[c] = n[c] ? static_cast<uint16_t>(v[c] / n[c]) : uint16_t{0};
}

int KastenFilter003::ZeilenFilter0() {
    return KastenFilter000::ZeilenFilter0();
}

int KastenFilter003::ZeilenFilter1() {
    startColumns(readRowSums(), ringRow(0));
    writeDivided(output_->row(0), 0);
    writeRow_ = 1;
    return 1;
}

int KastenFilter003::ZeilenFilter2() {
    const uint32_t* entering = readRowSums();
    shiftColumns(entering, ringRow(leavingRow(writeRow_)));
    writeDivided(output_->row(writeRow_), writeRow_);
    ++writeRow_;
    return 1;
}

int KastenFilter003::ZeilenFilter3() {
    // The entering row is taken from the ring here; no further input row is read.
    shiftColumns(ringRow(enteringRow(writeRow_)), ringRow(leavingRow(writeRow_)));
    writeDivided(output_->row(writeRow_), writeRow_);
    ++writeRow_;
    return 1;
}
