/*
 * Turns the raw Bayer images of a multi-shot scan into colour planes and then into finished red,
 * green and blue. A caller places the shots one after another into the same planes, then can
 * mirror the borders, measure per-shot means, derive gains from them, apply the gains and run one
 * of the output functions. Nothing is remembered between calls: data passes through the caller's
 * planes and the S and F arrays, so the order is the caller's duty. Later stages recognise a shot
 * by pixel position modulo the steps, so statistics and balance need the same steps.
 */
#include "dravolinex/interfaces/piezo/ScanAssembly.h"

#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Also proves both planes usable, so once it has passed, callers read sizes and rows of either
// plane without another null check.
bool SameSize(const CI2Matrix* a, const CI2Matrix* b) noexcept {
    return dlx::Usable(a) && dlx::Usable(b) && a->sameSize(*b);
}

// The product is formed in 64 bits so that large steps cannot overflow before the comparison. The
// bound on it is what keeps class indices inside the stack arrays of kMaxScanClasses entries used
// further down.
template <class Pos> bool PositionUsable(const Pos* p) noexcept {
    return p && p->xStep >= 1 && p->yStep >= 1 && p->xOffset >= 0 && p->yOffset >= 0 && p->xOffset < p->xStep &&
           p->yOffset < p->yStep && static_cast<long long>(p->xStep) * p->yStep <= kMaxScanClasses;
}

// Reads p without a check, so a usability test of the plane has to come first in the caller's
// condition. Last row and column are inclusive, hence the strict comparison with the plane size.
bool RegionInside(const CBereich* r, const CI2Matrix* p) noexcept {
    return r && !r->isEmpty() && r->firstRow >= 0 && r->firstColumn >= 0 && r->lastRow < p->rows &&
           r->lastColumn < p->columns;
}

// Reads r without a check: the region must already be known to be non-null when this is called.
bool RegionSized(const CBereich* r, const CI2Matrix* p) noexcept {
    return dlx::Usable(p) && p->rows == r->height() && p->columns == r->width();
}

// The sum is formed in int, so 65535 + 1 stays at 65535 instead of wrapping to 0.
uint16_t AddSat(uint16_t a, uint16_t b) noexcept {
    return static_cast<uint16_t>(std::min(65535, int(a) + int(b)));
}

// Colour sample positions of a Bayer cell: red at (pr, pc), blue opposite, G1 in red's row, G2 in blue's row.
struct Cell {
    // Index order R, G1, G2, B is shared with dr, dc and the planes array in Place; changing it in
    // one place mixes the colours.
    int r[4]; // row in the cell of R, G1, G2, B
    int c[4];
    explicit Cell(int phase) noexcept {
        // Bit 1 of the phase is red's row, bit 0 its column. Phase 1 gives red (0,1), G1 (0,0), G2
        // (1,1) and blue (1,0).
        const int pr = phase >> 1, pc = phase & 1;
        r[0] = pr, c[0] = pc;
        r[1] = pr, c[1] = 1 - pc;
        r[2] = 1 - pr, c[2] = pc;
        r[3] = 1 - pr, c[3] = 1 - pc;
    }
};

// Cells of the raw image that one shot uses along one axis: the used raw count starts at the raw count and drops by
// 2 while half x (used + 1) exceeds the output size, then becomes even. The cell range is further cut so that every
// placed sample (origin + offset in [minD, maxD]) lies inside the output: steps that are not twice their half, or
// samples placed before the origin, would otherwise leave the plane.
void CellRange(int rawCount, int outCount, int half, int offset, int step, int minD, int maxD, int& first,
               int& end) noexcept {
    // Example: 10 raw rows, 20 output rows, half step 2. 2 x 11 = 22 exceeds 20, so used drops to
    // 8; 2 x 9 = 18 fits, which leaves 4 cells. A step of 1 has half 0 and is not reduced here, so
    // the trimming below does the work.
    long long used = rawCount;
    while (used > 0 && static_cast<long long>(half) * (used + 1) > outCount)
        used -= 2;
    // Stepping down by 2 can pass zero and an odd count holds half a cell, so -1 becomes 0 and 7
    // becomes 6.
    used = std::max(0LL, used) & ~1LL;
    first = 0;
    end = static_cast<int>(used / 2);
    // Leading cells are dropped when their smallest offset would fall before the plane. With
    // offset 0, step 4 and minD -2, cell 0 would start at -2 and is skipped; cell 1 starts at 2
    // and is kept.
    while (first < end && offset + static_cast<long long>(first) * step + minD < 0)
        ++first;
    // Trimming stops at first, so when no cell fits the range is empty and Place writes nothing,
    // yet still returns 0.
    while (end > first && offset + static_cast<long long>(end - 1) * step + maxD >= outCount)
        --end;
}

// Selects which greens are written, to which plane, and whether they add to or replace what is
// there. Red and blue replace under each rule.
enum class GreenRule { BothIntoG, RowGreenOnly, ColumnGreenOnly, Separate };

