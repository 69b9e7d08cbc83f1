/*
 * Interpolates a Bayer work area to twice its row count in successive passes over the same
 * matrices. An entry method stores the matrices, settles the geometry and sets valid_; nothing is
 * written unless that flag is true. Green on the measured rows is completed for all bands first,
 * because the colour steps read green from the cell to the right and from the band below. The
 * vertical averaging comes last, as it reads the rows the earlier passes leave. The passes share
 * the cursor members, which the row and cell steps advance together in raw and output coordinates.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB001.h"

#include <algorithm>

HFFarbinterpolationB001::HFFarbinterpolationB001(int mode) : HFFarbinterpolationA000(mode) {}

int HFFarbinterpolationB001::GetMaxRand() {
    return 6;
}

bool HFFarbinterpolationB001::ColourPlanesFit() const {
    if (grey_)
        return true;
    // R and B are addressed with G's stride.
    return dlx::Usable(outR_) && dlx::Usable(outB_) && outR_->rows >= outG_->rows && outR_->columns >= outG_->columns &&
           outB_->rows >= outG_->rows && outB_->columns >= outG_->columns;
}

// Clips the output to whole bands and cells, then derives the raw extent back from it. Returns 1
// for accepted and refused input alike, so callers test valid_.
int HFFarbinterpolationB001::ParameterInitUndCheck() {
    const bool planes = dlx::Usable(outG_) && ColourPlanesFit();
    if (!RawWorkArea() || !planes || mode_ < 4) {
        valid_ = false;
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    q_ = mode_ / 4;
    h_ = mode_ / 2;
    // The offset is kept odd so that column c + t_ holds the other colour of the raw row: mode 12
    // gives q_ 3 and t_ 3, mode 8 gives q_ 2 and t_ 1.
    t_ = (q_ % 2 == 1) ? q_ : q_ - 1;
    outRowsTotal_ = outG_->rows;
    oc_ = outG_->columns;
    rowStepT_ = w_ + t_;
    fourOc_ = 4 * oc_;
    // Output positions count from the region's corner: with q_ 3, a work area starting 6 columns
    // into the region starts at output column 2.
    const long long fy = 2 * (fr_ - region_->firstRow), fx = (fc_ - region_->firstColumn) / q_;
    long long ny = 2 * n_, nx = m_ / q_;
    // An overhang is rounded up to whole bands here and to column pairs below: 2 rows too many
    // remove 4, 1 column too many removes 2.
    if (fy + ny > outRowsTotal_)
        ny -= ((fy + ny - outRowsTotal_) + 3) / 4 * 4;
    if (fx + nx > oc_)
        nx -= ((fx + nx - oc_) + 1) / 2 * 2;
    // Whole cells only, also where h does not divide into Q x nx (M not a multiple of 4).
    nx = std::min(nx, m_ / h_ * 2);
    if (ny < 4 || nx < 2) {
        valid_ = false;
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    // The raw loops must cover the clipped output only: in mode 12 an nx of 10 leaves m_ = 6 * 5 =
    // 30 raw columns.
    n_ = ny / 2;
    m_ = h_ * (nx / 2);
    fy_ = fy;
    fx_ = fx;
    ny_ = ny;
    nx_ = nx;
    valid_ = true;
    return 1;
}

int HFFarbinterpolationB001::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B) {
    region_ = region;
    raw_ = raw;
    outR_ = R;
    outG_ = G;
    outB_ = B;
    grey_ = false;
    // Reads region_, the plane pointers and grey_, so all of them have to be set before this call.
    ParameterInitUndCheck();
    pass_ = 0;
    if (!valid_)
        return 1;
    RunColourPasses();
    return 1;
}

int HFFarbinterpolationB001::InterpolateOver(const hfgeom::WorkArea& area, long long outRows, long long oc,
                                             CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    // There is no region here, so ParameterInitUndCheck, which reads region_, must not run; the
    // members it would derive are set below from area and mode_ instead.
    region_ = nullptr;
    raw_ = raw;
    outR_ = R;
    outG_ = G;
    outB_ = B;
    grey_ = false;
    valid_ = false;
    pass_ = 0;
    if (!dlx::Usable(raw) || !dlx::Usable(R) || !dlx::Usable(G) || !dlx::Usable(B) || mode_ < 4 || mode_ % 2 != 0 || area.ny < 4 ||
        area.nx < 2)
        return 1;
    half_ = mode_ / 2;
    q_ = mode_ / 4;
    h_ = mode_ / 2;
    t_ = (q_ % 2 == 1) ? q_ : q_ - 1;
    rawRowsTotal_ = raw->rows;
    w_ = raw->columns;
    outRowsTotal_ = outRows;
    oc_ = oc;
    rowStepT_ = w_ + t_;
    fourOc_ = 4 * oc_;
    fr_ = area.fr;
    fc_ = area.fc;
    n_ = area.n;
    m_ = area.m;
    fy_ = area.fy;
    fx_ = area.fx;
    ny_ = area.ny;
    nx_ = area.nx;
    valid_ = true;
    RunColourPasses();
    return 1;
}

void HFFarbinterpolationB001::RunColourPasses() {
    InitPointerBereich_Gruen1();
    while (rowR_ < rawEndR_) {
        UpdatePointerUndWerteZeilenanfang_Gruen1();
        InterpolateGreenRow();
        UpdatePointerZeilenende_Gruen1();
    }
    InitPointerBereich_RotBlau();
    while (rowR_ < rawEndR_) {
        UpdatePointerUndWerteZeilenanfang_RotBlau();
        InterpolateColourRow();
        UpdatePointerZeilenende_RotBlau();
    }
    RunMiddlePass(false);
}

int HFFarbinterpolationB001::InterpolateGrau(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* grey) {
    region_ = region;
    raw_ = raw;
    // The grey form has no R and B planes. grey_ makes ColourPlanesFit skip them, and the middle
    // pass must be told too, or MiddleRow would dereference null.
    outR_ = nullptr;
    outG_ = grey;
    outB_ = nullptr;
    grey_ = true;
    ParameterInitUndCheck();
    pass_ = 0;
    if (!valid_)
        return 1;
    InitPointerBereich_Gruen1();
    while (rowR_ < rawEndR_) {
        UpdatePointerUndWerteZeilenanfang_Gruen1();
        while (cellC_ < rowEndC_) {
            // Raw and Put choose between direct and bounds-aware access by edge_, so it is
            // refreshed for each cell before the step.
            UpdateEdge();
            BayermaskenFarbuebernahme_Grau1();
            UpdatePointerBayerzelle_Gruen1();
        }
        UpdatePointerZeilenende_Gruen1();
    }
    RunMiddlePass(true);
    return 1;
}

void HFFarbinterpolationB001::InterpolateGreenRow() {
    // The runner calls the steps qualified with the type given here, which bypasses virtual
    // dispatch; a subclass that overrides a step but not the runner would still get this class's
    // step.
    RunGreenRow(*this);
}
void HFFarbinterpolationB001::InterpolateColourRow() {
    RunColourRow(*this);
}

int HFFarbinterpolationB001::InitPointerBereich_Gruen1() {
    UpdateArbeitsbereich();
    rowR_ = fr_;
    rawEndR_ = fr_ + n_;
    rowY_ = fy_;
    return 1;
}

int HFFarbinterpolationB001::UpdatePointerUndWerteZeilenanfang_Gruen1() {
    cellR_ = rowR_;
    cellC_ = fc_;
    rowEndC_ = fc_ + m_;
    cellY_ = rowY_;
    cellX_ = fx_;
    // The pointer and the index repeat the position in cellR_, cellC_, cellY_ and cellX_. Direct
    // access uses them and edge access uses the coordinates, so both forms must move together.
    rawCell_ = raw_->data + cellR_ * w_ + cellC_;
    outCell_ = cellY_ * oc_ + cellX_;
    return 1;
}

int HFFarbinterpolationB001::UpdatePointerZeilenende_Gruen1() {
    rowR_ += 2;
    rowY_ += 4;
    return 1;
}

int HFFarbinterpolationB001::InitPointerBereich_RotBlau() {
    UpdateArbeitsbereich();
    // Every band but the last: the colour differences read the next band's measured rows.
    rowR_ = fr_;
    // With n_ = 6 the loop takes the bands at fr_ and fr_ + 2; the blue steps of the second still
    // write the first output row of the last band.
    rawEndR_ = fr_ + n_ - 2;
    rowY_ = fy_;
    return 1;
}

int HFFarbinterpolationB001::UpdatePointerUndWerteZeilenanfang_RotBlau() {
    // Only the row end differs from the green pass. In mode 12 the last cell starts 6 columns
    // before the end and is still processed.
    UpdatePointerUndWerteZeilenanfang_Gruen1();
    // The cells before the last two raw columns (for M = 4 all but the last cell).
    rowEndC_ = fc_ + m_ - 2;
    return 1;
}

int HFFarbinterpolationB001::UpdatePointerZeilenende_RotBlau() {
    return UpdatePointerZeilenende_Gruen1();
}

int HFFarbinterpolationB001::InitPointerBereich_Gruen2() {
    UpdateArbeitsbereich();
    // The rows between the measured ones lie at odd distances from fy_: ny_ = 4 gives fy_ + 1 and
    // fy_ + 3.
    midY_ = fy_ + 1;
    midEndY_ = fy_ + ny_;
    return 1;
}

int HFFarbinterpolationB001::InitPointerBereich_Grau2() {
    return InitPointerBereich_Gruen2();
}
int HFFarbinterpolationB001::UpdatePointerUndWerteZeilenanfang_Gruen2() {
    return 1;
}
int HFFarbinterpolationB001::UpdatePointerUndWerteZeilenanfang_Grau2() {
    return 1;
}
int HFFarbinterpolationB001::UpdatePointerPixelzelle_Gruen2() {
    return 1;
}

int HFFarbinterpolationB001::UpdatePointerZeilenende_Gruen2() {
    midY_ += 2;
    return 1;
}

// out(yo, x) = (out(yo - 1, x) + out(yo + 1, x)) / 2 over the work area's columns; a row below the matrix is
// taken as the row above.
void HFFarbinterpolationB001::MiddleRow(CI2Matrix* plane) {
    const long long below = midY_ + 1 < outRowsTotal_ ? midY_ + 1 : Fold(midY_ + 1, outRowsTotal_);
    uint16_t* __restrict dst = plane->data + midY_ * oc_ + fx_;
    const uint16_t* up = plane->data + (midY_ - 1) * oc_ + fx_;
    const uint16_t* dn = plane->data + below * oc_ + fx_;
    // The sum needs more than 16 bits, as it can reach 131070; halving truncates, so 5 and 8 give
    // 6.
    for (long long i = 0; i < nx_; ++i)
        dst[i] = uint16_t((uint32_t(up[i]) + dn[i]) / 2);
}

int HFFarbinterpolationB001::GruenMittenInterpolation() {
    MiddleRow(outG_);
    MiddleRow(outB_);
    MiddleRow(outR_);
    return 0;
}

int HFFarbinterpolationB001::GrauMittenInterpolation() {
    MiddleRow(outG_);
    return 0;
}

void HFFarbinterpolationB001::RunMiddlePass(bool grey) {
    if (grey)
        InitPointerBereich_Grau2();
    else
        InitPointerBereich_Gruen2();
    while (midY_ < midEndY_) {
        if (grey)
            GrauMittenInterpolation();
        else
            GruenMittenInterpolation();
        UpdatePointerZeilenende_Gruen2();
    }
}
