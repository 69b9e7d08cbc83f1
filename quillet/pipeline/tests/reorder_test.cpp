// Re-ordering of multi-frame readouts, its entry into the first step, and the brightness equalisation of the
// five frames of one image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/tests/allocation_counter.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::OwnedImage;
using pipeline_test::Params;

// Real source positions start at 0, so -1 cannot be mistaken for one. Check turns it into the
// expectation that the fill pattern is still in place.
constexpr long kUntouched = -1;

// Where output sample (row, column) comes from in the input, by the readout's description; kUntouched for
// samples no input reaches.
long SourceType1(long row, long col, long rows, long rowLength) {
    // A group of 1536 input samples fills two output rows of 768, one from its even and one from
    // its odd positions. The division drops a partial group: 7 rows of 768 give 3 groups, so row 6
    // would need group 3 and counts as untouched.
    const long groups = rows * rowLength / 1536;
    long g, parity;
    // With 234 rows the pairing shifts by one: row 0 takes the odd samples of group 0, rows 1 and
    // 2 share group 1, rows 3 and 4 group 2. Row 233 would need group 117, but the 117 groups end
    // at index 116, so it stays untouched.
    if (rows == 234) {
        if (row == 0) return 2 * col + 1;
        g = (row + 1) / 2;
        parity = (row & 1) ? 0 : 1;
    } else {
        g = row / 2;
        parity = row & 1;
    }
    if (g >= groups) return kUntouched;
    if (parity == 0) return g * 1536 + 2 * col;
    // The odd positions come out rotated by one: column 0 takes the group's last sample, 1535,
    // column 1 takes 1 and column 767 takes 1533. Without the separate case, column 0 would read
    // the sample before the group.
    return col == 0 ? g * 1536 + 1535 : g * 1536 + 2 * col - 1;
}

long SourceType2(long row, long col, long rows, long rowLength) {
    // The input holds five sub-frames one after the other and the output interleaves their rows.
    // For 13 rows sub is 2: output row 7 has k = 1 and j = 2 and comes from input row 2 * 2 + 1 =
    // 5, while rows 10 to 12 lie past 5 * sub and keep their place.
    const long sub = rows / 5;
    if (row >= 5 * sub) return row * rowLength + col;
    const long k = row / 5, j = row % 5;
    return (j * sub + k) * rowLength + col;
}

struct Case {
    const char* name;
    int type;
    int rowLength;
    int rows;
    int bytes;
    // False means plain copying: types 1 and 2 keep the sample order, and type 3 stores a frame's
    // rows as one block.
    bool reorder;
};

class Reorder : public testing::TestWithParam<Case> {};

// The salt shifts the pattern by 13 per frame, so the five frames of type 3 differ at equal
// positions: they start with 14, 27, 40, 53 and 66. For 8-bit samples the cast wraps.
template <class T>
std::vector<T> Coded(size_t n, int salt) {
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = T(i * 7 + size_t(salt) * 13 + 1);
    return v;
}

template <class T>
void Check(const Case& c) {
    CImageProcessing ip;
    ip.setReOrderFlag(c.type, c.rowLength, c.rows, c.bytes, 0);
    ip.setDoReOrder(c.reorder);
    const size_t total = size_t(c.rowLength) * size_t(c.rows);
    ASSERT_NE(ip.reorderData(), nullptr);
    // Marks samples no frame writes.
    std::memset(const_cast<uint8_t*>(ip.reorderData()), 0xEE, total * sizeof(T));
    // For 8-bit samples the cast keeps the low byte, 0xEE, so the mark matches the filled bytes in
    // both sample sizes.
    const T mark = T(0xEEEE);
    const T* out = reinterpret_cast<const T*>(ip.reorderData());
    if (c.type != 3) {
        auto in = Coded<T>(total, 0);
        ASSERT_EQ(ip.doReOrderPixels(reinterpret_cast<uint16_t*>(in.data()), 0), 0);
        for (long r = 0; r < c.rows; ++r)
            for (long x = 0; x < c.rowLength; ++x) {
                long src = r * c.rowLength + x;
                if (c.reorder) src = c.type == 1 ? SourceType1(r, x, c.rows, c.rowLength) : SourceType2(r, x, c.rows, c.rowLength);
                const T want = src == kUntouched ? mark : in[size_t(src)];
                ASSERT_EQ(out[size_t(r) * c.rowLength + size_t(x)], want) << "row " << r << " column " << x;
            }
        return;
    }
    // Five frames of rows / 5 rows; frame i fills rows 5k + (4 - i), or the block from (4 - i) * rows / 5.
    const long sub = c.rows / 5;
    std::vector<std::vector<T>> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(Coded<T>(size_t(sub) * c.rowLength, i + 1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ip.doReOrderPixels(reinterpret_cast<uint16_t*>(frames[size_t(i)].data()), unsigned(i + 10)), 0);
        // The indices start at 10 to show that the remainder by five picks the slot: index 10 goes
        // to slot 4, index 14 to slot 0.
        const int slot = 4 - (i + 10) % 5;
        for (long k = 0; k < sub; ++k) {
            // With 10 rows, sub is 2: slot 4 fills rows 4 and 9 when re-ordering, and rows 8 and 9
            // when not.
            const long row = c.reorder ? 5 * k + slot : slot * sub + k;
            for (long x = 0; x < c.rowLength; ++x)
                ASSERT_EQ(out[size_t(row) * c.rowLength + size_t(x)], frames[size_t(i)][size_t(k) * c.rowLength + size_t(x)])
                    << "frame " << i << " row " << row << " column " << x;
        }
    }
}

