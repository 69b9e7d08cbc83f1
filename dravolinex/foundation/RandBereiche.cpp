/*
 * Splits the output of a neighbourhood operation into four border strips and a core, and moves
 * pixels for the strips. The constructors fix the area and the output size, SetRand sets the strip
 * thickness, and the Get functions then derive an input region with margins and the matching
 * output region, so SetRand has to come before them. CreateBrcAlgRandCopy fills a work plane from
 * such an input region, mirroring what lies outside the input, and CopyBrc puts the processed
 * strip into the output. The derived classes align the area to a column step and scale the output
 * size.
 */
#include "dravolinex/foundation/RandBereiche.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Saturates instead of wrapping, so an extreme coordinate keeps its sign and order.
inline int32_t sat(long long v) noexcept {
    return static_cast<int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Reflection at the edge samples, repeated with period 2 (n - 1) so that any index lands inside; n = 1 maps
// everything to 0. For an overshoot smaller than n this is the single mirror -k -> k, n - 1 + k -> n - 1 - k.
inline long long fold(long long i, long long n) noexcept {
    if (n <= 1)
        return 0;
    // For n = 5 the period is 8: index -2 has remainder -2, becomes 6 and folds to 2, and index 6
    // folds to 2 as well. The correction for t < 0 is needed because % takes the sign of i.
    const long long period = 2 * (n - 1);
    long long t = i % period;
    if (t < 0)
        t += period;
    return t < n ? t : period - t;
}

// Moves v into 0 .. n - 1 by steps of s: up while negative, then down while at or beyond n.
inline long long stepInto(long long v, long long n, long long s) noexcept {
    if (v < 0)
        v += s * ((-v + s - 1) / s);
    if (v >= n)
        v -= s * ((v - n + s) / s);
    return v;
}

} // namespace

// Either pointer may be null, in which case the members concerned keep their initial values. The
// output starts out as large as the area; derived constructors recompute it after fitting.
RandBereiche000::RandBereiche000(CI2Matrix* input, CBereich_Offset* a) noexcept {
    if (input) {
        inputRows = input->rows;
        inputColumns = input->columns;
    }
    if (a)
        area = *a;
    outputRows = sat(area.height());
    outputColumns = sat(area.width());
}

RandBereiche000::~RandBereiche000() = default;

// Leaves the phase of a CBereich_Offset alone, which is why the Get functions call SetRotOffset on
// the input region afterwards.
void RandBereiche000::setRegion(CBereich* r, long long r0, long long c0, long long r1, long long c1) noexcept {
    r->firstRow = sat(r0);
    r->firstColumn = sat(c0);
    r->lastRow = sat(r1);
    r->lastColumn = sat(c1);
}

int RandBereiche000::SetRand(int n) noexcept {
    // A strip is at least 2 wide, also for zero or negative n.
    borderWidth = std::max(n, 2);
    return 1;
}

int RandBereiche000::GetLinkenRandBereich(CBereich_Offset* in, CBereich_Offset* out) noexcept {
    // The input region spans b steps plus a margin of m steps on both sides. With first column
    // 100, s = 2, m = 3 and b = 4 it runs from 94 to 113, 20 columns. It may leave the plane;
    // CreateBrcAlgRandCopy folds such coordinates back.
    const long long a = rowStep(), s = columnStepOf(), m = margin(), mr = rowMargin(), b = borderWidth;
    setRegion(in, area.firstRow - mr * a, area.firstColumn - m * s, area.lastRow + mr * a,
              area.firstColumn + b * s + m * s - 1);
    SetRotOffset(in);
    setRegion(out, 0, 0, outputRows - 1LL, sideWidth() - 1);
    return 1;
}

int RandBereiche000::GetRechtenRandBereich(CBereich_Offset* in, CBereich_Offset* out) noexcept {
    // Mirror image of the left strip, counted back from the last column: with last column 199 and
    // the same numbers it runs from 186 to 205.
    const long long a = rowStep(), s = columnStepOf(), m = margin(), mr = rowMargin(), b = borderWidth;
    setRegion(in, area.firstRow - mr * a, area.lastColumn - b * s - m * s + 1, area.lastRow + mr * a,
              area.lastColumn + m * s);
    SetRotOffset(in);
    setRegion(out, 0, outColumns() - sideWidth(), outputRows - 1LL, outColumns() - 1);
    return 1;
}

int RandBereiche000::GetOberenRandBereich(CBereich_Offset* in, CBereich_Offset* out) noexcept {
    // Takes the full width including both side margins. The side strips span the full height, so
    // the corners belong to two strips.
    const long long a = rowStep(), s = columnStepOf(), m = margin(), mr = rowMargin(), br = rowBorder();
    setRegion(in, area.firstRow - mr * a, area.firstColumn - m * s, area.firstRow + br * a + mr * a - 1,
              area.lastColumn + m * s);
    SetRotOffset(in);
    setRegion(out, 0, 0, capHeight() - 1, outColumns() - 1);
    return 1;
}

