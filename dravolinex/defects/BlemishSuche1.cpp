/*
 * Finds defective pixels by predicting each one from its neighbours along the row and along the
 * column and classing the two results. The steps hand their results on through members, so their
 * order matters: initCommon sets the window and clears the state, InitPointer needs that window,
 * SchwellenStatistik gathers the sums that widthsFromSums turns into widths, PixelBlemishSuche
 * applies the limits and fills the work lists, and PixelBlemishCopy moves these into the caller's
 * list. Both passes over the image measure afresh, row by row, so only one row of measures is held
 * at a time.
 */
#include "dravolinex/defects/BlemishSuche1.h"

#include "dravolinex/defects/DefectParameterIndex.h"

#include <algorithm>
#include <cmath>

using dlx::defects::kSearchBudgetWords;

namespace {

// Buffer words of the result: the header, then 2 per point and 3 per column or row piece.
constexpr long long kHeaderWords = 16;
constexpr long long kPointWords = 2;
constexpr long long kPieceWords = 3;

// Measures along one direction, step 1 (the row) or the row stride (the column):
//
//     p3 p2 p1 [c] q1 q2 q3
//
//   a = p2 - (p3 + p1) >> 1        b = q2 - (q1 + q3) >> 1
//   s = |a - b| + |p1 - q1|        P = (p1 + q1) >> 1 + (a + b) / 2 (toward zero)     e = P - c
//
// The sums of two pixels are not negative, so the shift is the floor the measures are defined with.
void measureLine(const uint16_t* __restrict p, ptrdiff_t step, int n, int32_t* __restrict s, int32_t* __restrict e,
                 int32_t* __restrict ab) noexcept {
    // Reads three steps to either side of every pixel, which is why the window keeps kBorder
    // pixels away from the edges. Example: the ramp 10 20 30 [40] 50 60 70 gives a = b = 0, s =
    // |30 - 50| = 20, P = 40 and e = 0, so a linear slope is predicted exactly and only raises s.
    // With 100 all around and 500 in the middle, s = 0 and e = -400.
    const uint16_t* __restrict p3 = p - 3 * step;
    const uint16_t* __restrict p2 = p - 2 * step;
    const uint16_t* __restrict p1 = p - step;
    const uint16_t* __restrict q1 = p + step;
    const uint16_t* __restrict q2 = p + 2 * step;
    const uint16_t* __restrict q3 = p + 3 * step;
    for (int x = 0; x < n; ++x) {
        const int32_t l1 = p1[x], r1 = q1[x];
        const int32_t a = int32_t(p2[x]) - ((int32_t(p3[x]) + l1) >> 1);
        const int32_t b = int32_t(q2[x]) - ((r1 + int32_t(q3[x])) >> 1);
        const int32_t d = a - b;
        const int32_t ad = d < 0 ? -d : d;
        const int32_t lr = l1 - r1;
        s[x] = ad + (lr < 0 ? -lr : lr);
        ab[x] = ad;
        e[x] = ((l1 + r1) >> 1) + (a + b) / 2 - int32_t(p[x]);
    }
}

// Class of one direction: 2 not smooth, 1 smooth and deviating, 0 smooth and fitting.
inline int directionClass(int32_t s, int32_t d, int t1, int t2) noexcept {
    // The limits are treated differently: s equal to t1 is already not smooth, while d equal to t2
    // still fits. With both at 200, s = 200 gives 2, s = 199 with d = 200 gives 0, and d = 201
    // gives 1.
    return s >= t1 ? 2 : (d > t2 ? 1 : 0);
}

inline int32_t magnitude(int32_t e) noexcept {
    return e < 0 ? -e : e;
}

} // namespace

BlemishSuche1::BlemishSuche1(int budgetWords) : budget_(budgetWords) {}

BlemishSuche1::~BlemishSuche1() = default;

