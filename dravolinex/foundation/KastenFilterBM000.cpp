/*
 * Filters each colour of a 16-bit mosaic with moving window sums. KastenMittelung checks and sizes
 * everything first, then reads the rows in order: readRowSums puts horizontal window sums into the
 * ring, and the ZeilenFilter steps add the entering ring row to the column sums, subtract the
 * leaving one and write the means. Output trails input by radius_ colour rows, so a closing loop
 * drains the rest from the ring. The steps share parity_, readRow_ and writeRow_, which ties them
 * to this order.
 */
#include "dravolinex/foundation/KastenFilterBM000.h"

#include "dravolinex/foundation/FilterKernels.h"

#include <algorithm>
#include <cstring>

using dlx::kern::mirrorIndex;

KastenFilterBM000::KastenFilterBM000() noexcept = default;
KastenFilterBM000::~KastenFilterBM000() = default;

int KastenFilterBM000::KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output) {
    input_ = input;
    output_ = output;
    radius_ = r;
    try {
        if (int e = ParameterInitUndCheck(); e != 1)
            return e;
        const int n = evenRows_ / 2;
        for (readRow_ = 0; readRow_ < evenRows_; ++readRow_) {
            parity_ = readRow_ & 1;
            // Colour row k completes the window of output row k - radius_. With radius 1 and 4
            // colour rows, k = 0 collects, k = 1 writes output row 0, k = 2 and 3 write rows 1 and
            // 2, and row 3 is left for the loop below.
            const int k = readRow_ >> 1;
            uint64_t* sums = columnSums_.get() + static_cast<ptrdiff_t>(parity_) * evenColumns_;
            if (k < radius_)
                ZeilenFilter0(sums);
            else if (k == radius_)
                ZeilenFilter1(sums);
            else
                ZeilenFilter2(sums);
        }
        while (writeRow_[0] < n || writeRow_[1] < n) {
            for (parity_ = 0; parity_ < 2; ++parity_)
                if (writeRow_[parity_] < n)
                    ZeilenFilter3(columnSums_.get() + static_cast<ptrdiff_t>(parity_) * evenColumns_);
        }
        if (rows_ & 1)
            CopyLetzteZeile();
        if (columns_ & 1)
            CopyLetzteSpalte();
    } catch (...) {
        // Allocation can fail halfway. Dropping everything also clears needs_, so the next call
        // cannot take a partial set of buffers for a reusable one.
        ParameterExit();
        throw;
    }
    return 1;
}

int KastenFilterBM000::ParameterInitUndCheck() {
    if (!input_ || !output_ || !input_->sameSize(*output_))
        return -1;
    if (input_->rows > 0 && input_->columns > 0 && (!input_->data || !output_->data))
        return -1;
    if (radius_ < 1)
        return -2;
    if (radius_ > input_->columns - 2)
        return -3;
    if (radius_ > input_->rows - 2)
        return -4;
    // Radius 32767 gives a window of 65535, and 65535 * 65535 = 4294836225 still fits a 32-bit row
    // sum. The second test wants more than radius_ samples per colour, so that one reflection
    // stays inside: 6 columns with radius 3 pass the test above but hold 3 samples, not 4.
    if (radius_ > 32767 || input_->columns / 2 < radius_ + 1)
        return -3;
    if (input_->rows / 2 < radius_ + 1)
        return -4;
    rows_ = input_->rows;
    columns_ = input_->columns;
    evenRows_ = rows_ & ~1;
    evenColumns_ = columns_ & ~1;
    window_ = 2 * radius_ + 1;
    readRow_ = 0;
    writeRow_[0] = writeRow_[1] = 0;
    // A step touches colour rows p - radius_ - 1 to p + radius_. With one ring row fewer, the
    // entering row would overwrite the leaving one.
    ringRows_ = 2 * radius_ + 2;
    const size_t ec = static_cast<size_t>(evenColumns_), half = ec / 2 + 2 * static_cast<size_t>(radius_);
    const Needs needs{2 * static_cast<size_t>(ringRows_) * ec, 2 * ec, 2 * half, ec};
    // Repeated frames of one size and radius reuse the buffers; only the sums start from zero again.
    if (!ring_ || !(needs == needs_)) {
        ParameterExit();
        ring_ = dlx::kern::scratch<uint32_t>(needs.ring);
        columnSums_ = dlx::kern::scratch<uint64_t>(needs.columnSums);
        scratch_ = dlx::kern::scratch<uint16_t>(needs.scratch);
        halfSums_ = dlx::kern::scratch<uint32_t>(needs.halfSums);
        needs_ = needs;
    }
    std::memset(ring_.get(), 0, sizeof(uint32_t) * std::max<size_t>(needs.ring, 1));
    std::memset(columnSums_.get(), 0, sizeof(uint64_t) * std::max<size_t>(needs.columnSums, 1));
    return 1;
}

int KastenFilterBM000::ParameterExit() {
    ring_.reset();
    columnSums_.reset();
    scratch_.reset();
    halfSums_.reset();
    needs_ = Needs{};
    return 1;
}