TEST_P(Reorder, MatchesTheReadout) {
    const Case& c = GetParam();
    if (c.bytes == 2) Check<uint16_t>(c);
    else Check<uint8_t>(c);
}

// The type 1 cases keep 768 columns because SourceType1 counts on two rows per 1536 samples. The
// 7-row case leaves a partial group and the 13-row case a tail that does not divide by five.
INSTANTIATE_TEST_SUITE_P(
    Types, Reorder,
    testing::Values(Case{"LinePairs", 1, 768, 6, 2, true}, Case{"LinePairsOddRows", 1, 768, 7, 2, true},
                    Case{"LinePairs234Rows", 1, 768, 234, 2, true}, Case{"LinePairs8Bit", 1, 768, 4, 1, true},
                    Case{"LinePairsOff", 1, 768, 6, 2, false}, Case{"SubFrames", 2, 6, 10, 2, true},
                    Case{"SubFramesWithTail", 2, 5, 13, 1, true}, Case{"SubFramesOff", 2, 6, 10, 2, false},
                    Case{"FiveFrames", 3, 6, 10, 1, true}, Case{"FiveFrames16Bit", 3, 7, 15, 2, true},
                    Case{"FiveFramesOff", 3, 6, 10, 1, false}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(ReorderSettings, UnusableGeometryOrTypeSwitchesReorderingOff) {
    CImageProcessing ip;
    std::vector<uint16_t> frame(64, 1);
    EXPECT_EQ(ip.doReOrderPixels(frame.data(), 0), 1);
    // The columns are type, row length, rows and bytes per sample, and each entry has one unusable
    // value: type 4, length 0, -3 rows, 3 bytes and 0 bytes.
    const int bad[][4] = {{4, 8, 8, 2}, {1, 0, 8, 2}, {1, 8, -3, 2}, {2, 8, 8, 3}, {3, 8, 10, 0}};
    for (const auto& b : bad) {
        ip.setReOrderFlag(b[0], b[1], b[2], b[3], 0);
        EXPECT_EQ(ip.reorderData(), nullptr);
        EXPECT_EQ(ip.doReOrderPixels(frame.data(), 0), 1);
    }
    // The header's mode value reduces the samples to one byte.
    ip.setReOrderFlag(2, 8, 5, 2, 3);
    ASSERT_NE(ip.reorderData(), nullptr);
    // Although the call above passes 2 bytes per sample, 8 x 5 samples now take exactly 40 bytes.
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    EXPECT_EQ(ip.doReOrderPixels(reinterpret_cast<uint16_t*>(bytes.data()), 0), 0);
    EXPECT_EQ(std::memcmp(ip.reorderData(), bytes.data(), 40), 0);  // sub-frames of one row each
}

TEST(ReorderSettings, FailedBufferLeavesTheFrameAlone) {
    CImageProcessing ip;
    // 2^30 x 2^30 samples of 2 bytes are 2^61 bytes, a size that overflows 32 bits and that no
    // allocation can satisfy.
    ip.setReOrderFlag(1, 1 << 30, 1 << 30, 2, 0);
    EXPECT_EQ(ip.reorderData(), nullptr);
    std::vector<uint16_t> frame(16, 5);
    EXPECT_EQ(ip.doReOrderPixels(frame.data(), 0), 1);
    EXPECT_EQ(frame, std::vector<uint16_t>(16, 5));
}

TEST(ReorderSettings, SteadyStateAllocatesNothing) {
    CImageProcessing ip;
    ip.setReOrderFlag(1, 768, 8, 2, 0);
    std::vector<uint16_t> frame(768 * 8, 3);
    ip.doReOrderPixels(frame.data(), 0);
    const uint8_t* before = ip.reorderData();
    // Counting starts after a first call, so a buffer set up on first use is not counted. Passing
    // the same settings again inside the counted span must keep the buffer, hence the pointer
    // comparison at the end.
    pipeline_test::AllocationCount count;
    for (int i = 0; i < 3; ++i) ip.doReOrderPixels(frame.data(), unsigned(i));
    ip.setReOrderFlag(1, 768, 8, 2, 0);
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(ip.reorderData(), before);
}

// A prepared object whose first step is a raw factor step of 1.0 straight into the target.
struct FirstStep {
    CImageProcessing ip;
    OwnedImage raw;
    OwnedImage target;
    // ProcessImage0 has to run first because the tests then call schritt1 directly. EXPECT is used
    // since ASSERT returns from the function and does not compile in a constructor. Reset comes
    // last, so output of this run is not taken for output of a later step.
    FirstStep(int w, int h) : raw(OwnedImage::Grey(w, h, 14)), target(OwnedImage::Grey(w, h, 14)) {
        PROCESS_PARA_INTERN p = Params({1}, w, h);
        EXPECT_EQ(ip.ProcessImage0(&raw.rec, &p, nullptr, &target.rec, 0, 0, 0), 0);
        EXPECT_EQ(ip.plan()[1], kPlanOutput);
        Reset();
    }
    // The five-frame test sends 1000 * (i + 1) + k with k below 16, or 0 for rows not yet filled,
    // so 7777 never occurs in its data and Touched can rely on it.
    void Reset() { std::fill(target.grey.begin(), target.grey.end(), uint16_t(7777)); }
    bool Touched() const {
        return std::any_of(target.grey.begin(), target.grey.end(), [](uint16_t v) { return v != 7777; });
    }
};

TEST(ReorderEntry, FiveFramesAreProcessedAtMultiplesOfTheNotifyCount) {
    constexpr int W = 8, R = 10, SUB = R / 5;
    FirstStep s(W, R);
    s.ip.setReOrderFlag(3, W, R, 2, 0);
    s.ip.setNotifyPerFrame(5);
    std::vector<std::vector<uint16_t>> frames;
    for (int i = 0; i <= 10; ++i) {
        frames.emplace_back(size_t(W) * SUB);
        for (size_t k = 0; k < frames.back().size(); ++k) frames.back()[k] = uint16_t(1000 * (i + 1) + int(k));
    }
    std::vector<int> processed;
    // Rows no frame has reached yet are black.
    for (size_t i = 0; i < size_t(W) * R * 2; ++i) ASSERT_EQ(s.ip.reorderData()[i], 0) << i;
    // Index 0 runs the step although frame 0 has filled just one of the five slots; the black rows
    // it writes also replace the marker. Indices 1 to 4 and 6 to 9 go into the buffer and leave
    // the target alone.
    for (int i = 0; i <= 10; ++i) {
        s.ip.setCurrentFrameIndex(unsigned(i));
        s.ip.schritt1(4 - i % 5, frames[size_t(i)].data(), 0, 0, W, SUB, 14, 14, 1, 1, &s.target.rec, 0, 0);
        if (s.Touched()) processed.push_back(i);
        if (i == 3) {
            // Frame 3 only filled its rows 5k + 1.
            const uint16_t* buf = reinterpret_cast<const uint16_t*>(s.ip.reorderData());
            for (int k = 0; k < SUB; ++k)
                for (int x = 0; x < W; ++x) ASSERT_EQ(buf[size_t(5 * k + 1) * W + x], frames[3][size_t(k) * W + x]);
        }
        if (i == 5) {
            // A whole frame: rows 5k + 4 - (i mod 5) from frames 1 to 5.
            for (int f = 1; f <= 5; ++f)
                for (int k = 0; k < SUB; ++k)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(s.target.grey[size_t(5 * k + 4 - f % 5) * W + x], frames[size_t(f)][size_t(k) * W + x])
                            << "frame " << f << " k " << k << " x " << x;
        }
        s.Reset();
    }
    EXPECT_EQ(processed, (std::vector<int>{0, 5, 10}));

    // A notify count of 0 gates as 1.
    s.ip.setNotifyPerFrame(0);
    // The loop held index 3 back with a count of 5, so a write now shows that the count of 0 lets
    // it through.
    s.ip.setCurrentFrameIndex(3);
    s.ip.schritt1(1, frames[3].data(), 0, 0, W, SUB, 14, 14, 1, 1, &s.target.rec, 0, 0);
    EXPECT_TRUE(s.Touched());
}

TEST(ReorderEntry, LinePairFramesAreProcessedWholeEveryTime) {
    constexpr int W = 768, R = 4;
    FirstStep s(W, R);
    s.ip.setReOrderFlag(1, W, R, 2, 0);
    // The 3072 samples stay below both 16000 and the 14-bit limit, so their values are distinct
    // and a misplaced sample cannot pass.
    std::vector<uint16_t> frame(size_t(W) * R);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i % 16000);
    // Even a field argument of 0 goes on as a whole frame.
    s.ip.schritt1(0, frame.data(), 0, 0, W, R, 14, 14, 1, 1, &s.target.rec, 0, 0);
    for (int r = 0; r < R; ++r)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(s.target.grey[size_t(r) * W + x], frame[size_t(SourceType1(r, x, R, W))]) << r << "," << x;
}

// Slot means from five constant 8-bit frames through the re-ordering, then the equalisation of an image.
struct Brightness {
    CImageProcessing ip;
    static constexpr int W = 4, R = 10;
    Brightness() {
        ip.setReOrderFlag(3, W, R, 1, 0);
        ip.setDoBrightnessCorrection(true);
    }
    // Frame channel values per slot: {even row even col, even row odd col, odd row even col, odd row odd col}.
    void Fill(const double (&values)[5][4]) {
        // Frame i lands in slot 4 - i, so values is indexed by slot and not by arrival. The
        // channel follows the row parity inside the frame, not in the image; two rows of four
        // columns give two samples per channel.
        for (int i = 0; i < 5; ++i) {
            const int slot = 4 - i;
            std::vector<uint8_t> f(size_t(W) * (R / 5));
            for (int k = 0; k < R / 5; ++k)
                for (int x = 0; x < W; ++x) f[size_t(k) * W + x] = uint8_t(values[slot][2 * (k & 1) + (x & 1)]);
            ip.doReOrderPixels(reinterpret_cast<uint16_t*>(f.data()), unsigned(i));
        }
    }
};

TEST(BrightnessCorrection, FactorsFromTheSlotMeans) {
    Brightness b;
    const double m[5] = {100, 120, 110, 120, 90};
    double values[5][4];
    for (int s = 0; s < 5; ++s) std::fill(values[s], values[s] + 4, m[s]);
    b.Fill(values);
    for (int s = 0; s < 5; ++s)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(b.ip.brightnessMeans()[s * 4 + c], m[s]);
    // A factor is the channel's largest slot mean divided by the slot's own mean, so the brightest
    // slots, 1 and 3, keep 1.0.
    const double factor[5] = {1.2, 1.0, 120.0 / 110.0, 1.0, 120.0 / 90.0};
    EXPECT_NEAR(factor[2], 1.0909, 1e-4);
    EXPECT_NEAR(factor[4], 1.3333, 1e-4);
    // The image is 6 x 15 while the frames made a 4 x 10 one: the means carry over because a row's
    // slot is its number modulo 5.
    constexpr int W = 6, R = 15;
    std::vector<uint8_t> image(size_t(W) * R);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(40 + (i * 37) % 190);
    image[size_t(4) * W] = 230;  // row 4: the last slot
    const std::vector<uint8_t> in = image;
    b.ip.doBrightnessCorrectionTarvi(image.data(), W, R);
    for (int r = 0; r < R; ++r)
        for (int x = 0; x < W; ++x) {
            const double f = r % 5 == 1 || r % 5 == 3 ? 1.0 : 120.0 / m[r % 5];
            // Results are cut, not rounded, and stop at 254: 50 in row 2 would give 54.5 and
            // become 54, while the 230 in row 4 gives 306.7 and becomes 254.
            const double v = in[size_t(r) * W + x] * f;
            ASSERT_EQ(image[size_t(r) * W + x], v >= 254 ? 254 : int(v)) << r << "," << x;
        }
    EXPECT_EQ(image[size_t(4) * W], 254);
}

TEST(BrightnessCorrection, OddSlotsSwapTheRowsOfTheCell) {
    Brightness b;
    // Frame channel 0 is 100 everywhere; frame channel 2 is 200 in the odd slots. The image's channel 0 reads
    // channel 2 in odd slots, so even slots of image channel 0 are doubled; image channel 2 stays.
    double values[5][4];
    // Frame row k of slot s lands in image row 5k + s, so an odd slot turns even frame rows into
    // odd image rows. Image row 0 is in slot 0 and gets 50 * 200 / 100 = 100; row 6 is in slot 1,
    // already has the largest mean and stays 50.
    for (int s = 0; s < 5; ++s) {
        values[s][0] = 100;
        values[s][1] = 100;
        values[s][2] = (s & 1) ? 200 : 100;
        values[s][3] = 100;
    }
    b.Fill(values);
    constexpr int W = 2, R = 10;
    std::vector<uint8_t> image(size_t(W) * R, 50);
    b.ip.doBrightnessCorrectionTarvi(image.data(), W, R);
    for (int r = 0; r < R; ++r) {
        const int slot = r % 5;
        const bool channel0 = (r & 1) == 0;
        EXPECT_EQ(image[size_t(r) * W], channel0 && (slot & 1) == 0 ? 100 : 50) << "row " << r;
        EXPECT_EQ(image[size_t(r) * W + 1], 50) << "row " << r;
    }
}

TEST(BrightnessCorrection, ZeroMeanKeepsFactorOneAndEverythingIsLimitedTo254) {
    Brightness b;
    double values[5][4] = {};
    values[0][0] = values[0][1] = values[0][2] = values[0][3] = 50;  // the other slots are black
    b.Fill(values);
    std::vector<uint8_t> image = {255, 7, 9, 255, 3, 1, 200, 255, 0, 100};
    // With a mean of 0 there is no usable quotient, so those slots keep factor 1. The limit holds
    // without scaling too: 255 becomes 254.
    const std::vector<uint8_t> in = image;
    b.ip.doBrightnessCorrectionTarvi(image.data(), 2, 5);
    for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], std::min<int>(in[i], 254)) << i;
}

