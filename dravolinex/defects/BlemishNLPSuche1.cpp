/*
 * Judges how linearly each pixel responds over a series of frames, either collecting bad pixels in
 * a defect list or writing their error as a percentage image. Both entry points validate, store
 * the arguments in members and run a set-up step that computes the fit coefficients once from the
 * times. They then walk all frames in lockstep, one pointer per frame, fitting and judging one
 * pixel before advancing. The steps communicate only through members, so fit, judge and advance
 * must run in that order.
 */
#include "dravolinex/defects/BlemishNLPSuche1.h"

#include "dravolinex/defects/DefectParameterIndex.h"

#include <climits>
#include <cmath>
#include <typeinfo>

using dlx::defects::kSearchNLPThresholdPercent;

// Runs before the callers store anything, so a refused call leaves the object as it was. Equal
// sizes matter because the walk checks only frame 0's pointer against the end. A missing buffer is
// tolerated when the frames have no pixels.
bool BlemishNLPSuche1::accept(int n, CI2Matrix** frames, int* times, const CI2Matrix* sizeOf) const noexcept {
    if (n < 2 || n > kMaxFrames || !frames || !times)
        return false;
    const CI2Matrix* f0 = frames[0];
    if (!f0 || f0->rows < 0 || f0->columns < 0)
        return false;
    const bool hasPixels = f0->rows > 0 && f0->columns > 0;
    for (int k = 0; k < n; ++k) {
        const CI2Matrix* f = frames[k];
        if (!f || !f->sameSize(*f0) || (hasPixels && !f->data))
            return false;
    }
    if (sizeOf && !sizeOf->sameSize(*f0))
        return false;
    return true;
}

// Prepares the inverse of the 2 x 2 normal equations, which depends on the times alone. For times
// 1, 2, 3: s1 = 6, s2 = 14, d = 3 * 14 - 36 = 6, so c11 = 0.5, c12 = c21 = -1 and c22 = 14 / 6.
void BlemishNLPSuche1::initCommon() noexcept {
    for (int k = 0; k < n_; ++k)
        current_[k] = images_[k]->data;
    rows_ = images_[0]->rows;
    columns_ = images_[0]->columns;
    start_ = current_[0];
    // A null buffer gives start and end both null, so the pixel loop does not run.
    end_ = start_ ? start_ + size_t(rows_) * size_t(columns_) : start_;
    // S1, S2 and D exactly: n S2 of ten 32-bit times squared needs more than 64 bits.
    __int128 s1 = 0, s2 = 0;
    for (int k = 0; k < n_; ++k) {
        s1 += times_[k];
        s2 += __int128(times_[k]) * times_[k];
    }
    const __int128 d = __int128(n_) * s2 - s1 * s1;
    degenerate_ = d == 0;
    const double dd = double(d);
    c11_ = degenerate_ ? 0.0 : double(n_) / dd;
    c12_ = c21_ = degenerate_ ? 0.0 : -double(s1) / dd;
    c22_ = degenerate_ ? 0.0 : double(s2) / dd;
}

int BlemishNLPSuche1::ParameterInitUndCheckS() {
    initCommon();
    list_->Zeilenanzahl = rows_;
    list_->Spaltenanzahl = columns_;
    points_ = list_->PunktDefektListe.get();
    points_->Reset();
    list_->AnzPunktDefekte = 0;
    return 1;
}

int BlemishNLPSuche1::ParameterInitUndCheck() {
    initCommon();
    outPixel_ = output_->data;
    return 1;
}

// With times 1, 2, 3 and values 10, 20, 33: sy = 63 and sty = 149, so a = 74.5 - 63 = 11.5 and b =
// -149 + 147 = -2. Zero pixels enter the fit as 0; only judge replaces them by 1.
inline void BlemishNLPSuche1::fit() noexcept {
    double sy = 0, sty = 0;
    for (int k = 0; k < n_; ++k) {
        const double y = *current_[k];
        sy += y;
        sty += double(times_[k]) * y;
    }
    a_ = c11_ * sty + c12_ * sy;
    b_ = c21_ * sty + c22_ * sy;
}

