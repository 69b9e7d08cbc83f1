/*
 * Passes one plane through the search steps: the low-pass fills difference_, BildDifferenz
 * overwrites it in place with difference values, and the marking turns these into marks_, from
 * which the points are extracted. judged_ carries the success of the low-pass through the later
 * steps, so a refusal leaves no marks and no points. Suchen cuts large windows into overlapping
 * stripes and gives each to Suchen1, which binds the caller's objects, runs the steps in this
 * order and lets the objects go. Markieren takes the same path without a list and writes the marks
 * out instead.
 */
#include "dravolinex/defects/BlemishBlinkerSuche001.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/BlinkerSucheKernels.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FastFilter.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>

using namespace dlx::defects;

BlemishBlinkerSuche001::BlemishBlinkerSuche001(int maxGrauwert)
    : MaxGrauwert(maxGrauwert), timeTable_(std::make_unique<CTimeTable>()) {}

BlemishBlinkerSuche001::~BlemishBlinkerSuche001() = default;

bool BlemishBlinkerSuche001::windowInside(const CBereich* window, const CI2Matrix* image) noexcept {
    if (!window || !image || image->empty() || window->isEmpty())
        return false;
    // The last row and column are inclusive: in an image of 100 rows a lastRow of 99 passes and
    // 100 is refused.
    return window->firstRow >= 0 && window->firstColumn >= 0 && window->lastRow < image->rows &&
           window->lastColumn < image->columns;
}

bool BlemishBlinkerSuche001::bind(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) noexcept {
    window_ = window;
    image_ = image;
    list_ = list;
    points_ = list ? list->PunktDefektListe.get() : nullptr;
    judged_ = false;
    // The list is bound before this test so that a refused window still gets its old points
    // emptied.
    if (!windowInside(window, image)) {
        emptyPoints();
        return false;
    }
    return true;
}

void BlemishBlinkerSuche001::emptyPoints() noexcept {
    if (list_) {
        list_->PunktDefektListe->Reset();
        list_->AnzPunktDefekte = 0;
    }
}

void BlemishBlinkerSuche001::milestone(int id, const char* name) noexcept {
    timeTable_->AddMilestone(id, name, h_, w_, 0, 0);
}

// Needs window_ and image_ from a successful bind, since both are dereferenced unchecked.
int BlemishBlinkerSuche001::ParameterInitUndCheck() {
    imageRows_ = image_->rows;
    imageColumns_ = image_->columns;
    h_ = window_->lastRow - window_->firstRow + 1;
    w_ = window_->lastColumn - window_->firstColumn + 1;
    h2_ = 2 * h_;
    w2_ = 2 * w_;
    difference_.Ensure(h_, w_);
    windowCopy_.Ensure(h_, w_);
    marks_.Ensure(h_, w_);
    BVA_CopyMatrix(window_, image_, windowCopy_.get());
    // The plane can come from an earlier search of this size, and a refused low-pass skips the
    // marking, so old marks would survive without this clearing.
    marks_.Fill(0);
    judged_ = false;
    emptyPoints();
    return 1;
}

int BlemishBlinkerSuche001::ParameterExit() {
    // The planes stay for the next search of this size; only the caller's objects are let go.
    image_ = nullptr;
    window_ = nullptr;
    list_ = nullptr;
    points_ = nullptr;
    return 1;
}

// Leaves the smoothed values in difference_, where BildDifferenz expects them; any filter result
// other than 0 clears judged_.
bool BlemishBlinkerSuche001::lowPass() {
    judged_ = SchnelleGaussMittelungBM(radius_, windowCopy_.get(), difference_.get()) == 0;
    return judged_;
}

int BlemishBlinkerSuche001::BildDifferenz() {
    // M / 2 is the centre of the halved difference and has to be at least 1. A MaxGrauwert below 2
    // therefore ends the judgement, and the cleared judged_ makes Suchen1 skip marking and
    // extraction.
    if (!judged_ || MaxGrauwert / 2 < 1) {
        judged_ = false;
        return -1;
    }
    blinker::differenceHalved(*windowCopy_, *difference_, MaxGrauwert);
    return 0;
}

int BlemishBlinkerSuche001::BlinkerMarkierung() {
    if (!judged_ || MaxGrauwert / 2 < 1)
        return -1;
    // The centre must match the one of the difference step: MaxGrauwert 4095 gives 2047, and
    // upper_ and lower_ count from there.
    blinker::markPlain(*difference_, *marks_, blinker::MarkLimits::make(MaxGrauwert / 2, upper_, lower_), false);
    return 0;
}

int BlemishBlinkerSuche001::BlinkerMarkierung(CI2Matrix* out) {
    if (!out || !marks_ || out->rows != h_ || out->columns != w_ || !out->data)
        throw dlx::kErrSizeMismatch;
    blinker::writeMarks(*marks_, *out);
    return 0;
}

int BlemishBlinkerSuche001::BlemishExtraktion() {
    if (!list_)
        return 0;
    blinker::extractPlain(*marks_, *points_, window_->firstRow, window_->firstColumn);
    list_->AnzPunktDefekte = points_->count();
    return 0;
}

