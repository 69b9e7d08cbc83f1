/*
 * Fits a region of whole 2 x 2 Bayer cells into a raw frame and its output planes, then steps
 * through it cell by cell. ParameterInitUndCheck fixes the geometry that InitPointerBereich turns
 * into start positions; the other pointer updates advance from there. Border mirroring comes last,
 * because it shrinks the target area those start positions are computed from.
 */
#include "dravolinex/interpolation/BMFarbinterpolation.h"

#include "dravolinex/interpolation/BorderMirror.h"

#include <algorithm>

namespace {

using i64 = long long;

i64 Even(i64 x) {
    return x - x % 2;
}
// v raised by steps of 2 until at least `floor` (closed form of the loop).
i64 RaiseTo(i64 v, i64 floor) {
    if (v >= floor)
        return v;
    // Only even steps are added, so the Bayer phase survives: v = 1 with floor 4 gives d = 3 and
    // returns 5.
    const i64 d = floor - v;
    return v + d + (d & 1);
}
// n lowered by steps of 2 until start + n <= limit.
i64 LowerTo(i64 start, i64 n, i64 limit) {
    const i64 excess = start + n - limit;
    if (excess <= 0)
        return n;
    // May go negative when the limit lies before start; InitPointerBereich treats that as empty.
    // Start 3, n 10, limit 12: excess 1 rounds to 2, leaving 8.
    return n - (excess + (excess & 1));
}
int ToInt(i64 v) {
    return int(std::clamp<i64>(v, -(i64(1) << 30), i64(1) << 30));
}

} // namespace

int BMFarbinterpolation::ParameterInitUndCheck(int mr, int mc, int tr, int tc) {
    raender_[0] = mr;
    raender_[1] = mc;
    raender_[2] = tr;
    raender_[3] = tc;
    rawRows_ = raw_->rows;
    rawColumns_ = raw_->columns;
    rawTwoRows_ = 2 * ptrdiff_t(rawColumns_);
    const i64 r0 = region_->firstRow, c0 = region_->firstColumn, r1 = region_->lastRow, c1 = region_->lastColumn;
    const int p = region_->phase;
    // Phase bit 0 shifts the column and bit 1 the row; c0 = 5, phase 1, mc = 6 gives 5, raised to
    // 7.
    const i64 sc = RaiseTo(Even(c0) + (p & 1), mc), sr = RaiseTo(Even(r0) + ((p >> 1) & 1), mr);
    i64 rows = Even(r1 - sr + 1), cols = Even(c1 - sc + 1);
    rows = LowerTo(sr, rows, i64(rawRows_) - mr);
    cols = LowerTo(sc, cols, i64(rawColumns_) - mc);
    outRows_ = red_->rows;
    outColumns_ = red_->columns;
    outTwoRows_ = 2 * ptrdiff_t(outColumns_);
    i64 tr0, tc0;
    if (region_->flag) {
        tr0 = RaiseTo(sr, tr);
        tc0 = RaiseTo(sc, tc);
    } else {
        tr0 = tr;
        tc0 = tc;
    }
    // The output margins can only shorten the area, never extend it, so source and target end up
    // equal in size.
    const i64 rows1 = LowerTo(tr0, rows, i64(outRows_) - tr), cols1 = LowerTo(tc0, cols, i64(outColumns_) - tc);
    rows = std::min(rows, rows1);
    cols = std::min(cols, cols1);
    bereich_ = Area{ToInt(sr), ToInt(sc), ToInt(rows), ToInt(cols)};
    ziel_.row = ToInt(tr0);
    ziel_.column = ToInt(tc0);
    zielZeilen_ = bereich_.rows;
    zielSpalten_ = bereich_.columns;
    abbildung_.source = CBildGeometrie{rawRows_, rawColumns_, bereich_.firstRow, bereich_.firstColumn,
                                       bereich_.rows, bereich_.columns, 0};
    abbildung_.target = CBildGeometrie{outRows_, outColumns_, ziel_.row, ziel_.column, ToInt(rows1), ToInt(cols1), 0};
    return 0;
}

int BMFarbinterpolation::InitPointerBereich() {
    rowPairsLeft_ = bereich_.rows > 0 && bereich_.columns > 0 ? bereich_.rows / 2 : 0;
    // Leaves the pointers untouched; the return value is 1 here too, so only rowPairsLeft_ reveals
    // an empty area.
    if (rowPairsLeft_ == 0)
        return 1;
    rawZeile_ = raw_->data + ptrdiff_t(bereich_.firstRow) * rawColumns_ + bereich_.firstColumn;
    zeileOffset_ = ptrdiff_t(ziel_.row) * outColumns_ + ziel_.column;
    return 1;
}

int BMFarbinterpolation::UpdatePointerUndWerteZeilenanfang() {
    rawZelle_ = rawZeile_;
    zelleOffset_ = zeileOffset_;
    return 1;
}

int BMFarbinterpolation::UpdatePointerBayerzelle() {
    rawZelle_ += 2;
    zelleOffset_ += 2;
    return 1;
}

int BMFarbinterpolation::UpdatePointerZeilenende() {
    // Returns before advancing after the last pair, so the row pointer never steps beyond the
    // area.
    if (--rowPairsLeft_ <= 0)
        return 1;
    rawZeile_ += rawTwoRows_;
    zeileOffset_ += outTwoRows_;
    return 1;
}

int BMFarbinterpolation::RandSpiegelung(int top, int left, int bottom, int right) {
    // Changes accumulate: a second call would shrink the area again until ParameterInitUndCheck
    // resets it.
    ziel_.row += top;
    ziel_.column += left;
    zielZeilen_ -= top + bottom;
    zielSpalten_ -= left + right;
    RandSpiegelung(red_);
    RandSpiegelung(green_);
    RandSpiegelung(blue_);
    return 1;
}

int BMFarbinterpolation::RandSpiegelung(CI2Matrix* plane) {
    dlx::MirrorAroundValidArea(plane, ziel_.row, ziel_.row + zielZeilen_ - 1, ziel_.column,
                               ziel_.column + zielSpalten_ - 1);
    return 1;
}