inline void BlemishNLPSuche1::judge() noexcept {
    double e = 0;
    // Without a line a_ and b_ are 0, and every pixel would get an error of 1 instead of 0.
    if (!degenerate_) {
        for (int k = 0; k < n_; ++k) {
            const double y = *current_[k] == 0 ? 1.0 : double(*current_[k]);
            const double dev = std::fabs(y - a_ * double(times_[k]) - b_) / y;
            e = dev > e ? dev : e;
        }
    }
    error_ = e;
}

// Compares the exact type, so a subclass takes the virtual path even if it overrides nothing.
bool BlemishNLPSuche1::ownSteps() const noexcept {
    return typeid(*this) == typeid(BlemishNLPSuche1);
}

// Low 16 bits of the truncated percentage; an overridden step may leave any error, so NaN and negatives are
// taken care of too.
uint16_t BlemishNLPSuche1::percent(double error) noexcept {
    // An error of 0.25 gives 25. An error of 700 gives 70000, stored as 70000 - 65536 = 4464.
    const double v = error * 100.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, also lands
    // here.
    if (!(v > -9.0e18))
        return 0;
    // Converting a double beyond the long long range is undefined, hence the cap.
    const long long iv = v < 9.0e18 ? static_cast<long long>(v) : LLONG_MAX;
    return static_cast<uint16_t>(iv);
}

int BlemishNLPSuche1::UpdateLinearParameter() {
    fit();
    return 1;
}

int BlemishNLPSuche1::UpdateError() {
    judge();
    return 1;
}

int BlemishNLPSuche1::UpdatePointerS() {
    for (int k = 0; k < n_; ++k)
        ++current_[k];
    return 1;
}

// The frame pointers advance through the virtual call, so an overridden UpdatePointerS also takes
// effect in classification.
int BlemishNLPSuche1::UpdatePointer() {
    UpdatePointerS();
    ++outPixel_;
    return 1;
}

int BlemishNLPSuche1::Suchen(int n, CI2Matrix** frames, int* times, CBlemishPixel2* list) {
    if (!list || !accept(n, frames, times, nullptr))
        return -1;
    images_ = frames;
    output_ = nullptr;
    times_ = times;
    n_ = n;
    list_ = list;
    ParameterInitUndCheckS();
    const size_t columns = size_t(columns_);
    if (ownSteps()) {
        // The step index gives the position: with 640 columns, i = 1300 is row 2, column 20. Empty
        // frames never enter the loop, so there is no division by zero columns.
        for (size_t i = 0; current_[0] < end_; ++i) {
            fit();
            judge();
            if (error_ > threshold_)
                points_->AddPunktDefekt(int(i / columns), int(i % columns));
            BlemishNLPSuche1::UpdatePointerS();
        }
    } else {
        // An overridden UpdatePointerS must advance current_[0] by one pixel per call; the loop's
        // end and the reported positions both depend on it.
        for (size_t i = 0; current_[0] < end_; ++i) {
            UpdateLinearParameter();
            UpdateError();
            if (error_ > threshold_)
                points_->AddPunktDefekt(int(i / columns), int(i % columns));
            UpdatePointerS();
        }
    }
    list_->AnzPunktDefekte = points_->count();
    return 1;
}

int BlemishNLPSuche1::Klassifizieren(int n, CI2Matrix** frames, int* times, CI2Matrix* output) {
    if (!output || !accept(n, frames, times, output) || (output->rows > 0 && output->columns > 0 && !output->data))
        return -1;
    images_ = frames;
    output_ = output;
    times_ = times;
    n_ = n;
    list_ = nullptr;
    ParameterInitUndCheck();
    const bool own = ownSteps();
    while (current_[0] < end_) {
        if (own) {
            fit();
            judge();
        } else {
            UpdateLinearParameter();
            UpdateError();
        }
        *outPixel_ = percent(error_);
        if (own)
            BlemishNLPSuche1::UpdatePointer();
        else
            UpdatePointer();
    }
    return 1;
}

// The parameter is in percent and the member a fraction: 20 becomes 0.2. A null array leaves the
// threshold alone and still returns 1.
int BlemishNLPSuche1::SetParameter(int*, double* doubles) {
    if (doubles)
        threshold_ = doubles[kSearchNLPThresholdPercent] / 100.0;
    return 1;
}

int BlemishNLPSuche1::GetParameter(int*, double* doubles) {
    if (doubles)
        doubles[kSearchNLPThresholdPercent] = 100.0 * threshold_;
    return 1;
}
