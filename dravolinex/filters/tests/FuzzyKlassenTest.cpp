/*
 * Tests a table-driven membership function and the weighted class lists made from such values.
 * CFuzzySet2 fills a table for x from -N to N - 1, rising from y0 over a plateau y1 to y2.
 * CIPPxlKls splits a value from 0 to 256 into one or two classes whose weights sum to 128. Adding
 * a further value appends a base-4 digit to the class numbers, and the finished list then weights
 * the rows of a rule table.
 */
#include "dravolinex/filters/FuzzyKlassen.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int, int>>;

Pairs PairsOf(const CIPPxlKls& k) {
    Pairs p;
    for (int i = 0; i < k.Anzahl; ++i)
        p.emplace_back(k.Klasse[i], k.Gewicht[i]);
    return p;
}

// The table as the fill's words describe it, one x at a time.
int NaiveMembership(int x, int a, int b, int y0, int y1, int y2) {
    if (x < -b)
        return y0;
    // Integer ramp: with a = 200, b = 400 and outputs 0, 128, 256, x = -300 gives 128 * 100 / 200
    // = 64. Equal limits never get here, so b - a is not 0.
    if (x < -a)
        return y0 + (y1 - y0) * (x + b) / (b - a);
    if (x < a)
        return y1;
    if (x < b)
        return y1 + (y2 - y1) * (x - a) / (b - a);
    return y2;
}

TEST(CFuzzySet2, DefaultRampValues) {
    CFuzzySet2 s(16384, 200, 400);
    const int* t = s.Mitte();
    ASSERT_NE(t, nullptr);
    const std::pair<int, int> cases[] = {{-500, 0}, {-400, 0}, {-300, 64}, {-200, 128}, {0, 128},
                                         {199, 128}, {200, 128}, {300, 192}, {400, 256}, {16383, 256}};
    for (auto [x, v] : cases)
        EXPECT_EQ(t[x], v) << x;
    EXPECT_EQ(t[-16384], 0);
}

TEST(CFuzzySet2, MatchesNaiveFillOverWholeTable) {
    // The pair 200, 400 lies outside this table of N = 64. The set clamps it, yet the unclamped
    // reference agrees, since x from -64 to 63 is on the plateau either way.
    const int limits[][2] = {{200, 400}, {0, 5}, {3, 3}, {0, 0}, {7, 64}, {64, 64}};
    for (auto [a, b] : limits) {
        CFuzzySet2 s(64);
        s.Init(a, b, -10, 100, 300);
        for (int x = -64; x < 64; ++x)
            ASSERT_EQ(s.Mitte()[x], NaiveMembership(x, a, b, -10, 100, 300)) << a << " " << b << " x " << x;
    }
}

TEST(CFuzzySet2, EqualLimitsHaveNoRamp) {
    CFuzzySet2 s(32, 5, 5);
    for (int x = -32; x < 32; ++x)
        EXPECT_EQ(s.Mitte()[x], x < -5 ? 0 : (x < 5 ? 128 : 256)) << x;
}

TEST(CFuzzySet2, LimitsOutsideTheTableAreClamped) {
    CFuzzySet2 s(16);
    s.Init(40, 90, 0, 128, 256); // both beyond N: a whole plateau
    EXPECT_EQ(s.a, 16);
    EXPECT_EQ(s.b, 16);
    for (int x = -16; x < 16; ++x)
        EXPECT_EQ(s.Mitte()[x], 128);
    s.Init(10, 4, 0, 128, 256); // b below a
    EXPECT_EQ(s.b, 10);
    s.Init(-5, -1, 0, 128, 256); // negative: steps only
    EXPECT_EQ(s.Mitte()[-1], 0);
    EXPECT_EQ(s.Mitte()[0], 256);
    // Wert accepts x beyond the table and gives the end values, where indexing Mitte() would read
    // outside it.
    EXPECT_EQ(s.Wert(-1000), 0);
    EXPECT_EQ(s.Wert(1000), 256);
}

