#include "dravolinex/defects/BlemishDSKorrektur000.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace dlx::defects;

namespace {
constexpr double kUnusable = std::numeric_limits<double>::infinity();
} // namespace

int BlemishDSKorrektur000::SetParameter(int* ints, double*) {
    if (ints) {
        rowOffset_ = ints[kCorrRowOffset];
        columnOffset_ = ints[kCorrColumnOffset];
    }
    return 1;
}

int BlemishDSKorrektur000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kCorrRowOffset] = rowOffset_;
        ints[kCorrColumnOffset] = columnOffset_;
    }
    return 1;
}

void BlemishDSKorrektur000::SetDirectionResult(int k, double estimate, double quality) noexcept {
    if (k >= 0 && k < 3)
        directions_[k] = {estimate, quality};
}

int BlemishDSKorrektur000::ParameterInitUndCheck() {
    rowMargin_ = 9;
    columnMargin_ = 9;
    if (image_ && !image_->empty()) {
        rows_ = image_->rows;
        columns_ = image_->columns;
        pixels_ = image_->data;
        end_ = pixels_ + image_->pixelCount();
    } else {
        rows_ = columns_ = 0;
        pixels_ = end_ = nullptr;
    }
    lastRow_ = rows_ - 1;
    lastColumn_ = columns_ - 1;
    twoRows_ = 2 * columns_;
    threeRows_ = 3 * columns_;
    count_ = list_ ? list_->AnzDoppelSpaltenDefekte : 0;
    doubleColumns_ = list_ ? list_->DoppelSpaltenDefektListe.get() : nullptr;
    return 1;
}

int BlemishDSKorrektur000::InitPointer() {
    pointer_ = pixels_;
    return 1;
}

int BlemishDSKorrektur000::Korrektur(CI2Matrix* image, CBlemishPixel2* list) {
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    InitPointer();
    for (int i = 0; i < count_; ++i)
        DoppelSpaltendefektKorrektur(i);
    return 1;
}

// Pairs (a, b) with a at odd and b at even distance from q:
//   (2q[-s], q[-2s] + q[0]) (q[-s] + q[s], 2q[0]) (2q[s], q[0] + q[2s]) (q[-3s] + q[-s], 2q[-2s]) (q[s] + q[3s],
//   2q[2s])
int BlemishDSKorrektur000::AlfaLinksBerechnung(unsigned short* q, int step) {
    const ptrdiff_t s = step;
    const int a[5] = {2 * q[-s], q[-s] + q[s], 2 * q[s], q[-3 * s] + q[-s], q[s] + q[3 * s]};
    const int b[5] = {q[-2 * s] + q[0], 2 * q[0], q[0] + q[2 * s], 2 * q[-2 * s], 2 * q[2 * s]};
    ratioLeft_ = kern::lsRatio(a, b);
    return 1;
}

// The same pairs with a and b exchanged: even over odd distance.
int BlemishDSKorrektur000::AlfaRechtsBerechnung(unsigned short* q, int step) {
    const ptrdiff_t s = step;
    const int a[5] = {q[-2 * s] + q[0], 2 * q[0], q[0] + q[2 * s], 2 * q[-2 * s], 2 * q[2 * s]};
    const int b[5] = {2 * q[-s], q[-s] + q[s], 2 * q[s], q[-3 * s] + q[-s], q[s] + q[3 * s]};
    ratioRight_ = kern::lsRatio(a, b);
    return 1;
}

// Line p[-7s] .. p[8s] with the missing pair x0 = p[0] (colour E) and x1 = p[s] (colour O); aL from p[-7s] .. p[-s]
// and aR from p[2s] .. p[8s], both E over O:
//   A = 4 aL p[-s] - p[-2s] - p[2s],  B = 4 p[2s] - aL p[-s] - aR p[3s]
//   x0 = (6A + 4B) / 20,  x1 = (4A + 6B) / (20 aR)
int BlemishDSKorrektur000::RichtungsKorrektur(unsigned short* p, int step) {
    const ptrdiff_t s = step;
    AlfaRechtsBerechnung(p - 4 * s, step);
    AlfaLinksBerechnung(p + 5 * s, step);
    std::swap(ratioLeft_, ratioRight_);
    const double aL = ratioLeft_, aR = ratioRight_;
    const double A = 4.0 * aL * p[-s] - p[-2 * s] - p[2 * s];
    const double B = 4.0 * p[2 * s] - aL * p[-s] - aR * p[3 * s];
    x0_ = (6.0 * A + 4.0 * B) / 20.0;
    x1_ = (4.0 * A + 6.0 * B) / (20.0 * aR);
    return 1;
}

