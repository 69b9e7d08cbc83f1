/*
 * Tests the pixel arithmetic, point operations and statistics on 16-bit planes. The two-plane
 * operations run from one table: each entry pairs a call with a per-pixel formula in wide
 * integers, and a shared fixture feeds it random and extreme pixels, then mismatched or bufferless
 * planes. Separate tests pin the order of argument checks, the clamping limits, in-place use and
 * empty planes. The expected pixels have to be computed before each call, because an operation
 * overwrites one of its operands.
 */
#include "PlaneTestUtil.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace {

using dlxtest::FirstMismatch;
using dlxtest::MakePlane;
using dlxtest::RandomPlane;

// Each two-plane operation against a per-pixel reference written from its definition in wide integers.
struct BinaryCase {
    // Doubles as the test name, so it must be unique and use only letters, digits and underscores.
    // Its prefix also selects the expected refusal code in SizeMismatchWritesNothing.
    std::string name;
    std::function<int(CI2Matrix*, CI2Matrix*)> run;
    std::function<long long(long long a, long long b)> reference; // the value stored, before the low 16 bits
    // Tells the fixture which operand receives the result; the other one must come out unchanged.
    bool targetIsFirst = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryOpTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryOpTest, MatchesReferenceOnRandomAndExtremePixels) {
    const BinaryCase& c = GetParam();
    for (auto [rows, cols] : {std::pair{1, 1}, std::pair{7, 13}, std::pair{64, 33}}) {
        auto a = RandomPlane(rows, cols, 11 + rows);
        auto b = RandomPlane(rows, cols, 97 + cols);
        // Pair every extreme with every other one at the start of the planes.
        const int extremes[] = {0, 1, 255, 256, 65534, 65535};
        // i / 6 and i % 6 run through all 36 ordered pairs: i = 8 gives a = 1 and b = 255. The 1 x
        // 1 plane has room for the first pair only, the bound on pixelCount() stops there.
        for (int i = 0; i < 36 && size_t(i) < a->pixelCount(); ++i) {
            a->data[i] = uint16_t(extremes[i / 6]);
            b->data[i] = uint16_t(extremes[i % 6]);
        }
        std::vector<uint16_t> want(a->pixelCount());
        // The cast keeps the low 16 bits, which is the expected wrap for operations without a
        // limit: with shift 0, 65535 + 65535 = 131070 is stored as 65534.
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = uint16_t(c.reference(a->data[i], b->data[i]));
        const auto untouched = dlxtest::Pixels(c.targetIsFirst ? b.get() : a.get());
        ASSERT_EQ(c.run(a.get(), b.get()), 0);
        EXPECT_EQ(FirstMismatch(c.targetIsFirst ? a.get() : b.get(), want), "") << rows << "x" << cols;
        EXPECT_EQ(dlxtest::Pixels(c.targetIsFirst ? b.get() : a.get()), untouched);
    }
}

TEST_P(BinaryOpTest, SizeMismatchWritesNothing) {
    const BinaryCase& c = GetParam();
    // Both planes have 20 pixels, so comparing pixel counts alone would not notice the mismatch.
    auto a = RandomPlane(4, 5, 1);
    auto b = RandomPlane(5, 4, 2);
    const auto before = dlxtest::Pixels(b.get());
    // rfind with position 0 is a prefix test: the BildTiefpass cases report a size mismatch as 3,
    // the others as -1.
    EXPECT_EQ(c.run(a.get(), b.get()), c.name.rfind("BildTiefpass", 0) == 0 ? 3 : -1);
    EXPECT_EQ(dlxtest::Pixels(b.get()), before);
    CI2Matrix noBuffer;
    noBuffer.rows = 4;
    noBuffer.columns = 5; // a failed Create: sizes without pixels
    // The sizes agree with a here, so the refusal can come only from the missing pixel buffer.
    EXPECT_NE(c.run(a.get(), &noBuffer), 0);
    EXPECT_NE(c.run(&noBuffer, a.get()), 0);
    EXPECT_NE(c.run(nullptr, a.get()), 0);
}

