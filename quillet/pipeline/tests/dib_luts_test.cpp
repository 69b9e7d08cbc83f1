/*
 * Checks the conversion of grey, raw and three-plane sample images into bottom-up 24-bit bitmaps
 * through a set of four look-up tables. The expected bytes are built here, not taken from the
 * library: referenceDib lays out the rows and distinct repeats the table formula. A conversion
 * test first gives the CDibLuts a length, fills it with distinct tables where the choice of table
 * matters, and then hands berechdib a source record and a target whose pData already points at
 * bitmap_size bytes. The remaining tests cover ramps, return codes and refusals that must leave
 * the target untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/CDibLuts.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<uint16_t>;

Plane randomPlane(int w, int h, int bits, uint32_t seed) {
    std::mt19937 rng(seed);
    Plane p(size_t(w) * h);
    for (auto& v : p) v = uint16_t(rng() % (1u << bits));
    return p;
}

// The bitmap as the layout describes it: B, G, R per pixel, rows padded to 4 bytes, last row first.
// pick(x, y) gives the three bytes of a pixel.
template <typename Pick>
Bytes referenceDib(int w, int h, Pick pick) {
    // Rounds up to a multiple of 4: five pixels are 15 bytes, and (15 + 3) / 4 * 4 gives 16. The
    // padding byte stays 0 from the vector's fill.
    const int rowBytes = (3 * w + 3) / 4 * 4;
    Bytes out(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t bgr[3];
            pick(x, y, bgr);
            std::memcpy(&out[size_t(h - 1 - y) * rowBytes + 3 * x], bgr, 3);
        }
    return out;
}

// The record borrows the plane's memory, so the plane must outlive it. The values 1 to 5 differ so
// that a field copied from the wrong place shows in the target.
QLET_IMAGE greyRecord(Plane& p, int w, int h, int bits, int code) {
    QLET_IMAGE img{};
    img.pData = p.data();
    img.Width = w;
    img.Height = h;
    img.Bits = bits;
    img.BayerCode = code;
    img.RawCorrection = 1;
    img.DefectsCorrected = 2;
    img.Interpolated = 3;
    img.ExposureTicks = 4;
    img.SecondExposure = 5;
    return img;
}

// Distinct tables so a wrong choice shows: table t maps v to (v * 7 + 40 * t) & 255.
void distinctTables(CDibLuts& luts, int n) {
    // For v = 10 the four tables give 70, 110, 150 and 190, so one wrong byte also tells which
    // table was used.
    std::vector<Bytes> t(4, Bytes(n));
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < n; ++v) t[k][v] = uint8_t(v * 7 + 40 * k);
    ASSERT_EQ(luts.setzen(t[0].data(), t[1].data(), t[2].data(), t[3].data(), n), 0);
}

uint8_t distinct(int table, int v) { return uint8_t(v * 7 + 40 * table); }

TEST(DibLuts, StandardRamps) {
    CDibLuts luts;
    EXPECT_EQ(luts.getlut_bw(), nullptr);
    luts.init(256);
    for (int t = 0; t < 4; ++t) {
        const uint8_t* lut = t == 0 ? luts.getlut_bw() : luts.getlut_rgb(t - 1);
        for (int j = 0; j < 256; ++j) ASSERT_EQ(lut[j], j) << "table " << t;
    }
    luts.init(16384);
    const uint8_t* g = luts.getlut_bw();
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[8192], 128);
    EXPECT_EQ(g[16383], 255);
    // The ramp is fixed point with 15 fraction bits, and 0x4000 rounds to nearest. The step is cut
    // to a whole number, here 510, so entry 8192 is (16384 + 4177920) >> 15 = 128.
    for (int j = 0; j < 16384; ++j) ASSERT_EQ(g[j], (0x4000 + int64_t(j) * (0x7F8000 / 16383)) >> 15);
}

TEST(DibLuts, SetzenResults) {
    Bytes ones(8192, 1);
    {
        CDibLuts luts;  // no tables yet: made at the given length
        EXPECT_EQ(luts.setzen(ones.data(), nullptr, ones.data(), nullptr, 256), 0);
        EXPECT_EQ(luts.length(), 256);
        EXPECT_EQ(luts.getlut_bw()[200], 1);
        EXPECT_EQ(luts.getlut_rgb(0)[200], 200);  // null source: ramp
    }
    CDibLuts luts;
    luts.init(4096);
    // A source shorter than the tables returns 1 and replaces just its own length: entry 255
    // changes, entry 256 keeps the ramp value 16.
    EXPECT_EQ(luts.setzen(ones.data(), ones.data(), ones.data(), ones.data(), 256), 1);
    EXPECT_EQ(luts.getlut_bw()[255], 1);
    EXPECT_EQ(luts.getlut_bw()[256], (0x4000 + 256 * (0x7F8000 / 4095)) >> 15);
    EXPECT_EQ(luts.getlut_rgb(2)[4095], 255);
    // A source longer than the tables returns 2, fills them to their end and leaves their length
    // at 4096.
    EXPECT_EQ(luts.setzen(ones.data(), ones.data(), ones.data(), ones.data(), 8192), 2);
    EXPECT_EQ(luts.getlut_rgb(2)[4095], 1);
    EXPECT_EQ(luts.length(), 4096);
}

TEST(DibLuts, TableChoice) {
    CDibLuts luts;
    luts.init(256);
    const int expect[6][4] = {{0, 0, 0, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}, {1, 3, 2, 0}, {3, 1, 0, 2}, {0, 0, 0, 0}};
    // Relies on the four tables lying one after another in memory, 256 bytes each, with the grey
    // one first.
    auto tableOf = [&](const uint8_t* p) { return int(p - luts.getlut_bw()) / 256; };
    for (int code = 0; code <= 5; ++code)
        for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(tableOf(luts.getlut_roh(code, pos)), expect[code][pos]);
    EXPECT_EQ(tableOf(luts.getlut_roh(1, 7)), 1);  // position outside 0..3 counts as 0
    EXPECT_EQ(tableOf(luts.getlut_rgb(3)), 0);
}

TEST(DibLuts, BitmapSizes) {
    // One pixel takes 3 bytes, padded to 4, times 5 rows is 20.
    EXPECT_EQ(bitmap_size(1, 5), 20);
    EXPECT_EQ(bitmap_size(3, 2), 24);
    EXPECT_EQ(bitmap_size(4, 1), 12);
    EXPECT_EQ(lut_size(1), 256);
    EXPECT_EQ(lut_size(8), 256);
    EXPECT_EQ(lut_size(12), 4096);
    EXPECT_EQ(lut_size(16), 65536);
}

struct Case {
    int w, h, code;
};

class DibConvert : public ::testing::TestWithParam<Case> {};

TEST_P(DibConvert, GreyAndRawAgainstLayout) {
    const auto [w, h, code] = GetParam();
    CDibLuts luts;
    luts.init(4096);
    distinctTables(luts, 4096);
    Plane p = randomPlane(w, h, 12, 7 + w);
    QLET_IMAGE src = greyRecord(p, w, h, 12, code);
    // The 0xCD fill exposes bytes the conversion leaves unwritten, row padding included, since the
    // reference holds 0 there.
    Bytes dib(size_t(bitmap_size(w, h)), 0xCD);
    QLET_IMAGE dst{};
    dst.pData = dib.data();
    ASSERT_EQ(berechdib(&luts, &src, &dst), 0);
    const int table[5][4] = {{0, 0, 0, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}, {1, 3, 2, 0}, {3, 1, 0, 2}};
    const bool raw = code >= 1 && code <= 4;
    const Bytes want = referenceDib(w, h, [&](int x, int y, uint8_t* bgr) {
        // The position in the 2 x 2 cell is row parity times 2 plus column parity. Code 7 lies
        // outside 1..4 and must fall back to table 0.
        const int t = raw ? table[code][2 * (y % 2) + x % 2] : 0;
        bgr[0] = bgr[1] = bgr[2] = distinct(t, p[size_t(y) * w + x]);
    });
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(dib[i], want[i]) << "byte " << i;
    EXPECT_EQ(dst.Type, QLET_IMAGE_DIB);
    EXPECT_EQ(dst.Bits, 8);
    EXPECT_EQ(dst.Width, w);
    EXPECT_EQ(dst.Height, h);
    EXPECT_EQ(dst.BayerCode, code);
    EXPECT_EQ(dst.RawCorrection, 1);
    EXPECT_EQ(dst.SecondExposure, 5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DibConvert,
                         ::testing::Values(Case{1, 1, 0}, Case{1, 3, 0}, Case{5, 4, 0}, Case{7, 3, 1}, Case{6, 5, 2},
                                           Case{3, 3, 3}, Case{9, 2, 4}, Case{4, 4, 7}));

TEST(DibLuts, RgbAgainstLayout) {
    const int w = 5, h = 3;
    CDibLuts luts;
    luts.init(1024);
    distinctTables(luts, 1024);
    Plane r = randomPlane(w, h, 10, 1), g = randomPlane(w, h, 10, 2), b = randomPlane(w, h, 10, 3);
    QLET_IMAGE src{};
    src.pRed = r.data();
    src.pGreen = g.data();
    src.pBlue = b.data();
    src.Width = w;
    src.Height = h;
    src.Bits = 10;
    src.BayerCode = 1;
    Bytes dib(size_t(bitmap_size(w, h)), 0xCD);
    QLET_IMAGE dst{};
    dst.pData = dib.data();
    ASSERT_EQ(berechdib(&luts, &src, &dst), 0);
    const Bytes want = referenceDib(w, h, [&](int x, int y, uint8_t* bgr) {
        const size_t i = size_t(y) * w + x;
        // Blue comes first in the bitmap but uses the last table; red, green and blue go through
        // tables 1, 2 and 3.
        bgr[0] = distinct(3, b[i]);
        bgr[1] = distinct(2, g[i]);
        bgr[2] = distinct(1, r[i]);
    });
    EXPECT_EQ(dib, want);

    src.BayerCode = 0;  // colour planes without a colour type are not converted
    // Starting at -1 shows that both results are written even on refusal: kind becomes 0, while
    // the size is still worked out.
    int kind = -1, size = -1;
    EXPECT_EQ(berechdib0(&src, &kind, &size), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(size, bitmap_size(w, h));
    EXPECT_EQ(berechdib(&luts, &src, &dst), 1);
}

TEST(DibLuts, RefusalsChangeNothing) {
    CDibLuts luts;
    luts.init(256);
    Plane p = randomPlane(4, 2, 12, 5);
    QLET_IMAGE src = greyRecord(p, 4, 2, 12, 0);
    Bytes dib(size_t(bitmap_size(4, 2)), 0xCD);
    QLET_IMAGE dst{};
    dst.pData = dib.data();
    const QLET_IMAGE before = dst;
    EXPECT_EQ(berechdib(&luts, &src, &dst), 2);  // 12-bit data, 256-entry tables
    EXPECT_EQ(dib, Bytes(dib.size(), 0xCD));
    EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);

    src.Bits = 8;
    // The bitmap needs 24 bytes and 23 are offered.
    EXPECT_EQ(berechdib1(&luts, &src, 1, int(dib.size()) - 1, &dst), 1);  // area too small
    EXPECT_EQ(berechdib(&luts, &src, nullptr), 1);
    QLET_IMAGE noBuffer{};
    EXPECT_EQ(berechdib(&luts, &src, &noBuffer), 1);
    src.Width = 0;
    EXPECT_EQ(berechdib(&luts, &src, &dst), 1);
    CDibLuts empty;
    src.Width = 4;
    EXPECT_EQ(berechdib(&empty, &src, &dst), 2);
    EXPECT_EQ(dib, Bytes(dib.size(), 0xCD));
}

TEST(DibLuts, SamplesAboveDepthTakeLastEntry) {
    CDibLuts luts;
    luts.init(256);
    Plane p = {0, 255, 256, 65535};
    QLET_IMAGE src = greyRecord(p, 4, 1, 8, 0);
    Bytes dib(size_t(bitmap_size(4, 1)), 0xCD);
    QLET_IMAGE dst{};
    dst.pData = dib.data();
    ASSERT_EQ(berechdib(&luts, &src, &dst), 0);
    // Samples 256 and 65535 lie past the 256-entry table and come out as 255, like sample 255
    // itself.
    EXPECT_EQ(dib, (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

}  // namespace
