/*
 * Repairs the point, column and row defects of a list in place in three planes of equal size.
 * Korrektur checks its arguments, stores the planes and counts in members, then works through
 * points, columns and rows in that order. A defect step first turns list coordinates into plane
 * coordinates, then writes green from estimates along several lines, and last lets writeColours
 * scale blue and red to that new green. Since reads and writes share the same planes, later
 * defects see the values that earlier ones left.
 */
#include "dravolinex/defects/RGBBlemishKorrektur000.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A list, or a plane, the caller forgot, or planes of different sizes: refused before anything is written.
void checkPlanes(const CI2Matrix* r, const CI2Matrix* g, const CI2Matrix* b, const void* list) {
    // The null tests stand first, so the short circuit keeps sameSize and the size fields from
    // being read through a missing plane.
    if (!r || !g || !b || !list || !r->data || !g->data || !b->data || !r->sameSize(*g) || !r->sameSize(*b) ||
        r->rows < 0 || r->columns < 0)
        throw dlx::kErrSizeMismatch;
}

} // namespace

int RGBBlemishKorrektur000::Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel* list) {
    // Must come before the members are set: on a throw the object still holds its previous planes
    // and list.
    checkPlanes(red, green, blue, list);
    red_ = red;
    greenPlane_ = green;
    blue_ = blue;
    list_ = list;
    ParameterInitUndCheck();
    InitPointer();
    for (int i = 0; i < pointCount_; ++i)
        PunktdefektKorrektur(i);
    InitPointer();
    for (int i = 0; i < columnCount_; ++i)
        SpaltendefektKorrektur(i);
    InitPointer();
    for (int i = 0; i < rowCount_; ++i)
        ZeilendefektKorrektur(i);
    return 1;
}

int RGBBlemishKorrektur000::ParameterInitUndCheck() {
    rows_ = red_->rows;
    columns_ = red_->columns;
    redPx_ = red_->data;
    bluePx_ = blue_->data;
    // One past the last green pixel; the cast comes before the product, which could otherwise
    // overflow int.
    greenEnd_ = greenPlane_->data + ptrdiff_t(rows_) * columns_;
    borderRows_ = 3;
    borderColumns_ = 3;
    // The counts are the caller's fields; never walk past what the lists hold.
    pointCount_ = std::clamp(list_->AnzPunktDefekte, 0, list_->PunktDefektListe->count());
    columnCount_ = std::clamp(list_->AnzSpaltenDefekte, 0, list_->SpaltenDefektListe->count());
    rowCount_ = std::clamp(list_->AnzZeilenDefekte, 0, list_->ZeilenDefektListe->count());
    points_ = list_->PunktDefektListe;
    columnsList_ = list_->SpaltenDefektListe;
    rowsList_ = list_->ZeilenDefektListe;
    return 1;
}

int RGBBlemishKorrektur000::InitPointer() {
    green_ = greenPlane_->data;
    return 1;
}

// The limits are cut to the 16-bit range before use. With the defaults 0 becomes 1 and 20000
// becomes 16383.
uint16_t RGBBlemishKorrektur000::clampPixel(long long v) const noexcept {
    const long long lo = std::max(0, MinGrauwert), hi = std::min(65535, MaxGrauwert);
    return uint16_t(std::max(lo, std::min(hi, v)));
}

uint16_t RGBBlemishKorrektur000::clampColour(double v) const noexcept {
    const double lo = std::max(0, MinGrauwert), hi = std::min(65535, MaxGrauwert);
    // Written as a negated comparison so that NaN also ends at the lower limit. The cast at the
    // end drops the fraction.
    if (!(v >= lo))
        v = lo;
    if (v > hi)
        v = hi;
    return uint16_t(static_cast<int>(v));
}

//        z            a b [p] y z along s:  e = (4 (b + y) - a - z) / 6,
//        y            q = max |second differences of a b e y z|
//   a b [p] y z
//        b
//        a
int RGBBlemishKorrektur000::GruenRtgInterpolation(uint16_t* p, int s, int& q) {
    // On an even ramp 100, 110, [p], 130, 140 this gives e = (960 - 240) / 6 = 120 and a roughness
    // of 0. At steep edges e can be negative or exceed 16 bits, so callers clamp it.
    const int a = p[-2 * s], b = p[-s], y = p[s], z = p[2 * s];
    const int e = (4 * (b + y) - a - z) / 6;
    q = std::max({std::abs(a - 2 * b + e), std::abs(b + y - 2 * e), std::abs(z - 2 * y + e)});
    // Callers divide by sums and products of roughnesses, so 0 must not reach them.
    if (q == 0)
        q = 1;
    return e;
}

// x = (x[-s] + x[s]) / (g[-s] + g[s]) x g[0], zero greens counted as 1.
double RGBBlemishKorrektur000::FarbRtgInterpolation(uint16_t* g, uint16_t* x, int s) {
    // Neighbours 200 and 220 with greens 100 and 110 and a new green of 105 give 420 / 210 x 105 =
    // 210.
    const int g0 = g[-s] == 0 ? 1 : g[-s], g1 = g[s] == 0 ? 1 : g[s];
    return double(int(x[-s]) + int(x[s])) / double(g0 + g1) * double(g[0]);
}

void RGBBlemishKorrektur000::writeColours(ptrdiff_t o, int s) {
    uint16_t* g = green_ + o;
    bluePx_[o] = clampColour(FarbRtgInterpolation(g, bluePx_ + o, s));
    redPx_[o] = clampColour(FarbRtgInterpolation(g, redPx_ + o, s));
}

