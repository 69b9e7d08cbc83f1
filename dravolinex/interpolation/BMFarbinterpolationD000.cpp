/*
 * Prepares and tracks the work area that derived classes walk in passes. ParameterInitUndCheck
 * aligns the region, checks the planes and caches sizes and strides; BeginPass then moves to the
 * next pass and shrinks the area by that pass's border. GetMaxSendCount plays the same shrinking
 * through in advance to predict the number of progress reports. Raw and output offsets move
 * together, so both keep pointing at the same pixel.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD000.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>

BMFarbinterpolationD000::BMFarbinterpolationD000() : timeTable_(std::make_unique<CTimeTable>()) {}

BMFarbinterpolationD000::~BMFarbinterpolationD000() = default;

// Needs region_ to be set; a missing raw mosaic counts as 0 x 0.
dlx::BayerWorkArea BMFarbinterpolationD000::AlignedArea() const {
    const int rows = raw_ ? raw_->rows : 0, columns = raw_ ? raw_->columns : 0;
    return dlx::AlignBayerWorkArea(region_->firstRow, region_->firstColumn, region_->lastRow, region_->lastColumn,
                                   region_->phase, rows, columns);
}

int BMFarbinterpolationD000::CheckPlanes(const dlx::BayerWorkArea& area) const {
    if (!raw_ || !red_ || !green_ || !blue_)
        return dlx::kErrSizeMismatch;
    if (!red_->sameSize(*green_) || !blue_->sameSize(*green_))
        return dlx::kErrSizeMismatch;
    // Missing plane objects and unequal output sizes are refused even for an empty area; only the
    // region size and buffer checks are skipped.
    if (area.height <= 0 || area.width <= 0)
        return 0; // nothing will be read or written
    // The passes write at the output offsets over the whole work area, and read up to the region's edge.
    if (green_->rows < region_->height() || green_->columns < region_->width())
        return dlx::kErrSizeMismatch;
    if (!raw_->data || !red_->data || !green_->data || !blue_->data)
        return dlx::kErrSizeMismatch;
    return 0;
}

int BMFarbinterpolationD000::ParameterInitUndCheck() {
    if (!region_)
        return dlx::kErrSizeMismatch;
    const dlx::BayerWorkArea a = AlignedArea();
    if (const int rc = CheckPlanes(a); rc != 0)
        return rc;
    rawPixels_ = raw_->data;
    rawRows_ = raw_->rows;
    rawColumns_ = raw_->columns;
    rawTwoRows_ = 2 * raw_->columns;
    firstRow_ = a.firstRow;
    firstColumn_ = a.firstColumn;
    height_ = progressHeight_ = a.height;
    width_ = progressWidth_ = a.width;
    outRowOffset_ = a.outRowOffset;
    outColumnOffset_ = a.outColumnOffset;
    outRows_ = green_->rows;
    outColumns_ = green_->columns;
    outTwoRows_ = 2 * outColumns_;
    outThreeRows_ = 3 * outColumns_;
    return 0;
}

int BMFarbinterpolationD000::ParameterExit() {
    return 1;
}

// A border of 2 turns a 100 x 80 area into 96 x 76 and moves its start by two rows and columns. An
// even border keeps the start on a red site.
int BMFarbinterpolationD000::UpdateArbeitsbereich() {
    const int b = BorderOf(currentPass_);
    firstRow_ += b;
    firstColumn_ += b;
    outRowOffset_ += b;
    outColumnOffset_ += b;
    height_ -= 2 * b;
    width_ -= 2 * b;
    progressHeight_ -= 2 * b;
    progressWidth_ -= 2 * b;
    return 1;
}

// An index outside the table uses the nearest entry, and the result is at least 1 because
// GetMaxSendCount divides by it.
int BMFarbinterpolationD000::WeightOf(int pass) const noexcept {
    const int w = passWeights_[pass < 0 ? 0 : (pass < kMaxPasses ? pass : kMaxPasses - 1)];
    return w < 1 ? 1 : w;
}

void BMFarbinterpolationD000::AdvancePass() {
    // The caller of a run clears passStarted_ and sets the unit of pass 0 itself, so the first
    // call only raises the flag.
    if (passStarted_) {
        ++currentPass_;
        dlx::SetPixelsPerUnit(monitor_, WeightOf(currentPass_));
    }
    passStarted_ = true;
}

void BMFarbinterpolationD000::BeginPass() {
    AdvancePass();
    UpdateArbeitsbereich();
}

int BMFarbinterpolationD000::UpdateZeitTabelle(const char* text) {
    timeTable_->AddMilestone(timingCounter_, text, outRows_, outColumns_, 0, 0);
    ++timingCounter_;
    return 1;
}

int BMFarbinterpolationD000::GetMaxRand() {
    return 20;
}

int BMFarbinterpolationD000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int BMFarbinterpolationD000::GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw) {
    region_ = region;
    raw_ = raw;
    if (passCount_ < 1 || !region)
        return 1;
    const dlx::BayerWorkArea a = AlignedArea();
    long long h = a.height, w = a.width, carry = 0, total = 0;
    const long long u0 = WeightOf(0);
    for (int k = 0; k < std::min(passCount_, kMaxPasses); ++k) {
        const long long b = BorderOf(k), u = WeightOf(k);
        h -= 2 * b;
        // The remainder of a pass is carried on, rescaled from the unit of pass 0 to that of the
        // current pass.
        w -= 2 * b;
        // A vanished area reports nothing (two negative sizes must not make a positive count).
        const long long n = std::max(h, 0LL) * std::max(w, 0LL) + (carry * u) / u0;
        total += n / u;
        carry = n % u;
    }
    // The walks report one row's width per row pair, hence the halving. Two passes of weight 10000
    // and border 2 on 404 x 404 give 160000 / 10000 = 16 and 156816 / 10000 = 15, so 31 / 2 + 1 =
    // 16 units. The result is at least 1 and is capped at the int maximum.
    return static_cast<int>(std::min<long long>(total / 2 + 1, 0x7fffffff));
}

int BMFarbinterpolationD000::SetParameter(int*, double*) {
    return 1;
}

int BMFarbinterpolationD000::GetParameter(int*, double*) {
    return 1;
}
