// Column offset correction: the reference-row record and its file form, column sums, the curve, the smoothing
// and the corrected window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/CSpaltkorr.h"

namespace {

// The rows whose pixels set each column's offset; rows 0 and 6 are left out. The tests expect them
// to match the first eleven entries of a default CSpaltkorr, so changing one side alone breaks the
// frames built from this list.
constexpr int kReferenceRows[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

bool IsReference(int r) { return std::find(std::begin(kReferenceRows), std::end(kReferenceRows), r) != std::end(kReferenceRows); }

// A 16-bit frame whose reference rows hold `refs[c]` in column c and whose other rows are random.
std::vector<uint16_t> Frame(int w, int h, const std::vector<int>& refs, int maxv, unsigned seed = 11) {
    // The fixed seed makes every run use the same pixels. Only the rows outside the reference set
    // draw from the generator, and refs needs at least w entries.
    std::mt19937 rng(seed);
    std::vector<uint16_t> f(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = uint16_t(IsReference(y) ? refs[x] : int(rng() % (maxv + 1)));
    return f;
}

// The Part's smoothing, window by window.
std::vector<double> GlaettReference(const std::vector<double>& in, int w) {
    const int n = int(in.size());
    // The end formula below reads three points, so shorter curves come back unchanged.
    if (n < 3) return in;
    // The half width is capped so that a full window fits the curve: n = 5 and w = 40 give min(20,
    // 2) = 2. An even width acts like the next odd one, as w = 4 also gives 2 and a window of
    // five.
    const int h = std::min(w / 2, (n - 1) / 2);
    auto mean = [&](int a, int b) {
        double s = 0;
        for (int i = a; i <= b; ++i) s += in[size_t(i)];
        return s / (b - a + 1);
    };
    std::vector<double> out(in.size());
    for (int j = 0; j < n; ++j) {
        // Near the ends the window shrinks but stays centred on j. With n = 9 and h = 2, j = 1
        // averages 0 to 2, j = 3 to 6 take the full five points, and j = 7 averages 6 to 8.
        if (j >= 1 && j <= h) out[j] = mean(0, 2 * j);
        else if (j >= h + 1 && j <= n - h - 1) out[j] = mean(j - h, j + h);
        else if (j >= n - h) out[j] = mean(2 * j - n + 1, n - 1);
    }
    // Both ends are computed from the unsmoothed input and replace whatever the loop left there.
    // The weights add up to 1 and the second and third terms cancel any constant slope, so a flat
    // or straight curve keeps its end values.
    out[0] = 11.0 / 12.0 * in[0] + 1.0 / 6.0 * in[1] - 1.0 / 12.0 * in[2];
    out[n - 1] = 11.0 / 12.0 * in[n - 1] + 1.0 / 6.0 * in[n - 2] - 1.0 / 12.0 * in[n - 3];
    return out;
}

TEST(ColumnCorrection, DefaultsAreElevenRowsWithoutRowSix) {
    CSpaltkorr k;
    EXPECT_EQ(k.count1, 11);
    EXPECT_EQ(k.count2, 0);
    EXPECT_EQ(k.smoothing, 1);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(k.rows[i], kReferenceRows[i]);
}

// The offset is 100 minus the column's reference mean, and it applies to every row, the reference
// rows included. The default smoothing of 1 keeps neighbouring columns from mixing, so each shift
// depends on its own column only.
TEST(ColumnCorrection, MeansNinetyAndOneThirtyGivePlusTenAndMinusThirty) {
    constexpr int W = 3, H = 16;
    auto frame = Frame(W, H, {90, 130, 100}, 4095);
    // The fill lies above the 12-bit maximum, so a pixel left unwritten fails the comparison.
    std::vector<uint16_t> out(size_t(W) * H, 0xFFFF);
    CSpaltkorr k;
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out.data(), W, H, 12, &k), 0);
    const int shift[W] = {10, -30, 0};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int want = std::clamp(int(frame[size_t(y) * W + x]) + shift[x], 0, 4095);
            ASSERT_EQ(out[size_t(y) * W + x], want) << "row " << y << " column " << x;
        }
}

