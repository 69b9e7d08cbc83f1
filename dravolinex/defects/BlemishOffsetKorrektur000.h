#pragma once

#include "dravolinex/defects/BlemishKorrektur007.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Marks conspicuous pixels of a raw image in a bit mask and later replaces every marked pixel from its
// neighbours with the point correction of BlemishKorrektur007. The mask has the image's rows and exactly
// columns / 32 + 1 words per row; word k of row r holds pixels (r, 32k) .. (r, 32k + 31) in bits 0..31 (the
// upper half of each 64-bit word is never set or read). One caller at a time.
class DLX_API BlemishOffsetKorrektur000 {
public:
    BlemishOffsetKorrektur000(int threshold, int offset);
    virtual ~BlemishOffsetKorrektur000() = default;

    // Marks every pixel >= threshold. 0. Throws 7 (mask untouched) when the mask has the wrong size or is
    // missing, 8 when the image is missing.
    virtual int Markierung(CI2Matrix* image, CI4Matrix* mask);
    // Marks every pixel whose pair (a, b) breaks the variant's rule for an unmarked pixel. 0. Throws 7 as
    // Markierung, and 8 (mask untouched) when b is missing or differs in size from a.
    virtual int Markierung2(CI2Matrix* a, CI2Matrix* b, CI4Matrix* mask);
    // Replaces every marked pixel, in raster order, each seeing the ones before. 0. Throws 7 or 8 as Markierung.
    virtual int Korrektur(CI2Matrix* image, CI4Matrix* mask);
    // Sizes of the bound image and mask. 0; throws 7 unless the mask fits the image.
    virtual int ParameterInitUndCheck();

    // Corrects pixel (row, base + offset + j) for every set bit j of the low 2, 4, 8 or 16 bits, ascending. 0.
    int Pixelkorrektur2(int offset, unsigned long bits, int row, int base);
    int Pixelkorrektur4(int offset, unsigned long bits, int row, int base);
    int Pixelkorrektur8(int offset, unsigned long bits, int row, int base);
    int Pixelkorrektur16(int offset, unsigned long bits, int row, int base);
    int Pixelkorrektur32(unsigned long bits, int row, int base);

protected:
    void bind(CI2Matrix* image, CI4Matrix* mask);
    // Checks and clears, then marks every pixel whose pair (a, b) the rule does not leave unmarked; the rule is
    // inlined into the loop.
    template <class Unmarked> void markPairs(CI2Matrix* a, CI2Matrix* b, CI4Matrix* mask, Unmarked unmarked) {
        bind(a, mask);
        checkSecond(a, b);
        mask_->Reset();
        for (int r = 0; r < rows_; ++r) {
            const uint16_t* pa = a->row(r);
            const uint16_t* pb = b->row(r);
            uint64_t* words = mask_->data + ptrdiff_t(r) * maskWords_;
            for (int c = 0; c < columns_; ++c)
                if (!unmarked(int(pa[c]), int(pb[c])))
                    words[c >> 5] |= uint64_t(1) << (c & 31);
        }
    }
    static void checkSecond(const CI2Matrix* a, const CI2Matrix* b);

    CI2Matrix* image_ = nullptr;
    CI4Matrix* mask_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int maskWords_ = 0, maskRows_ = 0;
    int threshold_;
    int offset_;
    BlemishKorrektur007 corrector_;
};