// One placement routine for all forms: where each colour sample of cell (i, j) goes (dr[k], dc[k] from the block
// origin), and what happens to the greens.
int Place(int phase, int xo, int yo, int xs, int ys, const int dr[4], const int dc[4], GreenRule rule, CI2Matrix* raw,
          CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2, CI2Matrix* B, int limit, CI2Matrix* counts) {
    // The extremes are taken over the four samples together, so a cell is placed whole or not at
    // all; a shot never leaves a red without its blue. They include a green that the rule later
    // skips.
    const Cell cell(phase);
    const int minR = *std::min_element(dr, dr + 4), maxR = *std::max_element(dr, dr + 4);
    const int minC = *std::min_element(dc, dc + 4), maxC = *std::max_element(dc, dc + 4);
    int i0, i1, j0, j1;
    CellRange(raw->rows, R->rows, ys / 2, yo, ys, minR, maxR, i0, i1);
    CellRange(raw->columns, R->columns, xs / 2, xo, xs, minC, maxC, j0, j1);
    CI2Matrix* planes[4] = {R, G1, G2, B};
    for (int i = i0; i < i1; ++i) {
        const int orow = yo + i * ys;
        // Running over the colours outside the column loop fixes source row, target plane and rule
        // once per row, which leaves the inner loop with plain index steps.
        for (int k = 0; k < 4; ++k) {
            const uint16_t* src = raw->row(2 * i + cell.r[k]);
            uint16_t* cnt = counts ? counts->row(2 * i + cell.r[k]) : nullptr;
            CI2Matrix* plane = planes[k];
            const bool green = k == 1 || k == 2;
            if (green && rule == GreenRule::RowGreenOnly && k == 2)
                continue;
            if (green && rule == GreenRule::ColumnGreenOnly && k == 1)
                continue;
            if (green && rule == GreenRule::BothIntoG)
                plane = G1;
            uint16_t* dst = plane->row(orow + dr[k]);
            // Adding greens sum onto whatever the plane holds, across shots as well as within one.
            // The green planes therefore have to be zeroed by the caller before the first shot of
            // a scan.
            const bool add = green && (rule == GreenRule::BothIntoG || rule == GreenRule::Separate);
            for (int j = j0; j < j1; ++j) {
                const int rc = 2 * j + cell.c[k];
                const uint16_t v = src[rc];
                uint16_t& d = dst[xo + j * xs + dc[k]];
                d = add ? AddSat(d, v) : v;
                // Counted in raw coordinates, so a sensor pixel keeps its entry from shot to shot.
                // Counts are not reset here, stop at 65535 instead of wrapping, and leave out
                // samples of trimmed cells.
                if (cnt && v >= limit && cnt[rc] < 65535)
                    ++cnt[rc];
            }
        }
    }
    return 0;
}

// G is handed to Place as both G1 and G2, so the rule alone decides which green reaches it.
int PlaceRelative(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                  GreenRule rule) {
    if (phase < 0 || phase > 3 || !PositionUsable(pos) || !dlx::Usable(raw) || !SameSize(R, G) || !SameSize(R, B))
        return -1;
    const Cell cell(phase);
    const int hx = pos->xStep / 2;
    int dr[4], dc[4];
    // Offsets are measured from red and can be negative. For phase 3 with an x step of 4, red is
    // at (0,0), blue at (-2,-2), and CellRange then drops the first cell of a shot whose offset is
    // below 2.
    for (int k = 0; k < 4; ++k) {
        dr[k] = (cell.r[k] - cell.r[0]) * hx; // the half x step in both directions
        dc[k] = (cell.c[k] - cell.c[0]) * hx;
    }
    return Place(phase, pos->xOffset, pos->yOffset, pos->xStep, pos->yStep, dr, dc, rule, raw, R, G, G, B, 0, nullptr);
}

int PlaceAbsolute(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2,
                  CI2Matrix* B, GreenRule rule, int limit, CI2Matrix* counts) {
    if (phase < 0 || phase > 3 || !PositionUsable(pos) || !dlx::Usable(raw) || !SameSize(R, G1) || !SameSize(R, G2) ||
        !SameSize(R, B))
        return -1;
    // counts is indexed with raw rows and columns, so it has to match the raw image and not the
    // larger colour planes.
    if (counts && !SameSize(counts, raw))
        return -1;
    const Cell cell(phase);
    int dr[4], dc[4];
    // Offsets run from the cell's corner and are never negative, so no leading cell is lost. Phase
    // 0 with steps of 4 puts red at (0,0), G1 at (0,2), G2 at (2,0) and blue at (2,2).
    for (int k = 0; k < 4; ++k) {
        dr[k] = cell.r[k] * (pos->yStep / 2);
        dc[k] = cell.c[k] * (pos->xStep / 2);
    }
    return Place(phase, pos->xOffset, pos->yOffset, pos->xStep, pos->yStep, dr, dc, rule, raw, R, G1, G2, B, limit,
                 counts);
}

} // namespace

