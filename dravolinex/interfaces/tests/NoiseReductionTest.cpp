// The multi-pass noise driver: which variant and parameter set each pass gets, the chaining of passes, and the
// sets and codes it must not act on.

#include "dravolinex/interfaces/NoiseReduction.h"

#include "dravolinex/interfaces/ProzessPrmListe.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int W = 14, H = 12;
using PlanePixels = std::vector<unsigned short>;

// Set 0 has mask size 3 and SUSAN threshold 200, set 1 mask size 5 and threshold 500; the other mirrored entries
// are the adapter's defaults in both sets.
ProzessPrm DriverSet(const std::vector<int>& codes, int nI = 120, int passCount = -1) {
    // The adapter is built without an interface because it serves here just as a source of default
    // values, which are written out to both sets.
    CQAP_NoiseFilter defaults(nullptr);
    // The buffer has at least 100 ints, so both 50-int sets fit even when a smaller nI is passed
    // on to Init.
    std::vector<int> ints(static_cast<size_t>(nI > 100 ? nI : 100), 0);
    std::vector<double> doubles(40, 0.0);
    for (int set = 0; set < 2; ++set)
        defaults.UpdateParameterToVektoren(50, 20, ints.data() + 50 * set, doubles.data() + 20 * set);
    ints[0] = 3;
    ints[50] = 5;
    doubles[2] = 200.0;
    doubles[22] = 500.0;
    // Int 100 holds the number of passes and the codes follow from int 101. With nI at 100 there
    // is no room for either, so the set then carries no passes at all.
    if (nI > 100) {
        // A negative passCount means "as many as there are codes"; another value lets a test state
        // a count that differs from the codes stored.
        ints[100] = passCount >= 0 ? passCount : static_cast<int>(codes.size());
        for (size_t p = 0; p < codes.size() && 101 + p < ints.size(); ++p)
            ints[101 + p] = codes[p];
    }
    ProzessPrm s;
    const int keys[2] = {0, 0};
    s.Init(2, keys, nI, ints.data(), 40, doubles.data(), "noise");
    return s;
}

// Repeatable pixels between 3000 and 4999. The same seed gives the same plane, so a test can call
// this again to get an untouched copy of its input. The unsigned arithmetic wraps by definition.
PlanePixels Noisy(int seed) {
    PlanePixels p(size_t(W) * H);
    unsigned v = 12345u + unsigned(seed);
    for (auto& x : p) {
        v = v * 1103515245u + 12345u;
        x = static_cast<unsigned short>(3000 + (v >> 16) % 2000);
    }
    return p;
}

// The member order matters: the filter takes the interface's pointer and the driver the filter's
// address, so each must be constructed after the one it points to.
struct Rig {
    std::unique_ptr<TolunInterpolationsInterface> iface{CreateTolunInterpolationsInterface(16383)};
    CQAP_NoiseFilter filter{iface.get()};
    NoiseReduction driver{&filter};
};

// One pass run by hand: the set's entries into the mirror, the variant, the three-plane filter.
void HandPass(CQAP_NoiseFilter& f, ProzessPrm& s, int set, int method, PlanePixels* in, PlanePixels* out) {
    // Set 1 starts at int 50 and double 20, the same strides that DriverSet used for writing.
    f.UpdateParameterFromVektoren(50, 20, s.ints.get() + 50 * set, s.doubles.get() + 20 * set);
    f.methodId = method;
    CBereich_Offset area;
    area.Init(0, 0, W - 1, H - 1);
    f.NoiseFilter(W, H, in[0].data(), in[1].data(), in[2].data(), &area, out[0].data(), out[1].data(), out[2].data(),
                  nullptr);
}

// A code's last digit picks the table entry and its tens digit the parameter set: code 14 gives
// entry 4, variant 6018, with set 1.
TEST(NoiseReduction, MethodTable) {
    NoiseReduction d(nullptr);
    const int want[10] = {6003, 6006, 6005, 6009, 6018, 6017, 6005, 6005, 6005, 6005};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.methodTable[i], want[i]) << i;
}

