/*
 * Checks how raw samples are corrected by gain and offset maps, how those maps are built, and how
 * 8-bit codes are expanded, with expected values worked out in plain arithmetic beside each call.
 * Frames come from a seeded generator, so a failure repeats exactly. The apply helper sends a
 * whole frame through the colour or the monochrome form; tests with windows, steps or fields call
 * the library directly. Gains are fixed point with 4096 as 1.0, and offsets are signed amounts
 * added to the sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quillet/pipeline/ShadingApply.h"

namespace {

using Plane = std::vector<uint16_t>;

struct Frame {
    int w, h, bits;
    Plane raw;
    Frame(int w_, int h_, int bits_, uint32_t seed) : w(w_), h(h_), bits(bits_), raw(size_t(w_) * h_) {
        std::mt19937 rng(seed);
        // Modulo 2^bits keeps samples within the depth: 12 bits give 0 to 4095. The generator's
        // sequence is fixed by the C++ standard, so a seed names one frame.
        for (auto& v : raw) v = uint16_t(rng() % (1u << bits));
    }
};

enum Form { kColour, kMono };

// out for constant maps, through the colour or the monochrome form, full area, steps 1.
Plane apply(Form form, const Frame& f, const uint16_t* gain, const int16_t* offset, const double* const* luts = nullptr,
            int lutLength = 0) {
    // The fill value 48879 is above the largest sample of the 8- and 12-bit frames passed in, so a
    // pixel that was left unwritten fails the comparison.
    Plane out(f.raw.size(), 0xBEEF);
    // Map size equals frame size and the window offset is 0, so sample i uses map entry i. A null
    // gain or offset means that map is not applied.
    shadinglut(luts, lutLength, f.raw.data(), 0, 0, f.w, f.h, f.bits, 0, 0, f.w, f.h, 1, 1, gain, offset, f.w, f.h,
               out.data(), f.w, f.h, form == kMono);
    return out;
}

TEST(Shading, GainAndOffsetRules) {
    const Frame f(10, 6, 12, 1);
    const size_t n = f.raw.size();
    const std::vector<uint16_t> unity(n, 4096), twice(n, 8192);
    const std::vector<int16_t> zero(n, 0), minus(n, -1000), plus(n, 7);
    for (Form form : {kColour, kMono}) {
        EXPECT_EQ(apply(form, f, unity.data(), zero.data()), f.raw) << "identity";
        EXPECT_EQ(apply(form, f, unity.data(), nullptr), f.raw) << "gain only identity";
        const Plane d = apply(form, f, twice.data(), zero.data());
        const Plane g = apply(form, f, twice.data(), nullptr);
        const Plane o = apply(form, f, nullptr, minus.data());
        const Plane b = apply(form, f, unity.data(), plus.data());
        // Both ends saturate instead of wrapping: 3000 doubled is 6000 and stores 4095, 300 minus
        // 1000 stores 0, 4090 plus 7 stores 4095.
        for (size_t i = 0; i < n; ++i) {
            const int r = f.raw[i];
            EXPECT_EQ(d[i], std::min(2 * r, 4095));
            EXPECT_EQ(g[i], std::min(2 * r, 4095));
            EXPECT_EQ(o[i], std::max(r - 1000, 0));
            EXPECT_EQ(b[i], std::min(r + 7, 4095));
        }
    }
}

// The maps are addressed by sensor position: frame position plus the window offset.
TEST(Shading, MapFollowsSensorOffset) {
    const Frame f(6, 4, 14, 2);
    const int mapW = 20, mapH = 12, xo = 4, yo = 6;
    std::vector<uint16_t> gain(size_t(mapW) * mapH, 4096);
    std::vector<int16_t> offset(size_t(mapW) * mapH, 0);
    for (int y = 0; y < mapH; ++y) {
        // Entries are distinct because x stays below 100, so a lookup that is shifted or has its
        // axes swapped changes the result. Pixel (0, 0) with the window at (4, 6) must get 6 * 100
        // + 4 = 604.
        for (int x = 0; x < mapW; ++x) offset[size_t(y) * mapW + x] = int16_t(y * 100 + x);
    }
    for (int mono : {0, 1}) {
        Plane out(f.raw.size());
        shadinglut(nullptr, 0, f.raw.data(), xo, yo, f.w, f.h, f.bits, 0, 0, f.w, f.h, 1, 1, gain.data(), offset.data(),
                   mapW, mapH, out.data(), f.w, f.h, mono);
        for (int y = 0; y < f.h; ++y) {
            for (int x = 0; x < f.w; ++x) {
                const int want = std::min(f.raw[size_t(y) * f.w + x] + (y + yo) * 100 + (x + xo), 16383);
                ASSERT_EQ(out[size_t(y) * f.w + x], want) << mono << " " << x << "," << y;
            }
        }
    }
}

TEST(Shading, MonochromeStepsAndColourPairs) {
    const Frame f(12, 9, 12, 3);
    const std::vector<uint16_t> unity(f.raw.size(), 4096);
    Plane out(4 * 3, 0);
    shadinglutm(nullptr, 0, f.raw.data(), 0, 0, f.w, f.h, f.bits, 1, 2, 10, 7, 3, 3, unity.data(), nullptr, f.w, f.h,
                out.data(), 4, 3);
    for (int i = 0; i < 3; ++i) {
        // The area starts at (1, 2), is 10 by 7 and is sampled every third pixel: columns 1, 4, 7,
        // 10 and rows 2, 5, 8, which fills the 4 by 3 output.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[size_t(i) * 4 + k], f.raw[size_t(2 + 3 * i) * f.w + 1 + 3 * k]);
    }
    // Colour form with column step 2: pairs (x0 + 4m, x0 + 4m + 1), consecutive rows; x0, y0 rounded to even.
    Plane c(6 * 3, 0);
    shadinglutc(nullptr, 0, f.raw.data(), 0, 0, f.w, f.h, f.bits, 3, 3, 9, 3, 2, 2, unity.data(), nullptr, f.w, f.h,
                c.data(), 6, 3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Start (3, 3) rounds down to (2, 2), so j = 0 to 5 reads columns 2, 3, 6, 7, 10, 11.
            // Whole pairs keep the colour pattern intact across skipped columns. Column 11 is past
            // the area's end and is left unchecked.
            const int x = 2 + 4 * (j / 2) + (j & 1);
            if (x >= 2 + 9) continue;
            EXPECT_EQ(c[size_t(i) * 6 + j], f.raw[size_t(2 + i) * f.w + x]) << i << "," << j;
        }
    }
}

// Field 0 with y0 = 4 starts at sensor row 5: field row 2, output row 1; the other rows stay.
TEST(Shading, FieldRows) {
    const int w = 4, fieldRows = 5, H = 6;
    Frame f(w, fieldRows, 12, 4);
    const std::vector<uint16_t> unity(size_t(w) * 12, 4096);
    Plane out(size_t(w) * H, 0xBEEF);
    // Field row r of field 0 is sensor row 2r + 1, and the output row is that minus y0: field row
    // 3 is sensor row 7 and lands on output row 3.
    shading_h(0, f.raw.data(), 0, 0, w, fieldRows, 12, 0, 4, w, 5, 1, 1, unity.data(), nullptr, w, 12, out.data(), w,
              H);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(out[size_t(1) * w + x], f.raw[size_t(2) * w + x]);
        EXPECT_EQ(out[size_t(3) * w + x], f.raw[size_t(3) * w + x]);  // sensor row 7
        EXPECT_EQ(out[x], 0xBEEF);
        EXPECT_EQ(out[size_t(2) * w + x], 0xBEEF);
    }
    Plane out1(size_t(w) * H, 0xBEEF);
    // For field 1, field row r is sensor row 2r. Sensor row 4 minus y0 = 3 gives output row 1,
    // filled from field row 2.
    shading_h(1, f.raw.data(), 0, 0, w, fieldRows, 12, 0, 3, w, 5, 1, 1, unity.data(), nullptr, w, 12, out1.data(), w,
              H);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(out1[size_t(1) * w + x], f.raw[size_t(2) * w + x]);  // sensor row 4 = 3 rounded up to even
        EXPECT_EQ(out1[x], 0xBEEF);
    }
}

// Tables: short or missing ones mean none; a present set maps every sample (index clamped).
TEST(Shading, CallerTables) {
    Frame f(8, 4, 8, 5);
    f.raw[3] = 300;  // beyond the 8-bit table: clamped index
    const std::vector<uint16_t> unity(f.raw.size(), 4096);
    std::vector<double> t0(256), t1(256), t2(256), t3(256), shortTable(255);
    for (int e = 0; e < 256; ++e) {
        t0[size_t(e)] = e / 2.0;
        t1[size_t(e)] = e / 4.0;
        t2[size_t(e)] = 255 - e;
        t3[size_t(e)] = 1e9;  // beyond 2^bits: 256, then limited to max
    }
    const double* four[4] = {t0.data(), t1.data(), t2.data(), t3.data()};
    const Plane none = apply(kColour, f, unity.data(), nullptr);
    // One null entry switches off the whole set, as does a length of 255, one short of the 2^8
    // entries that 8-bit samples need.
    const double* missing[4] = {t0.data(), nullptr, t2.data(), t3.data()};
    EXPECT_EQ(apply(kColour, f, unity.data(), nullptr, missing, 256), none);
    EXPECT_EQ(apply(kColour, f, unity.data(), nullptr, four, 255), none);
    const Plane with = apply(kColour, f, unity.data(), nullptr, four, 256);
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            const int r = std::min<int>(f.raw[size_t(y) * f.w + x], 255);
            const int c = 2 * (y & 1) + (x & 1);
            const double v = four[c][r];
            // Pixel (3, 0) holds 300, is read at index 255 of table 1 and gives 63.75, stored as
            // 64. The 1e9 entries become 256 and then 255.
            const int want = std::min(255, static_cast<int>(v > 256 ? 256 : v + 0.5));
            ASSERT_EQ(with[size_t(y) * f.w + x], want) << x << "," << y;
        }
    }
    const double* one[1] = {shortTable.data()};
    EXPECT_EQ(apply(kMono, f, unity.data(), nullptr, one, 255), none);
}

TEST(Shading, MapBuilders) {
    const int target[4] = {1000, 2000, 3000, 4000};
    const double factor[4] = {1.0, 0.5, 2.0, 100.0};
    const std::vector<uint16_t> white = {0, 0, 0, 0, 500, 1000, 3000, 1};
    std::vector<uint16_t> gain(8);
    shading0w(white.data(), 2, 4, target, factor, gain.data());
    EXPECT_EQ(gain[0], 65535);  // 1000 x 4096 capped
    EXPECT_EQ(gain[1], 65535);
    // With two columns, entry 4 is row 2, column 0 and takes target and factor 0: 1000 * 4096 /
    // 500 = 8192. Entry 6 is row 3, column 0 and takes index 2.
    EXPECT_EQ(gain[4], uint16_t(1000 * 4096.0 / 500));
    EXPECT_EQ(gain[5], uint16_t(2000 * 4096 * 0.5 / 1000));
    EXPECT_EQ(gain[6], uint16_t(3000 * 4096 * 2.0 / 3000));

    // Current exposure = A: black of A and the pedestal sqrt(noise A) + 8.
    const std::vector<uint16_t> a = {100, 200, 300, 400}, b = {500, 600, 700, 800};
    std::vector<int16_t> off(4);
    shading0b(0, a.data(), b.data(), 2, 2, 10, 20, 16.0, 64.0, 10, off.data());
    EXPECT_EQ(off, (std::vector<int16_t>{-88, -188, -288, -388}));
    shading0b(1, a.data(), b.data(), 2, 2, 10, 20, 16.0, 64.0, 15, off.data());  // t = 0.5, A from row 0
    const double ped = std::sqrt(40.0) + 8;
    // The mean noise of 16 and 64 is 40, so the pedestal is about 14.32. Halfway between a[0] =
    // 100 and b[2] = 700 lies 400, and 14.32 - 400 truncates to -385.
    EXPECT_EQ(off[2], int16_t(ped - (0.5 * (700 - 100) + 100)));
    // Equal exposures: no division by zero, reference A holds.
    shading0b(0, a.data(), b.data(), 2, 2, 10, 10, 16.0, 64.0, 30, off.data());
    EXPECT_EQ(off[0], -88);

    // Both maps: a white so dark that v exceeds 15.99976 stores 65535 and uses 15.99976 for the offset.
    const std::vector<uint16_t> w2 = {10, 4000, 1, 1};
    const int tg[4] = {1000, 1000, 1000, 1000};
    const double fc[4] = {1, 1, 1, 1};
    std::vector<uint16_t> g2(4);
    shading0bw(0, a.data(), b.data(), w2.data(), 2, 2, 10, 20, 16.0, 64.0, 10, tg, fc, g2.data(), off.data());
    // A white of 10 asks for a gain of 100; the cap 15.99976 is 65535 / 4096, the largest that
    // fits 16 bits. The offset follows the capped gain: 12 - 1599.976 truncates to -1587.
    EXPECT_EQ(g2[0], 65535);
    EXPECT_EQ(off[0], int16_t(12.0 - 15.99976 * 100));
    EXPECT_EQ(g2[1], uint16_t(1000.0 / 4000 * 4096));
    EXPECT_EQ(off[1], int16_t(12.0 - 0.25 * 200));

    std::vector<uint16_t> wh = {5, 10, 15}, bl = {5, 3, 20};
    // Differences below 1 are stored as 1, as 5 - 5 and 15 - 20 show.
    subtraktion(wh.data(), bl.data(), 3);
    EXPECT_EQ(wh, (std::vector<uint16_t>{1, 7, 1}));
}

TEST(Shading, EightBitExpansion) {
    int32_t lut[256];
    fill_lut8(2, 8, nullptr, 0, lut, 4095);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[127], int(4095.0 / 254 * 127 + 0.5));
    EXPECT_EQ(lut[254], 4095);
    EXPECT_EQ(lut[255], 4095);
    fill_lut8(1, 8, nullptr, 0, lut, 4095);
    // At half the top code the square law gives a quarter of 4095, which is 1023 in integer
    // division.
    EXPECT_EQ(lut[127], 127 * 127 * 4095 / (254 * 254));
    EXPECT_EQ(lut[255], 4095);
    // 6-bit square-root codes: codes above the top code stay at max.
    fill_lut8(4, 6, nullptr, 0, lut, 4095);
    EXPECT_EQ(lut[63], 4095);
    EXPECT_EQ(lut[200], 4095);

    const int w = 4, h = 2;
    std::vector<uint8_t> raw = {0, 127, 254, 255, 10, 20, 30, 40};
    std::vector<uint16_t> unity(8, 4096);
    Plane out(8);
    shading8(nullptr, 0, raw.data(), 0, 0, w, h, 12, 8, 2, 0, 0, w, h, 1, 1, unity.data(), nullptr, w, h, out.data(), w,
             h, 0);
    fill_lut8(2, 8, nullptr, 0, lut, 4095);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[size_t(i)], lut[raw[size_t(i)]]);
}

}  // namespace
