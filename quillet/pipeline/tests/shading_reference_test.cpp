/*
 * Checks the blocks that hold black and white reference images, from their raw bytes through
 * conversion to the gain and offset maps. blackBlock and whiteBlock build valid inputs word by
 * word, the holders validate and convert them according to a mode, and rd, rdd and sample read the
 * results back. expectHfr1 and expectTarvi calculate the row-reducing conversions a second time,
 * so the tests compare two separate calculations. The later tests go through the functions that
 * measure blocks and compute maps; these report a refusal as 2, where the block check reports 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/ShadingReference.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<uint16_t>;

// The tag stands at byte 4 and again in the last four bytes, so a wrong size word or a shortened
// block shows up as a missing closing tag.
constexpr int32_t kBlck = 0x424C434B;
constexpr int32_t kWhte = 0x57485445;

// Copying the bytes avoids reading an int32_t through a pointer that may not be aligned for it;
// wr, rdd and sample do the same.
int32_t rd(const void* b, long byteOffset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(b) + byteOffset, 4);
    return v;
}
void wr(Bytes& b, long byteOffset, int32_t v) { std::memcpy(b.data() + byteOffset, &v, 4); }
double rdd(const void* b, long byteOffset) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(b) + byteOffset, 8);
    return v;
}
// The offset counts bytes and the index counts 16-bit samples: offset 60 with index 11 reads bytes
// 82 and 83.
uint16_t sample(const void* b, long byteOffset, long index) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(b) + byteOffset + 2 * index, 2);
    return v;
}

// The standard fixes the sequence of mt19937, so a seed gives the same plane on every platform.
// The default range keeps the values within 12 bits.
Plane randomPlane(size_t n, uint32_t seed, unsigned range = 4096) {
    std::mt19937 rng(seed);
    Plane p(n);
    for (auto& v : p) v = uint16_t(rng() % range);
    return p;
}

// A black block as the format table lays it out, 16-bit samples.
Bytes blackBlock(int w, int h, int bits, int exposure, const Plane& image, const Plane& extra, int extraFlag = 0,
                 int extraExposure = 0, int level = 0, int extraLevel = 0) {
    // The size is 60 header bytes, the image with one extra row, and 4 bytes for the closing tag,
    // rounded up to a multiple of 4 (64 + 3 = 67). For 5 x 3 samples that is 60 + 40 + 4 = 104.
    const long size = (long(w) * (h + 1) * 2 + 67) / 4 * 4;
    Bytes b(size_t(size), 0);
    // The words tests refer to later are width at byte 16, height at 20, bits at 24, exposure at
    // 28, level at 32, and the extra row's flag, exposure and level at 48, 52 and 56.
    const int32_t head[15] = {int32_t(size), kBlck, 30, 4, w, h, bits, exposure, level, 12345, 7, 8,
                              extraFlag, extraExposure, extraLevel};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(b.data() + 60, image.data(), image.size() * 2);
    std::memcpy(b.data() + 60 + image.size() * 2, extra.data(), extra.size() * 2);
    wr(b, size - 4, kBlck);
    return b;
}

Bytes whiteBlock(int w, int h, int bits, int exposure, const Plane& image) {
    // A white block has a 92-byte header and no extra row, hence 92 + 4 + 3 = 99.
    const long size = (long(w) * h * 2 + 99) / 4 * 4;
    Bytes b(size_t(size), 0);
    // These eight words end at byte 32. The four levels at 32 to 47 and the four gains, doubles
    // from 48, stay zero until a test or ComputeWhiteShading fills them.
    const int32_t head[8] = {int32_t(size), kWhte, 46, 4, w, h, bits, exposure};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(b.data() + 92, image.data(), image.size() * 2);
    wr(b, size - 4, kWhte);
    return b;
}

TEST(ShadingBlocks, Lengths) {
    // The third argument is bytes per sample: 10 x 5 x 2 + 64 = 164 for black. White adds 608
    // bytes instead of the builder's 96, giving 80 + 608 = 688.
    EXPECT_EQ(black_shad_length(10, 4, 2), 164);
    EXPECT_EQ(white_shad_length(10, 4, 2), 688);
    // A size of 1536 x 232 reserves two rows more than the rule asks for, 235 instead of 233 for
    // black and 234 instead of 232 for white. The 466-row size follows the plain rule.
    EXPECT_EQ(black_shad_length(1536, 232, 2), (1536L * 235 * 2 + 67) / 4 * 4);
    EXPECT_EQ(white_shad_length(1536, 232, 2), (1536L * 234 * 2 + 611) / 4 * 4);
    EXPECT_EQ(black_shad_length(1536, 466, 2), (1536L * 467 * 2 + 67) / 4 * 4);
    EXPECT_EQ(black_shad_length(3, 3, 1), 76);
}

TEST(ShadingBlocks, PlainConversionByteForByte) {
    const int w = 6, h = 4;
    const Plane img = randomPlane(w * h, 1), extra = randomPlane(w, 2);
    const Bytes src = blackBlock(w, h, 12, 500, img, extra, 1, 100, 40, 30);
    CBlackshad black;
    ASSERT_EQ(black.setzen(0x200, src.data(), src.size()), 0);
    const long size = (w * (h + 1) * 2 + 67) / 4 * 4;
    ASSERT_EQ(rd(black.block(), 0), size);
    EXPECT_EQ(std::memcmp(black.block(), src.data(), size_t(size)), 0);

    const Plane white = randomPlane(w * h, 3);
    const Bytes wsrc = whiteBlock(w, h, 12, 500, white);
    CWhiteshad whiteHolder;
    ASSERT_EQ(whiteHolder.setzen(0, wsrc.data(), wsrc.size()), 0);
    const long wsize = (w * h * 2 + 611) / 4 * 4;  // a converted block has the full buffer size
    ASSERT_EQ(rd(whiteHolder.block(), 0), wsize);
    // The comparison skips the size word, since the source has 144 bytes and the holder's block
    // 656. It covers the other 88 header bytes and the image; the closing tag moves to the new end
    // and is checked separately.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(whiteHolder.block()) + 4, wsrc.data() + 4, 88 + w * h * 2), 0);
    EXPECT_EQ(rd(whiteHolder.block(), wsize - 4), kWhte);

    EXPECT_EQ(black.setzen(0x200, nullptr), 0);  // no block: empty holder
    EXPECT_EQ(black.block(), nullptr);
}

// Conversion 1 from the format's words: two rows of one colour, 12 rows per pair of target rows.
Plane expectHfr1(const Plane& s, int w, int h, int th) {
    // Target row j averages two source rows of its own parity, so colours do not mix: row 2 uses
    // rows 8 and 10, row 3 uses 15 and 17. Row 0 would need rows -4 and -2, which fix replaces by
    // row 0, the nearest row of that parity.
    Plane out(size_t(w) * th);
    for (int j = 0; j < th; ++j) {
        const bool odd = j & 1;
        auto fix = [&](int r) { return r < 0 ? (odd ? 1 : 0) : r >= h ? (h - 2) / 2 * 2 + (odd ? 1 : 0) : r; };
        const int a = fix(12 * (j / 2) + (odd ? 3 : -4));
        const int b = fix(12 * (j / 2) + (odd ? 3 : -4) + 2);
        for (int x = 0; x < w; ++x) out[size_t(j) * w + x] = uint16_t((s[size_t(a) * w + x] + s[size_t(b) * w + x]) >> 1);
    }
    return out;
}

TEST(ShadingBlocks, HighFrameRateRows) {
    const int w = 2080;
    const Plane img = randomPlane(size_t(w) * 1544, 4), extra = randomPlane(w, 5);
    const Bytes src = blackBlock(w, 1544, 12, 500, img, extra);
    CBlackshad black;
    ASSERT_EQ(black.setzen(0x101, src.data(), src.size()), 0);
    const void* b = black.block();
    EXPECT_EQ(rd(b, 16), 2080);
    EXPECT_EQ(rd(b, 20), 258);
    const long size = black_shad_length(2080, 258, 2);
    EXPECT_EQ(rd(b, 0), size);
    EXPECT_EQ(rd(b, 28), 500);
    EXPECT_EQ(rd(b, size - 4), kBlck);
    const Plane want = expectHfr1(img, w, 1544, 258);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(sample(b, 60, long(i)), want[i]) << "sample " << i;
    for (int x = 0; x < w; ++x) ASSERT_EQ(sample(b, 60, long(want.size()) + x), extra[x]);

    // For 258 target rows the last pair of source rows is 1539 and 1541, so 1536 rows are too few.
    // The holder still has the block converted above, so the null pointer shows that a failed call
    // empties it.
    const Bytes small = blackBlock(w, 1536, 12, 500, Plane(size_t(w) * 1536, 9), extra);
    EXPECT_EQ(black.setzen(0x101, small.data(), small.size()), 1);
    EXPECT_EQ(black.block(), nullptr);
    long nw = 0, nh = 0;
    int conversion = -1;
    EXPECT_EQ(getgroesse(0x101, 0, 1, 1, 2080, 1536, 0, &nw, &nh, &conversion), 1);
    EXPECT_EQ(getgroesse(0x112, 0, 1, 1, 2580, 1944, 0, &nw, &nh, &conversion), 0);
    EXPECT_EQ(nh, 244);
    EXPECT_EQ(conversion, 2);
    EXPECT_EQ(getgroesse(0x123, 1, 1, 2, 3120, 2330, 0, &nw, &nh, &conversion), 2);
}

// The four-sample reduction from the format's words, for types 1 (466 rows) and 2 (232 rows).
Plane expectTarvi(int type, const Plane& s, int w) {
    // Type 1 takes two target rows from every 10 source rows, type 2 from every 20. In both, the
    // first of the pair reads odd source rows and the second even ones, for example 5 and 7, then
    // 10 and 12 for type 1.
    const int rows = type == 1 ? 466 : 232;
    Plane out(size_t(rows) * 1536, 0);
    for (int c = 5, k = 0; c < 2330; c += type == 1 ? 10 : 20, ++k)
        for (int lower = 0; lower < 2; ++lower) {
            const int j = 2 * k + lower;
            int r0 = type == 1 ? (lower ? c + 5 : c) : (lower ? c + 13 : c + 2);
            const int r1 = type == 1 ? (lower ? c + 7 : c + 2) : (lower ? c + 17 : c + 8);
            // The first band of type 2 is an exception: row 13 is counted twice instead of being
            // paired with row 7.
            if (type == 2 && c == 5 && !lower) r0 = r1;
            // The last band reaches past the source or the target: for type 1, c = 2325 would need
            // row 2332 of 2330. The rows left out here are filled by the copy below.
            if (j >= rows || r1 > 2329) continue;
            for (int m = 0; m < 768; ++m)
                for (int col = 0; col < 2; ++col) {
                    // Samples two columns apart have the same colour. The largest column read is 4
                    // * 767 + 24 + 1 + 2 = 3095, so a source needs at least 3096 columns.
                    const int x = 4 * m + 24 + col;
                    const long sum = long(s[size_t(r0) * w + x]) + s[size_t(r0) * w + x + 2] + s[size_t(r1) * w + x] +
                                     s[size_t(r1) * w + x + 2];
                    // The result is the mean of four samples less 36, limited to 12 bits. The sum
                    // stays signed, so a dark group gives a negative number that becomes 0 instead
                    // of wrapping around.
                    out[size_t(j) * 1536 + 2 * m + col] = uint16_t(std::clamp((sum - 144) / 4, 0L, 4095L));
                }
        }
    // The last two rows repeat the rows four above them, which keeps the parity: rows 464 and 465
    // come from 460 and 461.
    for (int r = rows - 2; r < rows; ++r)
        std::copy_n(&out[size_t(r - 4) * 1536], 1536, &out[size_t(r) * 1536]);
    return out;
}

TEST(ShadingBlocks, ReducedReadoutsAgainstWords) {
    const int w = 3120, h = 2330;
    // A range of 4600 goes beyond 12 bits, so the upper limit is reached in ordinary rows too.
    Plane img = randomPlane(size_t(w) * h, 6, 4600);
    // Rows of the first band: sums below 144, at 144 and above 16527.
    for (int x = 0; x < w; ++x) img[size_t(5) * w + x] = img[size_t(7) * w + x] = x < 100 ? 35 : x < 200 ? 36 : 4132;
    const Bytes src = blackBlock(w, h, 12, 500, img, Plane(w, 3));
    for (int type : {1, 2}) {
        CBlackshad black;
        ASSERT_EQ(black.setzen(type == 1 ? 0x122 : 0x136, src.data(), src.size()), 0);
        const int rows = type == 1 ? 466 : 232;
        EXPECT_EQ(rd(black.block(), 16), 1536);
        EXPECT_EQ(rd(black.block(), 20), rows);
        EXPECT_EQ(rd(black.block(), 0), black_shad_length(1536, rows, 2));
        const Plane want = expectTarvi(type, img, w);
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(sample(black.block(), 60, long(i)), want[i]) << i;
        if (type == 1) {
            // Target sample 2m + col starts at column 4m + 24 + col, so samples 0, 50 and 100 read
            // from columns 24, 124 and 224, one in each of the three ranges. The last sum gives
            // (16528 - 144) / 4 = 4096, one above the limit.
            EXPECT_EQ(sample(black.block(), 60, 0), 0);      // 4 x 35 = 140
            EXPECT_EQ(sample(black.block(), 60, 50), 0);     // 4 x 36 = 144
            EXPECT_EQ(sample(black.block(), 60, 100), 4095); // 4 x 4132 = 16528
        }
    }
    // The 1536 x 232 white block: its size and closing word.
    CWhiteshad white;
    const Bytes wsrc = whiteBlock(w, h, 12, 500, img);
    ASSERT_EQ(white.setzen(0x124, wsrc.data(), wsrc.size()), 0);
    const long wsize = (1536L * 234 * 2 + 611) / 4 * 4;
    EXPECT_EQ(rd(white.block(), 0), wsize);
    EXPECT_EQ(rd(white.block(), wsize - 4), kWhte);
    EXPECT_EQ(rd(white.block(), 8), 46);

    // Conversions 5 and 8 copy 3072-sample rows from column 24.
    CBlackshad five;
    ASSERT_EQ(five.setzen(0x126, src.data(), src.size()), 0);
    EXPECT_EQ(rd(five.block(), 16), 3072);
    EXPECT_EQ(rd(five.block(), 20), 460);
    // Conversion 5 takes every fifth row from row 20 on, so the last target row, 459, comes from
    // row 2315. Conversion 8 does not skip rows: target row 2299 comes from row 2319.
    for (int i : {0, 1, 459})
        for (int x : {0, 3071}) EXPECT_EQ(sample(five.block(), 60, i * 3072L + x), img[size_t(20 + 5 * i) * w + 24 + x]);
    CBlackshad eight;
    ASSERT_EQ(eight.setzen(0x139, src.data(), src.size()), 0);
    EXPECT_EQ(sample(eight.block(), 60, 2299 * 3072L + 7), img[size_t(2319) * w + 31]);
}

TEST(ShadingBlocks, ReducedReadoutsOfTooSmallSources) {
    struct Case {
        int mode, w, h;
    };
    // A valid small block goes into the holder first, so the null pointer afterwards proves that
    // the refusal emptied it.
    const Bytes tiny = blackBlock(2, 2, 12, 1, Plane(4, 1), Plane(2, 1));
    // A width of 3095 is one column short of what the four-sample reduction reads. Mode 0x126 is
    // refused at 2320 rows although its last copied row is 2315, so the limit is stricter than the
    // rows used.
    for (const Case c : {Case{0x126, 3120, 2320}, Case{0x126, 3000, 2400}, Case{0x139, 3120, 2325},
                         Case{0x138, 3200, 2400}, Case{0x122, 3095, 2330}, Case{0x124, 3200, 2329},
                         Case{0x141, 40, 20}}) {
        const Bytes src = blackBlock(c.w, c.h, 12, 1, Plane(size_t(c.w) * c.h, 100), Plane(c.w, 1));
        CBlackshad black;
        ASSERT_EQ(black.setzen(0, tiny.data(), tiny.size()), 0);
        EXPECT_EQ(black.setzen(c.mode, src.data(), src.size()), 1) << std::hex << c.mode << " " << std::dec << c.w;
        EXPECT_EQ(black.block(), nullptr);
    }
}

TEST(ShadingData, FrontEnd) {
    int nw = 0, nh = 0;
    // The first call divides 80 rows by the 2 in its sixth argument, not by the 5. The second
    // divides by its third and fourth arguments: 100 / 4 = 25 and 80 / 2 = 40.
    EXPECT_EQ(GetShadingDataSizeEx2(0, 1, 1, 5, 1, 2, 100, 80, 0, 0, &nw, &nh), 0);
    EXPECT_EQ(nw, 100);
    EXPECT_EQ(nh, 40);
    EXPECT_EQ(GetShadingDataSizeEx2(0, 2, 4, 2, 1, 1, 100, 80, 1, 0, &nw, &nh), 0);
    EXPECT_EQ(nw, 25);
    EXPECT_EQ(nh, 40);
    EXPECT_EQ(GetShadingDataSizeEx2(0x101, 0, 1, 1, 1, 1, 2080, 1544, 0, 0, &nw, &nh), 0);
    EXPECT_EQ(nh, 258);
    // getgroesse answers 1 for this same source; the front end reports 2.
    EXPECT_EQ(GetShadingDataSizeEx2(0x101, 0, 1, 1, 1, 1, 2080, 1536, 0, 0, &nw, &nh), 2);
    EXPECT_EQ(GetShadingDataSizeEx2(0x123, 1, 1, 2, 1, 2, 3120, 2330, 0, 0, &nw, &nh), 2);

    // The maps have room for the largest readout used here, because the conversions change the
    // size that is written.
    std::vector<uint16_t> gain(size_t(3120) * 2330);
    std::vector<int16_t> offset(size_t(3120) * 2330);
    QLET_SHADING_DATA data{};
    data.pGain = gain.data();
    data.pOffset = offset.data();
    // The 9 makes the reset visible: a refused call has to leave 0 in Exposure.
    data.Exposure = 9;
    const Bytes white = whiteBlock(8, 8, 12, 100, Plane(64, 2000));
    EXPECT_EQ(ComputeShadingDataEx2(0x123, 1, 1, 2, 1, 2, 0, 0, nullptr, nullptr, white.data(), 50, &data), 2);
    EXPECT_EQ(data.Exposure, 0);

    // Two black references for a reduced readout: converted, then the offset map computed.
    const Bytes b1 = blackBlock(2080, 1544, 12, 100, randomPlane(2080 * 1544, 1, 200), Plane(2080, 1));
    const Bytes b2 = blackBlock(2080, 1544, 12, 300, randomPlane(2080 * 1544, 2, 300), Plane(2080, 1));
    data.ShadingMode = 3;
    EXPECT_EQ(ComputeShadingDataEx2(0x102, 0, 1, 1, 1, 1, 0, 0, b1.data(), b2.data(), nullptr, 50, &data), 0);
    EXPECT_EQ(data.Width, 2080);
    EXPECT_EQ(data.Height, 258);
    EXPECT_EQ(data.Exposure, 50);

    // Binning: the maps take the binned size; the caller's factors, flag and white block stay.
    Bytes w8 = whiteBlock(8, 8, 12, 100, Plane(64, 2000));
    // The levels at byte 32 get non-zero values so that a binning calculation done in place would
    // change the block and fail the comparison with before.
    for (int k = 0; k < 4; ++k) wr(w8, 32 + 4 * k, 1000 * (k + 1));
    const Bytes before = w8;
    data.ShadingMode = 0;
    data.RawFactor = 0;
    for (int k = 0; k < 4; ++k) data.Factor[k] = k + 1;
    EXPECT_EQ(ComputeShadingDataEx2(0, 1, 1, 1, 1, 2, 0, 0, nullptr, nullptr, w8.data(), 60, &data), 0);
    EXPECT_EQ(data.Height, 4);
    EXPECT_EQ(data.RawFactor, 0);
    EXPECT_EQ(data.Factor[3], 4.0);
    EXPECT_EQ(w8, before);
}

TEST(ShadingData, RowExchangeForReducedReadouts) {
    const int w = 3120, h = 2330;
    const Bytes white = whiteBlock(w, h, 12, 100, Plane(size_t(w) * h, 2000));
    std::vector<uint16_t> gain(size_t(1536) * 466);
    QLET_SHADING_DATA data{};
    data.pGain = gain.data();
    data.RawFactor = 1;
    const double factors[4] = {1, 2, 3, 4};
    std::memcpy(data.Factor, factors, sizeof factors);
    const Bytes before = white;
    ASSERT_EQ(ComputeShadingDataEx2(0x122, 0, 1, 1, 1, 1, 0, 0, nullptr, nullptr, white.data(), 70, &data), 0);
    EXPECT_EQ(data.Width, 1536);
    EXPECT_EQ(data.Height, 466);
    // Target row 0 of this readout is built from source rows 5 and 7, which are odd, so the two
    // colour rows trade places and the factors, held as two per row, are exchanged in pairs.
    const double exchanged[4] = {3, 4, 1, 2};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(data.Factor[k], exchanged[k]);
    EXPECT_EQ(white, before);
}

TEST(ShadingData, BinningMixes) {
    double factor[4] = {1, 1, 2, 2};
    binning_werte(1, 1, 3, 0, factor, true);  // weights 2/3 and 1/3 of the reciprocals
    // Three rows hold two of one colour and one of the other. The reciprocals 1 and 0.5 mix to 5/6
    // and 2/3, which are factors of 1.2 and 1.5; dividing by the smaller one gives 1 and 1.25.
    const double wantFactor[4] = {1, 1, 1.25, 1.25};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(factor[k], wantFactor[k]);
    double level[4] = {1000, 1000, 2000, 2000};
    // With the last argument false the values are mixed directly and not scaled: (2 * 1000 + 2000)
    // / 3 and (2 * 2000 + 1000) / 3.
    binning_werte(1, 1, 3, 0, level, false);
    EXPECT_NEAR(level[0], 4000.0 / 3, 1e-9);
    EXPECT_NEAR(level[2], 5000.0 / 3, 1e-9);
    double horizontal[4] = {1000, 3000, 1000, 3000};
    binning_werte(2, 2, 1, 0, horizontal, false);  // 2 columns: half of each colour of the row
    for (double v : horizontal) EXPECT_DOUBLE_EQ(v, 2000);
    double same[4] = {1, 2, 3, 4};
    // With the flag for binning within one colour set, nothing is mixed.
    binning_werte(2, 2, 2, 1, same, true);
    EXPECT_EQ(same[3], 4);
}

TEST(ShadingBlocks, WhiteCompletion) {
    const int w = 40, h = 40;
    Plane white(w * h);
    const int levels[4] = {1000, 2000, 2000, 1000};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) white[size_t(y) * w + x] = uint16_t(levels[2 * (y & 1) + (x & 1)] + 10);
    const Bytes black = blackBlock(w, h, 12, 1000, Plane(w * h, 10), Plane(w, 0));
    struct Case {
        int whiteExposure, ignore, result;
    };
    // The black exposure is 1000: a white exposure 50 away on either side is accepted, while 949
    // and 1060 are refused. The ignore argument does not lift the refusal of 1060.
    for (const Case c : {Case{1050, 0, 0}, Case{950, 0, 0}, Case{1060, 0, 2}, Case{949, 0, 2}, Case{1060, 1, 2}}) {
        Bytes b = black, wb = whiteBlock(w, h, 12, c.whiteExposure, white);
        const Bytes before = wb;
        EXPECT_EQ(ComputeWhiteShading(c.ignore, b.data(), wb.data()), c.result) << c.whiteExposure;
        if (c.result != 0) {
            EXPECT_EQ(wb, before);
            continue;
        }
        // A gain is the highest level divided by the channel's own: 2000 / 1000 = 2 and 2000 /
        // 2000 = 1.
        const double gains[4] = {2, 1, 1, 2};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rd(wb.data(), 32 + 4 * k), levels[k]);
            EXPECT_EQ(rdd(wb.data(), 48 + 8 * k), gains[k]);
        }
    }
    // Both blocks must agree in size and in bit depth; a difference in either is refused.
    Bytes b = black;
    Bytes other = whiteBlock(w, h - 2, 12, 1000, Plane(w * (h - 2), 5));
    EXPECT_EQ(ComputeWhiteShading(0, b.data(), other.data()), 2);
    Bytes deeper = whiteBlock(w, h, 14, 1000, white);
    EXPECT_EQ(ComputeWhiteShading(0, b.data(), deeper.data()), 2);
}

TEST(ShadingBlocks, BlackMeasurement) {
    Plane img(100);
    for (int i = 0; i < 100; ++i) img[i] = uint16_t(i);
    Bytes b = blackBlock(10, 10, 12, 1, img, Plane(10, 0));
    long level95 = -1;
    ASSERT_EQ(ComputeBlackShading(b.data(), &level95), 0);
    // The image holds 0 to 99 once each, so a value is also its percentile. The level stored at
    // byte 32 lies near the top, and the returned one near 95 percent; the bounds leave room for
    // how the limit sample is counted.
    EXPECT_GE(rd(b.data(), 32), 97);
    EXPECT_LE(rd(b.data(), 32), 99);
    EXPECT_GE(level95, 93);
    EXPECT_LE(level95, 95);
}

TEST(ShadingBlocks, RunningAverage) {
    CMittelbild2 mean;
    const Plane one(6, 1), two(6, 2), other(8, 9);
    EXPECT_EQ(mean.add(one.data(), 3, 2), 0);
    EXPECT_EQ(mean.add(other.data(), 4, 2), 2);
    EXPECT_EQ(mean.add(two.data(), 3, 2), 0);
    // The shape has to match, not just the sample count: 2 x 3 also has 6 samples but is refused.
    // Refused frames do not count, so the result below reports 3.
    EXPECT_EQ(mean.add(two.data(), 2, 3), 2);
    EXPECT_EQ(mean.add(two.data(), 3, 2), 0);
    Plane out(6, 0);
    EXPECT_EQ(mean.ergebnis(out.data()), 3);
    // The sum 1 + 2 + 2 = 5 over 3 frames is rounded to 2, whereas the exact half further down, 3
    // / 2, goes down to 1.
    EXPECT_EQ(out, Plane(6, 2));
    EXPECT_EQ(mean.ergebnis(out.data()), 0);  // sums freed
    mean.add(one.data(), 3, 2);
    mean.add(two.data(), 3, 2);
    EXPECT_EQ(mean.ergebnis(out.data()), 2);
    EXPECT_EQ(out, Plane(6, 1));  // (1 / 2 + 3) / 2
}

TEST(ShadingData, ModesAndFailedChecks) {
    const int w = 6, h = 4;
    const Plane img1(w * h, 100), img2(w * h, 200), wimg(w * h, 3000);
    const Bytes shortB = blackBlock(w, h, 12, 100, img1, Plane(w, 50), 0, 0, 110),
                longB = blackBlock(w, h, 12, 400, img2, Plane(w, 50), 0, 0, 210),
                same = blackBlock(w, h, 12, 100, img2, Plane(w, 50)),
                withRow = blackBlock(w, h, 12, 400, img2, Plane(w, 50), 1, 100, 210, 60);
    Bytes white = whiteBlock(w, h, 12, 400, wimg);
    for (int k = 0; k < 4; ++k) wr(white, 32 + 4 * k, 3000);
    const double one = 1.0;
    for (int k = 0; k < 4; ++k) std::memcpy(white.data() + 48 + 8 * k, &one, 8);
    std::vector<uint16_t> gain(w * h, 0xAAAA);
    std::vector<int16_t> offset(w * h, 0x5555);
    struct Case {
        int mode;
        const Bytes *b1, *b2, *wb;
        int result;
    };
    // Modes 1 and 3 need two black blocks of different exposure, in either order. Modes 2 and 4
    // manage with one, provided its extra row is flagged. Modes 1, 2 and 0 are run with a white
    // block, 3 and 4 without, and 7 is accepted with a white block alone, like 0.
    const Case cases[] = {
        {1, &shortB, &longB, &white, 0}, {1, &longB, &shortB, &white, 0}, {1, &shortB, &same, &white, 2},
        {3, &shortB, &longB, nullptr, 0}, {3, &shortB, &same, nullptr, 2}, {2, &withRow, nullptr, &white, 0},
        {2, &longB, nullptr, &white, 2}, {4, &withRow, nullptr, nullptr, 0}, {4, &shortB, nullptr, nullptr, 2},
        {0, nullptr, nullptr, &white, 0}, {0, &shortB, nullptr, nullptr, 2}, {7, nullptr, nullptr, &white, 0},
    };
    for (const Case& c : cases) {
        QLET_SHADING_DATA data{};
        data.pGain = gain.data();
        data.pOffset = offset.data();
        data.ShadingMode = c.mode;
        // Starting at 77 separates the two outcomes from an untouched field: success stores the
        // requested 250, a refusal stores 0.
        data.Exposure = 77;
        EXPECT_EQ(ComputeShadingData(c.b1 ? c.b1->data() : nullptr, c.b2 ? c.b2->data() : nullptr,
                                     c.wb ? c.wb->data() : nullptr, 250, &data),
                  c.result)
            << "mode " << c.mode;
        EXPECT_EQ(data.Exposure, c.result == 0 ? 250 : 0);
        if (c.result == 0) {
            EXPECT_EQ(data.Width, w);
            EXPECT_EQ(data.Height, h);
        }
    }
    QLET_SHADING_DATA data{};
    data.ShadingMode = 0;  // no gain map to write
    EXPECT_EQ(ComputeShadingData(nullptr, nullptr, white.data(), 250, &data), 2);
}

TEST(ShadingBlocks, MalformedBlocksRefused) {
    const int w = 5, h = 3;
    const Bytes good = blackBlock(w, h, 12, 1, randomPlane(w * h, 8), Plane(w, 1));
    ASSERT_EQ(check_black_block(good.data(), good.size(), nullptr), 0);
    auto edited = [&](long offset, int32_t v) {
        Bytes b = good;
        wr(b, offset, v);
        return b;
    };
    const long size = long(good.size());
    // The edits break one word at a time: tags, type word, width, height, bits and size. A height
    // of 2^30 makes the byte count overflow 32 bits, and size - 2 is no multiple of 4. A size that
    // is off by 4 must fail although the rest is intact.
    const Bytes bad[] = {edited(4, kWhte),  edited(size - 4, 0), edited(8, 46),       edited(16, 0),
                         edited(20, -3),    edited(24, 17),      edited(24, 0),       edited(16, 1 << 20),
                         edited(20, 1 << 30), edited(0, size - 4), edited(0, size + 4), edited(0, 2),
                         edited(0, size - 2)};
    for (const Bytes& b : bad) {
        EXPECT_EQ(check_black_block(b.data(), b.size(), nullptr), 1);
        CBlackshad holder;
        EXPECT_EQ(holder.setzen(0, b.data(), b.size()), 1);
        EXPECT_EQ(holder.block(), nullptr);
    }
    // Truncated copies in buffers of exactly their size, with and without a matching size word.
    for (size_t n = 0; n < good.size(); n += 3) {
        // The vector holds exactly n bytes, so a memory checker would catch a read past the end.
        // With the size word adjusted as well, the check has to notice that the image no longer
        // fits.
        Bytes cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(check_black_block(cut.data(), cut.size(), nullptr), 1) << n;
        if (n >= 8) {
            wr(cut, 0, int32_t(n / 4 * 4));
            EXPECT_EQ(check_black_block(cut.data(), cut.size(), nullptr), 1) << n;
        }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        Bytes junk(size_t(rng() % 300), 0);
        for (auto& v : junk) v = uint8_t(rng());
        // Random bytes would almost always fail at the tag. Every second block, if long enough,
        // gets a valid tag and type word so that the later checks are reached.
        if (junk.size() >= 12 && i % 2) {
            wr(junk, 4, kWhte);
            wr(junk, 8, 46);
        }
        CWhiteshad holder;
        EXPECT_NE(holder.setzen(0, junk.data(), junk.size()), 0);
        EXPECT_EQ(holder.block(), nullptr);
    }
    // The computations refuse them too, leaving the block as it was.
    Bytes broken = edited(size - 4, 0);
    const Bytes before = broken;
    long level = 0;
    EXPECT_EQ(ComputeBlackShading(broken.data(), &level), 2);
    EXPECT_EQ(broken, before);
    QLET_SHADING_DATA data{};
    std::vector<int16_t> offset(w * h);
    data.pOffset = offset.data();
    data.ShadingMode = 4;
    data.Exposure = 5;
    EXPECT_EQ(ComputeShadingData(broken.data(), nullptr, nullptr, 1, &data), 2);
    EXPECT_EQ(data.Exposure, 0);
}

TEST(ShadingBlocks, BinnedGeometry) {
    const int w = 8, h = 8;
    Plane img(w * h);
    // A sample's value is its own index, so expected means follow from positions: the first one
    // below is (19 + 27) / 2 = 23.
    for (int i = 0; i < w * h; ++i) img[i] = uint16_t(i);
    const Bytes src = blackBlock(w, h, 12, 1, img, Plane(w, 4));
    CBlackshad black;
    // Vertical binning by 2: row i is the mean of rows 2i and 2i + 1.
    ASSERT_EQ(black.setzen_binn(1, 0, 1, 2, 1, 2, 0, src.data(), src.size()), 0);
    EXPECT_EQ(rd(black.block(), 16), 8);
    EXPECT_EQ(rd(black.block(), 20), 4);
    EXPECT_EQ(sample(black.block(), 60, 8 + 3), (img[16 + 3] + img[24 + 3]) / 2);
    EXPECT_EQ(sample(black.block(), 60, 32), 4);  // the extra row follows
    // 2 x 2 binning of one colour: samples two rows and columns apart.
    ASSERT_EQ(black.setzen_binn(2, 0, 2, 2, 2, 2, 1, src.data(), src.size()), 0);
    EXPECT_EQ(rd(black.block(), 16), 4);
    // One target sample covers a 4 x 4 source area but uses just the four samples of its colour:
    // (0 + 2 + 16 + 18) / 4 = 9.
    EXPECT_EQ(sample(black.block(), 60, 0), (img[0] + img[2] + img[16] + img[18]) / 4);
    EXPECT_EQ(sample(black.block(), 60, 4 + 1), (img[9] + img[11] + img[25] + img[27]) / 4);
    // Interleaved vertical binning keeps the two colour rows apart.
    ASSERT_EQ(black.setzen_binn(1, 1, 1, 2, 1, 2, 0, src.data(), src.size()), 0);
    EXPECT_EQ(rd(black.block(), 20), 4);
    // Target row 1 now averages source rows 1 and 3, (10 + 26) / 2 = 18, where the plain binning
    // above took rows 2 and 3.
    EXPECT_EQ(sample(black.block(), 60, 8 + 2), (img[8 + 2] + img[24 + 2]) / 2);
    EXPECT_EQ(black.setzen_binn(1, 1, 1, 2, 1, 1, 0, src.data(), src.size()), 1);  // result taller than target
    EXPECT_EQ(black.block(), nullptr);
}

}  // namespace
