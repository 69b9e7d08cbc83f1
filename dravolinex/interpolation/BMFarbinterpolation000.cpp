/*
 * Drives the geometry of a Bayer interpolation: the stored region is aligned to the raw frame and
 * checked against the output planes, then each pass cuts its border off the work area and walks
 * the rest in row pairs. ParameterInitUndCheck has to run before the pointer operations, and
 * InitPointerBereich before the row-start and row-end steps, because each builds on state the
 * earlier one set. Work area and output offset move together, which keeps a raw cell paired with
 * its output cell.
 */
#include "dravolinex/interpolation/BMFarbinterpolation000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interpolation/BayerWorkArea.h"
#include "dravolinex/interpolation/BorderMirror.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
int SaturateInt(long long v) {
    return dlx::ClampTo<int>(v, INT_MIN, INT_MAX);
}
} // namespace

BMFarbinterpolation000::BMFarbinterpolation000() : ZeitTabelle(std::make_unique<CTimeTable>()) {}

BMFarbinterpolation000::~BMFarbinterpolation000() = default;

// Needs region_ set; a missing raw frame counts as 0 x 0. Every value is assigned afresh, so
// running it twice before a pass shrinks nothing twice.
void BMFarbinterpolation000::AlignWorkArea() {
    rawRows_ = raw_ ? raw_->rows : 0;
    rawColumns_ = raw_ ? raw_->columns : 0;
    rawTwoRows_ = 2 * ptrdiff_t(rawColumns_);
    bereich_.firstRow = region_->firstRow;
    bereich_.firstColumn = region_->firstColumn;
    bereich_.lastRow = SaturateInt(region_->height());   // rows
    bereich_.lastColumn = SaturateInt(region_->width()); // columns
    const dlx::BayerWorkArea a = dlx::AlignBayerWorkArea(region_->firstRow, region_->firstColumn, region_->lastRow,
                                                         region_->lastColumn, region_->phase, rawRows_, rawColumns_);
    arbeitsbereich_ = Area{a.firstRow, a.firstColumn, a.height, a.width};
    ausgabeZeilen_ = a.height;
    ausgabeSpalten_ = a.width;
    zielversatz_.row = a.outRowOffset;
    zielversatz_.column = a.outColumnOffset;
}

int BMFarbinterpolation000::CheckPlanes() const noexcept {
    if (!raw_ || !raw_->data || !red_ || !green_ || !blue_ || !red_->data || !green_->data || !blue_->data)
        return dlx::kErrSizeMismatch;
    if (!red_->sameSize(*green_) || !red_->sameSize(*blue_))
        return dlx::kErrSizeMismatch;
    // The passes keep separate planes apart (restricted pointers).
    const uint16_t* p[4] = {raw_->data, red_->data, green_->data, blue_->data};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (p[i] == p[j])
                return dlx::kErrSizeMismatch;
    const Area& a = arbeitsbereich_;
    // An empty area passes the check; AreaHoldsPasses then keeps the passes from running.
    if (a.rows <= 0 || a.columns <= 0)
        return 0; // nothing will be read or written
    // Everything a pass reads or writes lies inside the aligned area at the output offset.
    if ((long long)zielversatz_.row + a.rows > red_->rows || (long long)zielversatz_.column + a.columns > red_->columns)
        return dlx::kErrSizeMismatch;
    return 0;
}

int BMFarbinterpolation000::ParameterInitUndCheck() {
    if (!region_ || !raw_)
        return dlx::kErrSizeMismatch;
    // Alignment comes first because CheckPlanes measures the planes against the aligned area. Once
    // it succeeds, the red plane's size stands for all three.
    AlignWorkArea();
    if (const int rc = CheckPlanes(); rc != 0)
        return rc;
    planeR_ = red_;
    planeG_ = green_;
    planeB_ = blue_;
    workPlaneMode_ = false;
    outRows_ = red_->rows;
    outColumns_ = red_->columns;
    outTwoRows_ = 2 * ptrdiff_t(outColumns_);
    // The starting remainder is stated for a unit of 1000. The first UpdateArbeitsbereich rescales
    // it, so a pass unit of 10000 multiplies it by ten.
    PixelProEinheit = 1000;
    PixelRest = PixelRestStart;
    return 0;
}