TEST(BrightnessCorrection, RunsInTheFirstStepOnlyWhenActivatedAndSwitchedOn) {
    constexpr int W = 4, R = 10, SUB = 2;
    struct Switches {
        bool on, active;
        bool equalised;
    };
    for (const Switches sw : {Switches{true, true, true}, Switches{true, false, false}, Switches{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "on " << sw.on << " active " << sw.active);
        CImageProcessing ip;
        OwnedImage raw = OwnedImage::Grey(W, R, 8), target = OwnedImage::Grey(W, R, 8);
        PROCESS_PARA_INTERN p = Params({1}, W, R);
        ASSERT_EQ(ip.ProcessImage0(&raw.rec, &p, nullptr, &target.rec, 0, 0, 0), 0);
        ip.setReOrderFlag(3, W, R, 1, 0);
        ip.setDoBrightnessCorrection(sw.on);
        ip.setActivateBrightnessCorrection(sw.active);
        // Frames 1 to 4 are 100, frame 5 (slot 4) is 50.
        for (int i = 1; i <= 5; ++i) {
            std::vector<uint8_t> f(size_t(W) * SUB, uint8_t(i == 5 ? 50 : 100));
            ip.setCurrentFrameIndex(unsigned(i));
            // The first argument stays 2 for all five frames, yet frame 5 lands in row 4, so the
            // slot follows the index set just before. With both switches on, its 50 is raised by
            // 100 / 50 to 100.
            ip.schritt1(2, reinterpret_cast<uint16_t*>(f.data()), 0, 0, W, SUB, 8, 12, 1, 1, &target.rec, 0, 0);
        }
        const uint8_t* buf = ip.reorderData();
        EXPECT_EQ(buf[size_t(4) * W], sw.equalised ? 100 : 50);
        EXPECT_EQ(buf[size_t(3) * W], 100);
    }
}

}  // namespace
