/*
 * Marks pixels in a bit mask and later hands each marked pixel to a corrector. Every public pass
 * first binds image and mask, which checks them and caches their sizes; failures are thrown as
 * error codes, not returned. A mask word is 64 bits wide but carries only 32 pixels, lowest bit
 * first, and the correction splits each word into groups of four bits.
 */
#include "dravolinex/defects/BlemishOffsetKorrektur000.h"

#include "dravolinex/foundation/Errors.h"

BlemishOffsetKorrektur000::BlemishOffsetKorrektur000(int threshold, int offset)
    : threshold_(threshold), offset_(offset) {}

void BlemishOffsetKorrektur000::bind(CI2Matrix* image, CI4Matrix* mask) {
    if (!image || !image->data || image->rows < 0 || image->columns < 0)
        throw dlx::kErrSizeMismatch;
    if (!mask || !mask->data)
        throw dlx::kErrRefusedRadius;
    image_ = image;
    mask_ = mask;
    ParameterInitUndCheck();
}

int BlemishOffsetKorrektur000::ParameterInitUndCheck() {
    rows_ = image_->rows;
    columns_ = image_->columns;
    maskRows_ = mask_->rows;
    maskWords_ = mask_->columns;
    // The word count is one more than the full words, even when the columns divide evenly: 100
    // columns need 4 words and 64 need 3.
    if (maskRows_ != rows_ || maskWords_ != columns_ / 32 + 1)
        throw dlx::kErrRefusedRadius;
    return 0;
}

int BlemishOffsetKorrektur000::Markierung(CI2Matrix* image, CI4Matrix* mask) {
    bind(image, mask);
    // The loop below only sets bits, so marks from an earlier pass have to go first.
    mask_->Reset();
    for (int r = 0; r < rows_; ++r) {
        const uint16_t* px = image_->row(r);
        uint64_t* words = mask_->data + ptrdiff_t(r) * maskWords_;
        // Column 70 lands in word 70 >> 5 = 2 at bit 70 & 31 = 6.
        for (int c = 0; c < columns_; ++c)
            if (px[c] >= threshold_)
                words[c >> 5] |= uint64_t(1) << (c & 31);
    }
    return 0;
}

// Dereferences the first image, so that one must have been checked before.
void BlemishOffsetKorrektur000::checkSecond(const CI2Matrix* a, const CI2Matrix* b) {
    if (!b || !b->data || !b->sameSize(*a))
        throw dlx::kErrSizeMismatch;
}

int BlemishOffsetKorrektur000::Markierung2(CI2Matrix* a, CI2Matrix* b, CI4Matrix* mask) {
    const int t = threshold_, o = offset_;
    // The difference is signed: with t = 1000 and o = 5, the pair 100 and 103 satisfies the
    // condition, 100 and 110 does not, and 100 and 90 does.
    markPairs(a, b, mask, [t, o](int va, int vb) { return va < t && vb < t && vb - va <= o; });
    return 0;
}

int BlemishOffsetKorrektur000::Korrektur(CI2Matrix* image, CI4Matrix* mask) {
    bind(image, mask);
    // The corrector must know the image before the first pixel is passed to it.
    corrector_.KorrekturBildInit(image_);
    for (int r = 0; r < rows_; ++r) {
        const uint64_t* words = mask_->data + ptrdiff_t(r) * maskWords_;
        for (int k = 0; k < maskWords_; ++k) {
            const unsigned long bits = static_cast<unsigned long>(words[k] & 0xffffffffu);
            if (bits == 0)
                continue;
            // Shift and offset move together, so the column comes out as 32 * k + g + j. Bit 6 of
            // word 2 is found at g = 4, j = 2, which gives column 70.
            for (int g = 0; g < 32; g += 4)
                Pixelkorrektur4(g, bits >> g, r, 32 * k);
        }
    }
    return 0;
}

// Positions outside the image (the spare bits of a row's last word) are ignored by the corrector.
int BlemishOffsetKorrektur000::Pixelkorrektur4(int offset, unsigned long bits, int row, int base) {
    // Only the four lowest bits are read, so callers may leave higher bits set after shifting.
    for (int j = 0; j < 4; ++j)
        if (bits & (1ul << j))
            corrector_.PunktdefektKorrektur(row, base + offset + j);
    return 0;
}

int BlemishOffsetKorrektur000::Pixelkorrektur2(int offset, unsigned long bits, int row, int base) {
    for (int j = 0; j < 2; ++j)
        if (bits & (1ul << j))
            corrector_.PunktdefektKorrektur(row, base + offset + j);
    return 0;
}

// The second call shifts by 4 and raises the offset by 4; changing one without the other would
// correct the wrong columns.
int BlemishOffsetKorrektur000::Pixelkorrektur8(int offset, unsigned long bits, int row, int base) {
    Pixelkorrektur4(offset, bits, row, base);
    Pixelkorrektur4(offset + 4, bits >> 4, row, base);
    return 0;
}

int BlemishOffsetKorrektur000::Pixelkorrektur16(int offset, unsigned long bits, int row, int base) {
    for (int g = 0; g < 16; g += 4)
        Pixelkorrektur4(offset + g, bits >> g, row, base);
    return 0;
}

int BlemishOffsetKorrektur000::Pixelkorrektur32(unsigned long bits, int row, int base) {
    for (int g = 0; g < 32; g += 4)
        Pixelkorrektur4(g, bits >> g, row, base);
    return 0;
}