int RGBBlemishKorrektur000::PunktdefektKorrektur(int i) {
    const PunktDefekt& d = (*points_)[i];
    const long long r = (long long)d.row - rowOffset_, c = (long long)d.col - columnOffset_;
    // Rows and columns from 3 to size - 5 pass, so the two neighbours on either side of each line
    // exist.
    if (r < borderRows_ || r >= rows_ - 4 || c < borderColumns_ || c >= columns_ - 4)
        return 0;
    const ptrdiff_t o = ptrdiff_t(r) * columns_ + ptrdiff_t(c);
    const int C = columns_;
    int qH = 1, qV = 1;
    const long long eH = GruenRtgInterpolation(green_ + o, 1, qH);
    const long long eV = GruenRtgInterpolation(green_ + o, C, qV);
    // Each estimate is weighted with the other line's roughness, so the smoother line counts more:
    // eH = 100 with qH = 1 and eV = 200 with qV = 3 give (300 + 200) / 4 = 125. The 64-bit
    // estimates keep the products from overflowing.
    green_[o] = clampPixel((eH * qV + eV * qH) / (qH + qV));
    // The colours follow the smoother line; a tie takes the horizontal one.
    writeColours(o, qV < qH ? C : 1);
    return 1;
}

// form 0: integer weighted mean, 1: double weighted mean, 2: the smoothest single line.
int RGBBlemishKorrektur000::threeLines(ptrdiff_t o, int s1, int s2, int s3, int form) {
    int q1 = 1, q2 = 1, q3 = 1;
    const long long e1 = GruenRtgInterpolation(green_ + o, s1, q1);
    const long long e2 = GruenRtgInterpolation(green_ + o, s2, q2);
    const long long e3 = GruenRtgInterpolation(green_ + o, s3, q3);
    // Products of the other two roughnesses stand in for 1/q: roughnesses 1, 2, 4 give weights 8,
    // 4, 2. Such a product can exceed 32 bits.
    const long long w1 = (long long)q2 * q3, w2 = (long long)q1 * q3, w3 = (long long)q1 * q2;
    if (form == 0) {
        green_[o] = clampPixel((e1 * w1 + e2 * w2 + e3 * w3) / (w1 + w2 + w3));
    } else if (form == 1) {
        const double v = (double(e1) * double(w1) + double(e2) * double(w2) + double(e3) * double(w3)) /
                         (double(w1) + double(w2) + double(w3));
        green_[o] = clampColour(v);
    } else {
        long long e = q1 <= q2 ? e1 : e2;
        if (std::min(q1, q2) > q3)
            e = e3;
        green_[o] = clampPixel(e);
    }
    // The stride is that of the smoothest line in all forms, even where green is a mean. On a tie
    // the earlier line wins.
    int s = q1 <= q2 ? s1 : s2;
    if (std::min(q1, q2) > q3)
        s = s3;
    return s;
}

int RGBBlemishKorrektur000::SpaltendefektKorrektur(int i) {
    const SpaltenDefekt& d = (*columnsList_)[i];
    const long long c = (long long)d.col - columnOffset_;
    if (c < borderColumns_ || c >= columns_ - 4)
        return 0;
    const long long r0 = std::max<long long>((long long)d.firstRow - rowOffset_, borderRows_);
    // The last row is inclusive and reaches rows_ - 4; the lines go two rows further, which is
    // still inside. A run wholly outside leaves the loop empty and still returns 1.
    const long long r1 = std::min<long long>((long long)d.lastRow - rowOffset_, rows_ - 4);
    const int C = columns_;
    for (long long r = r0; r <= r1; ++r) {
        const ptrdiff_t o = ptrdiff_t(r) * C + ptrdiff_t(c);
        // threeLines is evaluated as an argument, so green is stored before writeColours reads it.
        // The vertical line is left out because its neighbours lie in the defective column.
        writeColours(o, threeLines(o, 1, C - 1, C + 1, 1));
    }
    return 1;
}

int RGBBlemishKorrektur000::ZeilendefektKorrektur(int i) {
    const ZeilenDefekt& d = (*rowsList_)[i];
    const long long r = (long long)d.row - rowOffset_;
    if (r < borderRows_ || r >= rows_ - 4)
        return 0;
    const long long c0 = std::max<long long>((long long)d.firstCol - columnOffset_, borderColumns_);
    const long long c1 = std::min<long long>((long long)d.lastCol - columnOffset_, columns_ - 4);
    const int C = columns_;
    for (long long c = c0; c <= c1; ++c) {
        const ptrdiff_t o = ptrdiff_t(r) * C + ptrdiff_t(c);
        // Here the horizontal line is left out, as its neighbours belong to the defective row.
        writeColours(o, threeLines(o, C, C - 1, C + 1, 0));
    }
    return 1;
}

int RGBBlemishKorrektur000::SetParameter(int* ints, double*) {
    // The doubles are ignored, and null ints keep the old offsets. With a row offset of 100, list
    // row 105 means plane row 5.
    if (ints) {
        rowOffset_ = ints[0];
        columnOffset_ = ints[1];
    }
    return 1;
}

int RGBBlemishKorrektur000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[0] = rowOffset_;
        ints[1] = columnOffset_;
    }
    return 1;
}