TEST(ColumnCorrection, ReferenceRowsBeyondTheHeightAreIgnored) {
    // Height 8 keeps rows 1-5 and 7; row 6 is not a reference row.
    constexpr int W = 2, H = 8;
    std::vector<uint16_t> frame(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y) {
        // The divisor has to be the six rows actually read. Dividing the sum of 420 by the nominal
        // eleven would give about 38 and a shift of 61 instead of 30.
        frame[size_t(y) * W] = uint16_t(y == 7 ? 120 : 60);  // mean (5 * 60 + 120) / 6 = 70
        frame[size_t(y) * W + 1] = 500;
    }
    std::vector<uint16_t> out(frame.size());
    CSpaltkorr k;
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out.data(), W, H, 12, &k), 0);
    EXPECT_EQ(out[0], 60 + 30);
    EXPECT_EQ(out[1], 500 - 400);

    // A second group entirely beyond the height changes nothing.
    k.rows[11] = 9;
    // The second group starts directly after the count1 entries of the first, here at index 11.
    // Rows 9 and 40 both lie past height 8, so they must add neither to the sum nor to the row
    // count.
    k.rows[12] = 40;
    k.count2 = 2;
    std::vector<uint16_t> out2(frame.size());
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out2.data(), W, H, 12, &k), 0);
    EXPECT_EQ(out2, out);
}

// A single row leaves only row 0, which is no reference row. Without a mean the pixels must stay
// as they are; taking the empty sum as a mean of 0 would raise each of them by 100.
TEST(ColumnCorrection, NoReferenceRowLeftCopiesTheWindow) {
    constexpr int W = 5, H = 1;
    std::vector<uint16_t> frame = {0, 7, 4095, 300, 1};
    std::vector<uint16_t> out(frame.size(), 0xFFFF);
    CSpaltkorr k;
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out.data(), W, H, 12, &k), 0);
    EXPECT_EQ(out, frame);
    // The sums and the row count start with wrong values to show that the call overwrites them
    // even when it reads no row.
    std::vector<unsigned long> sums(W, 99);
    int used = -1;
    spaltensumme1(frame.data(), W, H, 2, k.rows, k.count1, sums.data(), &used, nullptr);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(sums, std::vector<unsigned long>(W, 0));
}

TEST(ColumnCorrection, ResultsClampToTheBitRange) {
    struct Case {
        const char* name;
        int bits, ref, value, want;
    };
    // The target of 100 is the same at each bit depth. Reference 150 gives -50, so 20 becomes -30
    // and clamps to 0; reference 0 gives +100, so 65500 becomes 65600, which would wrap to 64 in
    // 16 bits without the clamp.
    const Case cases[] = {
        {"12-bit below zero", 12, 150, 20, 0},    {"12-bit above max", 12, 40, 4090, 4095},
        {"8-bit below zero", 8, 180, 50, 0},      {"8-bit above max", 8, 10, 250, 255},
        {"8-bit inside", 8, 90, 100, 110},        {"16-bit above max", 16, 0, 65500, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int W = 1, H = 14;
        CSpaltkorr k;
        if (c.bits <= 8) {
            std::vector<uint8_t> frame(H, uint8_t(c.ref));
            // Row 13 is the first row after the last reference row, so the tested value does not
            // disturb the mean.
            frame[13] = uint8_t(c.value);
            std::vector<uint8_t> out(H, 0);
            ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, c.bits, 0, 0, 0, out.data(), W, H, c.bits, &k), 0);
            EXPECT_EQ(out[13], c.want);
        } else {
            std::vector<uint16_t> frame(H, uint16_t(c.ref));
            frame[13] = uint16_t(c.value);
            std::vector<uint16_t> out(H, 0);
            ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, c.bits, 0, 0, 0, out.data(), W, H, c.bits, &k), 0);
            EXPECT_EQ(out[13], c.want);
        }
    }
}