int AssembleScanImage000(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return PlaceRelative(phase, pos, raw, R, G, B, GreenRule::BothIntoG);
}
int AssembleScanImage001(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return PlaceRelative(phase, pos, raw, R, G, B, GreenRule::RowGreenOnly);
}
int AssembleScanImage002(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return PlaceRelative(phase, pos, raw, R, G, B, GreenRule::ColumnGreenOnly);
}
int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return PlaceAbsolute(phase, pos, raw, R, G, G, B, GreenRule::BothIntoG, 0, nullptr);
}
int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2,
                         CI2Matrix* B) {
    return PlaceAbsolute(phase, pos, raw, R, G1, G2, B, GreenRule::Separate, 0, nullptr);
}
int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2,
                         CI2Matrix* B, int limit, CI2Matrix* counts) {
    // PlaceAbsolute takes a null counts as "do not count", so the counting form has to refuse it
    // itself.
    if (!counts)
        return -1;
    return PlaceAbsolute(phase, pos, raw, R, G1, G2, B, GreenRule::Separate, limit, counts);
}

// The planes are expected in the order R, G1, G2, B, because each is paired with the cell position
// of that index.
int EvaluateScanBorderMirrow000(int phase, RGBScanPosition* pos, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                                CI2Matrix* P4) {
    if (phase < 0 || phase > 3 || !PositionUsable(pos) || !SameSize(P1, P2) || !SameSize(P1, P3) || !SameSize(P1, P4))
        return -1;
    const Cell cell(phase);
    CI2Matrix* planes[4] = {P1, P2, P3, P4};
    for (int k = 0; k < 4; ++k) {
        CBereich region;
        // The bounds are inclusive. With phase 0, 100 columns and an x step of 2, red keeps
        // columns 0 to 97 and blue 1 to 98. A step as large as the plane leaves an empty region,
        // and that plane is passed over.
        region.Init(cell.c[k], cell.r[k], cell.c[k] + P1->columns - pos->xStep - 1,
                    cell.r[k] + P1->rows - pos->yStep - 1);
        if (!region.isEmpty())
            BVA_RandSpiegelung(&region, planes[k]); // leaves a plane whose centre lies outside alone
    }
    return 0;
}

int EvaluateScanStatistik000(RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                             CI2Matrix* P4, int low, int high, int classes, double* S1, double* S2, double* S3,
                             double* S4) {
    // The class count must equal the step product: it sizes the caller's S arrays, while the class
    // index below comes from the steps.
    if (!PositionUsable(pos) || !SameSize(P1, P2) || !SameSize(P1, P3) || !SameSize(P1, P4) ||
        !RegionInside(region, P1) || !S1 || !S2 || !S3 || !S4 || classes != pos->xStep * pos->yStep)
        return -1;
    double sums[4][kMaxScanClasses] = {};
    long long count[kMaxScanClasses] = {};
    const int xs = pos->xStep, ys = pos->yStep;
    for (int r = region->firstRow; r <= region->lastRow; ++r) {
        const uint16_t* a = P1->row(r);
        const uint16_t* b = P2->row(r);
        const uint16_t* c = P3->row(r);
        const uint16_t* d = P4->row(r);
        // The class comes from plane coordinates, not from the distance to the region's corner, so
        // it agrees with the gains applied later. With steps of 2, row 3 and column 4 give 1 x 2 +
        // 0 = class 2.
        const int rowClass = (r % ys) * xs;
        for (int col = region->firstColumn; col <= region->lastColumn; ++col) {
            const int va = a[col], vb = b[col], vc = c[col], vd = d[col];
            // A pixel out of range in one plane is left out of all four. The means of a class then
            // rest on the same pixels in each colour, and one shared count is enough.
            if (va < low || va > high || vb < low || vb > high || vc < low || vc > high || vd < low || vd > high)
                continue;
            const int k = col % xs + rowClass;
            ++count[k];
            sums[0][k] += va;
            sums[1][k] += vb;
            sums[2][k] += vc;
            sums[3][k] += vd;
        }
    }
    double* S[4] = {S1, S2, S3, S4};
    // The 0.0 for an empty class avoids a division by zero, and Gains reads it as "no level" and
    // answers 1.0.
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < classes; ++k)
            S[p][k] = count[k] ? sums[p][k] / static_cast<double>(count[k]) : 0.0;
    return 0;
}