TEST(CFuzzySet2, WithoutTableInitDoesNothing) {
    CFuzzySet2 s(0, 1, 2);
    EXPECT_EQ(s.Mitte(), nullptr);
    EXPECT_EQ(s.Init(1, 2, 0, 1, 2), 1);
    EXPECT_EQ(s.Wert(0), 0);
}

TEST(CIPPxlKls, ClassListExample) {
    CIPPxlKls k;
    k.Clear();
    k.InitKlassifizierung(64);
    EXPECT_EQ(PairsOf(k), (Pairs{{0, 64}, {1, 64}}));
    CIPPxlKls k2 = k;
    k.AddKlassifizierung(128);
    EXPECT_EQ(PairsOf(k), (Pairs{{1, 64}, {5, 64}}));
    k2.AddKlassifizierung(200);
    // 200 lies between the peaks 128 and 256, so class 1 gets 56 and class 2 gets 72. Each old
    // pair yields 4 * class + new class and weight * new weight / 128: (1, 64) becomes (5, 28) and
    // (6, 36).
    EXPECT_EQ(PairsOf(k2), (Pairs{{1, 28}, {5, 28}, {2, 36}, {6, 36}}));
}

TEST(CIPPxlKls, SingleClassValuesAndTotals) {
    CIPPxlKls k;
    const std::pair<int, int> single[] = {{0, 0}, {128, 1}, {256, 2}};
    for (auto [v, c] : single) {
        k.InitKlassifizierung(v);
        EXPECT_EQ(PairsOf(k), (Pairs{{c, 128}})) << v;
    }
    for (int v = 0; v <= 256; ++v) {
        k.InitKlassifizierung(v);
        int total = 0;
        for (int i = 0; i < k.Anzahl; ++i)
            total += k.Gewicht[i];
        EXPECT_EQ(total, 128) << v;
    }
    // Outside 0 ... M the value is clamped.
    k.InitKlassifizierung(-7);
    EXPECT_EQ(PairsOf(k), (Pairs{{0, 128}}));
    k.InitKlassifizierung(9999);
    EXPECT_EQ(PairsOf(k), (Pairs{{2, 128}}));
    k.AddKlassifizierung(-1);
    EXPECT_EQ(PairsOf(k), (Pairs{{8, 128}}));
}

TEST(CIPPxlKls, ListNeverPassesTwentyPairs) {
    CIPPxlKls k;
    k.InitKlassifizierung(64); // 2
    k.AddKlassifizierung(64);  // 4
    k.AddKlassifizierung(64);  // 8
    k.AddKlassifizierung(64);  // 16
    const Pairs before = PairsOf(k);
    ASSERT_EQ(before.size(), 16u);
    // A two-class value doubles the list, and 32 pairs exceed the limit of 20, so the call leaves
    // the list as it was.
    k.AddKlassifizierung(64); // would give 32
    EXPECT_EQ(PairsOf(k), before);
    k.AddKlassifizierung(128); // one class still joins
    EXPECT_EQ(k.Anzahl, 16);
    EXPECT_EQ(k.Klasse[0], 4 * before[0].first + 1);
}

TEST(CIPPxlKls, RuleEvaluation) {
    CIPPxlKls k;
    k.InitKlassifizierung(64);
    k.AddKlassifizierung(200); // (1, 28), (5, 28), (2, 36), (6, 36)
    RtgTabZeile rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i].Set(0, i, 0, i == 5 ? 1 : 0);
    // The weighted sum is not divided by 128: 28 + 140 + 72 + 216 = 456.
    EXPECT_EQ(k.GetKlsOrdnung(rows), 1 * 28 + 5 * 28 + 2 * 36 + 6 * 36);
    int values[16] = {};
    values[2] = 3;
    EXPECT_EQ(k.InterpolationsGuete(values), 3 * 36);
    EXPECT_EQ(k.KrlNotwendig(rows), 1);
    rows[5].Set(0, 0, 0, -1);
    EXPECT_EQ(k.KrlNotwendig(rows), 0);
    k.Clear();
    EXPECT_EQ(k.GetKlsOrdnung(rows), 0);
    EXPECT_EQ(k.InterpolationsGuete(values), 0);
}

} // namespace
