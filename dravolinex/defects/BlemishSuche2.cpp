/*
 * Finds defect pixels with two limits that come from the image's own contrast distribution. Suchen
 * runs a fixed chain: the histograms are zeroed, the statistics sums become the bin widths w1_ and
 * w2_, another pass over the rows counts every measure in bins of those widths, and the counts
 * become t1_ and t2_ for the pixel search. Each step reads members that an earlier one filled, so
 * the order must stay.
 */
#include "dravolinex/defects/BlemishSuche2.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>

namespace {

// Bin of a measure, or the overflow entry for anything past the last bin (also the NaN and infinity a width of
// 0 gives).
inline int binOf(int32_t value, double width) noexcept {
    const double q = double(value) / width;
    return q >= 0.0 && q < double(BlemishSuche2::kBins) ? int(q) : BlemishSuche2::kBins;
}

// Entries, counted from bin 0 (the overflow as bin 150), until their counts reach the target; 0 for a target of
// 0 or less.
int entriesToReach(const uint64_t* h, long long target) noexcept {
    // With counts 5, 3, 2 and target 8 the sum reaches 8 in bin 1, so the result is 2; times the
    // width this is the upper edge of that bin.
    if (target <= 0)
        return 0;
    unsigned long long sum = 0;
    for (int i = 0; i < BlemishSuche2::kEntries; ++i) {
        sum += h[i];
        if (sum >= (unsigned long long)target)
            return i + 1;
    }
    return BlemishSuche2::kEntries;
}

} // namespace

BlemishSuche2::BlemishSuche2(int budgetWords) : BlemishSuche1(budgetWords) {}

int BlemishSuche2::ParameterInitUndCheck() {
    initCommon(image_, list_);
    std::fill(std::begin(hist1_), std::end(hist1_), 0);
    std::fill(std::begin(hist2_), std::end(hist2_), 0);
    return 1;
}

int BlemishSuche2::SchwellenStatistik0() {
    widthsFromSums();
    return 1;
}

int BlemishSuche2::SchwellenHistogramm() {
    const int n = columnCount_;
    const double w1 = w1_, w2 = w2_;
    for (int y = 0; y < rowCount_; ++y) {
        measureRow(y);
        for (int x = 0; x < n; ++x) {
            const size_t i = size_t(x);
            ++hist1_[binOf(rm_.abH[i], w1)];
            ++hist1_[binOf(rm_.abV[i], w1)];
            // The sign is dropped because binOf sends negative values to the overflow entry, which
            // would push the limit up.
            const int32_t dH = rm_.eH[i] < 0 ? -rm_.eH[i] : rm_.eH[i];
            const int32_t dV = rm_.eV[i] < 0 ? -rm_.eV[i] : rm_.eV[i];
            ++hist2_[binOf(dH, w2)];
            ++hist2_[binOf(dV, w2)];
        }
    }
    return 1;
}

int BlemishSuche2::SchwellenBerechnung() {
    if (n_ <= 1) {
        t1_ = t2_ = 200;
        return 1;
    }
    // The product is cut to a whole count: n_ = 1001 gives 995.995 and so a target of 995.
    const long long target = (long long)(double(n_) * 995.0 / 1000.0);
    t1_ = dlx::SaturateToInt(entriesToReach(hist1_, target) * w1_);
    t2_ = dlx::SaturateToInt(entriesToReach(hist2_, target) * w2_);
    return 1;
}

int BlemishSuche2::Suchen(CI2Matrix* image, CBlemishPixel* list) {
    if (!accept(image, list))
        return -1;
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    InitPointer();
    SchwellenStatistik();
    SchwellenStatistik0();
    SchwellenHistogramm();
    SchwellenBerechnung();
    PixelBlemishSuche();
    PixelBlemishCopy();
    return 1;
}
