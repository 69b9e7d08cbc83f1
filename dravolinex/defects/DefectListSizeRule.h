#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"

namespace dlx::defects {

// What a defect list may hold so that the buffer layout, and through it the text file, can carry it unchanged:
// every count, coordinate and image size fits a 16-bit word; every cluster box has a positive area and lies
// inside the list's image; the clusters' mask words together fit the 16-bit total of the 1.2 header. The buffer
// reader, the buffer writer and the text loader all apply this one rule, so a list that one of them accepts
// the others accept too, and a list that one refuses none produces.
class DefectListSizeRule {
public:
    static constexpr long long kMaxWord = 0xFFFF;

    static bool fitsWord(long long v) noexcept { return v >= 0 && v <= kMaxWord; }
    // ceil(height x width / 16); 0 for an empty box.
    static long long maskWordsOf(long long height, long long width) noexcept;

    // The image the clusters must lie in; false when a size does not fit its word.
    bool image(long long rows, long long cols) noexcept;
    // One cluster box (checked against the image given last); its mask words count towards the total.
    // False when the box breaks the rule; nothing is counted then.
    bool cluster(long long row, long long col, long long height, long long width) noexcept;
    long long maskWords() const noexcept { return maskWords_; }

    // The whole list: counts, records, image size and clusters. bp1 and bp2 add the lists of those classes.
    static bool holds(const CBlemishPixel& bp, const CBlemishPixel1* bp1, const CBlemishPixel2* bp2);

private:
    long long rows_ = 0, cols_ = 0, maskWords_ = 0;
};

} // namespace dlx::defects