// Curvature and difference terms of the completed line ... p[-2s] aL p[-s] x0 aR x1 p[2s] aR p[3s] ... (all in E):
//   C1 = p[-2s] + x0 - 2 aL p[-s]    D1 = p[-2s] - x0
//   C2 = aL p[-s] + aR x1 - 2 x0     D2 = aL p[-s] - aR x1
//   C3 = p[2s] + x0 - 2 aR x1        D3 = x0 - p[2s]
//   C4 = aR x1 + aR p[3s] - 2 p[2s]  D4 = aR x1 - aR p[3s]
// quality = max over k of |Ck| + |Dk|, at least 1.
int BlemishDSKorrektur000::RichtungsGuete(unsigned short* p, int step) {
    const ptrdiff_t s = step;
    const double aL = ratioLeft_, aR = ratioRight_;
    const double m2 = p[-2 * s], m1 = p[-s], p2 = p[2 * s], p3 = p[3 * s];
    const double C[4] = {m2 + x0_ - 2.0 * aL * m1, aL * m1 + aR * x1_ - 2.0 * x0_, p2 + x0_ - 2.0 * aR * x1_,
                         aR * x1_ + aR * p3 - 2.0 * p2};
    const double D[4] = {m2 - x0_, aL * m1 - aR * x1_, x0_ - p2, aR * x1_ - aR * p3};
    double q = std::fabs(C[0]) + std::fabs(D[0]);
    for (int k = 1; k < 4; ++k)
        q = std::max(q, std::fabs(C[k]) + std::fabs(D[k]));
    quality_ = q < 1.0 ? 1.0 : q;
    return 1;
}

// (q2 q3 e1 + q1 q3 e2 + q1 q2 e3) / (q1 q2 + q2 q3 + q1 q3): each line weighs with 1 / q. A line without a result
// (infinite quality) drops out as in the limit; with none left the pixel keeps the same-colour mean of its row.
int BlemishDSKorrektur000::RichtungsMittelung() {
    const Direction* d = directions_;
    int idx[3], n = 0;
    for (int k = 0; k < 3; ++k)
        if (std::isfinite(d[k].quality) && std::isfinite(d[k].estimate))
            idx[n++] = k;
    double v;
    if (n == 3) {
        const double q1 = d[0].quality, q2 = d[1].quality, q3 = d[2].quality;
        v = (q2 * q3 * d[0].estimate + q1 * q3 * d[1].estimate + q1 * q2 * d[2].estimate) /
            (q1 * q2 + q2 * q3 + q1 * q3);
    } else if (n == 2) {
        const Direction &a = d[idx[0]], &b = d[idx[1]];
        v = (b.quality * a.estimate + a.quality * b.estimate) / (a.quality + b.quality);
    } else if (n == 1) {
        v = d[idx[0]].estimate;
    } else {
        v = fallback_;
    }
    return kern::limitPixel(dlx::SaturateToInt(v), MinGrauwert, MaxGrauwert);
}

void BlemishDSKorrektur000::runLine(uint16_t* start, int s, int k, bool right) {
    RichtungsKorrektur(start, s);
    RichtungsGuete(start, s);
    const double e = right ? x1_ : x0_;
    const bool usable = std::isfinite(x0_) && std::isfinite(x1_) && std::isfinite(quality_);
    directions_[k] = {e, usable ? quality_ : kUnusable};
    if (k == 0 && !right) {
        rowLineX1_ = x1_;
        rowLineQuality_ = directions_[0].quality;
    }
}

int BlemishDSKorrektur000::DoppelSpaltendefektKorrektur(int i) {
    if (!pixels_ || !doubleColumns_)
        return 0;
    const DoppelSpaltenDefekt& d = *(*doubleColumns_)[i];
    const long long c = (long long)d.col - columnOffset_;
    const long long r0 = (long long)d.firstRow - rowOffset_, r1 = (long long)d.lastRow - rowOffset_;
    if (c < 9 || c >= (long long)columns_ - 10 || r1 < 9 || r0 >= (long long)rows_ - 10)
        return 0;
    const long long first = std::max(r0, 9LL), last = std::min(r1, (long long)rows_ - 10);
    const int W = columns_;
    uint16_t* p = pixels_ + first * W + c;
    for (long long r = first; r <= last; ++r, p += W) {
        kern::prefetchAhead(p, r, rows_, columns_, 8);
        // Left pixel (colour of p[-2], p[2]) along the row and both diagonals through it.
        runLine(p, 1, 0, false);
        runLine(p, W + 1, 1, false);
        runLine(p, 1 - W, 2, false);
        fallback_ = kern::mean2(p[-2], p[2]);
        const int left = RichtungsMittelung();
        // Right pixel: the same row line, and the diagonals that reach p[1] one step after their start.
        directions_[0] = {rowLineX1_, rowLineQuality_};
        runLine(p - W, W + 1, 1, true);
        runLine(p + W, 1 - W, 2, true);
        fallback_ = kern::mean2(p[-1], p[3]);
        p[0] = static_cast<uint16_t>(left);
        p[1] = static_cast<uint16_t>(RichtungsMittelung());
    }
    return 1;
}