// Each entry gives the name, the call and the expected value before it is cut to 16 bits. The
// shift cases sit at the edge of 32 bits: 65535 * 65535 = 4294836225 still leaves 1 after a shift
// by 31 and 0 after 32, so a signed 32-bit product would show. Negative product shifts count as 0.
// In BildDifferenzRelativ a zero b divides by 1, so a = 65535 gives 6553500, stored as 65436.
const BinaryCase kBinaryCases[] = {
    {"BildSumme16383", [](auto* a, auto* b) { return BildSumme(16383, a, b); },
     [](long long a, long long b) { return std::min(a + b, 16383LL); }},
    {"BildSummeLimitAboveRange", [](auto* a, auto* b) { return BildSumme(INT_MAX, a, b); },
     [](long long a, long long b) { return std::min(a + b, 65535LL); }},
    {"BildSummeShift0", [](auto* a, auto* b) { return BildSummeShift(0, a, b); },
     [](long long a, long long b) { return a + b; }},
    {"BildSummeShift1", [](auto* a, auto* b) { return BildSummeShift(1, a, b); },
     [](long long a, long long b) { return (a + b) >> 1; }},
    {"BildSummeShift31", [](auto* a, auto* b) { return BildSummeShift(31, a, b); },
     [](long long, long long) { return 0; }},
    {"BildSummeShift32", [](auto* a, auto* b) { return BildSummeShift(32, a, b); },
     [](long long, long long) { return 0; }},
    {"BildDifferenzAbsolut", [](auto* a, auto* b) { return BildDifferenzAbsolut(a, b); },
     [](long long a, long long b) { return std::llabs(a - b); }},
    {"BildDifferenzBetrag", [](auto* a, auto* b) { return BildDifferenzBetrag(a, b); },
     [](long long a, long long b) { return std::llabs(a - b); }},
    {"BildDifferenzBetragThreePlanes",
     [](auto* a, auto* b) {
         // Needed before MakePlane, which takes its size from a: the fixture also passes a null
         // first plane.
         if (!a || !b || a->rows < 0 || a->columns < 0)
             return -1;
         auto c = MakePlane(a->rows, a->columns);
         const int r = BildDifferenzBetrag(a, b, c.get());
         // The result goes back into b so that the fixture can check this form like a two-plane
         // operation. After a refusal nothing is copied and b keeps its pixels.
         if (r == 0)
             SchnelleBildCopy(c.get(), b);
         return r;
     },
     [](long long a, long long b) { return std::llabs(a - b); }},
    {"BildDifferenzRelativ", [](auto* a, auto* b) { return BildDifferenzRelativ(a, b); },
     [](long long a, long long b) { return std::llabs(100 * (a - b) / std::max(b, 1LL)); }},
    {"BildDifferenzPlusNull", [](auto* a, auto* b) { return BildDifferenzPlusNull(a, b); },
     [](long long a, long long b) { return std::max(a - b, 0LL); }},
    {"BildDifferenzPlusNull_1", [](auto* a, auto* b) { return BildDifferenzPlusNull_1(a, b); },
     [](long long a, long long b) { return std::max(a - b, 0LL); }, true},
    {"BildProdukt16383", [](auto* a, auto* b) { return BildProdukt(16383, a, b); },
     [](long long a, long long b) { return std::min(a * b, 16383LL); }},
    {"BildProduktLimitIntMax", [](auto* a, auto* b) { return BildProdukt(INT_MAX, a, b); },
     [](long long a, long long b) { return std::min(a * b, 65535LL); }},
    {"BildProduktNegativeLimit", [](auto* a, auto* b) { return BildProdukt(-5, a, b); },
     [](long long, long long) { return 0; }},
    {"BildProduktLow16", [](auto* a, auto* b) { return BildProdukt(a, b); },
     [](long long a, long long b) { return (a * b) & 0xFFFF; }},
    {"BildProduktShift8", [](auto* a, auto* b) { return BildProduktShift(8, a, b); },
     [](long long a, long long b) { return (a * b) >> 8; }},
    {"BildProduktShift16", [](auto* a, auto* b) { return BildProduktShift(16, a, b); },
     [](long long a, long long b) { return (a * b) >> 16; }},
    {"BildProduktShiftNegative", [](auto* a, auto* b) { return BildProduktShift(-3, a, b); },
     [](long long a, long long b) { return a * b; }},
    {"BildProduktShift31", [](auto* a, auto* b) { return BildProduktShift(31, a, b); },
     [](long long a, long long b) { return (a * b) >> 31; }},
    {"BildProduktShift32", [](auto* a, auto* b) { return BildProduktShift(32, a, b); },
     [](long long, long long) { return 0; }},
    {"BildProduktShift40", [](auto* a, auto* b) { return BildProduktShift(40, a, b); },
     [](long long, long long) { return 0; }},
    {"BildTiefpassEqual", [](auto* a, auto* b) { return BildTiefpass(3, 3, a, b); },
     [](long long a, long long b) { return (3 * a + 3 * b) / 6; }},
    {"BildTiefpass1to7", [](auto* a, auto* b) { return BildTiefpass(1, 7, a, b); },
     [](long long a, long long b) { return (a + 7 * b) / 8; }},
    {"BildTiefpass6to2", [](auto* a, auto* b) { return BildTiefpass(6, 2, a, b); },
     [](long long a, long long b) { return (6 * a + 2 * b) / 8; }},
    {"BildTiefpass3to5", [](auto* a, auto* b) { return BildTiefpass(3, 5, a, b); },
     [](long long a, long long b) { return (3 * a + 5 * b) / 8; }},
    {"BildTiefpassHugeWeights", [](auto* a, auto* b) { return BildTiefpass(INT_MAX, INT_MAX - 1, a, b); },
     [](long long a, long long b) { return (2147483647LL * a + 2147483646LL * b) / (2147483647LL + 2147483646LL); }},
    {"BildTiefpassPrimeWeights", [](auto* a, auto* b) { return BildTiefpass(65521, 1000003, a, b); },
     [](long long a, long long b) { return (65521 * a + 1000003 * b) / (65521 + 1000003); }},
};