namespace {

// The brightest class sets the level. With black 100 and means 1100 and 900 the gains are
// 1000/1000 = 1.0 and 1000/800 = 1.25. The separate test for 0.0 matters when black is negative:
// an empty class would otherwise count as lying above black.
void Gains(int classes, int black, const double* S, double* F) noexcept {
    double M = S[0];
    for (int k = 1; k < classes; ++k)
        M = std::max(M, S[k]);
    for (int k = 0; k < classes; ++k)
        F[k] = (S[k] > black && S[k] != 0.0 && M > black) ? (M - black) / (S[k] - black) : 1.0;
}

// Gain in 13-bit fixed point, held where the pixel arithmetic stays exact.
int64_t FixedGain(double f) noexcept {
    // Written as a negated comparison so that a value that is not a number also ends here. A gain
    // of 0 turns the pixel into black.
    if (!(f > 0.0))
        return 0;
    // The cap of 2^18 limits the fixed gain to 2^31, so its product with a 32-bit difference fits
    // in 64 bits. A gain of 1.25 becomes 10240.
    return static_cast<int64_t>(std::min(f, 262144.0) * 8192.0);
}

// Example: value 900, black 100, gain 10240 gives 800 x 10240 >> 13 = 1000, so 1100. Values below
// black move further down, the shift rounding towards the lower number. Clamping maximum first
// keeps the upper bound from falling under 0, which std::clamp requires.
uint16_t Balanced(int v, int black, int maximum, int64_t gain) noexcept {
    const int64_t out = black + ((static_cast<int64_t>(v - black) * gain) >> 13);
    return static_cast<uint16_t>(std::clamp<int64_t>(out, 0, std::clamp(maximum, 0, 65535)));
}

} // namespace

// Each colour is levelled to its own brightest shot, independently of the others. With classes
// below 1 the call succeeds and leaves F1 to F4 unwritten, since Gains reads S[0] unconditionally.
int EvaluateScanBalance000(int classes, int black, double* S1, double* S2, double* S3, double* S4, double* F1,
                           double* F2, double* F3, double* F4) {
    if (classes > kMaxScanClasses || !S1 || !S2 || !S3 || !S4 || !F1 || !F2 || !F3 || !F4)
        return -1;
    if (classes < 1)
        return 0;
    Gains(classes, black, S1, F1);
    Gains(classes, black, S2, F2);
    Gains(classes, black, S3, F3);
    Gains(classes, black, S4, F4);
    return 0;
}

int EvaluateScanBalance001(int classes, int black, double* S1, double* S2, double* S3, double* S4, double* F1,
                           double* F2, double* F3) {
    if (classes > kMaxScanClasses || !S1 || !S2 || !S3 || !S4 || !F1 || !F2 || !F3)
        return -1;
    if (classes < 1)
        return 0;
    // Both greens share one gain, taken from the average of their means. The three outputs are in
    // the order ScanBalance001 expects: red, green, blue.
    double green[kMaxScanClasses];
    for (int k = 0; k < classes; ++k)
        green[k] = (S2[k] + S3[k]) / 2;
    Gains(classes, black, S1, F1);
    Gains(classes, black, green, F2);
    Gains(classes, black, S4, F3);
    return 0;
}

// Works in place, so a second call with the same gains applies them twice.
int ScanBalance002(RGBScanPosition* pos, int black, int maximum, int classes, double* F1, double* F2, double* F3,
                   double* F4, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4) {
    if (!PositionUsable(pos) || classes != pos->xStep * pos->yStep || !F1 || !F2 || !F3 || !F4 || !SameSize(P1, P2) ||
        !SameSize(P1, P3) || !SameSize(P1, P4))
        return -1;
    const double* F[4] = {F1, F2, F3, F4};
    CI2Matrix* P[4] = {P1, P2, P3, P4};
    const int xs = pos->xStep, ys = pos->yStep;
    for (int p = 0; p < 4; ++p) {
        int64_t gain[kMaxScanClasses];
        for (int k = 0; k < classes; ++k)
            gain[k] = FixedGain(F[p][k]);
        for (int r = 0; r < P1->rows; ++r) {
            uint16_t* row = P[p]->row(r);
            // Points at the gains of this row's shots; the column modulo xs picks among them. This
            // is the same class numbering as in EvaluateScanStatistik000.
            const int64_t* g = gain + (r % ys) * xs;
            for (int c = 0; c < P1->columns; ++c)
                row[c] = Balanced(row[c], black, maximum, g[c % xs]);
        }
    }
    return 0;
}

