#include "dravolinex/foundation/GaussFilter000.h"

#include "dravolinex/foundation/FilterKernels.h"

#include <cstring>

using dlx::kern::floorAvg;

GaussFilter000::GaussFilter000() noexcept = default;
GaussFilter000::~GaussFilter000() = default;

int GaussFilter000::GaussMittelung(int r, CI2Matrix* input, CI2Matrix* output) {
    input_ = input;
    output_ = output;
    radius_ = r;
    try {
        if (int e = ParameterInitUndCheck(); e != 1)
            return e;
        readRow_ = 0;
        ZeilenFilter0();
        for (readRow_ = 1; readRow_ < radius_; ++readRow_)
            ZeilenFilter1();
        ZeilenFilter1_();
        for (readRow_ = radius_ + 1; readRow_ < rows_; ++readRow_)
            ZeilenFilter2();
        while (writeRow_ < rows_)
            ZeilenFilter3();
    } catch (...) {
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 1;
}

int GaussFilter000::ParameterInitUndCheck() {
    if (!input_ || !output_ || !input_->sameSize(*output_))
        return -1;
    if (input_->rows > 0 && input_->columns > 0 && (!input_->data || !output_->data))
        return -1;
    if (radius_ < 1)
        return -2;
    if (radius_ > input_->columns - 2)
        return -3;
    if (input_->rows < radius_ + 1LL)
        return -4; // the mirrored start needs rows 1 .. r
    rows_ = input_->rows;
    columns_ = input_->columns;
    writeRow_ = 0;
    const size_t cols = static_cast<size_t>(columns_), r = static_cast<size_t>(radius_);
    ring_ = dlx::kern::scratch<uint16_t>((r + 1) * cols);
    stack_ = dlx::kern::scratch<uint16_t>((2 * r + 2) * cols);
    padded_ = dlx::kern::scratch<uint16_t>(2 * (cols + 2 * r));
    return 1;
}

int GaussFilter000::ParameterExit() {
    ring_.reset();
    stack_.reset();
    padded_.reset();
    return 1;
}

uint16_t* GaussFilter000::rowPass() noexcept {
    uint16_t* y = padded_.get();
    uint16_t* scratch = y + columns_ + 2 * radius_;
    uint16_t* dst = ringRow(readRow_);
    dlx::kern::mirrorPad(input_->row(readRow_), 1, columns_, radius_, y);
    dlx::kern::binomialMirrored(y, columns_, radius_, dst, scratch);
    return dst;
}

// Row n of the mirrored start carries levels 0 .. 2n. Level 2n - 1 of row n - 1 does not exist; it equals
// level 2n - 1 of row n (the two windows are mirror images, and pairwise halving is symmetric), so level 2n of
// row n is level 2n - 1 itself.
void GaussFilter000::pushGrowing(const uint16_t* x, int n) noexcept {
    uint16_t* __restrict t = level(2 * radius_ + 1);
    std::memcpy(t, x, sizeof(uint16_t) * static_cast<size_t>(columns_));
    for (int k = 1; k <= 2 * n - 1; ++k) {
        uint16_t* __restrict prev = level(k - 1);
        for (int c = 0; c < columns_; ++c) {
            const uint16_t u = prev[c];
            prev[c] = t[c];
            t[c] = floorAvg(t[c], u);
        }
    }
    const int top = n == 0 ? 0 : 2 * n - 1;
    std::memcpy(level(top), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
    if (n > 0)
        std::memcpy(level(2 * n), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
}

void GaussFilter000::pushFull(const uint16_t* x) noexcept {
    uint16_t* __restrict t = level(2 * radius_ + 1);
    std::memcpy(t, x, sizeof(uint16_t) * static_cast<size_t>(columns_));
    for (int k = 1; k <= 2 * radius_; ++k) {
        uint16_t* __restrict prev = level(k - 1);
        for (int c = 0; c < columns_; ++c) {
            const uint16_t u = prev[c];
            prev[c] = t[c];
            t[c] = floorAvg(t[c], u);
        }
    }
    std::memcpy(level(2 * radius_), t, sizeof(uint16_t) * static_cast<size_t>(columns_));
}

int GaussFilter000::ZeilenFilter0() {
    pushGrowing(rowPass(), 0);
    return 1;
}

int GaussFilter000::ZeilenFilter1() {
    pushGrowing(rowPass(), readRow_);
    return 1;
}

int GaussFilter000::ZeilenFilter1_() {
    pushGrowing(rowPass(), radius_);
    std::memcpy(output_->row(0), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    writeRow_ = 1;
    return 1;
}

int GaussFilter000::ZeilenFilter2() {
    pushFull(rowPass());
    std::memcpy(output_->row(writeRow_), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    ++writeRow_;
    return 1;
}

int GaussFilter000::ZeilenFilter3() {
    // Output row p needs mirrored input row 2 (rows - 1) - (p + r), whose row result is still in the ring.
    const int mirrored = 2 * (rows_ - 1) - (writeRow_ + radius_);
    pushFull(ringRow(mirrored));
    std::memcpy(output_->row(writeRow_), level(2 * radius_), sizeof(uint16_t) * static_cast<size_t>(columns_));
    ++writeRow_;
    return 1;
}
