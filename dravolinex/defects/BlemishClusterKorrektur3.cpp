/*
 * Fills the marked pixels of cluster defects by extrapolating from intact pixels around them,
 * working inwards pass by pass. Korrektur binds image and list, and for each cluster InitMatrizen
 * builds a padded mark plane and the counts of open pixels. ClusterdefektKorrektur then repeats
 * BlemishIteration and UpdateMarkierung until no open pixel is left. Within a pass, Korrektur2
 * combines the usable directions, and the marks decide which neighbours may serve as sources.
 */
#include "dravolinex/defects/BlemishClusterKorrektur3.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace dlx::defects;

namespace {
constexpr int kMarkBorder = 4; // mark padding and image distance: a direction reaches 4 pixels
constexpr int kStartLimit = 800;
// Passes without progress move the limit from 800 to 1800, 2800 and so on.
constexpr int kLimitGrowth = 1000;
// Both values are non-zero, so a pixel corrected in the current pass still blocks directions until
// UpdateMarkierung clears it.
constexpr unsigned char kToCorrect = 1, kCorrectedNow = 2;
} // namespace

int BlemishClusterKorrektur3::SetParameter(int* ints, double* doubles) {
    if (ints) {
        rowOffset_ = ints[kCorrRowOffset];
        columnOffset_ = ints[kCorrColumnOffset];
        limit_ = ints[kCorrGradientLimit];
    }
    if (doubles)
        decay_ = doubles[kCorrWeightDecay];
    return 1;
}

int BlemishClusterKorrektur3::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[kCorrRowOffset] = rowOffset_;
        ints[kCorrColumnOffset] = columnOffset_;
        ints[kCorrGradientLimit] = limit_;
    }
    if (doubles)
        doubles[kCorrWeightDecay] = decay_;
    return 1;
}

