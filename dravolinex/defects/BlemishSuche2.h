#pragma once

#include "dravolinex/defects/BlemishSuche1.h"

#include <cstdint>

// The pixel search with limits from the image itself: each measure's histogram, in bins of a quarter of its
// standard deviation, gives the 99.5 % point of the measure, taken at the upper edge of its bin.
class DLX_API BlemishSuche2 : public BlemishSuche1 {
public:
    static constexpr int kBins = 150;          // bins 0 to 149
    static constexpr int kEntries = kBins + 1; // and the overflow count

    explicit BlemishSuche2(int budgetWords);

    int Suchen(CI2Matrix* image, CBlemishPixel* list) override;

    // Histogram 0 (|a - b|) or 1 (deviation) of the last run: kEntries counts, the last one the overflow.
    const uint64_t* Histogram(int which) const noexcept { return which == 0 ? hist1_ : hist2_; }

protected:
    int ParameterInitUndCheck() override;
    int SchwellenBerechnung() override;
    // The two bin widths from the sums of the statistics pass.
    virtual int SchwellenStatistik0();
    virtual int SchwellenHistogramm();

    uint64_t hist1_[kEntries] = {};
    uint64_t hist2_[kEntries] = {};
};