bool BlemishSuche1::accept(const CI2Matrix* image, const CBlemishPixel* list) const noexcept {
    if (!image || !list || image->rows < 0 || image->columns < 0)
        return false;
    // An empty image passes without data; its window has no rows, so the passes read nothing.
    return image->data || image->rows == 0 || image->columns == 0;
}

void BlemishSuche1::initCommon(CI2Matrix* image, CBlemishPixel* list) {
    image_ = image;
    list_ = list;
    data_ = image->data;
    rows_ = image->rows;
    columns_ = image->columns;
    stride_ = columns_;
    firstRow_ = firstColumn_ = kBorder;
    // A side of 10 pixels leaves 4 to examine, one of 6 or fewer leaves none.
    rowCount_ = std::max(rows_ - 2 * kBorder, 0);
    columnCount_ = std::max(columns_ - 2 * kBorder, 0);
    // If one side is empty both counts become 0, so testing either of them is enough later on.
    if (rowCount_ == 0 || columnCount_ == 0)
        rowCount_ = columnCount_ = 0;
    undecided_ = 0;
    points_.Reset();
    columnPieces_.Reset();
    rowPieces_.Reset();
    // Asks for the present capacity when that exceeds the starting size, so the request does not
    // go below what a list already has.
    points_.Create(std::max(points_.capacity(), 1000));
    columnPieces_.Create(std::max(columnPieces_.capacity(), 100));
    rowPieces_.Create(std::max(rowPieces_.capacity(), 100));
    sumS_ = sumS2_ = sumE_ = sumE2_ = 0.0;
    n_ = 0;
    w1_ = w2_ = 0.0;
    t1_ = t2_ = 200;
    const size_t n = size_t(columnCount_);
    // resize keeps old values from an earlier run; measureRow overwrites them before they are
    // read.
    for (auto* v : {&rm_.sH, &rm_.eH, &rm_.abH, &rm_.sV, &rm_.eV, &rm_.abV})
        v->resize(n);
    openColumn_.assign(n, -1);
    list_->Zeilenanzahl = rows_;
    list_->Spaltenanzahl = columns_;
}

int BlemishSuche1::InitPointer() {
    // Null for an empty window, where no loop runs that would use it.
    rowStart_ = columnCount_ > 0 ? data_ + firstRow_ * stride_ + firstColumn_ : nullptr;
    return 1;
}

void BlemishSuche1::measureRow(int y) noexcept {
    const uint16_t* p = rowStart_ + ptrdiff_t(y) * stride_;
    // The same formula serves both directions: a step of 1 walks along the row, a step of one
    // stride walks down the column. The previous row's measures are overwritten.
    measureLine(p, 1, columnCount_, rm_.sH.data(), rm_.eH.data(), rm_.abH.data());
    measureLine(p, stride_, columnCount_, rm_.sV.data(), rm_.eV.data(), rm_.abV.data());
}

int BlemishSuche1::SchwellenStatistik() {
    const int n = columnCount_;
    for (int y = 0; y < rowCount_; ++y) {
        measureRow(y);
        // Exact integer sums per row: the double sums of the whole window are then the same as adding every
        // sample to them in turn, as long as they stay below 2^53.
        long long s = 0, s2 = 0, e = 0, e2 = 0;
        const int32_t *sH = rm_.sH.data(), *sV = rm_.sV.data(), *eH = rm_.eH.data(), *eV = rm_.eV.data();
        for (int x = 0; x < n; ++x) {
            s += (long long)sH[x] + sV[x];
            // The factors are widened before multiplying: with 16-bit pixels s can reach 131070 +
            // 65535 = 196605, whose square does not fit 32 bits.
            s2 += (long long)sH[x] * sH[x] + (long long)sV[x] * sV[x];
            e += (long long)eH[x] + eV[x];
            e2 += (long long)eH[x] * eH[x] + (long long)eV[x] * eV[x];
        }
        sumS_ += double(s);
        sumS2_ += double(s2);
        sumE_ += double(e);
        sumE2_ += double(e2);
        n_ += 2LL * n;
    }
    return 1;
}