// Sums even and odd columns separately, then interleaves the results so that ring columns match
// image columns. The pixels are not needed again afterwards, which is what lets the output
// overwrite the input.
uint32_t* KastenFilterBM000::readRowSums() noexcept {
    const uint16_t* x = input_->row(readRow_);
    const ptrdiff_t n = evenColumns_ / 2, half = n + 2 * static_cast<ptrdiff_t>(radius_);
    uint16_t* pe = scratch_.get();
    uint16_t* po = pe + half;
    uint32_t* se = halfSums_.get();
    uint32_t* so = se + n;
    dlx::kern::mirrorPad(x, 2, n, radius_, pe);
    dlx::kern::mirrorPad(x + 1, 2, n, radius_, po);
    dlx::kern::windowSums(pe, n, window_, se);
    dlx::kern::windowSums(po, n, window_, so);
    uint32_t* __restrict dst = ringRow(parity_, readRow_ >> 1);
    for (ptrdiff_t i = 0; i < n; ++i) {
        dst[2 * i] = se[i];
        dst[2 * i + 1] = so[i];
    }
    return dst;
}

void KastenFilterBM000::shiftColumns(uint64_t* __restrict v, const uint32_t* __restrict entering,
                                     const uint32_t* __restrict leaving) noexcept {
    // Where entering is smaller than leaving, the difference wraps modulo 2^64 and the addition
    // wraps back, so unsigned arithmetic still gives the true sum.
    for (int c = 0; c < evenColumns_; ++c)
        v[c] += static_cast<uint64_t>(entering[c]) - leaving[c];
}

void KastenFilterBM000::writeMeans(const uint64_t* __restrict v, uint16_t* __restrict dst) const noexcept {
    const uint64_t area = static_cast<uint64_t>(window_) * static_cast<uint64_t>(window_);
    const dlx::kern::Divider div(area);
    // The fast path takes the low 32 bits of a sum, so it requires an area whose largest sum fits
    // them: window 255 reaches 65025 * 65535 = 4261413375, while window 257 would exceed 2^32.
    if (div.fast) {
        const uint64_t m = div.m;
        const unsigned k = div.k;
        for (int c = 0; c < evenColumns_; ++c)
            dst[c] = static_cast<uint16_t>((uint64_t{static_cast<uint32_t>(v[c])} * m) >> k);
    } else {
        for (int c = 0; c < evenColumns_; ++c)
            dst[c] = static_cast<uint16_t>(v[c] / area);
    }
}

int KastenFilterBM000::ZeilenFilter0(uint64_t* __restrict v) {
    const uint32_t* __restrict s = readRowSums();
    for (int c = 0; c < evenColumns_; ++c)
        v[c] += s[c];
    return 1;
}

int KastenFilterBM000::ZeilenFilter1(uint64_t* __restrict v) {
    const uint32_t* __restrict s = readRowSums();
    const uint32_t* __restrict s0 = ringRow(parity_, 0);
    // Reflection puts rows 1 to radius_ on both sides of row 0, which itself counts once. For
    // radius 1 this is 2 * (s0 + s1) - s0 = s0 + 2 * s1.
    for (int c = 0; c < evenColumns_; ++c)
        v[c] = 2 * (v[c] + s[c]) - s0[c];
    writeMeans(v, output_->row(parity_));
    writeRow_[parity_] = 1;
    return 1;
}

int KastenFilterBM000::ZeilenFilter2(uint64_t* v) {
    const uint32_t* entering = readRowSums();
    // The row just read is p + radius_. The leaving row may be negative: radius 2 and p = 1 give
    // -2, which stands for row 2, as in the sum ZeilenFilter1 built.
    const int n = evenRows_ / 2, p = writeRow_[parity_];
    shiftColumns(v, entering, ringRow(parity_, static_cast<int>(mirrorIndex(p - radius_ - 1, n))));
    writeMeans(v, output_->row(parity_ + 2 * p));
    ++writeRow_[parity_];
    return 1;
}

// Continues the same sums after the last input row, with the entering row reflected too: for n =
// 6, radius 1 and p = 5, row 6 becomes row 4, which is still in the ring.
int KastenFilterBM000::ZeilenFilter3(uint64_t* v) {
    const int n = evenRows_ / 2, p = writeRow_[parity_];
    shiftColumns(v, ringRow(parity_, static_cast<int>(mirrorIndex(p + radius_, n))),
                 ringRow(parity_, static_cast<int>(mirrorIndex(p - radius_ - 1, n))));
    writeMeans(v, output_->row(parity_ + 2 * p));
    ++writeRow_[parity_];
    return 1;
}

int KastenFilterBM000::CopyLetzteZeile() {
    if (input_ != output_ && input_->data != output_->data)
        std::memmove(output_->row(rows_ - 1), input_->row(rows_ - 1), sizeof(uint16_t) * static_cast<size_t>(columns_));
    return 1;
}

int KastenFilterBM000::CopyLetzteSpalte() {
    if (input_->data == output_->data)
        return 1;
    // Runs over all rows because writeMeans stops at evenColumns_ and leaves this column
    // unwritten.
    for (int y = 0; y < rows_; ++y)
        output_->row(y)[columns_ - 1] = input_->row(y)[columns_ - 1];
    return 1;
}