bool BlemishClusterKorrektur3::reserveWork(size_t markBytes, size_t rows) {
    try {
        marks_.resize(markBytes);
        rowCounts_.resize(rows);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

int BlemishClusterKorrektur3::Korrektur(CI2Matrix* image, CBlemishPixel1* list) {
    image_ = image;
    list_ = list;
    borderRows_ = borderColumns_ = kMarkBorder;
    const bool ok = image && !image->empty() && list;
    rows_ = ok ? image->rows : 0;
    columns_ = ok ? image->columns : 0;
    twoColumns_ = 2 * columns_;
    pixels_ = ok ? image->data : nullptr;
    count_ = ok ? list->AnzClusterDefekte : 0;
    clusters_ = ok ? list->ClusterDefektListe.get() : nullptr;
    // With this factor the gradient counts fully in the first pass, then by 0.5, 0.25 and so on,
    // so extrapolation fades towards the middle of a cluster.
    decay_ = 0.5;
    for (int i = 0; i < count_; ++i)
        ClusterdefektKorrektur(i);
    return 1;
}

int BlemishClusterKorrektur3::InitMatrizen(int i) {
    prepared_ = false;
    // Clearing the total and the flag first makes a skipped cluster look finished to the other
    // methods.
    total_ = 0;
    if (!pixels_ || !clusters_)
        return -1;
    const ClusterDefekt& d = (*clusters_)[i];
    const long long c0 = (long long)d.col - columnOffset_, r0 = (long long)d.row - rowOffset_;
    if (d.width < 1 || d.height < 1 || !d.mask || c0 < borderColumns_ ||
        c0 + d.width - 1 > (long long)columns_ - 1 - borderColumns_ || r0 < borderRows_ ||
        r0 + d.height - 1 > (long long)rows_ - 1 - borderRows_)
        return -1;
    width_ = d.width;
    height_ = d.height;
    area_ = width_ * height_; // inside the image, so it fits
    clusterColumn_ = int(c0);
    clusterRow_ = int(r0);
    // The padding lets a direction look 4 marks past the cluster without bounds checks. A width of
    // 3 gives a stride of 11.
    markStride_ = width_ + 2 * kMarkBorder;
    if (!reserveWork(size_t(markStride_) * size_t(height_ + 2 * kMarkBorder), size_t(height_)))
        return -1;
    // resize keeps old contents, so marks of the previous cluster must be wiped. The zero padding
    // counts as intact pixels.
    std::fill(marks_.begin(), marks_.end(), 0);
    for (int y = 0; y < height_; ++y) {
        const unsigned char* src = d.mask + size_t(y) * width_;
        unsigned char* dst = marks_.data() + size_t(y + kMarkBorder) * markStride_ + kMarkBorder;
        int n = 0;
        for (int x = 0; x < width_; ++x) {
            // kToCorrect is 1, so adding the marks counts the open pixels; mask values other than
            // 1 are taken as intact.
            dst[x] = src[x] == 1 ? kToCorrect : 0;
            n += dst[x];
        }
        rowCounts_[y] = n;
        total_ += n;
    }
    topLeft_ = pixels_ + r0 * columns_ + c0;
    weight_ = 1.0;
    prepared_ = true;
    return 1;
}

// Passes until every pixel is corrected; a pass without progress raises the gradient limit, so once it exceeds
// every possible gradient the topmost remaining pixel (whose upward direction is always free) is accepted.
int BlemishClusterKorrektur3::ClusterdefektKorrektur(int i) {
    if (InitMatrizen(i) != 1)
        return -1;
    limit_ = kStartLimit;
    while (total_ > 0) {
        const int before = total_;
        // The order matters: the pass uses the current weight, and only afterwards do its
        // corrected pixels become sources for the next one.
        BlemishIteration();
        weight_ *= decay_;
        UpdateMarkierung();
        // The raised limit stays in force for the rest of this cluster; the next cluster starts
        // again at 800.
        if (total_ == before)
            limit_ += kLimitGrowth;
    }
    prepared_ = false;
    return 1;
}

int BlemishClusterKorrektur3::BlemishIteration() {
    if (!prepared_)
        return 1;
    int total = 0;
    for (int y = 0; y < height_; ++y) {
        // Rows with no open pixels are skipped. The count falls by one for each pixel Korrektur2
        // accepts, and the sum becomes the new total_.
        if (rowCounts_[y] >= 1) {
            unsigned char* m = marks_.data() + size_t(y + kMarkBorder) * markStride_ + kMarkBorder;
            uint16_t* p = topLeft_ + ptrdiff_t(y) * columns_;
            for (int x = 0; x < width_; ++x)
                if (m[x] == kToCorrect && Korrektur2(p + x, m + x))
                    --rowCounts_[y];
        }
        total += rowCounts_[y];
    }
    total_ = total;
    return 1;
}

// Clearing the marks only after the full pass keeps the result independent of the scan order,
// because no pixel uses a value made in the same pass.
int BlemishClusterKorrektur3::UpdateMarkierung() {
    if (!prepared_)
        return 1;
    for (int y = 0; y < height_; ++y) {
        unsigned char* m = marks_.data() + size_t(y + kMarkBorder) * markStride_ + kMarkBorder;
        for (int x = 0; x < width_; ++x)
            if (m[x] == kCorrectedNow)
                m[x] = 0;
    }
    return 1;
}

int BlemishClusterKorrektur3::GewichtetesMittel(int a, int b, int wa, int wb) {
    const long long sum = (long long)wa + wb;
    // Two zero weights would divide by zero; a is returned, so the direction found first wins.
    if (sum == 0)
        return a;
    // The weights are crossed: a = 100 with wa = 10 and b = 200 with wb = 30 give (3000 + 2000) /
    // 40 = 125, nearer to the value with the smaller weight.
    return int(((long long)wb * a + (long long)wa * b) / sum);
}

//   a4 a3 a2 a1 [p]   (a2, a4 the pixel's own colour): V = a2, G = a2 - a4, C = G - (a1 - a3)
int BlemishClusterKorrektur3::KorrekturInRichtung2(unsigned short* pixel, unsigned char* mark, int imageStep,
                                                   int markStep, int& value, int& gradient, int& curvature) {
    const ptrdiff_t ms = markStep, is = imageStep;
    // One marked pixel among the four is enough to rule the direction out, since all four values
    // enter the result.
    if (mark[ms] | mark[2 * ms] | mark[3 * ms] | mark[4 * ms])
        return 0;
    // For a1 = 50, a2 = 100, a3 = 48 and a4 = 96 the value is 100, the gradient 4 and the
    // curvature 4 - 2 = 2.
    const int a1 = pixel[is], a2 = pixel[2 * is], a3 = pixel[3 * is], a4 = pixel[4 * is];
    value = a2;
    gradient = a2 - a4;
    curvature = gradient - (a1 - a3);
    return 1;
}

// Directions left, right, up, down, up-right, down-right, down-left, up-left; each further free direction is
// averaged in with the curvatures as crossed weights, so the smoother direction weighs more.
int BlemishClusterKorrektur3::Korrektur2(unsigned short* pixel, unsigned char* mark) {
    const int W = columns_, M = markStride_;
    // The two step tables must list the directions in the same order, because image and marks have
    // different strides but are walked in parallel.
    const int imageSteps[8] = {-1, 1, -W, W, -W + 1, W + 1, W - 1, -W - 1};
    const int markSteps[8] = {-1, 1, -M, M, -M + 1, M + 1, M - 1, -M - 1};
    int V = 0, G = 0, C = 0;
    bool any = false;
    for (int k = 0; k < 8; ++k) {
        int v, g, c;
        if (!KorrekturInRichtung2(pixel, mark, imageSteps[k], markSteps[k], v, g, c))
            continue;
        if (!any) {
            V = v;
            G = g;
            C = c;
            any = true;
        } else {
            // The running curvature is itself an average, so the order of the directions affects
            // the result.
            const int wa = std::abs(C), wb = std::abs(c);
            V = GewichtetesMittel(V, v, wa, wb);
            G = GewichtetesMittel(G, g, wa, wb);
            C = GewichtetesMittel(C, c, wa, wb);
        }
    }
    // At a limit of 800 the gradient must stay below 800 and the curvature below 400 in magnitude.
    // A refused pixel keeps its mark and is tried again in the next pass.
    if (!any || !(std::abs(G) < limit_ && std::abs(C) < limit_ / 2))
        return 0;
    // The gradient carries the trend on to the defect: V = 100, G = 40 and a weight of 0.5 give
    // 120. The sum is formed in 64 bits before it is limited to the grey value range.
    const long long value = (long long)V + dlx::SaturateToInt(G * weight_);
    *pixel = kern::limitPixel(value, MinGrauwert, MaxGrauwert);
    *mark = kCorrectedNow;
    return 1;
}