int RandBereiche000::GetUnterenRandBereich(CBereich_Offset* in, CBereich_Offset* out) noexcept {
    // Counted back from the last row, so the strip ends flush with the area whatever its height.
    const long long a = rowStep(), s = columnStepOf(), m = margin(), mr = rowMargin(), br = rowBorder();
    setRegion(in, area.lastRow - br * a - mr * a + 1, area.firstColumn - m * s, area.lastRow + mr * a,
              area.lastColumn + m * s);
    SetRotOffset(in);
    setRegion(out, outputRows - capHeight(), 0, outputRows - 1LL, outColumns() - 1);
    return 1;
}

int RandBereiche000::SetKernBrc(CBereich* core) noexcept {
    // The core is what the strips leave over: 100 output rows with caps of 8 give rows 8 to 91. If
    // the strips meet or overlap, last falls below first and the core is empty. Success is 0 here,
    // not 1.
    setRegion(core, capHeight(), sideWidth(), outputRows - capHeight() - 1, outColumns() - sideWidth() - 1);
    return 0;
}

int RandBereiche000::SetRotOffset(CBereich_Offset* strip) noexcept {
    // Parity of a negative coordinate is that of its absolute value (two's complement: the low bit).
    const int columnFlip = (strip->firstColumn & 1) != (area.phase & 1) ? 1 : 0;
    const int rowFlip = (strip->firstRow & 1) != ((area.phase >> 1) & 1) ? 2 : 0;
    strip->phase = columnFlip + rowFlip;
    return 1;
}

int RandBereiche000::RandBereichMatrixAbgleich() noexcept {
    // Clamps both corners and then lifts last to first, so at least one pixel remains. The output
    // size is not recomputed here.
    area.firstColumn = std::clamp(area.firstColumn, 0, std::max(inputColumns - 1, 0));
    area.lastColumn = std::clamp(area.lastColumn, 0, std::max(inputColumns - 1, 0));
    area.firstRow = std::clamp(area.firstRow, 0, std::max(inputRows - 1, 0));
    area.lastRow = std::clamp(area.lastRow, 0, std::max(inputRows - 1, 0));
    area.lastColumn = std::max(area.lastColumn, area.firstColumn);
    area.lastRow = std::max(area.lastRow, area.firstRow);
    return 1;
}

int RandBereiche000::CreateBrcAlgRandCopy(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* work) noexcept {
    if (!region || !input || !work)
        return -1;
    const long long h = region->height(), w = region->width();
    // Tested before the empty case: a region that is too large fails, while an empty one succeeds
    // without looking at the plane data.
    if (h > work->rows || w > work->columns)
        return -1;
    if (h < 1 || w < 1)
        return 1;
    const long long rows = input->rows, cols = input->columns;
    if (rows < 1 || cols < 1 || !input->data || !work->data)
        return -1;
    const long long r0 = region->firstRow, c0 = region->firstColumn;
    // Columns inside the input plane are one block copy per row; the margins take folded columns.
    const long long in0 = std::clamp(c0, 0LL, cols), in1 = std::clamp(c0 + w, 0LL, cols); // [in0, in1)
    // For c0 = -2, w = 6 and 10 input columns, left is 2 and inner is 4. A region entirely beside
    // the plane gets inner = 0, and all its columns are folded.
    const long long left = std::clamp(in0 - c0, 0LL, w), inner = std::max(in1 - in0, 0LL);
    for (long long i = 0; i < h; ++i) {
        const uint16_t* src = input->data + fold(r0 + i, rows) * cols;
        uint16_t* dst = work->data + i * work->columns;
        for (long long j = 0; j < left; ++j)
            dst[j] = src[fold(c0 + j, cols)];
        if (inner > 0)
            std::memcpy(dst + left, src + in0, sizeof(uint16_t) * static_cast<size_t>(inner));
        for (long long j = left + inner; j < w; ++j)
            dst[j] = src[fold(c0 + j, cols)];
    }
    return 1;
}

int RandBereiche000::CopyBrc(CBereich_Offset* strip, CI2Matrix* work, CI2Matrix* output) noexcept {
    if (!strip || !work || !output)
        return 2;
    int result = 1;
    // Cutting the strip at the top or left must advance the start in the work plane equally, or
    // the pixels would shift: rows -2 to 5 become 0 to 5 and skip two work rows. The result 2
    // reports clipping or a refused call.
    long long r0 = strip->firstRow, r1 = strip->lastRow, c0 = strip->firstColumn, c1 = strip->lastColumn;
    long long topCut = 0, leftCut = 0;
    if (r0 < 0)
        topCut = -r0, r0 = 0, result = 2;
    if (r1 > output->rows - 1LL)
        r1 = output->rows - 1LL, result = 2;
    if (c0 < 0)
        leftCut = -c0, c0 = 0, result = 2;
    if (c1 > output->columns - 1LL)
        c1 = output->columns - 1LL, result = 2;
    const long long wr = workRowOffset() + topCut, wc = workColumnOffset() + leftCut;
    // A work result too small for the strip is clipped as well: nothing is read outside it.
    if (wr < 0 || wc < 0)
        return 2;
    if (r1 - r0 + 1 > work->rows - wr)
        r1 = r0 + work->rows - wr - 1, result = 2;
    if (c1 - c0 + 1 > work->columns - wc)
        c1 = c0 + work->columns - wc - 1, result = 2;
    // A strip that was empty from the start still returns 1, because nothing had to be cut.
    if (r1 < r0 || c1 < c0 || !work->data || !output->data)
        return result;
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(c1 - c0 + 1);
    for (long long y = r0; y <= r1; ++y)
        std::memcpy(output->data + y * output->columns + c0, work->data + (wr + y - r0) * work->columns + wc, bytes);
    return result;
}

