#include "dravolinex/filters/GaussZeilenFilter000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FilterKernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

int GaussZeilenFilter000::ZeilenMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    return run(r, in, out, true);
}

int GaussZeilenFilter000::SpaltenMittelung(int r, CI2Matrix* in, CI2Matrix* out) {
    return run(r, in, out, false);
}

int GaussZeilenFilter000::run(int r, CI2Matrix* in, CI2Matrix* out, bool rows) {
    input_ = in;
    output_ = out;
    radius_ = r;
    alongRows_ = rows;
    const int check = ParameterInitUndCheck();
    if (check == -1)
        throw dlx::kErrSizeMismatch;
    if (check != 0)
        throw dlx::kErrRefusedRadius;
    if (alongRows_) {
        for (line_ = 0; line_ < rows_; ++line_)
            ZeilenFilter();
    } else {
        for (line_ = 0; line_ < columns_; ++line_)
            SpaltenFilter();
    }
    ParameterExit();
    return 1;
}

int GaussZeilenFilter000::ParameterInitUndCheck() {
    if (!dlx::Usable(input_) || !dlx::Usable(output_) || !input_->sameSize(*output_))
        return -1;
    if (radius_ < 1)
        return -2;
    if (radius_ > input_->columns - 2 || (!alongRows_ && radius_ > input_->rows - 2))
        return -3;
    rows_ = input_->rows;
    columns_ = input_->columns;
    width_ = 2 * radius_ + 1;
    width2_ = 2 * radius_ - 1;
    stageLength_ = width_;
    const size_t levels = static_cast<size_t>(stageLength_);
    if (levels > capacity_ || !stages_) {
        stages_.reset();
        block_.reset();
        capacity_ = 0;
        stages_ = dlx::kern::scratch<int32_t>(2 * levels);
        block_ = dlx::kern::scratch<uint16_t>(2 * static_cast<size_t>(kBlock + 1) + static_cast<size_t>(radius_) + 1);
        capacity_ = levels;
    }
    return 0;
}

int GaussZeilenFilter000::ParameterExit() {
    return 1;
}

int GaussZeilenFilter000::ZeilenFilter() {
    inLine_ = input_->row(line_);
    outLine_ = output_->row(line_);
    lineStep_ = 1;
    lineLength_ = columns_;
    Puffer_Initialisierung();
    ZR_Anfang();
    ZR_Mitte();
    ZR_Ende();
    return 1;
}

int GaussZeilenFilter000::SpaltenFilter() {
    inLine_ = input_->data + line_;
    outLine_ = output_->data + line_;
    lineStep_ = columns_;
    lineLength_ = rows_;
    Puffer_Initialisierung();
    SR_Anfang();
    SR_Mitte();
    SR_Ende();
    return 1;
}

int GaussZeilenFilter000::Puffer_Initialisierung() {
    current_ = stages_.get();
    previous_ = current_ + stageLength_;
    written_ = 0;
    return 1;
}

int GaussZeilenFilter000::Puffer_Umschaltung1() {
    int32_t* const t = previous_;
    previous_ = current_;
    current_ = t;
    return 1;
}

int GaussZeilenFilter000::ZR_Anfang() {
    return start(1);
}
int GaussZeilenFilter000::ZR_Mitte() {
    return middle(1);
}
int GaussZeilenFilter000::ZR_Ende() {
    return end(1);
}
int GaussZeilenFilter000::SR_Anfang() {
    return start(columns_);
}
int GaussZeilenFilter000::SR_Mitte() {
    return middle(columns_);
}
int GaussZeilenFilter000::SR_Ende() {
    return end(columns_);
}

// x[0] is level 0 of the previous array; each of x[1] .. x[r] updates the levels there are and adds two: level
// 2t - 1 from the arrays, and level 2t, which equals it because the window of level 2t - 1 at t - 1 is the mirror
// image of the one at t. Afterwards level 2r of the previous array is y[0]. The mirrored end is kept aside first
// (behind x[L - 1], the input before it), since an output in place overwrites it before the end is fed.
int GaussZeilenFilter000::start(ptrdiff_t step) {
    const uint16_t* x = inLine_;
    const ptrdiff_t L = lineLength_;
    uint16_t* tail = block_.get() + 2 * (kBlock + 1);
    for (ptrdiff_t k = 0; k <= radius_; ++k)
        tail[k] = x[(L - 1 - k) * step];
    previousValue_ = x[0];
    previous_[0] = previousValue_;
    for (int t = 1; t <= radius_; ++t) {
        int32_t* __restrict cur = current_;
        const int32_t* __restrict prev = previous_;
        cur[0] = x[t * step];
        for (int k = 1; k <= 2 * t - 2; ++k)
            cur[k] = (cur[k - 1] + prev[k - 1]) >> 1;
        cur[2 * t - 1] = (cur[2 * t - 2] + prev[2 * t - 2]) >> 1;
        cur[2 * t] = cur[2 * t - 1];
        previousValue_ = cur[0];
        Puffer_Umschaltung1();
    }
    return 1;
}

// y[0], then one output per pixel x[r + 1] .. x[L - 1]. Along a row the pixel before a block is the input's own;
// a column is gathered behind the previous input first.
int GaussZeilenFilter000::middle(ptrdiff_t step) {
    emit(previous_[2 * radius_]);
    const ptrdiff_t L = lineLength_;
    uint16_t* gathered = block_.get() + (kBlock + 1);
    for (ptrdiff_t u = radius_ + 1; u < L; u += kBlock) {
        const ptrdiff_t n = std::min(kBlock, L - u);
        if (step == 1) {
            feed(inLine_ + u, n);
        } else {
            gathered[0] = static_cast<uint16_t>(previousValue_);
            for (ptrdiff_t i = 0; i < n; ++i)
                gathered[1 + i] = inLine_[(u + i) * step];
            feed(gathered + 1, n);
        }
    }
    return 1;
}

// The mirrored pixels x[L - 2] .. x[L - 1 - r] give the last r outputs.
int GaussZeilenFilter000::end(ptrdiff_t) {
    const uint16_t* tail = block_.get() + 2 * (kBlock + 1) + 1;
    for (ptrdiff_t u = 0; u < radius_; u += kBlock)
        feed(tail + u, std::min<ptrdiff_t>(kBlock, radius_ - u));
    return 1;
}

// Feeds the n pixels x[0 .. n - 1], x[-1] being the input fed last: level k of the block is one pass over level
// k - 1, which starts with its value at the position before the block (the previous array); the block's last values
// go into the current array. The last level goes straight into a row's output.
void GaussZeilenFilter000::feed(const uint16_t* x, ptrdiff_t n) {
    uint16_t* a = block_.get();
    uint16_t* b = a + (kBlock + 1);
    const uint16_t* from = x - 1;
    const int top = 2 * radius_;
    current_[0] = x[n - 1];
    for (int k = 1; k < top; ++k) {
        uint16_t* to = from == a ? b : a;
        dlx::kern::levelStep(from, n, to + 1);
        to[0] = static_cast<uint16_t>(previous_[k]);
        current_[k] = to[n];
        from = to;
    }
    if (lineStep_ == 1) {
        dlx::kern::levelStep(from, n, outLine_ + written_);
        written_ += n;
    } else {
        uint16_t* to = from == a ? b : a;
        dlx::kern::levelStep(from, n, to);
        for (ptrdiff_t i = 0; i < n; ++i)
            emit(to[i]);
    }
    previousValue_ = current_[0];
    Puffer_Umschaltung1();
}
