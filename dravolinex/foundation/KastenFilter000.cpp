/*
 * Computes square-window means, or plain sums in the derived filter, by keeping one running sum
 * per column and changing it by one entering and one leaving row. KastenMittelung checks the
 * arguments, takes the buffers and calls the row steps in the fixed order 0, 1, 2, 3, which hand
 * over through readRow_, writeRow_, the ring and the column sums. Output trails input by the
 * radius, so in an in-place run a row is overwritten only after its sums are in the ring.
 */
#include "dravolinex/foundation/KastenFilter000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FilterKernels.h"

#include <cstring>

using dlx::kern::mirrorIndex;

namespace {

// A buffer of at least n entries: the kept one when it is large enough, else a new one.
template <class T> void takeBuffer(std::unique_ptr<T[]>& buffer, size_t& capacity, size_t n, bool keep) {
    if (keep && buffer && capacity >= n)
        return;
    // The old buffer goes before the new one is taken, and the capacity stays 0 if the allocation
    // throws, matching the empty pointer.
    buffer.reset();
    capacity = 0;
    buffer = dlx::kern::scratch<T>(n);
    capacity = n;
}

} // namespace

KastenFilter000::KastenFilter000() noexcept = default;
KastenFilter000::~KastenFilter000() = default;

int KastenFilter000::KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output) {
    input_ = input;
    output_ = output;
    radius_ = r;
    try {
        // With 10 rows and radius 2, input rows 0 and 1 are only summed, row 2 yields output row
        // 0, rows 3 to 9 yield outputs 1 to 7, and ZeilenFilter3 writes 8 and 9.
        ParameterInitUndCheck();
        for (readRow_ = 0; readRow_ < radius_; ++readRow_)
            ZeilenFilter0();
        ZeilenFilter1();
        for (readRow_ = radius_ + 1; readRow_ < rows_; ++readRow_) {
            ZeilenFilter2();
            dlx::ReportPixels(Ueberwachung, columns_);
        }
        // Ends only because ZeilenFilter3 advances writeRow_; an override has to do the same.
        while (writeRow_ < rows_) {
            ZeilenFilter3();
            dlx::ReportPixels(Ueberwachung, columns_);
        }
    } catch (...) {
        // A failed or cancelled call drops even buffers that are to be kept; output rows already
        // written stay as they are.
        ParameterExit();
        ReleaseBuffers();
        throw;
    }
    ParameterExit();
    return 1;
}

void KastenFilter000::ReleaseBuffers() noexcept {
    ring_.reset();
    columnSums_.reset();
    padded_.reset();
    ringCapacity_ = columnCapacity_ = paddedCapacity_ = 0;
}

int KastenFilter000::ParameterInitUndCheck() {
    if (!input_ || !output_ || !input_->sameSize(*output_))
        throw dlx::kErrSizeMismatch;
    // Formed in 64 bits so that a huge radius cannot overflow. Radius 1 already needs 5 rows and 5
    // columns, so an empty plane is refused here. The upper limit keeps a row sum within 32 bits:
    // 65535 samples of 65535 give 4294836225.
    const long long w = 2LL * radius_ + 1;
    if (radius_ < 1 || radius_ > 32767 || w > input_->columns - 2LL || w > input_->rows - 2LL)
        throw dlx::kErrRefusedRadius;
    if (!input_->data || !output_->data)
        throw dlx::kErrSizeMismatch;
    rows_ = input_->rows;
    columns_ = input_->columns;
    window_ = static_cast<int>(w);
    ringRows_ = 2 * radius_ + 2;
    readRow_ = 0;
    writeRow_ = 0;
    // Kept buffers serve calls on planes of one size (with any radius that fits them); another size frees them.
    if (keptRows_ != rows_ || keptColumns_ != columns_)
        ReleaseBuffers();
    keptRows_ = rows_;
    keptColumns_ = columns_;
    const size_t ringSize = static_cast<size_t>(ringRows_) * static_cast<size_t>(columns_);
    const size_t columns = static_cast<size_t>(columns_);
    takeBuffer(ring_, ringCapacity_, ringSize, keepBuffers_);
    takeBuffer(columnSums_, columnCapacity_, columns, keepBuffers_);
    takeBuffer(padded_, paddedCapacity_, columns + 2 * static_cast<size_t>(radius_), keepBuffers_);
    // Kept buffers still hold the previous call's sums, and ZeilenFilter0 adds to the columns
    // without setting them first.
    std::memset(ring_.get(), 0, ringSize * sizeof(uint32_t));
    std::memset(columnSums_.get(), 0, columns * sizeof(uint64_t));
    return 1;
}

int KastenFilter000::ParameterExit() {
    if (!keepBuffers_)
        ReleaseBuffers();
    return 1;
}