// Factors are raised to at least 1 because fitArea divides by them. The area may move in fitArea,
// so the size set by the base constructor is replaced.
RandBereiche001::RandBereiche001(CI2Matrix* input, CBereich_Offset* a, int rowFactorArg, int step) noexcept
    : RandBereiche000(input, a), rowFactor(std::max(rowFactorArg, 1)), columnStep(std::max(step, 1)) {
    fitArea(false);
    outputRows = sat(area.height());
    outputColumns = sat(area.width());
}

void RandBereiche001::fitArea(bool raiseRows) noexcept {
    const long long s = columnStep, a = rowFactor;
    long long c0 = area.firstColumn, c1 = area.lastColumn;
    const long long width = c1 - c0 + 1;
    // Remainders with the sign of the value, so a negative odd first column always moves.
    const long long c0n = (c0 % 2 == area.phase % 2) ? c0 : c0 + 1;
    // The width is rounded up to whole steps: columns 5 to 11 with phase 0 and s = 4 start at 6,
    // and width 7 becomes 8, ending at 13. With 12 input columns the end then steps back to 9.
    long long c1n = c0n + s * ((width + s - 1) / s) - 1;
    long long c0f = stepInto(c0n, inputColumns, s);
    c1n = stepInto(c1n, inputColumns, s);
    if (c0f > c1n)
        c1n = c0f;
    long long r0 = area.firstRow, r1 = area.lastRow;
    if (raiseRows)
        r1 = r0 + a * ((r1 - r0 + 1 + a - 1) / a) - 1;
    const long long lastRow = std::max(inputRows - 1LL, 0LL);
    r0 = std::clamp(r0, 0LL, lastRow);
    r1 = std::clamp(r1, 0LL, lastRow);
    if (r1 < r0)
        r1 = r0;
    setRegion(&area, r0, c0f, r1, c1n);
}

int RandBereiche001::RandBereichMatrixAbgleich() noexcept {
    // Columns move by whole steps to stay on the step grid: with s = 2, a first column of -3
    // becomes 1, where clamping would give 0. Rows are simply clamped.
    const long long s = columnStep;
    long long c0 = stepInto(area.firstColumn, inputColumns, s), c1 = stepInto(area.lastColumn, inputColumns, s);
    if (c1 < c0)
        c1 = c0;
    area.firstColumn = sat(c0);
    area.lastColumn = sat(c1);
    area.firstRow = std::clamp(area.firstRow, 0, std::max(inputRows - 1, 0));
    area.lastRow = std::clamp(area.lastRow, 0, std::max(inputRows - 1, 0));
    area.lastRow = std::max(area.lastRow, area.firstRow);
    return 1;
}

RandBereiche002::RandBereiche002(CI2Matrix* input, CBereich_Offset* a, int rowFactorArg, int step, int p,
                                 int q) noexcept
    : RandBereiche001(input, a, rowFactorArg, step), outputRowFactor(p), outputColumnFactor(q) {
    fitArea(false);
    // Each step of input columns yields one output column, while rows are multiplied: height 10
    // and width 40 with p = 2 and step 4 give 20 x 10.
    outputRows = sat(area.height() * outputRowFactor);
    outputColumns = sat(area.width() / columnStep);
}

RandBereiche003::RandBereiche003(CI2Matrix* input, CBereich_Offset* a, int rowFactorArg, int step, int p,
                                 int q) noexcept
    : RandBereiche001(input, a, rowFactorArg, step), outputRowFactor(p), outputColumnFactor(q) {
    fitArea(true);
    // Multiplies before dividing to lose no fraction early. Ten rows with rowFactor 4 are raised
    // to 12 if the input has them, and p = 3 then gives 9 output rows.
    outputRows = sat(area.height() * outputRowFactor / rowFactor);
    outputColumns = sat(area.width() * outputColumnFactor / columnStep);
}

// Sets the same thickness for side strips and caps; the overload below sets them separately, each
// with the minimum of 2.
int RandBereiche003::SetRand(int n) noexcept {
    borderWidth = std::max(n, 2);
    rowBorderWidth = std::max(n, 2);
    return 1;
}

int RandBereiche003::SetRand(int n, int v) noexcept {
    borderWidth = std::max(n, 2);
    rowBorderWidth = std::max(v, 2);
    return 1;
}
