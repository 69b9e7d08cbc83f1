/*
 * Checks the raw factor functions and the colour matrix functions on small images, against values
 * worked out by hand or by a plain loop in the test. Factors and offsets for raw data come in
 * fours, indexed by 2 * (row & 1) + (column & 1). Each test builds its own planes, and random ones
 * use fixed seeds, so the tests do not depend on each other's order. Several outputs are filled
 * with a marker first, so that a place left unwritten, or written by mistake, shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/RawFactors.h"

namespace {

using Plane = std::vector<uint16_t>;

// Samples cover the full range 0 to 2^bits - 1, and the same seed gives the same plane on each
// run.
Plane randomPlane(size_t n, int bits, uint32_t seed) {
    std::mt19937 rng(seed);
    Plane p(n);
    for (auto& v : p) v = uint16_t(rng() % (1u << bits));
    return p;
}

// Small images compute each pixel, large ones go through a table: both follow one rule.
TEST(RawFactors, DirectAndTablePathsAgree) {
    const int bits = 8;
    for (int w : {6, 64}) {  // 36 pixels direct; 4096 > 4 x 256 through the table
        const int h = w;
        const Plane raw = randomPlane(size_t(w) * h, bits, 11);
        const double f[4] = {1.0, 1.0, 1.0, 1.0};
        const int plus10[4] = {10, 10, 10, 10};
        const int zero[4] = {0, 0, 0, 0};
        Plane out(raw.size(), 0);
        rohfaktor(f, zero, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h, 0);
        EXPECT_EQ(out, raw) << "factor 1, offset 0 copies";
        rohfaktor(f, plus10, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h, 0);
        for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(out[i], std::min(raw[i] + 10, 255)) << w;
        // The four channels reach different limits at 8 bits: the first is below zero for each
        // sample, as 2 * (255 - 300) + 0.5 = -89.5; the second peaks at 129; the third passes 255
        // at the top, 1.25 * 248 + 0.5 = 310.5, and goes negative near 0; the fourth stays in
        // range up to 230.
        const double mixed[4] = {2.0, 0.5, 1.25, 0.9};
        const int offs[4] = {-300, 3, -7, 0};
        rohfaktor(mixed, offs, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int c = 2 * (y & 1) + (x & 1);
                const double v = mixed[c] * (raw[size_t(y) * w + x] + offs[c]) + 0.5;
                // The offset is added before the factor, and the 0.5 turns the truncating
                // conversion into rounding. Negative values are caught first.
                const int want = v < 0 ? 0 : std::min(255, int(v));
                ASSERT_EQ(out[size_t(y) * w + x], want) << w << " " << x << "," << y;
            }
        }
        // Without a table the single factor and offset apply to all four channels.
        rohfaktorlutm(nullptr, 0, 2.0, 0, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h);
        for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(out[i], std::min(2 * raw[i], 255));
    }
}

TEST(RawFactors, CallerTablesClampTheirIndex) {
    const int w = 4, h = 2, bits = 4;
    const Plane raw = {0, 5, 15, 15, 1, 2, 3, 4};
    std::vector<double> t(16);
    // A falling table tells a lookup from a plain copy: sample 5 with offset 3 reads entry 8 and
    // gives 7.
    for (int e = 0; e < 16; ++e) t[size_t(e)] = 15 - e;
    const double* luts[1] = {t.data()};
    Plane out(8);
    rohfaktorlutm(luts, 16, 1.0, 3, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h);
    EXPECT_EQ(out, (Plane{12, 7, 0, 0, 11, 10, 9, 8}));  // 15 + 3 clamps to entry 15
    // Four-bit samples need 16 entries; with 15 the table is ignored and factor 1 returns the
    // input.
    rohfaktorlutm(luts, 15, 1.0, 0, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w, h);
    EXPECT_EQ(out, raw) << "a short table means none";
}

TEST(RawFactors, EightBitCodes) {
    const int w = 256, h = 2;
    std::vector<uint8_t> raw(size_t(w) * h);
    // Each row runs through all codes 0 to 255, so out[i] below is the result for code i.
    for (int i = 0; i < w * h; ++i) raw[size_t(i)] = uint8_t(i & 255);
    const double f[4] = {1, 1, 1, 1};
    const int o[4] = {0, 0, 0, 0};
    Plane out(raw.size());
    rohfaktor8(nullptr, 0, f, o, raw.data(), w, h, 8, 12, 0, 0, w, h, 1, 1, out.data(), w, h, 1, 0);
    EXPECT_EQ(out[254], 4095);
    EXPECT_EQ(out[255], 4095);
    // This mode follows a square curve that reaches 4095 at code 254. Code 127 is half of that, so
    // it gives a quarter, 1023.75, which rounds to 1024.
    EXPECT_EQ(out[127], int(4095.0 / (254.0 * 254.0) * 127 * 127 + 0.5));
    rohfaktor8(nullptr, 0, f, o, raw.data(), w, h, 8, 12, 0, 0, w, h, 1, 1, out.data(), w, h, 2, 1);
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[100], 1600);
    EXPECT_EQ(out[253], 16 * 253);
    // Codes scale by 16 from 8 to 12 bits, but 254 already takes the value of 255: 16 * 255 = 4080
    // rather than 4064.
    EXPECT_EQ(out[254], 4080);
    EXPECT_EQ(out[255], 4080);

    // Field form: results at the sensor pixel's own place.
    std::vector<uint8_t> field = {1, 2, 3, 4, 5, 6, 7, 8};  // two field rows of 4
    Plane full(4 * 4, 0xBEEF);
    const double ff[4] = {1, 2, 3, 4};
    // The region starts at sensor row 1 and is three rows high. Samples are not widened by 16
    // here: sample 1 with factor 3 gives 3.
    rohfaktor8_h(0, ff, o, field.data(), 4, 2, 8, 12, 0, 1, 4, 3, full.data(), 0);
    EXPECT_EQ(full[4], 3);    // sensor row 1 = field row 0, channel 2 factor 3
    EXPECT_EQ(full[5], 8);    // channel 3 factor 4
    EXPECT_EQ(full[12], 15);  // sensor row 3 = field row 1
    EXPECT_EQ(full[0], 0xBEEF);
    EXPECT_EQ(full[8], 0xBEEF);
}

TEST(RawFactors, GreyFactor) {
    const int w = 40, h = 30, bits = 10;
    const Plane raw = randomPlane(size_t(w) * h, bits, 5);
    Plane out(raw.size());
    faktor(1.0, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w);
    EXPECT_EQ(out, raw);
    faktor(1.5, raw.data(), w, h, bits, 0, 0, w, h, 1, 1, out.data(), w);  // 1200 > 1024: table
    for (size_t i = 0; i < raw.size(); ++i) {
        // The saturation point is int(1023 / 1.5) = 682. Sample 681 still computes, 1021.5 + 0.5 =
        // 1022, and from 682 on the result is 1023.
        const int want = raw[i] >= int(1023 / 1.5) ? 1023 : std::min(1023, int(raw[i] * 1.5 + 0.5));
        ASSERT_EQ(out[i], want);
    }
}

TEST(ColourMatrix, UnitMatrixIsExact) {
    const int w = 7, h = 5;
    for (int bits : {8, 12, 14, 16}) {
        // Different seeds keep the planes distinct, so exchanged channels would fail the
        // comparison.
        const Plane r = randomPlane(size_t(w) * h, bits, 1), g = randomPlane(size_t(w) * h, bits, 2),
                    b = randomPlane(size_t(w) * h, bits, 3);
        const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double ones[3] = {1, 1, 1};
        Plane o0(r.size()), o1(r.size()), o2(r.size());
        convert_9f(r.data(), g.data(), b.data(), w, h, bits, 0, 0, w, h, 1, 1, ones, unit, o0.data(), o1.data(), o2.data(),
                   w, h);
        EXPECT_EQ(o0, r) << bits;
        EXPECT_EQ(o1, g) << bits;
        EXPECT_EQ(o2, b) << bits;
        // The 3 x 6 form with only the linear part agrees up to rounding; S = 0 gives black.
        double m18[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        convert_18(r.data(), g.data(), b.data(), w, h, bits, 0, 0, w, h, 1, 1, m18, o0.data(), o1.data(), o2.data(), w, h);
        EXPECT_EQ(o0, r);
    }
    const Plane z(4, 0);
    double m18[18];
    for (double& v : m18) v = 3.0;
    // The outputs start at 9, so a black pixel that was skipped instead of written as 0 would be
    // noticed.
    Plane o0(4, 9), o1(4, 9), o2(4, 9);
    convert_18(z.data(), z.data(), z.data(), 2, 2, 12, 0, 0, 2, 2, 1, 1, m18, o0.data(), o1.data(), o2.data(), 2, 2);
    EXPECT_EQ(o0, z);
    EXPECT_EQ(o2, z);
}

TEST(ColourMatrix, FixedPointMixesAndClamps) {
    const Plane r = {1000, 4095, 0}, g = {2000, 4095, 0}, b = {500, 4095, 4095};
    const double m[9] = {0.5, 0.25, 0.25, -1, 2, 0, 0, 0, 1};
    // The factors scale the input channels, not the outputs: blue adds 0.25 * 2 * 500 = 250 to the
    // first output, which would otherwise be 1125.
    const double f[3] = {1, 1, 2};
    Plane o0(3), o1(3), o2(3);
    convert_9f(r.data(), g.data(), b.data(), 3, 1, 12, 0, 0, 3, 1, 1, 1, f, m, o0.data(), o1.data(), o2.data(), 3, 1);
    EXPECT_EQ(o0[0], 1250);  // 500 + 500 + 250 (blue factor 2)
    EXPECT_EQ(o1[0], 3000);
    EXPECT_EQ(o2[0], 1000);
    // The negative coefficient balances the large one, -4095 + 2 * 4095 = 4095, so the limit must
    // apply to the finished sum and not to single terms.
    EXPECT_EQ(o1[1], 4095);  // 4095 x 1 clips exactly at max
    EXPECT_EQ(o2[2], 4095);  // 8190 clips
    EXPECT_EQ(o1[2], 0);
}

// Shifts outside the 32-bit range fall back to 64-bit sums with the same rule.
TEST(ColourMatrix, ExtremeCoefficients) {
    const Plane in = {0, 3, 7};
    const double ones[3] = {1, 1, 1};
    Plane o0(3), o1(3), o2(3);
    const double big[9] = {10000, 0, 0, 0, 10000, 0, 0, 0, 10000};  // shift below 0 at 16 bits
    convert_9f(in.data(), in.data(), in.data(), 3, 1, 16, 0, 0, 3, 1, 1, 1, ones, big, o0.data(), o1.data(), o2.data(), 3, 1);
    // 3 * 10000 = 30000 fits in 16 bits, while 7 * 10000 = 70000 is limited to 65535.
    EXPECT_EQ(o0, (Plane{0, 30000, 65535}));
    const double tiny[9] = {1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1e-6};  // shift beyond 31 at 8 bits
    const Plane full = {255, 255, 255};
    convert_9f(full.data(), full.data(), full.data(), 3, 1, 8, 0, 0, 3, 1, 1, 1, ones, tiny, o0.data(), o1.data(), o2.data(), 3, 1);
    // 255 * 1e-6 is far below one, so full-scale input still gives 0.
    EXPECT_EQ(o2, (Plane{0, 0, 0}));
}

TEST(RawFactors, FieldRowsAndChannels) {
    const int w = 4, fieldRows = 3, H = 6;
    const Plane raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const double f[4] = {1, 2, 3, 4};
    const int o[4] = {0, 0, 0, 0};
    // The marker shows that a field call leaves the rows of the other field untouched.
    Plane out(size_t(w) * H, 0xBEEF);
    rohfaktor_h(0, f, o, raw.data(), w, fieldRows, 12, 0, 0, w, H, 1, 1, out.data(), w, H);
    // Odd sensor rows 1, 3, 5 are field rows 0, 1, 2 with channels 2 and 3.
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[5], 8);
    EXPECT_EQ(out[12], 15);
    EXPECT_EQ(out[20], 27);
    EXPECT_EQ(out[0], 0xBEEF);
    EXPECT_EQ(out[8], 0xBEEF);
    // With 1 as first argument the same field rows land on even sensor rows and use channels 0 and
    // 1: sample 2 gives 2 * 2 = 4, and sample 5 opens sensor row 2 with factor 1.
    rohfaktor_h(1, f, o, raw.data(), w, fieldRows, 12, 0, 0, w, H, 1, 1, out.data(), w, H);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[8], 5);
}

TEST(ColourMatrix, DisplayImageIsBottomUpBgrPadded) {
    const int w = 3, h = 2;
    const Plane r = {1, 2, 3, 4, 5, 6}, g = {10, 20, 30, 40, 50, 60}, b = {100, 110, 120, 130, 140, 300};
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double ones[3] = {1, 1, 1};
    std::vector<uint8_t> t0(256), t1(256), t2(256);
    for (int i = 0; i < 256; ++i) {
        t0[size_t(i)] = uint8_t(i);
        t1[size_t(i)] = uint8_t(i);
        // The third table is reversed, so blue and red in the wrong byte order would show. Blue
        // 300 fits the 9-bit input but lies past the table, so it reads entry 255 and gives 0.
        t2[size_t(i)] = uint8_t(255 - i);
    }
    // The 0xAA fill proves that the padding bytes are written as zeros.
    std::vector<uint8_t> dib(12 * 2, 0xAA);
    convert_9f_dib(r.data(), g.data(), b.data(), w, h, 9, 0, 0, w, h, 1, 1, ones, unit, t0.data(), t1.data(), t2.data(),
                   dib.data(), w, h);
    // Row length 9 bytes padded to 12; output row 1 is the first image row.
    const std::vector<uint8_t> want = {255 - 130, 40, 4, 255 - 140, 50, 5, 0, 60, 6, 0, 0, 0,
                                       255 - 100, 10, 1, 255 - 110, 20, 2, 255 - 120, 30, 3, 0, 0, 0};
    EXPECT_EQ(dib, want);
}

TEST(ColourMatrix, RawCellsAndProducts) {
    // Type 0: G R / B G; unit matrix, green mode 0: both greens become their mean.
    const Plane raw = {10, 20, 30, 41, 7};
    Plane out(5, 0);
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    convert_9roh(raw.data(), 2, 2, 12, 0, unit, 0, out.data());
    // The mean of 10 and 41 is 25.5 and is truncated to 25. Mode 1 further down leaves each green
    // at its own value.
    EXPECT_EQ(out[0], 25);
    EXPECT_EQ(out[3], 25);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 30);
    convert_9roh(raw.data(), 2, 2, 12, 0, unit, 1, out.data());
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[3], 41);

    double P[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double Q[9] = {2, 0, 1, 1, 3, 0, 0, 1, 1};
    double sep[9];
    matrix9_matrix9(P, Q, sep);
    // The destination is also the left operand, so the product must not read entries it has
    // already overwritten.
    matrix9_matrix9(P, Q, P);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(P[k], sep[k]);
    EXPECT_EQ(sep[0], 1 * 2 + 2 * 1 + 3 * 0);

    // The first nine entries are the linear part, row by row. The other nine are cross terms in
    // groups of three, one entry per output, so moving to the next output steps 3 in the first
    // part but 1 in the second.
    Matrix m{18, {}};
    for (int k = 0; k < 18; ++k) m.m[k] = k + 1;
    Matrix9 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Matrix before = m;
    ConvertColorspace(&m, id);
    EXPECT_EQ(m.n, 18);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(m.m[k], before.m[k]);
    // Exchanging outputs 0 and 1 puts 4 in entry 0 and 11 in entry 9.
    Matrix9 swap{{0, 1, 0, 1, 0, 0, 0, 0, 1}};
    ConvertColorspace(&m, swap);
    EXPECT_EQ(m.m[0], before.m[3]);  // output row 0 takes input row 1
    EXPECT_EQ(m.m[9], before.m[10]);  // and its R G / S term
}

}  // namespace
