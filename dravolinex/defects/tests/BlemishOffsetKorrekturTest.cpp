/*
 * Checks how BlemishOffsetKorrektur000 marks defective pixels in a bit mask and then corrects the
 * marked ones, with BlemishOffsetKorrektur001 compared on pair marking alone. A test fills an
 * Image, wraps a word vector in a Mask, lets Markierung or Markierung2 set the bits, then reads
 * them back or passes the mask on to Korrektur. Corrected images are compared with the same
 * defects run one at a time through BlemishKorrektur007, which is bound to its image by
 * KorrekturBildInit before PunktdefektKorrektur. The grouped Pixelkorrektur calls likewise rely on
 * a preceding Korrektur call.
 */
#include "BlemishKorrekturTestSupport.h"

#include "dravolinex/defects/BlemishKorrektur007.h"
#include "dravolinex/defects/BlemishOffsetKorrektur000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur001.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dfc::Image;
using dfc::ThrownBy;

// Mask storage lent to the corrector as a matrix. A 64-bit word carries 32 pixels in its low half,
// and the accepted sizes here have columns / 32 + 1 words per row, so 40 columns take 2 words and
// 64 columns take 3.
struct Mask {
    std::vector<uint64_t> words;
    CI4Matrix m;
    Mask(int rows, int perRow, uint64_t fill = 0) : words(size_t(rows) * perRow, fill) {
        m.rows = rows;
        m.columns = perRow;
        m.data = words.data();
        m.owns = false;
    }
    // The vector owns the storage and m merely points into it, so words must not be resized while
    // m is in use.
    ~Mask() { m.data = nullptr; }
    // Column 39 reads word 39 / 32 = 1, bit 39 % 32 = 7.
    bool marked(int r, int c) const { return (words[size_t(r) * m.columns + c / 32] >> (c % 32)) & 1; }
};

TEST(BlemishOffsetKorrektur000, SaturatedThresholdMarksOnlySaturatedPixels) {
    Image img(4, 40, 100);
    img.at(1, 5) = 16383;
    img.at(2, 6) = 16382;
    img.at(3, 39) = 16383;
    Mask mask(4, 2, ~0ull); // stale marks are cleared first
    BlemishOffsetKorrektur000 k(16383, 0);
    EXPECT_EQ(k.Markierung(img.get(), &mask.m), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 40; ++c)
            EXPECT_EQ(mask.marked(r, c), (r == 1 && c == 5) || (r == 3 && c == 39)) << r << ", " << c;
    // The upper half of a word carries no pixels, yet its stale ones must be cleared as well.
    EXPECT_EQ(mask.words[1] >> 32, 0u);
}

TEST(BlemishOffsetKorrektur000, BitLayout) {
    Image img(2, 40, 0);
    // A value equal to the threshold counts as marked. Column 33 falls in word 1, bit 1, hence the
    // value 2 below.
    img.at(0, 33) = 500;
    Mask mask(2, 2);
    BlemishOffsetKorrektur000 k(500, 0);
    k.Markierung(img.get(), &mask.m);
    EXPECT_EQ(mask.words[0], 0u);
    EXPECT_EQ(mask.words[1], 2u);
    EXPECT_EQ(mask.words[2] | mask.words[3], 0u);
}

TEST(BlemishOffsetKorrektur000, WrongMaskSizeRefusedUntouched) {
    Image img(3, 64, 20000);
    BlemishOffsetKorrektur000 k(16383, 0);
    {
        Mask ok(3, 3);
        EXPECT_EQ(k.Markierung(img.get(), &ok.m), 0);
    }
    // Too few and too many words per row, then too few and too many rows: the size must match
    // exactly, not merely suffice.
    struct Case {
        int rows, perRow;
    } cases[] = {{3, 2}, {3, 4}, {2, 3}, {4, 3}};
    for (const Case& cs : cases) {
        // All pixels lie above the threshold, so marking that began before the size check would
        // alter the fill pattern.
        Mask bad(cs.rows, cs.perRow, 0x5a5a);
        EXPECT_EQ(ThrownBy([&] { k.Markierung(img.get(), &bad.m); }), dlx::kErrRefusedRadius);
        EXPECT_EQ(ThrownBy([&] { k.Korrektur(img.get(), &bad.m); }), dlx::kErrRefusedRadius);
        for (uint64_t w : bad.words)
            EXPECT_EQ(w, 0x5a5au);
    }
    Mask ok(3, 3, 0x5a5a);
    EXPECT_EQ(ThrownBy([&] { k.Markierung(img.get(), nullptr); }), dlx::kErrRefusedRadius);
    EXPECT_EQ(ThrownBy([&] { k.Markierung(nullptr, &ok.m); }), dlx::kErrSizeMismatch);
    Image other(3, 63, 0);
    EXPECT_EQ(ThrownBy([&] { k.Markierung2(img.get(), other.get(), &ok.m); }), dlx::kErrSizeMismatch);
    EXPECT_EQ(ThrownBy([&] { k.Markierung2(img.get(), nullptr, &ok.m); }), dlx::kErrSizeMismatch);
    EXPECT_EQ(ok.words[0], 0x5a5au);
    for (uint16_t v : img.px)
        EXPECT_EQ(v, 20000);
}