void BlemishSuche1::widthsFromSums() noexcept {
    // The variance divides by n - 1, so at least two samples are needed.
    if (n_ <= 1) {
        w1_ = w2_ = 1000.0;
        return;
    }
    // Takes the sample variance from the sums alone, without a second pass. Example: the samples
    // 0, 0, 0, 80 have the sums 80 and 6400, so the variance is (6400 - 1600) / 3 = 1600 and the
    // width 0.25 * 40 = 10.
    const double n = double(n_);
    // Rounding can leave a flat image's variance a hair below zero; its square root would be NaN.
    const double v1 = (sumS2_ - sumS_ * sumS_ / n) / (n - 1.0);
    const double v2 = (sumE2_ - sumE_ * sumE_ / n) / (n - 1.0);
    w1_ = 0.25 * std::sqrt(v1 > 0.0 ? v1 : 0.0);
    w2_ = 0.25 * std::sqrt(v2 > 0.0 ? v2 : 0.0);
}

int BlemishSuche1::PixelBlemishSuche() {
    const int n = columnCount_;
    const int t1 = t1_, t2 = t2_;
    // Rows must be visited from top to bottom and pixels from left to right, because a piece grows
    // only at its end.
    for (int y = 0; y < rowCount_; ++y) {
        measureRow(y);
        const int row = firstRow_ + y;
        int openRow = -1; // the row piece that ended at the previous pixel of this row
        for (int x = 0; x < n; ++x) {
            const int32_t sH = rm_.sH[size_t(x)], sV = rm_.sV[size_t(x)];
            // A direction that is not smooth gives no usable prediction, so its error counts as 0
            // and adds nothing to a key.
            const int32_t dH = sH >= t1 ? 0 : magnitude(rm_.eH[size_t(x)]);
            const int32_t dV = sV >= t1 ? 0 : magnitude(rm_.eV[size_t(x)]);
            // A pixel that deviates from its row neighbours but fits its column (classes 1 and 0)
            // has index 3 and becomes a column piece; the reverse has index 1 and becomes a row
            // piece. Deviating both ways is index 4, a point.
            const int kind = PxlKls[3 * directionClass(sH, dH, t1, t2) + directionClass(sV, dV, t1, t2)];
            if (kind == 0)
                continue;
            const int col = firstColumn_ + x;
            switch (kind) {
            case 1:
                points_.AddPunktDefekt(row, col, std::max(dH, dV));
                break;
            case 2: {
                // At most one piece of this column can end in the row above: the one this column touched last.
                int& open = openColumn_[size_t(x)];
                // Held as an index, which stays valid when the work list grows, where a stored
                // pointer might not.
                SpaltenDefektmS* piece = open >= 0 ? columnPieces_.data() + open : nullptr;
                // Hits in rows 10, 11 and 13 of one column give the pieces 10..11 and 13..13; a
                // pixel of another kind in row 12 separates them just the same.
                if (piece && piece->lastRow == row - 1) {
                    piece->lastRow = row;
                    // The key adds up the errors along the piece; PixelBlemishCopy divides it by
                    // the length again.
                    piece->key += dH;
                } else {
                    open = columnPieces_.AddSpaltenDefekt(col, row, row, dH) - 1;
                }
                break;
            }
            case 3: {
                ZeilenDefektmS* piece = openRow >= 0 ? rowPieces_.data() + openRow : nullptr;
                // openRow starts at -1 in every row, so a piece cannot run on from the end of one
                // row into the next.
                if (piece && piece->lastCol == col - 1) {
                    piece->lastCol = col;
                    piece->key += dV;
                } else {
                    openRow = rowPieces_.AddZeilenDefekt(row, col, col, dV) - 1;
                }
                break;
            }
            default:
                // Undecided pixels are only counted and do not reach the result.
                ++undecided_;
                break;
            }
        }
    }
    return 1;
}