int BMFarbinterpolation000::ParameterExit() {
    if (workPlaneMode_) {
        workR_.Release();
        workG_.Release();
        workB_.Release();
    }
    return 1;
}

int BMFarbinterpolation000::BorderSum() const noexcept {
    int s = 0;
    for (int k = 0; k < std::min(Passanzahl, kMaxPasses); ++k)
        s += PassBorder(k);
    return s;
}

// Five passes of border 2 give a limit of 22. An area of 24 x 24 passes: 20 rows and columns go to
// the borders, and the final trim by 1 leaves 2 x 2 pixels to mirror from.
bool BMFarbinterpolation000::AreaHoldsPasses() const noexcept {
    const long long need = 2LL * BorderSum() + 2;
    return arbeitsbereich_.rows > need && arbeitsbereich_.columns > need;
}

// The border comes off both sides, so border 2 turns 24 rows into 20 starting two rows lower.
// Borders have to be even, since an odd one would move the first cell off its red pixel.
int BMFarbinterpolation000::UpdateArbeitsbereich() {
    const int b = PassBorder(PassNummer);
    const int unit = PassUnit(PassNummer);
    arbeitsbereich_.firstRow += b;
    arbeitsbereich_.firstColumn += b;
    arbeitsbereich_.rows -= 2 * b;
    arbeitsbereich_.columns -= 2 * b;
    zielversatz_.row += b;
    zielversatz_.column += b;
    ausgabeZeilen_ -= 2 * b;
    ausgabeSpalten_ -= 2 * b;
    // Keeps the carried fraction of a unit: 400 of 1000 becomes 4000 of 10000. This has to happen
    // before PixelProEinheit is overwritten with the new unit.
    PixelRest = SaturateInt((long long)PixelRest * unit / std::max(PixelProEinheit, 1));
    PixelProEinheit = unit;
    ++PassNummer;
    return 1;
}

int BMFarbinterpolation000::InitPointerBereich() {
    UpdateArbeitsbereich();
    const Area& a = arbeitsbereich_;
    rowPairsLeft_ = (a.rows > 0 && a.columns > 0) ? a.rows / 2 : 0;
    // The pointers keep their old values here; the pass loops don't use them because MoreRowPairs
    // is false.
    if (rowPairsLeft_ == 0)
        return 1;
    rawZeile_ = raw_->data + ptrdiff_t(a.firstRow) * rawColumns_ + a.firstColumn;
    const ptrdiff_t o = ptrdiff_t(zielversatz_.row) * outColumns_ + zielversatz_.column;
    zeileR_ = planeR_->data + o;
    zeileG_ = planeG_->data + o;
    zeileB_ = planeB_->data + o;
    return 1;
}

int BMFarbinterpolation000::UpdatePointerUndWerteZeilenanfang() {
    rawZelle_ = rawZeile_;
    rawZeilenende_ = rawZeile_ + arbeitsbereich_.columns;
    zelleR_ = zeileR_;
    zelleG_ = zeileG_;
    zelleB_ = zeileB_;
    return 1;
}

int BMFarbinterpolation000::UpdatePointerBayerzelle() {
    rawZelle_ += 2;
    zelleR_ += 2;
    zelleG_ += 2;
    zelleB_ += 2;
    return 1;
}

int BMFarbinterpolation000::UpdatePointerZeilenende() {
    // Counts down before moving, so three row pairs advance the pointers twice. The result is 1
    // either way; loops ask MoreRowPairs for the end.
    if (--rowPairsLeft_ <= 0)
        return 1;
    rawZeile_ += rawTwoRows_;
    zeileR_ += outTwoRows_;
    zeileG_ += outTwoRows_;
    zeileB_ += outTwoRows_;
    return 1;
}

