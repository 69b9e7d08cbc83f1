#include "dravolinex/filters/GaussZeilenFilter000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FilterKernels.h"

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
    const size_t length = static_cast<size_t>(alongRows_ ? columns_ : rows_) + 2 * static_cast<size_t>(radius_);
    if (length > scratchLength_ || !levelA_) {
        levelA_.reset();
        levelB_.reset();
        scratchLength_ = 0;
        levelA_ = dlx::kern::scratch<uint16_t>(length);
        levelB_ = dlx::kern::scratch<uint16_t>(length);
        scratchLength_ = length;
    }
    return 0;
}

int GaussZeilenFilter000::ParameterExit() {
    return 1;
}

int GaussZeilenFilter000::ZeilenFilter() {
    const uint16_t* x = input_->row(line_);
    dlx::kern::mirrorPad(x, 1, columns_, radius_, levelA_.get());
    dlx::kern::binomialMirrored(levelA_.get(), columns_, radius_, output_->row(line_), levelB_.get());
    return 1;
}

int GaussZeilenFilter000::SpaltenFilter() {
    // Gathered into the level scratch, smoothed as a row and scattered back: nothing in the library runs the
    // column form on a hot path.
    const ptrdiff_t n = rows_;
    dlx::kern::mirrorPad(input_->data + line_, columns_, n, radius_, levelA_.get());
    uint16_t* a = levelA_.get();
    uint16_t* b = levelB_.get();
    const ptrdiff_t len = n + 2 * radius_;
    for (int k = 1; k <= 2 * radius_; ++k) {
        dlx::kern::levelStep(a, len - k, b);
        std::swap(a, b);
    }
    uint16_t* y = output_->data + line_;
    for (ptrdiff_t i = 0; i < n; ++i)
        y[i * columns_] = a[i];
    return 1;
}