TEST(NoiseReduction, WithoutPassesBothFormsCopy) {
    // Three ways to end up without a pass: a count of 0, a set too short to hold a count, and
    // three codes that all lie outside the valid range.
    for (ProzessPrm s : {DriverSet({}), DriverSet({1}, 100), DriverSet({-1, 20, 99})}) {
        Rig rig;
        PlanePixels in[3] = {Noisy(1), Noisy(2), Noisy(3)},
                    out[3] = {PlanePixels(W * H), PlanePixels(W * H), PlanePixels(W * H)};
        EXPECT_EQ(rig.driver.ProzessFilter(&s, W, H, in[0].data(), in[1].data(), in[2].data(), out[0].data(),
                                           out[1].data(), out[2].data(), nullptr),
                  0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[k], in[k]) << s.nI;
        PlanePixels one(W * H);
        EXPECT_EQ(rig.driver.ProzessFilter(&s, W, H, in[0].data(), one.data(), nullptr), 0);
        EXPECT_EQ(one, in[0]);
        EXPECT_EQ(rig.filter.methodId, 6003); // nothing ran
    }
}

// Codes 1 and 13: 6006 with set 0, then 6009 with set 1 on the first pass's result.
TEST(NoiseReduction, TwoPassesChainWithTheirSets) {
    ProzessPrm s = DriverSet({1, 13});
    // The hand-run passes get their own rig, so neither filter can inherit a mirror or a variant
    // from the other.
    Rig rig, hand;
    // The source planes are kept apart because a chained run overwrites the input planes it is
    // given.
    const PlanePixels src[3] = {Noisy(4), Noisy(5), Noisy(6)};
    PlanePixels in[3] = {src[0], src[1], src[2]}, out[3] = {PlanePixels(W * H), PlanePixels(W * H), PlanePixels(W * H)};
    ASSERT_EQ(rig.driver.ProzessFilter(&s, W, H, in[0].data(), in[1].data(), in[2].data(), out[0].data(), out[1].data(),
                                       out[2].data(), nullptr),
              0);

    PlanePixels hIn[3] = {src[0], src[1], src[2]},
                first[3] = {PlanePixels(W * H), PlanePixels(W * H), PlanePixels(W * H)};
    HandPass(hand.filter, s, 0, 6006, hIn, first);
    PlanePixels second[3] = {PlanePixels(W * H), PlanePixels(W * H), PlanePixels(W * H)};
    HandPass(hand.filter, s, 1, 6009, first, second);
    // After two passes the caller's input planes hold the first pass's result and the output
    // planes the second's. Callers who still need the original pixels must copy them first.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(in[k], first[k]) << k;
        EXPECT_EQ(out[k], second[k]) << k;
    }
    // Without these two checks, passes that merely copied their input could satisfy the
    // comparisons above.
    EXPECT_NE(first[1], src[1]);
    EXPECT_NE(second[1], first[1]);
    EXPECT_EQ(rig.filter.methodId, 6009);
    EXPECT_EQ(rig.filter.maskSize, 5);
    EXPECT_EQ(rig.filter.susanThreshold, 500.0);
}

struct CodeCase {
    std::vector<int> codes;
    int method;
    int maskSize;
};

class NoiseReductionCodes : public ::testing::TestWithParam<CodeCase> {};

// The last pass leaves its variant and set in the filter; codes outside 0-19 run nothing.
TEST_P(NoiseReductionCodes, LastPassSetsVariantAndSet) {
    const CodeCase& c = GetParam();
    ProzessPrm s = DriverSet(c.codes);
    Rig rig;
    PlanePixels in = Noisy(7), out(W * H);
    EXPECT_EQ(rig.driver.ProzessFilter(&s, W, H, in.data(), out.data(), nullptr), 0);
    EXPECT_EQ(rig.filter.methodId, c.method);
    EXPECT_EQ(rig.filter.maskSize, c.maskSize);
}