namespace {

// Shared body of ScanBalance000 and 001. greensFirst chooses the order of averaging and gain for
// green; when it is set, F2b must still be non-null but has no influence on the result.
int BalanceIntoThree(RGBScanPosition* pos, CBereich_Offset* region, int black, int maximum, int classes,
                     const double* F1, const double* F2a, const double* F2b, const double* F3, bool greensFirst,
                     CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2,
                     CI2Matrix* O3) {
    if (!PositionUsable(pos) || classes != pos->xStep * pos->yStep || !F1 || !F2a || !F2b || !F3 || !SameSize(P1, P2) ||
        !SameSize(P1, P3) || !SameSize(P1, P4) || !RegionInside(region, P1) || !RegionSized(region, O1) ||
        !RegionSized(region, O2) || !RegionSized(region, O3))
        return -1;
    int64_t g1[kMaxScanClasses], g2a[kMaxScanClasses], g2b[kMaxScanClasses], g3[kMaxScanClasses];
    for (int k = 0; k < classes; ++k) {
        g1[k] = FixedGain(F1[k]);
        g2a[k] = FixedGain(F2a[k]);
        g2b[k] = FixedGain(F2b[k]);
        g3[k] = FixedGain(F3[k]);
    }
    const int xs = pos->xStep, ys = pos->yStep;
    for (int r = region->firstRow; r <= region->lastRow; ++r) {
        const int o = r - region->firstRow, base = (r % ys) * xs;
        uint16_t* o1 = O1->row(o);
        uint16_t* o2 = O2->row(o);
        uint16_t* o3 = O3->row(o);
        for (int c = region->firstColumn; c <= region->lastColumn; ++c) {
            // The class follows the position in the full plane, the output index the position in
            // the region. For a region starting at column 3 with an x step of 2, output column 0
            // takes the gain of column class 1.
            const int k = base + c % xs, oc = c - region->firstColumn;
            o1[oc] = Balanced(P1->row(r)[c], black, maximum, g1[k]);
            o3[oc] = Balanced(P4->row(r)[c], black, maximum, g3[k]);
            // The order matters once clamping sets in. Greens 1400 and 600 with black 0, gain 1
            // and maximum 1000 give 1000 when averaged first, but (1000 + 600) >> 1 = 800 when
            // each is clamped first.
            if (greensFirst)
                o2[oc] = Balanced((P2->row(r)[c] + P3->row(r)[c]) >> 1, black, maximum, g2a[k]);
            else
                o2[oc] = static_cast<uint16_t>((Balanced(P2->row(r)[c], black, maximum, g2a[k]) +
                                                Balanced(P3->row(r)[c], black, maximum, g2b[k])) >>
                                               1);
        }
    }
    return 0;
}

} // namespace

int ScanBalance000(RGBScanPosition* pos, CBereich_Offset* region, int black, int maximum, int classes, double* F1,
                   double* F2, double* F3, double* F4, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                   CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    return BalanceIntoThree(pos, region, black, maximum, classes, F1, F2, F3, F4, false, P1, P2, P3, P4, O1, O2, O3);
}

int ScanBalance001(RGBScanPosition* pos, CBereich_Offset* region, int black, int maximum, int classes, double* F1,
                   double* F2, double* F3, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                   CI2Matrix* O2, CI2Matrix* O3) {
    return BalanceIntoThree(pos, region, black, maximum, classes, F1, F2, F2, F3, true, P1, P2, P3, P4, O1, O2, O3);
}

int ScanMittelungGruen000(CBereich* region, CI2Matrix* G1, CI2Matrix* G2, CI2Matrix* W, CI2Matrix* A) {
    // W and A hold two different smoothed planes at the same time, so they may not be the same
    // plane.
    if (!SameSize(G1, G2) || !region || !RegionSized(region, W) || !RegionSized(region, A) || W == A)
        return -1;
    dlx::Plane16 c1, c2;
    CI2Matrix* g1 = G1;
    CI2Matrix* g2 = G2;
    // Greens that already have the region's size are used directly and the region's position is
    // ignored. Otherwise the region is cut out into c1 and c2, which live until the function
    // returns.
    if (!RegionSized(region, G1)) {
        if (!RegionInside(region, G1))
            return -1;
        c1 = dlx::Plane16(W->rows, W->columns);
        c2 = dlx::Plane16(W->rows, W->columns);
        BVA_CopyMatrix(region, G1, c1.get());
        BVA_CopyMatrix(region, G2, c2.get());
        g1 = c1.get();
        g2 = c2.get();
    }
    // The loop below compares the original greens with their smoothed versions, so writing the
    // smoothed plane over its source would lose the original.
    if (W == g1 || W == g2 || A == g1 || A == g2)
        return -1;
    GaussFilter000 gauss;
    // Until the loop replaces them pixel by pixel, W serves as the smoothed g1 and A as the
    // smoothed g2. Success is 1 here, unlike the 0 used by the functions of this module.
    if (gauss.GaussMittelung(1, g1, W) != 1 || gauss.GaussMittelung(1, g2, A) != 1)
        return -1;
    for (int r = 0; r < W->rows; ++r) {
        const uint16_t* a = g1->row(r);
        const uint16_t* b = g2->row(r);
        uint16_t* w = W->row(r);
        uint16_t* m = A->row(r);
        for (int c = 0; c < W->columns; ++c) {
            // Both deviations have to be taken before w[c] and m[c] are overwritten with the
            // results.
            const int64_t da = std::abs(int(a[c]) - int(w[c]));
            const int64_t db = std::abs(int(b[c]) - int(m[c]));
            const int mean = (a[c] + b[c]) >> 1;
            // The weights are crossed: a green far from its smoothed value counts less. With a =
            // 100 deviating by 30 and b = 120 deviating by 10 the result is (100 x 10 + 120 x 30)
            // / 40 = 115. Without deviation there is no weight to divide by, so the mean is used.
            w[c] = static_cast<uint16_t>(da + db == 0 ? mean : (a[c] * db + b[c] * da) / (da + db));
            m[c] = static_cast<uint16_t>(mean);
        }
    }
    return 0;
}