TEST(ColumnCorrection, WindowIsPackedAtTheColumnsWritten) {
    constexpr int W = 9, H = 15;
    std::vector<int> refs(W);
    // Each column gets its own mean, so an offset looked up by target column instead of frame
    // column shows up: target column 0 is frame column 3 with mean 95 and shift +5, not column 0
    // with +20. Reference rows 1 to 3 lie above the window and still count.
    for (int x = 0; x < W; ++x) refs[x] = 80 + 5 * x;
    auto frame = Frame(W, H, refs, 4000);
    // From (3, 4): 6 columns and 11 rows remain; the target takes 4 x 20, so 4 x 11 are written.
    constexpr int X = 3, Y = 4, TW = 4, TH = 20;
    std::vector<uint16_t> out(size_t(TW) * TH, 0xABCD);
    CSpaltkorr k;
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 12, X, Y, 0, out.data(), TW, TH, 12, &k), 0);
    for (int r = 0; r < H - Y; ++r)
        for (int c = 0; c < TW; ++c) {
            const int x = X + c;
            const int want = std::clamp(int(frame[size_t(Y + r) * W + x]) + 100 - refs[x], 0, 4095);
            ASSERT_EQ(out[size_t(r) * TW + c], want) << r << "," << c;
        }
    // Row 11 of the target is the first one past the frame's remaining rows and keeps its fill.
    // The calls after it expect code 2 for a window starting at the frame's width, for 17 bits and
    // for a null source.
    EXPECT_EQ(out[size_t(H - Y) * TW], 0xABCD);
    EXPECT_EQ(spaltenkorrektur(frame.data(), W, H, 12, W, 0, 0, out.data(), TW, TH, 12, &k), 2);
    EXPECT_EQ(spaltenkorrektur(frame.data(), W, H, 17, 0, 0, 0, out.data(), TW, TH, 12, &k), 2);
    EXPECT_EQ(spaltenkorrektur(nullptr, W, H, 12, 0, 0, 0, out.data(), TW, TH, 12, &k), 2);
}

TEST(ColumnCorrection, EightBitCodesThroughTheTable) {
    // Linear codes (mode 2) into 12 bits: entry j = min(M, M / 254 * j + 0.5 truncated), entry 255 = M.
    constexpr int W = 4, H = 14, M = 4095;
    // For 12 bits, code 2 becomes 32 and code 6 becomes 97.
    auto entry = [&](int j) { return j == 255 ? M : std::min(M, int(double(M) / 254.0 * j + 0.5)); };
    std::vector<uint8_t> frame(size_t(W) * H);
    std::mt19937 rng(4);
    for (auto& v : frame) v = uint8_t(rng() % 256);
    for (int x = 0; x < W; ++x)
        for (int r : kReferenceRows) frame[size_t(r) * W + x] = uint8_t(x == 0 ? 2 : (x == 1 ? 6 : 255));
    std::vector<uint16_t> out(size_t(W) * H);
    CSpaltkorr k;
    ASSERT_EQ(spaltenkorrektur(frame.data(), W, H, 8, 0, 0, 2, out.data(), W, H, 12, &k), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // All reference rows of a column hold one code, so row 1 alone gives the mean. The
            // mean is taken after the table: code 2 is 32, hence a shift of +68, where the raw
            // code would give +98.
            const int ref = entry(frame[size_t(x) + W] /* row 1 */);
            const int curve = int(100.0 - ref);
            const int want = std::clamp(entry(frame[size_t(y) * W + x]) + curve, 0, M);
            ASSERT_EQ(out[size_t(y) * W + x], want) << y << "," << x;
        }
}