// Trailing invalid codes leave the last valid pass in place: {3, 20, 40} ends with entry 3,
// variant 6009, and set 0's mask size 3.
INSTANTIATE_TEST_SUITE_P(Codes, NoiseReductionCodes,
                         ::testing::Values(CodeCase{{10}, 6003, 5}, CodeCase{{7}, 6005, 3}, CodeCase{{14}, 6018, 5},
                                           CodeCase{{1, -3}, 6006, 3}, CodeCase{{3, 20, 40}, 6009, 3},
                                           CodeCase{{19}, 6005, 5}));

TEST(NoiseReduction, SkippedCodesRunAsIfAbsent) {
    ProzessPrm withJunk = DriverSet({-5, 1, 25});
    ProzessPrm plain = DriverSet({1});
    Rig a, b;
    // Each run gets its own copy of the input, since the driver may write to it.
    PlanePixels inA = Noisy(8), inB = inA, outA(W * H), outB(W * H);
    a.driver.ProzessFilter(&withJunk, W, H, inA.data(), outA.data(), nullptr);
    b.driver.ProzessFilter(&plain, W, H, inB.data(), outB.data(), nullptr);
    EXPECT_EQ(outA, outB);
    // The comparison uses a regenerated plane and not inA, which may no longer hold the original
    // pixels.
    EXPECT_NE(outA, Noisy(8));
}

// 119 ints: no set loads, so the passes run with the mirror the filter had.
TEST(NoiseReduction, ShortSetKeepsThePreviousMirror) {
    ProzessPrm s = DriverSet({1, 11}, 119);
    Rig rig;
    // Mask size 7 occurs in neither set, so finding it afterwards shows that no set was loaded.
    // Codes 1 and 11 both pick entry 1, hence variant 6006 although the sets stay out.
    rig.filter.maskSize = 7;
    PlanePixels in = Noisy(9), out(W * H);
    EXPECT_EQ(rig.driver.ProzessFilter(&s, W, H, in.data(), out.data(), nullptr), 0);
    EXPECT_EQ(rig.filter.maskSize, 7);
    EXPECT_EQ(rig.filter.methodId, 6006);
    int ints[120] = {};
    double doubles[40] = {};
    // The arguments are set index, int count and double count. Too few ints or a set index of 2
    // gives -1, too few doubles gives -2. Had the zeroed arrays been loaded, the mask size would
    // no longer be 7.
    EXPECT_EQ(rig.driver.UpdateCQAPParameterFromVektoren(0, 119, 40, ints, doubles), -1);
    EXPECT_EQ(rig.driver.UpdateCQAPParameterFromVektoren(0, 120, 39, ints, doubles), -2);
    EXPECT_EQ(rig.driver.UpdateCQAPParameterFromVektoren(2, 120, 40, ints, doubles), -1);
    EXPECT_EQ(rig.filter.maskSize, 7);
}

// A pass count beyond the ints reads only the codes the set holds.
TEST(NoiseReduction, PassCountBeyondTheIntsReadsOnlyTheSet) {
    // With 103 ints just the slots 101 and 102 can hold codes, so of the 1000 stated passes two
    // run, and the last is code 3.
    ProzessPrm s = DriverSet({1, 3}, 103, 1000);
    Rig rig;
    PlanePixels in = Noisy(10), out(W * H);
    EXPECT_EQ(rig.driver.ProzessFilter(&s, W, H, in.data(), out.data(), nullptr), 0);
    EXPECT_EQ(rig.filter.methodId, 6009);
    // A null parameter set counts as no passes, so the planes are copied and the result is still
    // 0.
    EXPECT_EQ(rig.driver.ProzessFilter(nullptr, W, H, in.data(), out.data(), nullptr), 0);
    EXPECT_EQ(out, in);
}

} // namespace