// The case name replaces the default numeric suffix, so a single operation can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Ops, BinaryOpTest, ::testing::ValuesIn(kBinaryCases),
                         [](const auto& info) { return info.param.name; });

// Argument checks come before the size check and leave the target alone.
TEST(ImageArithmeticTest, ArgumentChecksAndTheirOrder) {
    auto a = MakePlane(1, 2, {10000, 3});
    auto b = MakePlane(1, 2, {9000, 4});
    auto other = MakePlane(2, 2);
    // The calls run while this array is being initialised, in the order listed, and the loop below
    // only compares the stored codes. Entries that combine a bad argument with the 2 x 2 plane
    // show which check comes first.
    struct Check {
        const char* what;
        int got, want;
    } checks[] = {
        {"BildSumme limit 1", BildSumme(1, a.get(), b.get()), -1},
        {"BildSumme limit -7", BildSumme(-7, a.get(), b.get()), -1},
        {"BildSummeShift -1 before size", BildSummeShift(-1, a.get(), other.get()), -1},
        {"BildSummeShift 33 before size", BildSummeShift(33, a.get(), other.get()), -2},
        {"BildSummeShift INT_MAX", BildSummeShift(INT_MAX, a.get(), b.get()), -2},
        {"BildTiefpass a 0", BildTiefpass(0, 1, a.get(), other.get()), 1},
        {"BildTiefpass b 0", BildTiefpass(1, 0, a.get(), other.get()), 2},
        {"BildTiefpass sizes", BildTiefpass(1, 1, a.get(), other.get()), 3},
        {"BildDifferenzBetrag C differs", BildDifferenzBetrag(a.get(), b.get(), other.get()), -1},
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.got, c.want) << c.what;
    // None of the refused calls above may have written to b, although several of them had b as a
    // target of the right size.
    EXPECT_EQ(b->data[0], 9000);
    EXPECT_EQ(BildSumme(16383, a.get(), b.get()), 0);
    // 10000 + 9000 = 19000 exceeds the limit and becomes 16383; 3 + 4 stays below it.
    EXPECT_EQ(b->data[0], 16383);
    EXPECT_EQ(b->data[1], 7);
}