TEST(BlemishOffsetKorrektur000, PairRules) {
    // A difference of exactly 50 passes and 51 is marked. With 16383 in the first image and 100 in
    // the second, 000 marks and 001 does not, so for 001 it matters which image is the brighter
    // one.
    struct Case {
        int a, b;
        bool marked000, marked001;
    } cases[] = {{100, 150, false, false}, {100, 151, true, true}, {16383, 100, true, false},
                 {100, 16383, true, true}, {16382, 16382, false, false}};
    for (const Case& cs : cases) {
        Image a(1, 8, 0), b(1, 8, 0);
        a.at(0, 3) = uint16_t(cs.a);
        b.at(0, 3) = uint16_t(cs.b);
        Mask m0(1, 1), m1(1, 1);
        BlemishOffsetKorrektur000 k0(16383, 50);
        BlemishOffsetKorrektur001 k1(16383, 50);
        k0.Markierung2(a.get(), b.get(), &m0.m);
        k1.Markierung2(a.get(), b.get(), &m1.m);
        EXPECT_EQ(m0.marked(0, 3), cs.marked000) << cs.a << ", " << cs.b;
        EXPECT_EQ(m1.marked(0, 3), cs.marked001) << cs.a << ", " << cs.b;
        // Bit 3 has the value 8; no other bit of the word may be set.
        EXPECT_EQ(m0.words[0] & ~8ull, 0u);
    }
}

TEST(BlemishOffsetKorrektur000, CorrectsMarkedPixelsInRasterOrder) {
    const Image truth = dfc::SmoothBayer(24, 70);
    Image img = truth;
    const dfc::PixelSet set = {{0, 7}, {2, 3}, {2, 4}, {10, 33}, {10, 69}, {23, 0}, {12, 64}};
    dfc::Plant(img, set, 16383);
    // Copied while the defects are still planted, so both corrections start from the same pixels.
    // (2, 3) and (2, 4) are neighbours, where the order of correction can matter.
    Image want = img;
    Mask mask(24, 3);
    BlemishOffsetKorrektur000 k(16383, 0);
    k.Markierung(img.get(), &mask.m);
    // Spare bits past the last column are never corrected.
    mask.words[size_t(5) * 3 + 2] |= uint64_t(1) << 20;
    // Bit 40 lies above the 32 pixel bits of a word, whereas bit 20 of word 2 would be column 84
    // of a 70-column image.
    mask.words[size_t(5) * 3 + 2] |= uint64_t(1) << 40;
    EXPECT_EQ(k.Korrektur(img.get(), &mask.m), 0);
    // The embedded point correction, run in raster order.
    BlemishKorrektur007 ref;
    ref.KorrekturBildInit(want.get());
    for (auto [r, c] : set)
        ref.PunktdefektKorrektur(r, c);
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 70; ++c)
            ASSERT_EQ(img.at(r, c), want.at(r, c)) << r << ", " << c;
    dfc::ExpectCorrected(img, truth, set, 400);
}

// The grouped corrections: each corrects the pixels of the set bits of its own width, in ascending order, at the
// offset of its group, and nothing past its width.
TEST(BlemishOffsetKorrektur000, GroupedCorrectionsTakeTheirOwnBitsInOrder) {
    const Image truth = dfc::SmoothBayer(12, 80);
    // Each pattern has a bit at or above its width. For width 2 at offset 5, bits 0 and 1 are
    // columns 37 and 38, while bit 2 must leave the 16383 in column 39 standing.
    struct Case {
        int width, offset;
        unsigned long bits;
    } cases[] = {{2, 5, 0b111ul},
                 {4, 3, 0b11111ul},
                 {8, 1, 0x1a5ul},
                 {16, 2, 0x3c0f1ul},
                 {32, 0, 0x1f0000f01ul}};
    for (const Case& cs : cases) {
        Image img = truth;
        Mask none(12, 3);
        BlemishOffsetKorrektur000 k(16383, 0);
        k.Korrektur(img.get(), &none.m); // binds the corrector, corrects nothing
        const int row = 6, base = 32;
        for (int j = 0; j < 40; ++j) // the planted pixels, those past the width too
            if (cs.bits >> j & 1)
                img.at(row, base + cs.offset + j) = 16383;
        Image want = img;
        switch (cs.width) {
        case 2: k.Pixelkorrektur2(cs.offset, cs.bits, row, base); break;
        case 4: k.Pixelkorrektur4(cs.offset, cs.bits, row, base); break;
        case 8: k.Pixelkorrektur8(cs.offset, cs.bits, row, base); break;
        case 16: k.Pixelkorrektur16(cs.offset, cs.bits, row, base); break;
        default: k.Pixelkorrektur32(cs.bits, row, base); break;
        }
        BlemishKorrektur007 ref;
        ref.KorrekturBildInit(want.get());
        // The reference stops at the width, so comparing the whole image also reveals a pixel
        // corrected beyond it.
        for (int j = 0; j < cs.width; ++j)
            if (cs.bits >> j & 1)
                ref.PunktdefektKorrektur(row, base + cs.offset + j);
        EXPECT_EQ(img.px, want.px) << "width " << cs.width;
    }
}

TEST(BlemishOffsetKorrektur000, ClearMaskLeavesImage) {
    const Image truth = dfc::SmoothBayer(9, 31);
    Image img = truth;
    // Markierung is not called, so the mask stays all zero and Korrektur has nothing to correct.
    Mask mask(9, 1);
    BlemishOffsetKorrektur000 k(16383, 0);
    k.Korrektur(img.get(), &mask.m);
    EXPECT_EQ(img.px, truth.px);
}

} // namespace