int ScanMittelungGruen001(CBereich* region, CI2Matrix* G1, CI2Matrix* G2) {
    if (!SameSize(G1, G2) || !region || region->isEmpty())
        return -1;
    // The limits keep one pixel away from the plane's edge, because the deviations read the four
    // direct neighbours. Edge pixels of G1 keep their value.
    const long long r0 = std::max(1, region->firstRow), c0 = std::max(1, region->firstColumn);
    const long long r1 = std::min<long long>(r0 + region->height(), G1->rows - 1); // exclusive
    const long long c1 = std::min<long long>(c0 + region->width(), G1->columns - 1);
    for (long long r = r0; r < r1; ++r) {
        uint16_t* up = G1->row(int(r - 1));
        uint16_t* g = G1->row(int(r));
        const uint16_t* down = G1->row(int(r + 1));
        const uint16_t* hu = G2->row(int(r - 1));
        const uint16_t* h = G2->row(int(r));
        const uint16_t* hd = G2->row(int(r + 1));
        for (long long c = c0; c < c1; ++c) {
            const int64_t a = g[c], b = h[c];
            // Left and upper neighbours in G1 are already merged, while G2 is only read, so the
            // result depends on the scan order and rows cannot be processed independently.
            // Example: a = 100, b = 110 and neighbour sums of 380 give da 20, db 60 and (6000 +
            // 2200) / 80 = 102.
            const int64_t da = std::llabs(4 * a - (g[c - 1] + g[c + 1] + up[c] + down[c]));
            const int64_t db = std::llabs(4 * b - (h[c - 1] + h[c + 1] + hu[c] + hd[c]));
            g[c] = static_cast<uint16_t>(da + db < 1 ? (a + b) >> 1 : (a * db + b * da) / (da + db));
        }
    }
    return 0;
}

namespace {

enum class ColourRule { Green, ColourDifference, Thresholded };

// One refined sample of K at (its row kr, column kc) with its green g at (gr, gc); returns the new value.
//   K(u2)               second differences along the row (h) and the column (v), estimate
//   K(l2)  K  K(r2)     Ed = G + ((K(a) + K(b) - G(a) - G(b)) >> 1) over the two neighbours of the direction,
//   K(d2)               mixed with K by the weights of the rule.
struct ColourPixel {
    ColourRule rule;
    int shift;
    int maximum;
    // Reads two pixels in each direction from both planes, so callers must stay at least 2 away
    // from their borders. K and G take separate coordinates because K may be a whole plane while G
    // covers the region alone.
    int operator()(const CI2Matrix* K, int kr, int kc, const CI2Matrix* G, int gr, int gc) const noexcept {
        const int64_t k = K->row(kr)[kc];
        const int64_t kl = K->row(kr)[kc - 2], kr2 = K->row(kr)[kc + 2];
        const int64_t ku = K->row(kr - 2)[kc], kd = K->row(kr + 2)[kc];
        const int64_t g = G->row(gr)[gc];
        const int64_t gl = G->row(gr)[gc - 2], gr2 = G->row(gr)[gc + 2];
        const int64_t gu = G->row(gr - 2)[gc], gd2 = G->row(gr + 2)[gc];
        const int64_t ch = std::llabs(2 * k - kl - kr2), cv = std::llabs(2 * k - ku - kd);
        // The direction is chosen from K alone and then used for green as well; a tie goes to the
        // row.
        const bool horizontal = ch <= cv;
        const int64_t cd = horizontal ? ch : cv;
        const int64_t gdd = horizontal ? std::llabs(2 * g - gl - gr2) : std::llabs(2 * g - gu - gd2);
        // Green plus the mean colour difference of the two neighbours. With g = 200, K neighbours
        // 100 and 110 and green neighbours 180 and 190, e = 200 + ((210 - 370) >> 1) = 120.
        const int64_t e = horizontal ? g + ((kl + kr2 - gl - gr2) >> 1) : g + ((ku + kd - gu - gd2) >> 1);
        int64_t out = k;
        switch (rule) {
        // K is pulled towards the estimate where it bends more than green does. Continuing with k
        // = 150: cd = 90, gdd = 30, so (30 x 150 + 90 x 120) / 120 = 127.
        case ColourRule::Green:
            if (gdd + cd != 0)
                out = (gdd * k + cd * e) / (gdd + cd);
            break;
        // wd is the curvature of K minus G, about twice the distance between k and e, so a pixel
        // far from its estimate holds on to more of its own value. In the same example wd = 60,
        // and (60 x 150 + 90 x 120) / 150 = 132.
        case ColourRule::ColourDifference: {
            const int64_t wd = horizontal ? std::llabs(2 * (k - g) - (kl - gl) - (kr2 - gr2))
                                          : std::llabs(2 * (k - g) - (ku - gu) - (kd - gd2));
            if (wd + cd != 0)
                out = (wd * k + cd * e) / (wd + cd);
            break;
        }
        // Same blend as Green, but applied only when K bends more than 2^shift times as strongly
        // as green. With cd = 90 and gdd = 30, shift 1 blends (90 > 60) and shift 2 keeps k (90 is
        // not above 120).
        case ColourRule::Thresholded:
            if (cd > (gdd << shift) && gdd + cd != 0)
                out = (gdd * k + cd * e) / (gdd + cd);
            break;
        }
        // The estimate can fall below 0 or rise above maximum, so the result is limited before the
        // callers narrow it to 16 bits.
        return static_cast<int>(std::clamp<int64_t>(out, 0, std::clamp(maximum, 0, 65535)));
    }
};

// A green curvature is at most 131070, so a shift of 32 still fits in 64 bits, and at that setting
// any non-zero green curvature already blocks the blend.
int ClampShift(int shift) noexcept {
    return std::clamp(shift, 0, 32);
}

// out may be neither K nor G, since the kernel still needs their unrefined neighbours after a
// pixel has been written.
int ColourIntoRegion(CBereich* region, const ColourPixel& px, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out) {
    if (!dlx::Usable(K) || !region || !RegionInside(region, K) || !RegionSized(region, G) || !RegionSized(region, out) ||
        out == K || out == G)
        return -1;
    const int h = out->rows, w = out->columns, fr = region->firstRow, fc = region->firstColumn;
    for (int y = 0; y < h; ++y) {
        const uint16_t* k = K->row(fr + y) + fc;
        uint16_t* o = out->row(y);
        // The outer two rows and columns of the region are copied unrefined and without the limit
        // of maximum, as G has no neighbours beyond the region. A region under 5 pixels in either
        // direction is therefore copied whole.
        const bool edgeRow = y < 2 || y >= h - 2;
        for (int x = 0; x < w; ++x)
            o[x] = (edgeRow || x < 2 || x >= w - 2) ? k[x] : static_cast<uint16_t>(px(K, fr + y, fc + x, G, y, x));
    }
    return 0;
}

} // namespace