TEST(ColumnCorrection, WidthThreeSmoothingAndTheEndFormula) {
    // Reference means per column, so the curve before smoothing is 100 - mean.
    constexpr int W = 7, H = 14;
    const std::vector<int> refs = {90, 130, 70, 100, 85, 120, 60};
    auto frame = Frame(W, H, refs, 4095);
    std::vector<double> raw(W);
    // This gives 10, -30, 30, 0, 15, -20, 40.
    for (int x = 0; x < W; ++x) raw[x] = 100.0 - refs[x];
    std::vector<unsigned long> s1(W), s2(W);
    int u1 = 0, u2 = 0;
    CSpaltkorr k;
    spaltensumme1(frame.data(), W, H, 2, k.rows, 11, s1.data(), &u1, nullptr);
    spaltensumme1(frame.data(), W, H, 2, k.rows + 11, 0, s2.data(), &u2, nullptr);
    EXPECT_EQ(u1, 11);
    EXPECT_EQ(u2, 0);
    std::vector<long> curve(W);
    spaltensumme2(W, s1.data(), u1, s2.data(), u2, 3, curve.data());
    // The curve is cut to whole numbers after smoothing, and toward zero: column 4 averages 0, 15
    // and -20 to -1.67 and yields -1. Rounding before the average or flooring after it would give
    // other values.
    for (int j = 1; j < W - 1; ++j)
        EXPECT_EQ(curve[j], long((raw[j - 1] + raw[j] + raw[j + 1]) / 3)) << j;
    // Column 0 works out as 9.17 - 5 - 2.5 = 1.67, stored as 1.
    EXPECT_EQ(curve[0], long(11.0 / 12.0 * raw[0] + 1.0 / 6.0 * raw[1] - 1.0 / 12.0 * raw[2]));
    EXPECT_EQ(curve[W - 1], long(11.0 / 12.0 * raw[W - 1] + 1.0 / 6.0 * raw[W - 2] - 1.0 / 12.0 * raw[W - 3]));

    // Width 2 changes nothing; width 1 neither.
    for (int w : {1, 2}) {
        spaltensumme2(W, s1.data(), u1, s2.data(), u2, w, curve.data());
        for (int j = 0; j < W; ++j) EXPECT_EQ(curve[j], long(raw[j])) << "width " << w << " column " << j;
    }
}

TEST(ColumnCorrection, SmoothingMatchesItsWindows) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-50, 50);
    struct Case {
        int n, w;
    };
    // The last cases have half widths beyond the curve: windows are held inside it.
    const Case cases[] = {{3, 3}, {4, 3}, {9, 5}, {10, 4}, {17, 7}, {3, 10}, {5, 40}, {2, 3}, {1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " w " << c.w);
        std::vector<double> in(size_t(c.n));
        for (auto& v : in) v = d(rng);
        std::vector<double> out(in.size(), 1e9);
        glaett(in.data(), out.data(), c.n, c.w);
        // The vectors are compared for exact equality, so glaett must add its window values in an
        // order that rounds like the reference. A running sum could differ in the last bit and
        // fail here.
        EXPECT_EQ(out, GlaettReference(in, c.w));
    }
    // The pass form: copies for width below 3 or no passes, else repeats.
    std::vector<double> in(12);
    for (auto& v : in) v = d(rng);
    std::vector<double> out(in.size());
    // The reference would use a half width of 1 for width 2, so it cannot serve here; this form
    // has to copy instead.
    glaett(in.data(), out.data(), 12, 2, 3);
    EXPECT_EQ(out, in);
    glaett(in.data(), out.data(), 12, 5, 0);
    EXPECT_EQ(out, in);
    glaett(in.data(), out.data(), 12, 5, 2);
    // The second pass works on the complete result of the first, replaced end values included.
    EXPECT_EQ(out, GlaettReference(GlaettReference(in, 5), 5));
}

TEST(ColumnCorrection, MeanOfAllReferencePixels) {
    const unsigned long s1[3] = {300, 600, 900}, s2[3] = {100, 100, 100};
    double m1 = -1, m2 = -1;
    // Both outputs receive one mean over both groups: sums of 1800 and 300 over 3 columns times 3
    // + 1 rows, so 2100 / 12 = 175. With no rows in either group the result is 0 rather than a
    // division by zero.
    get_add(3, s1, 3, &m1, s2, 1, &m2);
    EXPECT_DOUBLE_EQ(m1, 2100.0 / 12.0);
    EXPECT_EQ(m1, m2);
    get_add(3, s1, 0, &m1, s2, 0, &m2);
    EXPECT_EQ(m1, 0.0);
    EXPECT_EQ(m2, 0.0);
}