int BlemishSuche1::PixelBlemishCopy() {
    const int np = points_.count(), nc = columnPieces_.count(), nr = rowPieces_.count();
    int keepP = np, keepC = nc, keepR = nr;
    const long long budget = budget_;
    // 10 points and 4 pieces need 16 + 20 + 12 = 48 words: a budget of 48 copies everything, a
    // budget of 47 sorts and cuts.
    if (kHeaderWords + kPointWords * np + kPieceWords * (nc + nr) > budget) {
        points_.Sort();
        columnPieces_.Sort();
        rowPieces_.Sort();
        const PunktDefektmS* P = points_.data();
        const SpaltenDefektmS* C = columnPieces_.data();
        const ZeilenDefektmS* R = rowPieces_.data();
        // Merges the three lists by strength, looking only at the head of each, and so relies on
        // Sort putting the strongest first.
        int i = 0, j = 0, k = 0;
        long long words = kHeaderWords;
        while (i < np || j < nc || k < nr) {
            const long long vp = i < np ? P[i].key : 0;
            // The mean error per pixel makes pieces comparable with points: rows 10..13 with a key
            // of 1000 count as 250. A list that is used up counts as 0 and cannot win.
            const long long vc = j < nc ? C[j].key / ((long long)C[j].lastRow - C[j].firstRow + 1) : 0;
            const long long vr = k < nr ? R[k].key / ((long long)R[k].lastCol - R[k].firstCol + 1) : 0;
            int winner = 0; // 1 point, 2 column piece, 3 row piece
            long long best = 0;
            if (vp > 0) {
                winner = 1;
                best = vp;
            }
            // The strict comparisons settle ties in the order point, column piece, row piece.
            if (vc > best) {
                winner = 2;
                best = vc;
            }
            if (vr > best)
                winner = 3;
            // An entry is taken only if the total stays below the budget: with 47, a point still
            // goes in at 44 words, giving 46, but not at 45.
            if (winner == 1 && words < budget - kPointWords) {
                words += kPointWords;
                ++i;
            } else if (winner == 2 && words < budget - kPieceWords) {
                words += kPieceWords;
                ++j;
            } else if (winner == 3 && words < budget - kPieceWords) {
                words += kPieceWords;
                ++k;
            } else {
                // Ends at the first winner that does not fit, or when no head has a positive
                // strength; weaker entries that might still fit are not tried.
                break;
            }
        }
        keepP = i;
        keepC = j;
        keepR = k;
    }

    // The entries are copied in the order of the work lists, which is the order found, or the
    // sorted order if the budget forced a cut.
    PunktDefektVektor& lp = *list_->PunktDefektListe;
    lp.Reset();
    lp.Create(keepP);
    for (int i = 0; i < keepP; ++i)
        lp.AddPunktDefekt(points_[i].row, points_[i].col);
    list_->AnzPunktDefekte = lp.count();

    SpaltenDefektVektor& lc = *list_->SpaltenDefektListe;
    lc.Reset();
    lc.Create(keepC);
    for (int j = 0; j < keepC; ++j)
        lc.AddSpaltenDefekt(columnPieces_[j].col, columnPieces_[j].firstRow, columnPieces_[j].lastRow);
    list_->AnzSpaltenDefekte = lc.count();

    ZeilenDefektVektor& lr = *list_->ZeilenDefektListe;
    lr.Reset();
    lr.Create(keepR);
    for (int k = 0; k < keepR; ++k)
        lr.AddZeilenDefekt(rowPieces_[k].row, rowPieces_[k].firstCol, rowPieces_[k].lastCol);
    list_->AnzZeilenDefekte = lr.count();
    return 1;
}

// A null array leaves the budget unchanged.
int BlemishSuche1::SetParameter(int* ints, double*) {
    if (ints)
        budget_ = ints[kSearchBudgetWords];
    return 0;
}

int BlemishSuche1::GetParameter(int* ints, double*) {
    if (ints)
        ints[kSearchBudgetWords] = budget_;
    return 0;
}