TEST(ImageArithmeticTest, SpecificValues) {
    auto a = MakePlane(1, 3, {5, 3, 65535});
    auto b = MakePlane(1, 3, {0, 7, 65535});
    EXPECT_EQ(BildDifferenzRelativ(a.get(), b.get()), 0);
    EXPECT_EQ(b->data[0], 500); // B = 0 divides by 1
    EXPECT_EQ(b->data[1], 57);  // 100 * -4 / 7 = -57
    auto c = MakePlane(1, 1, {65535});
    auto d = MakePlane(1, 1, {65535});
    EXPECT_EQ(BildProdukt(INT_MAX, c.get(), d.get()), 0);
    // The full product 4294836225 does not fit a signed 32-bit integer, yet it must clamp to 65535
    // rather than turn negative.
    EXPECT_EQ(d->data[0], 65535);
    // The target is also the second operand, so it is set again before each call.
    d->data[0] = 65535;
    EXPECT_EQ(BildProdukt(c.get(), d.get()), 0);
    EXPECT_EQ(d->data[0], 1); // 0xFFFE0001
    d->data[0] = 65535;
    EXPECT_EQ(BildProduktShift(16, c.get(), d.get()), 0);
    // The upper half of 0xFFFE0001 is 0xFFFE, which is 65534.
    EXPECT_EQ(d->data[0], 65534);
    // In place: the plane is both operands.
    auto e = MakePlane(1, 2, {300, 65535});
    EXPECT_EQ(BildSummeShift(1, e.get(), e.get()), 0);
    EXPECT_EQ(e->data[0], 300);
    // 65535 + 65535 = 131070 has to be held in more than 16 bits before the shift brings it back
    // to 65535.
    EXPECT_EQ(e->data[1], 65535);
}

// Two empty planes have equal sizes, so the arithmetic succeeds with no work to do; the statistics
// below refuse an empty plane instead.
TEST(ImageArithmeticTest, EmptyPlanesAreFine) {
    CI2Matrix a, b;
    EXPECT_EQ(BildSumme(100, &a, &b), 0);
    EXPECT_EQ(BildTiefpass(1, 2, &a, &b), 0);
    EXPECT_EQ(SchnelleBildCopy(&a, &b), 0);
}

// One-plane operations in place: value tables with the boundaries.
TEST(ImagePointOpsTest, GrauwertKomplement) {
    auto p = MakePlane(1, 3, {1000, 200, 0});
    // With 0 as the first argument the complement is taken from the largest pixel in the plane,
    // here 1000: 200 becomes 800.
    EXPECT_EQ(GrauwertKomplement(0, p.get()), 1);
    EXPECT_EQ(dlxtest::Pixels(p.get()), (std::vector<uint16_t>{0, 800, 1000}));
    auto q = MakePlane(1, 3, {10, 500, 65535});
    EXPECT_EQ(GrauwertKomplement(300, q.get()), 1);
    // A given value is used as it stands: 300 - 10 = 290, and pixels above 300 stop at 0.
    EXPECT_EQ(dlxtest::Pixels(q.get()), (std::vector<uint16_t>{290, 0, 0}));
    auto r = MakePlane(1, 2, {0, 5});
    EXPECT_EQ(GrauwertKomplement(100000, r.get()), 1); // complements above 65535 clamp
    EXPECT_EQ(dlxtest::Pixels(r.get()), (std::vector<uint16_t>{65535, 65535}));
    CI2Matrix empty;
    // The return value is 1 here as well, so it does not tell whether any pixel was changed.
    EXPECT_EQ(GrauwertKomplement(0, &empty), 1);
    EXPECT_EQ(GrauwertKomplement(0, nullptr), 1);
}

