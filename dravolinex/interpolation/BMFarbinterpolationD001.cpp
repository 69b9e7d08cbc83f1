/*
 * Runs the hue-based pass sequence on top of the base's work area and owns what the sequence
 * needs: work planes, clamp limits and diagonal strides. Interpolate stores the borrowed planes,
 * sets everything up, resets pass and timing state and then calls RunPasses. During a run the
 * mosaic can be swapped for the green plane and back, so that code written for raw indices works
 * on interpolated green. The set 7 pointer operations walk the three output planes by row pairs.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD001.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>

BMFarbinterpolationD001::BMFarbinterpolationD001() {
    passCount_ = 20;
    // Entries beyond the current pass count are filled too, so a changed iteration count needs no
    // new setup of the tables.
    std::fill(std::begin(passBorders_), std::end(passBorders_), 2);
    std::fill(std::begin(passWeights_), std::end(passWeights_), 10000);
    summenRand_ = 2 * MaxGrauwert;
    inverseLut_ = GetInverseLut();
}

BMFarbinterpolationD001::~BMFarbinterpolationD001() = default;

void BMFarbinterpolationD001::ClampIterations() noexcept {
    // A negative count would shrink the reported margin below what the passes lose.
    iterationCount_ = std::clamp(iterationCount_, 0, kMaxIterations);
}

void BMFarbinterpolationD001::UpdatePassCount() {
    ClampIterations();
    // Each iteration adds two passes to ten fixed ones: 3 iterations give 16 passes.
    passCount_ = 2 * iterationCount_ + 10;
}

int BMFarbinterpolationD001::SumOfBorders(int passes) const noexcept {
    int sum = 0;
    // Stops at the table's end, as BorderOf would otherwise count its last entry again.
    for (int k = 0; k < std::min(passes, kMaxPasses); ++k)
        sum += BorderOf(k);
    return sum;
}

int BMFarbinterpolationD001::GetMaxRand() {
    // The count is refreshed first so the margin fits the iterations set last. With 3 iterations
    // and borders of 2 it is 4 + 16 * 2 = 36.
    UpdatePassCount();
    // The 4 covers the two one-column shifts of the topology change.
    return 4 + SumOfBorders(passCount_);
}

int BMFarbinterpolationD001::GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw) {
    UpdatePassCount();
    return BMFarbinterpolationD000::GetMaxSendCount(region, raw);
}

int BMFarbinterpolationD001::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    iterationCount_ = ints[dlx::interp::kInterpIterations];
    ClampIterations();
    // Stored as given; a value of 0 or less becomes 1 only when a run is set up, so GetParameter
    // can return it unchanged before that.
    hueOffset_ = ints[dlx::interp::kInterpHueOffset];
    return 1;
}

int BMFarbinterpolationD001::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[dlx::interp::kInterpIterations] = iterationCount_;
    ints[dlx::interp::kInterpHueOffset] = hueOffset_;
    return 1;
}

// A plane keeps its buffer for every size that fits in it: the interface alternates one object between a frame
// and its much smaller border strips.
int BMFarbinterpolationD001::CreateWorkPlane(dlx::Plane16& plane, int rows, int columns) {
    return plane.Reshape(rows, columns);
}

void BMFarbinterpolationD001::ReleaseWorkPlanes() noexcept {
    for (auto& p : workPlanes_)
        p.Release();
    // The shortcuts point into the released buffers and must not outlive them.
    w0_ = w1_ = w2_ = nullptr;
}

int BMFarbinterpolationD001::ParameterInitUndCheck() {
    if (const int rc = BMFarbinterpolationD000::ParameterInitUndCheck(); rc != 0)
        return rc;
    if (hueOffset_ <= 0)
        hueOffset_ = 1;
    UpdatePassCount();
    // Derived again on each call because MaxGrauwert can be changed from outside after
    // construction.
    summenRand_ = 2 * std::max(MaxGrauwert, 0);
    // The planes hold 16-bit values: a clamp range beyond them would wrap.
    limits_.lo = std::clamp(MinGrauwert, 0, 65535);
    // Using the lower limit as the floor keeps lo <= hi even if the maximum is set below the
    // minimum, as std::clamp requires.
    limits_.hi = std::clamp(MaxGrauwert, limits_.lo, 65535);
    // Index steps to the lower left and lower right neighbour: 99 and 101 for 100 columns. Raw and
    // planes need their own pair because their widths can differ.
    rawDiagonal_[0] = ptrdiff_t(rawColumns_) - 1;
    rawDiagonal_[1] = ptrdiff_t(rawColumns_) + 1;
    planeDiagonal_[0] = ptrdiff_t(outColumns_) - 1;
    planeDiagonal_[1] = ptrdiff_t(outColumns_) + 1;
    // Work planes of one size stay from call to call; a failure leaves the ones made so far to the caller's exit.
    for (auto& p : workPlanes_)
        if (CreateWorkPlane(p, outRows_, outColumns_) != 0)
            return dlx::kErrNoMemory;
    return 0;
}

int BMFarbinterpolationD001::ParameterExit() {
    return 1;
}

int BMFarbinterpolationD001::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* red, CI2Matrix* green,
                                         CI2Matrix* blue) {
    region_ = region;
    raw_ = raw;
    red_ = red;
    green_ = green;
    blue_ = blue;
    timingCounter_ = 0;
    try {
        if (const int rc = ParameterInitUndCheck(); rc != 0) {
            // The set-up may have failed after some planes were made, so all are released before
            // the error code is returned.
            ReleaseWorkPlanes();
            ParameterExit();
            return rc;
        }
        // Taken only after the set-up, since reshaping a plane may give it another buffer.
        w0_ = workPlanes_[0]->data;
        w1_ = workPlanes_[1]->data;
        w2_ = workPlanes_[2]->data;
        timeTable_->Reset();
        UpdateZeitTabelle("ParameterInitUndCheck");
        currentPass_ = 0;
        passStarted_ = false;
        // AdvancePass sets the monitor's unit only from the second pass on, so the unit of pass 0
        // is set here.
        dlx::SetPixelsPerUnit(monitor_, WeightOf(0));
        RunPasses();
    } catch (...) {
        // A cancel (or any failure) leaves nothing behind: the next run starts clean.
        ReleaseWorkPlanes();
        ParameterExit();
        throw;
    }
    // The normal exit keeps the work planes, so a next call of fitting size can reuse their
    // buffers.
    ParameterExit();
    return 0;
}

void BMFarbinterpolationD001::RunPasses() {
    RunHueSequence<BMFarbinterpolationD001>();
}

// Afterwards raw and plane indices of a pixel are equal, because stride and start are both taken
// from the output. There is one saved state, so each change has to be undone before the next.
void BMFarbinterpolationD001::ChangeTopologie(const uint16_t* standIn) {
    saved_.rawColumns = rawColumns_;
    saved_.rawRows = rawRows_;
    saved_.rawTwoRows = rawTwoRows_;
    saved_.rawDiagonal[0] = rawDiagonal_[0];
    saved_.rawDiagonal[1] = rawDiagonal_[1];
    saved_.firstRow = firstRow_;
    saved_.firstColumn = firstColumn_;
    saved_.outRowOffset = outRowOffset_;
    saved_.outColumnOffset = outColumnOffset_;
    rawColumns_ = outColumns_;
    rawRows_ = outRows_;
    rawTwoRows_ = outTwoRows_;
    rawDiagonal_[0] = planeDiagonal_[0];
    rawDiagonal_[1] = planeDiagonal_[1];
    firstRow_ = outRowOffset_;
    firstColumn_ = outColumnOffset_;
    savedRaw_ = rawPixels_;
    rawPixels_ = standIn;
}

int BMFarbinterpolationD001::ChangeTopologieBMtoGruen() {
    ChangeTopologie(green_->data);
    return 1;
}

int BMFarbinterpolationD001::ChangeTopologieBMtoGruenBack() {
    rawColumns_ = saved_.rawColumns;
    rawRows_ = saved_.rawRows;
    rawTwoRows_ = saved_.rawTwoRows;
    rawDiagonal_[0] = saved_.rawDiagonal[0];
    rawDiagonal_[1] = saved_.rawDiagonal[1];
    // The shrinking done meanwhile carries over.
    firstRow_ = outRowOffset_ - saved_.outRowOffset + saved_.firstRow;
    firstColumn_ = outColumnOffset_ - saved_.outColumnOffset + saved_.firstColumn;
    rawPixels_ = savedRaw_;
    return 1;
}

void BMFarbinterpolationD001::PassText(const char* text, int a, int b) {
    char buf[CTimeTable::kTextLength];
    // The text is a printf format with up to two int conversions; a result longer than the buffer
    // is cut off and still terminated.
    std::snprintf(buf, sizeof buf, text, a, b);
    UpdateZeitTabelle(buf);
}

int BMFarbinterpolationD001::InitPointerBereich7() {
    // Shrinks by the border of the current pass without advancing the index, so the pass must
    // already have been advanced.
    UpdateArbeitsbereich();
    // Counts row pairs, 48 for a height of 96, and is 0 once either side has vanished.
    zeilen7_ = height_ > 0 && width_ > 0 ? (height_ + 1) / 2 : 0;
    const ptrdiff_t o = ptrdiff_t(outRowOffset_) * outColumns_ + outColumnOffset_;
    CI2Matrix* planes[3] = {red_, green_, blue_};
    for (int k = 0; k < 3; ++k)
        zeile7_[k] = planes[k]->data + o;
    return 1;
}

int BMFarbinterpolationD001::UpdatePointerUndWerteZeilenanfang7() {
    for (int k = 0; k < 3; ++k) {
        // Entries 0 to 2 point at the green right of the red site in R, G and B, entries 3 to 5 at
        // the green below it.
        zelle7_[k] = zeile7_[k] + 1;
        zelle7_[3 + k] = zeile7_[k] + outColumns_;
    }
    // Measured from the green plane's first pointer, which already stands one column in, so the
    // row end has the same shift and only that pointer may be compared with it.
    zeilenende7_ = zelle7_[1] + width_;
    return 1;
}

int BMFarbinterpolationD001::UpdatePointerZeilenende7() {
    // The row pointers advance only while a row pair remains, so they do not step past the last
    // one.
    if (--zeilen7_ > 0)
        for (uint16_t*& p : zeile7_)
            p += outTwoRows_;
    return 1;
}