// With 10 rows and radius 2, output row 9 asks for row 11, which mirrors to 7.
int KastenFilter000::enteringRow(int outputRow) const noexcept {
    return static_cast<int>(mirrorIndex(static_cast<ptrdiff_t>(outputRow) + radius_, rows_));
}

// This is the top row of the previous output row's window: for output row 1 and radius 2, row -2
// mirrors to 2.
int KastenFilter000::leavingRow(int outputRow) const noexcept {
    return static_cast<int>(mirrorIndex(static_cast<ptrdiff_t>(outputRow) - radius_ - 1, rows_));
}

void KastenFilter000::rowSums(const uint16_t* src, uint32_t* dst) const noexcept {
    dlx::kern::mirrorPad(src, 1, columns_, radius_, padded_.get());
    dlx::kern::windowSums(padded_.get(), columns_, window_, dst);
}

uint32_t* KastenFilter000::readRowSums() noexcept {
    uint32_t* sums = ringRow(readRow_);
    rowSums(input_->row(readRow_), sums);
    return sums;
}

void KastenFilter000::addToColumns(const uint32_t* __restrict sums) noexcept {
    uint64_t* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] += sums[c];
}

// The mirrored first window holds rows 1 to r twice and row 0 once. With radius 1 and row sums 5
// and 7 this gives 2 (5 + 7) - 5 = 19, which is 7 + 5 + 7.
void KastenFilter000::startColumns(const uint32_t* __restrict sumsRowR, const uint32_t* __restrict sumsRow0) noexcept {
    uint64_t* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        v[c] = 2 * (v[c] + sumsRowR[c]) - sumsRow0[c];
}

// Widening before the subtraction matters: 5 entering and 8 leaving must wrap at 64 bits to lower
// a sum of 100 to 97; a 32-bit wrap would add almost 2^32.
void KastenFilter000::shiftColumns(const uint32_t* __restrict entering, const uint32_t* __restrict leaving) noexcept {
    uint64_t* __restrict v = columnSums_.get();
    // Unsigned wrap-around in the intermediate is intended: every window sum itself is non-negative.
    for (int c = 0; c < columns_; ++c)
        v[c] += static_cast<uint64_t>(entering[c]) - leaving[c];
}

// A window sum is at most the area times 65535, so the mean fits 16 bits. The fast branch uses
// only the low 32 bits of the sum.
void KastenFilter000::writeMeans(uint16_t* __restrict dst) const noexcept {
    const uint64_t* __restrict v = columnSums_.get();
    const uint64_t area = static_cast<uint64_t>(window_) * static_cast<uint64_t>(window_);
    dlx::kern::Divider div(area);
    if (div.fast) {
        for (int c = 0; c < columns_; ++c)
            dst[c] = static_cast<uint16_t>((uint64_t{static_cast<uint32_t>(v[c])} * div.m) >> div.k);
    } else {
        for (int c = 0; c < columns_; ++c)
            dst[c] = static_cast<uint16_t>(v[c] / area);
    }
}

// For radius 1 and nine pixels of 8000 the sum 72000 is stored as 6464.
void KastenFilter000::writeSums(uint16_t* __restrict dst) const noexcept {
    const uint64_t* __restrict v = columnSums_.get();
    for (int c = 0; c < columns_; ++c)
        dst[c] = static_cast<uint16_t>(v[c]);
}

int KastenFilter000::ZeilenFilter0() {
    addToColumns(readRowSums());
    return 1;
}

int KastenFilter000::ZeilenFilter1() {
    startColumns(readRowSums(), ringRow(0));
    writeMeans(output_->row(0));
    writeRow_ = 1;
    return 1;
}

// The entering row is summed into the ring before the leaving row is fetched. The ring therefore
// needs one row more than the window, or the new sums would overwrite the leaving ones.
int KastenFilter000::ZeilenFilter2() {
    const uint32_t* entering = readRowSums();
    shiftColumns(entering, ringRow(leavingRow(writeRow_)));
    writeMeans(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}

int KastenFilter000::ZeilenFilter3() {
    shiftColumns(ringRow(enteringRow(writeRow_)), ringRow(leavingRow(writeRow_)));
    writeMeans(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}

int KastenFilter001::ZeilenFilter0() {
    return KastenFilter000::ZeilenFilter0();
}

int KastenFilter001::ZeilenFilter1() {
    startColumns(readRowSums(), ringRow(0));
    writeSums(output_->row(0));
    writeRow_ = 1;
    return 1;
}

int KastenFilter001::ZeilenFilter2() {
    const uint32_t* entering = readRowSums();
    shiftColumns(entering, ringRow(leavingRow(writeRow_)));
    writeSums(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}

int KastenFilter001::ZeilenFilter3() {
    shiftColumns(ringRow(enteringRow(writeRow_)), ringRow(leavingRow(writeRow_)));
    writeSums(output_->row(writeRow_));
    ++writeRow_;
    return 1;
}