TEST(ColumnCorrectionFile, RoundTripIsLittleEndianFieldByField) {
    CSpaltkorr k;
    k.rows[0] = 0x0102;
    k.rows[39] = 0xA0B0;
    k.count1 = 3;
    k.count2 = 2;
    k.smoothing = 0x01020304;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(k.feinaus(1, f), 0);
    // The record is 40 two-byte rows at 0 to 79, then count1 at 80, count2 at 84 and smoothing at
    // 88, four bytes each.
    ASSERT_EQ(std::ftell(f), 92);
    std::rewind(f);
    uint8_t bytes[92];
    ASSERT_EQ(std::fread(bytes, 1, 92, f), 92u);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[78], 0xB0);
    EXPECT_EQ(bytes[79], 0xA0);
    EXPECT_EQ(bytes[80], 3);
    EXPECT_EQ(bytes[88], 0x04);
    EXPECT_EQ(bytes[91], 0x01);
    std::rewind(f);
    CSpaltkorr back;
    ASSERT_EQ(back.feinaus(0, f), 0);
    EXPECT_EQ(std::memcmp(&back, &k, sizeof k), 0);
    std::fclose(f);
}

TEST(ColumnCorrectionFile, ShortOrHostileRecordsAreRefusedAndChangeNothing) {
    auto record = [](int32_t c1, int32_t c2, int32_t w) {
        std::vector<uint8_t> b(92, 0);
        // Rows 50 to 89 differ from the defaults, so a refused record that was partly loaded would
        // be noticed.
        for (int i = 0; i < 40; ++i) b[2 * size_t(i)] = uint8_t(50 + i);
        auto put = [&](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        };
        put(80, c1);
        put(84, c2);
        put(88, w);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The two huge counts add up to -2 in wrapped 32-bit arithmetic, which would pass a plain
    // limit of 40; each count has to be judged before the sum.
    const Case cases[] = {
        {"empty file", {}},
        {"91 bytes", [&] {
             auto b = record(5, 5, 3);
             b.pop_back();
             return b;
         }()},
        {"negative count 1", record(-1, 5, 3)},
        {"negative count 2", record(5, -7, 3)},
        {"counts add up to 41", record(21, 20, 3)},
        {"huge counts that wrap", record(0x7FFFFFFF, 0x7FFFFFFF, 3)},
        {"negative smoothing", record(5, 5, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::rewind(f);
        CSpaltkorr k;
        // The comparison covers the whole object, so every check must come before the first field
        // is assigned.
        const CSpaltkorr before = k;
        EXPECT_EQ(k.feinaus(0, f), 1);
        EXPECT_EQ(std::memcmp(&k, &before, sizeof k), 0);
        std::fclose(f);
    }
    CSpaltkorr k;
    EXPECT_EQ(k.feinaus(0, nullptr), 1);
    EXPECT_EQ(k.feinaus(1, nullptr), 1);
    // The largest valid record is taken.
    const auto full = record(20, 20, 0);
    EXPECT_EQ(k.decode(full.data(), long(full.size())), 0);
    EXPECT_EQ(k.count1 + k.count2, 40);
    EXPECT_EQ(k.rows[39], 89);
}

TEST(ColumnCorrection, HostileRecordInMemoryStaysInsideTheRows) {
    // Counts changed in memory past the 40 entries use only the entries there are.
    constexpr int W = 2, H = 60;
    // With every pixel at 100 the mean is 100 whichever rows are read, so the shift is 0 and the
    // output must equal the input. Unlike the file reader, the correction does not refuse such
    // counts but returns 0.
    std::vector<uint16_t> frame(size_t(W) * H, 100);
    std::vector<uint16_t> out(frame.size());
    CSpaltkorr k;
    k.count1 = 1000;
    k.count2 = -5;
    k.smoothing = 1 << 30;
    EXPECT_EQ(spaltenkorrektur(frame.data(), W, H, 12, 0, 0, 0, out.data(), W, H, 12, &k), 0);
    EXPECT_EQ(out, frame);
}

}  // namespace