int ScanMittelungFarbe000(CBereich* region, int maximum, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out) {
    return ColourIntoRegion(region, ColourPixel{ColourRule::Green, 0, maximum}, K, G, out);
}
int ScanMittelungFarbe001(CBereich* region, int maximum, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out) {
    return ColourIntoRegion(region, ColourPixel{ColourRule::ColourDifference, 0, maximum}, K, G, out);
}
int ScanMittelungFarbe002(CBereich* region, int maximum, int shift, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out) {
    return ColourIntoRegion(region, ColourPixel{ColourRule::Thresholded, ClampShift(shift), maximum}, K, G, out);
}

int ScanMittelungFarbe003(CBereich* region, int maximum, int shift, CI2Matrix* K, CI2Matrix* G) {
    if (!SameSize(K, G) || !region || !RegionInside(region, K) || K == G)
        return -1;
    const ColourPixel px{ColourRule::Thresholded, ClampShift(shift), maximum};
    // Keeps the two-pixel margin inside the region. With fewer than 5 rows or columns nothing is
    // refined and the call still returns 0.
    for (int r = region->firstRow + 2; r <= region->lastRow - 2; ++r) {
        uint16_t* k = K->row(r);
        for (int c = region->firstColumn + 2; c <= region->lastColumn - 2; ++c)
            k[c] = static_cast<uint16_t>(px(K, r, c, G, r, c)); // left and upper neighbours already refined
    }
    return 0;
}

namespace {

bool FourPlanes(CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4) noexcept {
    return SameSize(P1, P2) && SameSize(P1, P3) && SameSize(P1, P4);
}

// The order of the tests matters: RegionInside relies on P1 having been found usable, and
// RegionSized on the region being non-null.
bool SevenPlanes(CBereich* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                 CI2Matrix* O2, CI2Matrix* O3) noexcept {
    return FourPlanes(P1, P2, P3, P4) && RegionInside(region, P1) && RegionSized(region, O1) &&
           RegionSized(region, O2) && RegionSized(region, O3);
}

// Green merge, red and blue refined with it, each result smoothed along its direction of smaller curvature.
template <class Smoother>
int MergeRefineSmooth(CBereich* region, const ColourPixel& px, Smoother& smooth, CI2Matrix* P1, CI2Matrix* P2,
                      CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    if (!SevenPlanes(region, P1, P2, P3, P4, O1, O2, O3))
        return -1;
    dlx::Plane16 T(O2->rows, O2->columns);
    // The weighted merge goes into T; the plain mean that lands in O2 is not used, and O2 merely
    // serves as the second work plane.
    if (ScanMittelungGruen000(region, P2, P3, T.get(), O2) != 0)
        return -1;
    // From here O2 holds the finished green and guides both refinements, so this must precede
    // them. O1 is written before P4 is read, so the two must not be the same plane.
    smooth.Glaettung(T.get(), O2);
    ColourIntoRegion(region, px, P1, O2, T.get());
    smooth.Glaettung(T.get(), O1);
    ColourIntoRegion(region, px, P4, O2, T.get());
    smooth.Glaettung(T.get(), O3);
    return 0;
}

} // namespace