TEST(ImagePointOpsTest, DigitalisierungAndSegmentierung0) {
    auto p = MakePlane(1, 6, {0, 99, 100, 200, 201, 65535});
    auto q = MakePlane(1, 6);
    // Copied first, because Segmentierung0 overwrites p and q needs the same starting values.
    SchnelleBildCopy(p.get(), q.get());
    EXPECT_EQ(Segmentierung0(100, 200, 1, 2, 3, p.get()), 0);
    // Both bounds belong to the middle class: 99 gets 1, 100 and 200 get 2, and 201 gets 3.
    EXPECT_EQ(dlxtest::Pixels(p.get()), (std::vector<uint16_t>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(Digitalisierung(100, -4, 70000, q.get()), 0); // negative counts as 0, above the range as 65535
    // The threshold itself counts as above: 99 takes the low value and 100 the high one.
    EXPECT_EQ(dlxtest::Pixels(q.get()), (std::vector<uint16_t>{0, 0, 65535, 65535, 65535, 65535}));
    auto r = MakePlane(1, 2, {0, 65535});
    EXPECT_EQ(Segmentierung0(-1, -1, 7, 8, 9, r.get()), 0);
    // No pixel can be at or below -1, so even 0 falls into the upper class.
    EXPECT_EQ(dlxtest::Pixels(r.get()), (std::vector<uint16_t>{9, 9}));
    EXPECT_EQ(Digitalisierung(1, 2, 3, nullptr), -1);
}

TEST(ImageStatisticsTest, ExtremaAndMean) {
    auto p = MakePlane(2, 3, {7, 3, 65535, 0, 12, 9});
    // -5 cannot be a pixel value, so reading it back would reveal an output that was never
    // written.
    int mn = -5, mx = -5;
    double mean = 0;
    EXPECT_EQ(BildMaximum(p.get(), mx), 0);
    EXPECT_EQ(mx, 65535);
    EXPECT_EQ(BildMinimum(p.get(), mn), 0);
    EXPECT_EQ(mn, 0);
    mn = mx = -5;
    EXPECT_EQ(BildExtrema(p.get(), mn, mx), 0);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 65535);
    EXPECT_EQ(BildMittelwert(p.get(), mean), 0);
    EXPECT_EQ(mean, (7.0 + 3 + 65535 + 0 + 12 + 9) / 6.0);

    // A large random plane: the same bits as the plain double sum in pixel order.
    auto big = RandomPlane(300, 301, 5);
    // 90300 pixels of at most 65535 sum to less than 6 * 10^9, which a double holds exactly. The
    // comparison can therefore demand equality instead of a tolerance.
    double sum = 0;
    for (size_t i = 0; i < big->pixelCount(); ++i)
        sum += big->data[i];
    EXPECT_EQ(BildMittelwert(big.get(), mean), 0);
    EXPECT_EQ(mean, sum / (300.0 * 301.0));

    CI2Matrix empty;
    mn = mx = 42;
    mean = 3;
    EXPECT_EQ(BildMaximum(&empty, mx), -1);
    EXPECT_EQ(BildMinimum(&empty, mn), -1);
    EXPECT_EQ(BildExtrema(&empty, mn, mx), -1);
    // A refused call leaves the extrema outputs alone, whereas the mean is overwritten with -1.
    EXPECT_EQ(mn, 42);
    EXPECT_EQ(mx, 42);
    EXPECT_EQ(BildMittelwert(&empty, mean), -1);
    EXPECT_EQ(mean, -1.0);
}

} // namespace