// The trim is stored in the valid area, so it adds up over repeated calls and AusgabeZeilen and
// AusgabeSpalten report the trimmed size afterwards. The work area stays as the last pass left it.
int BMFarbinterpolation000::RandSpiegelung(int top, int left, int bottom, int right) {
    zielversatz_.row += top;
    zielversatz_.column += left;
    ausgabeZeilen_ -= top + bottom;
    ausgabeSpalten_ -= left + right;
    RandSpiegelung(planeR_);
    RandSpiegelung(planeG_);
    RandSpiegelung(planeB_);
    return 1;
}

int BMFarbinterpolation000::RandSpiegelung(CI2Matrix* plane) {
    // The bounds are inclusive: offset 3 with 2 rows means rows 3 to 4.
    dlx::MirrorAroundValidArea(plane, zielversatz_.row, zielversatz_.row + ausgabeZeilen_ - 1, zielversatz_.column,
                               zielversatz_.column + ausgabeSpalten_ - 1);
    return 1;
}

int BMFarbinterpolation000::CopyZB() {
    if (!workPlaneMode_)
        return 1;
    CopyZB(workR_.get(), red_);
    CopyZB(workG_.get(), green_);
    CopyZB(workB_.get(), blue_);
    return 1;
}

int BMFarbinterpolation000::CopyZB(CI2Matrix* from, CI2Matrix* to) {
    const long long y0 = zielversatz_.row, x0 = zielversatz_.column, h = ausgabeZeilen_, w = ausgabeSpalten_;
    if (!from || !to || !from->data || !to->data || h <= 0 || w <= 0 || y0 < 0 || x0 < 0)
        return 1;
    // An area that doesn't fit both planes is skipped without an error code, so the result 1
    // doesn't prove that anything was copied.
    if (y0 + h > std::min(from->rows, to->rows) || x0 + w > std::min(from->columns, to->columns))
        return 1;
    for (long long y = y0; y < y0 + h; ++y)
        std::memcpy(to->row(int(y)) + x0, from->row(int(y)) + x0, size_t(w) * sizeof(uint16_t));
    return 1;
}

int BMFarbinterpolation000::GetMaxRand() {
    if (Passanzahl < 1)
        return 0;
    // The first border counts twice: one pass of 2 gives 4, five passes of 2 give 12.
    return PassBorder(0) + BorderSum();
}

int BMFarbinterpolation000::UpdatePixelCounter() {
    if (CountPixels(2LL * ausgabeSpalten_) != 0) {
        // The throw leaves Interpolate before its own ParameterExit call, so the clean-up has to
        // happen here.
        ParameterExit();
        throw dlx::kErrCancelledFullFrame;
    }
    return 1;
}

int BMFarbinterpolation000::SetCountMsg(void* fn) {
    SetPlainFunction(fn);
    return 0;
}

int BMFarbinterpolation000::SetCountMsgmC(void* fn) {
    SetContextFunction(fn);
    return 0;
}

// Replays the border and remainder arithmetic of the passes without touching pixels. One pass of
// border 2 and unit 10000 over 204 x 204 pixels leaves 40000, which is 4 units and a result of 5.
// It overwrites the stored region, raw frame and work area, so it must not be called during a run.
int BMFarbinterpolation000::GetMaxSendCount(CBereich_Offset* region, CI2Matrix* raw) {
    region_ = region;
    raw_ = raw;
    if (Passanzahl < 1 || !region || !raw)
        return 1;
    AlignWorkArea();
    long long rows = arbeitsbereich_.rows, columns = arbeitsbereich_.columns, rest = 0, total = 0;
    const long long u0 = PassUnit(0);
    for (int k = 0; k < std::min(Passanzahl, kMaxPasses); ++k) {
        const long long u = PassUnit(k), b = PassBorder(k);
        rows -= 2 * b;
        columns -= 2 * b;
        // A vanished area counts nothing (two negative sizes must not make a positive count).
        const long long t = std::max(rows, 0LL) * std::max(columns, 0LL) + rest * u / u0;
        total += t / u;
        rest = t % u;
    }
    return SaturateInt(total + 1);
}

int BMFarbinterpolation000::SetParameter(int*, double*) {
    return 1;
}

int BMFarbinterpolation000::GetParameter(int*, double*) {
    return 1;
}