int ScanOut000(CBereich* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
               CI2Matrix* O2, CI2Matrix* O3) {
    if (!SevenPlanes(region, P1, P2, P3, P4, O1, O2, O3))
        return -1;
    // The combined green is picked up from P3, so this has to run before the copies, and the
    // caller's P3 no longer holds its own green afterwards.
    BildSummeShift(1, P2, P3);
    BVA_CopyMatrix(region, P1, O1);
    BVA_CopyMatrix(region, P3, O2);
    BVA_CopyMatrix(region, P4, O3);
    return 0;
}

int ScanFilter000(CBereich* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                  CI2Matrix* O2, CI2Matrix* O3) {
    if (!SevenPlanes(region, P1, P2, P3, P4, O1, O2, O3))
        return -1;
    // Changes P3 just as ScanOut000 does. Red and blue are smoothed as they stand, without
    // refinement against green.
    BildSummeShift(1, P2, P3);
    CKrmGltFilter000 smooth;
    smooth.Glaettung(region, P1, O1);
    smooth.Glaettung(region, P3, O2);
    smooth.Glaettung(region, P4, O3);
    return 0;
}

int ScanFilter001(CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                  CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    CKrmGltFilter000 smooth;
    return MergeRefineSmooth(region, ColourPixel{ColourRule::Green, 0, maximum}, smooth, P1, P2, P3, P4, O1, O2, O3);
}

int ScanFilter002(CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                  CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    CKrmGltFilter000 smooth;
    return MergeRefineSmooth(region, ColourPixel{ColourRule::ColourDifference, 0, maximum}, smooth, P1, P2, P3, P4, O1,
                             O2, O3);
}

int ScanFilter003(CBereich* region, int maximum, int shift, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                  CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    CKrmGltFilter000 smooth;
    return MergeRefineSmooth(region, ColourPixel{ColourRule::Thresholded, ClampShift(shift), maximum}, smooth, P1, P2,
                             P3, P4, O1, O2, O3);
}

int ScanFilter004(CBereich* region, int maximum, int shift, int setting, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                  CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    CKrmGltFilter001 smooth;
    // setting goes to the smoother unchanged and is independent of shift, which controls the
    // colour refinement and is clamped.
    smooth.KrmShift = setting;
    return MergeRefineSmooth(region, ColourPixel{ColourRule::Thresholded, ClampShift(shift), maximum}, smooth, P1, P2,
                             P3, P4, O1, O2, O3);
}

int ScanFilter004(CBereich* region, int maximum, int shift, int setting, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                  CI2Matrix* P4) {
    if (!FourPlanes(P1, P2, P3, P4) || !RegionInside(region, P1))
        return -1;
    CKrmGltFilter001 smooth;
    smooth.KrmShift = setting;
    // Merges into P3 and only reads P2. The smoothing that follows moves the result to P2, which
    // frees P3 as scratch for both colours.
    ScanMittelungGruen001(region, P3, P2);
    smooth.Glaettung(P3, P2);
    // Red and blue are refined in place against the finished green, then copied to P3 so that the
    // smoothing can read one plane while writing the other.
    for (CI2Matrix* K : {P1, P4}) {
        ScanMittelungFarbe003(region, maximum, shift, K, P2);
        SchnelleBildCopy(K, P3);
        smooth.Glaettung(P3, K);
    }
    return 0;
}

int ScanAssembleErgaenzung00(int maximum, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    // Each completed pixel takes its colour from the pixel before it, so two rows and two columns
    // are the minimum.
    if (!SameSize(R, G) || !SameSize(R, B) || R->rows < 2 || R->columns < 2)
        return -1;
    const int64_t cap = std::clamp(maximum, 0, 65535);
    // The neighbour's red and blue are scaled by the ratio of the doubled green to the neighbour's
    // green. With gl = 100, g1 = 250 and rPrev = 300 the red becomes 300 x 200 / 250 = 240 and the
    // green 200. A neighbour without green gives no ratio, so its colours are copied.
    auto complete = [cap](uint16_t& r, uint16_t& g, uint16_t& b, int64_t rPrev, int64_t g1, int64_t bPrev) {
        const int64_t gl = g;
        r = static_cast<uint16_t>(std::min(cap, g1 ? rPrev * 2 * gl / g1 : rPrev));
        b = static_cast<uint16_t>(std::min(cap, g1 ? bPrev * 2 * gl / g1 : bPrev));
        g = static_cast<uint16_t>(std::min(cap, 2 * gl));
    };
    const int w = R->columns, h = R->rows;
    for (int y = 0; y < h; ++y)
        complete(R->row(y)[w - 1], G->row(y)[w - 1], B->row(y)[w - 1], R->row(y)[w - 2], G->row(y)[w - 2],
                 B->row(y)[w - 2]);
    for (int x = 0; x < w; ++x)
        complete(R->row(h - 1)[x], G->row(h - 1)[x], B->row(h - 1)[x], R->row(h - 2)[x], G->row(h - 2)[x],
                 B->row(h - 2)[x]);
    return 0;
}