int BlemishBlinkerSuche001::Suchen1(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) {
    const bool inside = windowInside(window, image);
    // Set ahead of bind because the first milestone already logs the size; a refused window is
    // logged as 0 x 0.
    h_ = inside ? int(window->height()) : 0;
    w_ = inside ? int(window->width()) : 0;
    milestone(0, "Start Suche");
    if (!bind(window, image, list)) {
        ParameterExit();
        return 0;
    }
    ParameterInitUndCheck();
    milestone(1, "Init");
    const bool smoothed = lowPass();
    milestone(2, "Gauss Tiefpass");
    if (smoothed)
        BildDifferenz();
    milestone(3, "BildDifferenz");
    if (judged_)
        BlinkerMarkierung();
    milestone(4, "BlinkerMarkierung");
    // ParameterInitUndCheck has emptied the points, so without a judgement the counter simply
    // becomes 0.
    if (judged_)
        BlemishExtraktion();
    else if (list_)
        list_->AnzPunktDefekte = points_->count();
    milestone(5, "BlemishExtraktion");
    ParameterExit();
    return 0;
}

int BlemishBlinkerSuche001::Markieren(CBereich* window, CI2Matrix* image, CI2Matrix* out) {
    if (!bind(window, image, nullptr)) {
        ParameterExit();
        return 0;
    }
    const long long h = window->height(), w = window->width();
    if (!out || !out->data || out->rows != h || out->columns != w)
        throw dlx::kErrSizeMismatch;
    ParameterInitUndCheck();
    if (lowPass() && BildDifferenz() == 0)
        BlinkerMarkierung();
    // Reached after a refused low-pass too: the marks are then still the zeros set by
    // ParameterInitUndCheck.
    BlinkerMarkierung(out);
    ParameterExit();
    return 0;
}

int BlemishBlinkerSuche001::AddBlinkerPixel(int lowRow, int highRow, CBlemishPixel2* source, CBlemishPixel2* target) {
    if (!source || !target)
        return 0;
    PunktDefektVektor& from = *source->PunktDefektListe;
    PunktDefektVektor& to = *target->PunktDefektListe;
    // The count is fixed before the loop and each point is copied, so appended points are not
    // visited again even if source and target are the same list.
    const int n = from.count();
    for (int i = 0; i < n; ++i) {
        const PunktDefekt p = from[i];
        if (p.row >= lowRow && p.row <= highRow)
            to.AddPunktDefekt(p.row, p.col);
    }
    target->AnzPunktDefekte = to.count();
    return 0;
}

int BlemishBlinkerSuche001::Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) {
    timeTable_->Reset();
    // Suchen1 empties the list for a refused window. The test also ensures that w is at least 1
    // before it divides the budget, and leaves radii outside 1 to 1000 to the low-pass in a single
    // pass.
    if (!windowInside(window, image) || radius_ < 1 || radius_ > 1000)
        return Suchen1(window, image, list);
    const long long h = window->height(), w = window->width();
    const long long rowsPerStripe = stripeBudget_ / w + 1;
    // Rows a point's judgement reaches: the low-pass 2r, the same-colour neighbours 2, the adjacent marks 1.
    const long long reach = 2LL * radius_ + 3;
    // Each new stripe starts rowsPerStripe - 2 * reach + 1 rows after the one before, so this
    // lower bound keeps the step at 1 or more and the loop ends.
    if (rowsPerStripe > h || rowsPerStripe < 2 * reach)
        return Suchen1(window, image, list);

    CBlemishPixel2 stripeList(10000);
    CBereich stripe = *window;
    const long long last = window->lastRow;
    long long start = window->firstRow;
    long long end = std::min(start + rowsPerStripe, last);
    // With w = 4096, radius 1 and a window of rows 0 to 199, rowsPerStripe is 65 and reach 5. The
    // first stripe spans rows 0 to 65 and keeps 0 to 60; the second starts at 65 - 10 + 1 = 56,
    // ends at 121 and keeps 61 to 116.
    for (bool first = true;; first = false) {
        stripe.firstRow = int(start);
        stripe.lastRow = int(end);
        Suchen1(&stripe, image, &stripeList);
        const bool final = end == last;
        // Half-open: this stripe keeps up to end - reach, the next one starts keeping at end - reach + 1.
        const long long low = first ? start : start + reach;
        const long long high = final ? last : end - reach;
        AddBlinkerPixel(int(low), int(high), &stripeList, list);
        if (final)
            break;
        start = end - 2 * reach + 1;
        end = std::min(start + rowsPerStripe, last);
    }
    return 0;
}

int BlemishBlinkerSuche001::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    radius_ = ints[kBlkGaussRadius];
    // The doubling is done in long long because an extreme radius would overflow an int; radius 5
    // gives 11, radius -3 gives 1.
    windowSize_ = int(std::clamp(2LL * radius_ + 1, 1LL, 2001LL)); // only meaningful for accepted radii
    upper_ = ints[kBlkDiffUpper];
    lower_ = ints[kBlkDiffLower];
    return 1;
}

int BlemishBlinkerSuche001::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[kBlkGaussRadius] = radius_;
    ints[kBlkDiffUpper] = upper_;
    ints[kBlkDiffLower] = lower_;
    return 1;
}
