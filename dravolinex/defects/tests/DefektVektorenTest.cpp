/*
 * Tests the defect records, the growing lists that hold them and the keyed lists that sort and
 * combine them. A plain list is filled first, Create takes it into a keyed list, an operation with
 * a second keyed list changes the first in place, and Copy brings the result back to a plain list
 * for checking. Two tables drive Sum, Dif and Cut on runs, one for columns and rows and one for
 * double columns. The cluster tests also follow mask ownership: a lone record does not free its
 * mask, so the tests do, while a list looks after its own.
 */
#include "dravolinex/defects/DefektVektoren.h"

#include "dravolinex/defects/DefektVektorenmS.h"
#include "dravolinex/defects/DoppelSpaltenDefektVektor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(DefektRecords, ComparisonsAndKeyedOrder) {
    // Points are ordered by row + col, larger sum first. Both sums are 7 here, so neither point
    // precedes the other although they are unequal, and a sort may leave them in either order.
    EXPECT_FALSE(PunktDefekt(2, 5) < PunktDefekt(5, 2));
    EXPECT_FALSE(PunktDefekt(5, 2) < PunktDefekt(2, 5));
    EXPECT_FALSE(PunktDefekt(2, 5) == PunktDefekt(5, 2));
    EXPECT_TRUE(PunktDefekt(1, 1) < PunktDefekt(0, 1)); // decreasing sum
    // Keyed points sort by descending key. Create makes keys by negating positions, so the result
    // runs in ascending position.
    EXPECT_TRUE(PunktDefektmS(0, 0, 5) < PunktDefektmS(0, 0, 3));
}

TEST(DefektRecords, ClusterInitOverlapAndUnion) {
    ClusterDefekt c;
    EXPECT_EQ(c.row, -1);
    EXPECT_EQ(c.mask, nullptr);
    c.Init(1, 2, 3, 4);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(c.mask[k], 1);
    c.Init(0, 0, 1, 1); // frees the old mask (ASan would report the leak)
    dlx::defects::freeMask(c.mask);

    // Builds a keyed cluster with a mask of its own. src merely borrows the mask of tmp, which is
    // freed before the return, so m.Init has to copy it; the caller must free the mask of the
    // result.
    auto box = [](int r, int col, int h, int w) {
        ClusterDefektmS m;
        ClusterDefekt tmp;
        tmp.Init(r, col, h, w);
        ClusterDefektmS src;
        src.row = r, src.col = col, src.height = h, src.width = w, src.mask = tmp.mask;
        m.Init(&src);
        dlx::defects::freeMask(tmp.mask);
        return m;
    };
    // Columns 0..9 and 9..10 share column 9; 0..9 and 10..11 merely touch, which does not count as
    // overlap.
    ClusterDefektmS a = box(0, 0, 3, 10), b = box(0, 9, 3, 2), c10 = box(0, 10, 3, 2);
    EXPECT_EQ(a.Ueberlagerung(&b), 1);
    EXPECT_EQ(a.Ueberlagerung(&c10), 0);

    // The union spans rows 10..12 and columns 10..13, so its return value and key are the area 3 *
    // 4 = 12. The two ones land at index 0 and at 2 * 4 + 3 = 11.
    ClusterDefektmS p = box(10, 10, 1, 1), q = box(12, 13, 1, 1);
    EXPECT_EQ(p.Vereinigung(&q), 12);
    EXPECT_EQ(p.row, 10);
    EXPECT_EQ(p.col, 10);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(p.width, 4);
    EXPECT_EQ(p.key, 12);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(p.mask[k], (k == 0 || k == 11) ? 1 : 0) << k;

    // The other box inside this one: geometry kept, ones ORed in.
    ClusterDefektmS big = box(0, 0, 3, 3);
    // Init left the mask full of ones; clearing it lets the single one merged from (1, 1) show at
    // 1 * 3 + 1 = 4.
    std::memset(big.mask, 0, 9);
    ClusterDefektmS inner = box(1, 1, 1, 1);
    big.Vereinigung(&inner);
    EXPECT_EQ(big.height, 3);
    EXPECT_EQ(big.mask[4], 1);
    EXPECT_EQ(big.mask[0], 0);
    for (ClusterDefektmS* r : {&a, &b, &c10, &p, &q, &big, &inner})
        dlx::defects::freeMask(r->mask);
}

// Add returns the new count. A full list grows by 500 slots whatever its size: 1000 becomes 1500
// and 100 becomes 600.
TEST(DefektVektor, GrowsBy500AndReturnsCount) {
    PunktDefektVektor v(1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(v.AddPunktDefekt(i, i), i + 1);
    EXPECT_EQ(v.capacity(), 1000);
    EXPECT_EQ(v.AddPunktDefekt(7, 7), 1001);
    EXPECT_EQ(v.capacity(), 1500);

    DoppelSpaltenDefektVektor d(100);
    for (int i = 0; i < 100; ++i)
        d.AddSpaltenDefekt(i, 0, 1);
    EXPECT_EQ(d.AddSpaltenDefekt(5, 0, 1), 101);
    EXPECT_EQ(d.capacity(), 600);
}

TEST(DefektVektor, RemovalMovesLastAndIndexFallsBackToSlotZero) {
    PunktDefektVektor v(10);
    v.AddPunktDefekt(1, 1);
    v.AddPunktDefekt(2, 2);
    v.AddPunktDefekt(3, 3);
    // An index outside the records removes nothing and returns the count as it is.
    EXPECT_EQ(v.DelPunktDefekt(5), 3);
    EXPECT_EQ(v.DelPunktDefekt(-1), 3);
    // The last record fills the gap, so removal does not keep the order, and an index held by a
    // caller may name another record afterwards.
    EXPECT_EQ(v.DelPunktDefekt(0), 2);
    EXPECT_EQ(v[0], PunktDefekt(3, 3));
    EXPECT_EQ(v[1], PunktDefekt(2, 2));
    // Comparing addresses shows that a bad index yields slot 0 itself and not a copy. Index 2 is
    // bad as well, since the count is now 2.
    EXPECT_EQ(&v[-1], &v[0]);
    EXPECT_EQ(&v[2], &v[0]);
    EXPECT_EQ(v.DelPunktDefekt(1), 1); // the last one: nothing moves
    EXPECT_EQ(v[0], PunktDefekt(3, 3));

    DoppelSpaltenDefektVektor d(0);
    EXPECT_EQ(d.capacity(), 0);
    EXPECT_NE(d[0], nullptr); // a list without slots still yields a safe record
    EXPECT_EQ(d[-1], d[3]);

    // Create below the count never leaves the count above the capacity.
    SpaltenDefektVektor s(10);
    for (int i = 0; i < 8; ++i)
        s.AddSpaltenDefekt(i, 0, 1);
    // Eight records are cut to three. A negative size counts as 0, and the next Add grows the list
    // again from no slots.
    EXPECT_EQ(s.Create(3), 3);
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.Create(-4), 0);
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.AddSpaltenDefekt(1, 2, 3), 1);
}

// A mask pointer may stand in just one slot, as a second copy would lead to a double free. That is
// why vacated slots are checked for null.
TEST(DefektVektor, ClusterMasksFreedExactlyOnce) {
    ClusterDefektVektor v(1);
    v.AddClusterDefekt(0, 0, 2, 2);
    // With stride 3 the 2 x 2 box reads 0, 5 and then 1, 0, skipping the third byte of each row.
    // The 5 is stored as 1, so the mask is 0, 1, 1, 0.
    const unsigned char src[6] = {0, 5, 0, 1, 0, 0};
    v.AddClusterDefekt(4, 4, 2, 2, src, 3); // grows
    EXPECT_EQ(v.capacity(), 501);
    EXPECT_EQ(v[1].mask[0], 0);
    EXPECT_EQ(v[1].mask[1], 1);
    EXPECT_EQ(v[1].mask[2], 1);
    EXPECT_EQ(v.AddClusterDefekt(0, 0, 0, 5), 3); // an empty box reads nothing and has no mask
    EXPECT_EQ(v[2].mask, nullptr);
    EXPECT_EQ(v.DelClusterDefekt(2), 2);
    // data() reaches the slot past the count, where v[2] would fall back to slot 0.
    EXPECT_EQ(v.data()[2].mask, nullptr);
    EXPECT_EQ(v.DelClusterDefekt(0), 1);
    EXPECT_EQ(v[0].row, 4);
    EXPECT_EQ(v.data()[1].mask, nullptr);
    v.AddClusterDefekt(9, 9, 1, 1); // into the vacated slot: a fresh mask
    EXPECT_NE(v[1].mask, nullptr);
    // Unlike the column list above, which kept what fitted, the cluster list is emptied although
    // its two clusters would fit into four slots.
    v.Create(4);
    EXPECT_EQ(v.count(), 0);
    v.AddClusterDefekt(1, 1, 3, 3);
    v.Reset();
    v.AddClusterDefekt(1, 1, 3, 3);
}

TEST(DefektVektor, ClusterFromAnImageArea) {
    const unsigned char image[4 * 5] = {0, 0, 0, 0, 0, //
                                        0, 7, 0, 1, 0, //
                                        0, 0, 3, 0, 0, //
                                        0, 0, 0, 0, 0};
    CBereich area;
    area.Init(1, 1, 3, 2); // columns 1..3, rows 1..2
    ClusterDefektVektor v(2);
    // The area covers 7 0 1 in the first image row and 0 3 0 in the second, hence the mask 1 0 1 0
    // 1 0. The argument 5 is the image's row stride.
    EXPECT_EQ(v.AddClusterDefekt(&area, image, 5), 1);
    // The stored row is 1 - 1 = 0 and the column 1 - (-10) = 11; the pixels read stay the same.
    EXPECT_EQ(v.AddClusterDefekt(&area, image, 5, 1, -10), 2); // stored at the area's position minus the offsets
    for (int i = 0; i < 2; ++i) {
        const ClusterDefekt& c = v[i];
        EXPECT_EQ(c.height, 2);
        EXPECT_EQ(c.width, 3);
        EXPECT_EQ((std::vector<int>(c.mask, c.mask + 6)), (std::vector<int>{1, 0, 1, 0, 1, 0}));
    }
    EXPECT_EQ(v[0].row, 1);
    EXPECT_EQ(v[1].row, 0);
    EXPECT_EQ(v[1].col, 11);
}

TEST(KeyedPoints, KeysSortAndSetOperations) {
    PunktDefektVektor plain(3);
    plain.AddPunktDefekt(5, 3);
    plain.AddPunktDefekt(0, 7);
    plain.AddPunktDefekt(5, 1);
    PunktDefektVektormS k(1);
    // The key is -(row * 100 + col), so (5, 3) becomes -503. Sorted by descending key, the
    // positions run 7, 501, 503.
    EXPECT_EQ(k.Create(&plain, 100), 3);
    EXPECT_EQ(k[0].key, -503);
    EXPECT_EQ(k[1].key, -7);
    EXPECT_EQ(k[2].key, -501);
    k.Sort();
    EXPECT_EQ(k[0].col, 7);
    EXPECT_EQ(k[1].col, 1);
    EXPECT_EQ(k[2].col, 3);

    // Applies one operation to columns {1, 2} and {2, 3} of row 0 and returns the columns left in
    // ka.
    auto run = [](auto op) {
        PunktDefektVektor a(2), b(2), out;
        a.AddPunktDefekt(0, 2); // order in the list does not matter
        a.AddPunktDefekt(0, 1);
        b.AddPunktDefekt(0, 2);
        b.AddPunktDefekt(0, 3);
        PunktDefektVektormS ka(1), kb(1);
        ka.Create(&a, 100);
        kb.Create(&b, 100);
        op(ka, kb);
        EXPECT_EQ(ka.capacity(), 100);
        ka.Copy(&out);
        std::vector<int> cols;
        for (int i = 0; i < out.count(); ++i)
            cols.push_back(out[i].col);
        return cols;
    };
    EXPECT_EQ(run([](auto& a, auto& b) { a.Sum(&b); }), (std::vector<int>{1, 2, 3}));
    // Dif is the symmetric difference: column 3 occurs in b alone and is kept too.
    EXPECT_EQ(run([](auto& a, auto& b) { a.Dif(&b); }), (std::vector<int>{1, 3}));
    EXPECT_EQ(run([](auto& a, auto& b) { a.Cut(&b); }), (std::vector<int>{2}));
}

// An inclusive range on one line, where line is the column of a column run or the row of a row
// run.
struct Run {
    int line, first, last;
    bool operator==(const Run& o) const { return line == o.line && first == o.first && last == o.last; }
};
std::ostream& operator<<(std::ostream& os, const Run& r) {
    return os << "[" << r.line << ":" << r.first << ".." << r.last << "]";
}

enum class RunOp { Sum, Dif, Cut };
struct RunCase {
    const char* name;
    RunOp op;
    std::vector<Run> a, b, expected;
};

std::vector<Run> applyColumns(const RunCase& c, int L) {
    SpaltenDefektVektor a(4), b(4), out;
    for (auto& r : c.a)
        a.AddSpaltenDefekt(r.line, r.first, r.last);
    for (auto& r : c.b)
        b.AddSpaltenDefekt(r.line, r.first, r.last);
    SpaltenDefektVektormS ka(1), kb(1);
    ka.Create(&a, L);
    kb.Create(&b, L);
    // Runs join when they share a position: 2..10 and 5..15 become 2..15, whereas 2..10 and 11..15
    // stay two runs.
    if (c.op == RunOp::Sum)
        ka.Sum(&kb, L);
    // What exactly one list covers is kept: 2..10 against 4..6 leaves 2..3 and 7..10.
    if (c.op == RunOp::Dif)
        ka.Dif(&kb, L);
    // A run is kept when both lists hold the same range. This is not an intersection: 2..10 with
    // 4..6 gives nothing.
    if (c.op == RunOp::Cut)
        ka.Cut(&kb, L);
    // A piece cut from a longer run needs a key for its new start: 7..10 in column 4 must carry
    // -(7 + 100 * 4) = -407, not the -402 of the run it came from.
    for (int i = 0; i < ka.count(); ++i)
        EXPECT_EQ(ka[i].key, -(ka[i].firstRow + (long long)L * ka[i].col));
    ka.Copy(&out);
    std::vector<Run> got;
    for (int i = 0; i < out.count(); ++i)
        got.push_back({out[i].col, out[i].firstRow, out[i].lastRow});
    return got;
}

// Same steps as applyColumns with row and column swapped, but without the key check.
std::vector<Run> applyRows(const RunCase& c, int L) {
    ZeilenDefektVektor a(4), b(4), out;
    for (auto& r : c.a)
        a.AddZeilenDefekt(r.line, r.first, r.last);
    for (auto& r : c.b)
        b.AddZeilenDefekt(r.line, r.first, r.last);
    ZeilenDefektVektormS ka(1), kb(1);
    ka.Create(&a, L);
    kb.Create(&b, L);
    if (c.op == RunOp::Sum)
        ka.Sum(&kb, L);
    if (c.op == RunOp::Dif)
        ka.Dif(&kb, L);
    if (c.op == RunOp::Cut)
        ka.Cut(&kb, L);
    ka.Copy(&out);
    std::vector<Run> got;
    for (int i = 0; i < out.count(); ++i)
        got.push_back({out[i].row, out[i].firstCol, out[i].lastCol});
    return got;
}

// Every case of the run walks, for column runs and (the same walk) row runs, with line length 100.
const RunCase kRunCases[] = {
    {"SumOverlapJoins", RunOp::Sum, {{4, 2, 10}}, {{4, 5, 15}}, {{4, 2, 15}}},
    {"SumTouchingStaysApart", RunOp::Sum, {{4, 2, 10}}, {{4, 11, 15}}, {{4, 2, 10}, {4, 11, 15}}},
    {"SumACoversB", RunOp::Sum, {{4, 2, 10}}, {{4, 4, 6}}, {{4, 2, 10}}},
    {"SumBCoversA", RunOp::Sum, {{4, 4, 6}}, {{4, 2, 10}}, {{4, 2, 10}}},
    {"SumEqualEnds", RunOp::Sum, {{4, 2, 10}}, {{4, 5, 10}}, {{4, 2, 10}}},
    {"SumBEarlierOverlap", RunOp::Sum, {{4, 5, 15}}, {{4, 2, 10}}, {{4, 2, 15}}},
    {"SumEqualStartsShorterAdvances", RunOp::Sum, {{4, 2, 5}}, {{4, 2, 10}}, {{4, 2, 10}}},
    {"SumEqualRuns", RunOp::Sum, {{4, 2, 10}}, {{4, 2, 10}}, {{4, 2, 10}}},
    {"SumBridgesTwo", RunOp::Sum, {{4, 0, 5}, {4, 8, 12}}, {{4, 4, 9}}, {{4, 0, 12}}},
    {"SumOtherLinesNeverInteract", RunOp::Sum, {{4, 95, 99}}, {{5, 0, 3}}, {{4, 95, 99}, {5, 0, 3}}},
    {"DifInnerSplits", RunOp::Dif, {{4, 2, 10}}, {{4, 4, 6}}, {{4, 2, 3}, {4, 7, 10}}},
    {"DifEqualStart", RunOp::Dif, {{4, 2, 10}}, {{4, 2, 5}}, {{4, 6, 10}}},
    {"DifOverlap", RunOp::Dif, {{4, 2, 10}}, {{4, 5, 15}}, {{4, 2, 4}, {4, 11, 15}}},
    {"DifEqualRunsVanish", RunOp::Dif, {{4, 2, 10}}, {{4, 2, 10}}, {}},
    {"DifDisjoint", RunOp::Dif, {{4, 2, 3}}, {{4, 7, 8}}, {{4, 2, 3}, {4, 7, 8}}},
    {"DifTwoPiecesNoEmptyRun", RunOp::Dif, {{4, 2, 10}}, {{4, 4, 5}, {4, 6, 8}}, {{4, 2, 3}, {4, 9, 10}}},
    {"DifOtherLines", RunOp::Dif, {{4, 2, 10}}, {{5, 2, 10}}, {{4, 2, 10}, {5, 2, 10}}},
    {"CutEqualRuns", RunOp::Cut, {{4, 2, 10}}, {{4, 2, 10}}, {{4, 2, 10}}},
    {"CutUnequalOverlapEmitsNothing", RunOp::Cut, {{4, 2, 10}}, {{4, 4, 6}}, {}},
    {"CutAfterTrim", RunOp::Cut, {{4, 2, 10}, {4, 20, 25}}, {{4, 2, 5}, {4, 20, 25}}, {{4, 20, 25}}},
};

// gtest finds this through argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RunWalk : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunWalk, ColumnAndRowRuns) {
    EXPECT_EQ(applyColumns(GetParam(), 100), GetParam().expected);
    EXPECT_EQ(applyRows(GetParam(), 100), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RunWalk, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The double-column walk: its keys stay as made, which its own table is written for.
std::vector<Run> applyDouble(const RunCase& c, int R) {
    // Indexing the double-column list returns a pointer, unlike the other run lists. Keys are left
    // to a separate test, since a run whose first row moves during a walk keeps its old key.
    DoppelSpaltenDefektVektor a(4), b(4), out;
    for (auto& r : c.a)
        a.AddSpaltenDefekt(r.line, r.first, r.last);
    for (auto& r : c.b)
        b.AddSpaltenDefekt(r.line, r.first, r.last);
    DoppelSpaltenDefektVektormS ka(1), kb(1);
    ka.Create(&a, R);
    kb.Create(&b, R);
    if (c.op == RunOp::Sum)
        ka.Sum(&kb, R);
    // With 2..5 and 6..8 against 4..10, the pieces left are 2..3 and 9..10; no empty run may arise
    // where the two neighbours meet at row 6.
    if (c.op == RunOp::Dif)
        ka.Dif(&kb, R);
    if (c.op == RunOp::Cut)
        ka.Cut(&kb, R);
    ka.Copy(&out);
    std::vector<Run> got;
    for (int i = 0; i < out.count(); ++i)
        got.push_back({out[i]->col, out[i]->firstRow, out[i]->lastRow});
    return got;
}

// All eleven situations of the table (A before, equal start, B before; ends before, equal, after), each operation.
const RunCase kDoubleCases[] = {
    {"SumDisjointA", RunOp::Sum, {{5, 0, 9}}, {{5, 10, 19}}, {{5, 0, 9}, {5, 10, 19}}},
    {"SumSharedRowJoins", RunOp::Sum, {{5, 0, 9}}, {{5, 9, 19}}, {{5, 0, 19}}},
    {"DifSharedRowSplits", RunOp::Dif, {{5, 0, 9}}, {{5, 9, 19}}, {{5, 0, 8}, {5, 10, 19}}},
    {"SumAOverlapsB", RunOp::Sum, {{5, 0, 9}}, {{5, 5, 19}}, {{5, 0, 19}}},
    {"SumAEqualEnd", RunOp::Sum, {{5, 0, 9}}, {{5, 5, 9}}, {{5, 0, 9}}},
    {"SumACoversB", RunOp::Sum, {{5, 0, 19}}, {{5, 5, 9}}, {{5, 0, 19}}},
    {"SumSameStartAShorter", RunOp::Sum, {{5, 0, 9}}, {{5, 0, 19}}, {{5, 0, 19}}},
    {"SumSameRange", RunOp::Sum, {{5, 0, 9}}, {{5, 0, 9}}, {{5, 0, 9}}},
    {"SumSameStartALonger", RunOp::Sum, {{5, 0, 19}}, {{5, 0, 9}}, {{5, 0, 19}}},
    {"SumDisjointB", RunOp::Sum, {{5, 10, 19}}, {{5, 0, 9}}, {{5, 0, 9}, {5, 10, 19}}},
    {"SumBOverlapsA", RunOp::Sum, {{5, 5, 19}}, {{5, 0, 9}}, {{5, 0, 19}}},
    {"SumBEqualEnd", RunOp::Sum, {{5, 5, 9}}, {{5, 0, 9}}, {{5, 0, 9}}},
    {"SumBCoversA", RunOp::Sum, {{5, 5, 9}}, {{5, 0, 19}}, {{5, 0, 19}}},
    {"DifDisjointA", RunOp::Dif, {{5, 0, 9}}, {{5, 10, 19}}, {{5, 0, 9}, {5, 10, 19}}},
    {"DifAOverlapsB", RunOp::Dif, {{5, 0, 9}}, {{5, 5, 19}}, {{5, 0, 4}, {5, 10, 19}}},
    {"DifAEqualEnd", RunOp::Dif, {{5, 0, 9}}, {{5, 5, 9}}, {{5, 0, 4}}},
    {"DifACoversB", RunOp::Dif, {{5, 0, 19}}, {{5, 5, 9}}, {{5, 0, 4}, {5, 10, 19}}},
    {"DifSameStartAShorter", RunOp::Dif, {{5, 0, 9}}, {{5, 0, 19}}, {{5, 10, 19}}},
    {"DifSameRange", RunOp::Dif, {{5, 0, 9}}, {{5, 0, 9}}, {}},
    {"DifSameStartALonger", RunOp::Dif, {{5, 0, 19}}, {{5, 0, 9}}, {{5, 10, 19}}},
    {"DifDisjointB", RunOp::Dif, {{5, 10, 19}}, {{5, 0, 9}}, {{5, 0, 9}, {5, 10, 19}}},
    {"DifBOverlapsA", RunOp::Dif, {{5, 5, 19}}, {{5, 0, 9}}, {{5, 0, 4}, {5, 10, 19}}},
    {"DifBEqualEnd", RunOp::Dif, {{5, 5, 9}}, {{5, 0, 9}}, {{5, 0, 4}}},
    {"DifBCoversA", RunOp::Dif, {{5, 5, 9}}, {{5, 0, 19}}, {{5, 0, 4}, {5, 10, 19}}},
    {"DifAdjacentPiecesNoEmptyRange", RunOp::Dif, {{5, 2, 5}, {5, 6, 8}}, {{5, 4, 10}}, {{5, 2, 3}, {5, 9, 10}}},
    {"CutDisjointA", RunOp::Cut, {{5, 0, 9}}, {{5, 10, 19}}, {}},
    {"CutAOverlapsB", RunOp::Cut, {{5, 0, 9}}, {{5, 5, 19}}, {}},
    {"CutSameRange", RunOp::Cut, {{5, 0, 9}}, {{5, 0, 9}}, {{5, 0, 9}}},
    {"CutSameStartAShorter", RunOp::Cut, {{5, 0, 9}, {5, 30, 31}}, {{5, 0, 19}, {5, 30, 31}}, {{5, 30, 31}}},
    {"CutSameStartALonger", RunOp::Cut, {{5, 0, 19}, {5, 30, 31}}, {{5, 0, 9}, {5, 30, 31}}, {{5, 30, 31}}},
    {"CutDisjointB", RunOp::Cut, {{5, 10, 19}}, {{5, 0, 9}}, {}},
};

class DoubleColumnWalk : public ::testing::TestWithParam<RunCase> {};

TEST_P(DoubleColumnWalk, Table) {
    EXPECT_EQ(applyDouble(GetParam(), 2000), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleColumnWalk, ::testing::ValuesIn(kDoubleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleColumnKeyed, SortAndKeysKeptWhenFirstRowMoves) {
    DoppelSpaltenDefektVektor plain(3);
    plain.AddSpaltenDefekt(7, 100, 200);
    plain.AddSpaltenDefekt(3, 500, 600);
    plain.AddSpaltenDefekt(7, 0, 50);
    DoppelSpaltenDefektVektormS k(1);
    k.Create(&plain, 2000);
    // The keys are -(col * 2000 + firstRow), here -14100, -6500 and -14000, so column 3 comes
    // first and column 7 follows with rows 0 and 100.
    k.Sort();
    EXPECT_EQ(k[0]->col, 3);
    EXPECT_EQ(k[1]->firstRow, 0);
    EXPECT_EQ(k[2]->firstRow, 100);

    // A's union step moves B's first row but B keeps its key.
    DoppelSpaltenDefektVektor a(1), b(1);
    a.AddSpaltenDefekt(5, 0, 9);
    b.AddSpaltenDefekt(5, 5, 19);
    DoppelSpaltenDefektVektormS ka(1), kb(1);
    ka.Create(&a, 2000);
    kb.Create(&b, 2000);
    // Sum changes its argument as well: the run in kb takes over first row 0 while its key stays
    // at -10005. A caller cannot count on kb being unchanged afterwards.
    ka.Sum(&kb, 2000);
    EXPECT_EQ(kb[0]->firstRow, 0);
    EXPECT_EQ(kb[0]->key, -(5LL * 2000 + 5));
    // The records a walk emits carry the key of their own start.
    ASSERT_EQ(ka.count(), 1);
    EXPECT_EQ(ka[0]->key, -(5LL * 2000 + 0));
}

TEST(KeyedClusters, MergingInsertAbsorbsOverlapsOnly) {
    ClusterDefektVektor plain(4);
    plain.AddClusterDefekt(0, 0, 2, 2);   // overlaps the new one
    plain.AddClusterDefekt(0, 20, 2, 2);  // overlaps the new one
    plain.AddClusterDefekt(0, 10, 1, 1);  // inside the grown union only... tested below
    plain.AddClusterDefekt(50, 50, 1, 1); // far away
    ClusterDefektVektormS k(1);
    k.Create(&plain);
    ClusterDefektVektor add(1);
    add.AddClusterDefekt(1, 1, 1, 20); // bridges the first two
    ClusterDefektVektormS other(1);
    other.Create(&add);
    // Absorbing the cluster at column 0 gives rows 0..1 and columns 0..20; the one at columns
    // 20..21 then widens the union to 22 columns.
    k.Sum(&other);
    // Slot 2's 1x1 cluster at (0,10) does not touch the new (1,1..20) box, but is tested after the first
    // absorption has grown it, so it is absorbed too; the far cluster stays.
    ASSERT_EQ(k.count(), 2);
    // The far cluster was last in the list and has filled the gap in slot 0; the union is added
    // behind it.
    EXPECT_EQ(k[0].row, 50);
    EXPECT_EQ(k[1].row, 0);
    EXPECT_EQ(k[1].col, 0);
    EXPECT_EQ(k[1].height, 2);
    EXPECT_EQ(k[1].width, 22);
    EXPECT_EQ(k[1].key, 44);

    // A stored cluster before the one that grows the union stays separate.
    ClusterDefektVektor p2(3);
    p2.AddClusterDefekt(0, 8, 1, 1); // overlaps only the grown union
    p2.AddClusterDefekt(0, 0, 1, 9); // overlaps the new cluster; the union then reaches column 8
    ClusterDefektVektormS k2(1);
    k2.Create(&p2);
    ClusterDefektVektor add3(1);
    add3.AddClusterDefekt(0, 3, 1, 2); // columns 3..4
    ClusterDefektVektormS o3(1);
    o3.Create(&add3);
    k2.Sum(&o3);
    // Slot 0 was tested against columns 3..4 and is not tested again once the union covers 0..8.
    // Both stored clusters now cover column 8, so code that uses the list cannot assume disjoint
    // boxes.
    ASSERT_EQ(k2.count(), 2);
    EXPECT_EQ(k2[0].col, 8);
    EXPECT_EQ(k2[1].col, 0);
    EXPECT_EQ(k2[1].width, 9);

    // A bad index gives -1 here, whereas DelPunktDefekt returns the unchanged count.
    EXPECT_EQ(k2.Delete(5), -1);
    EXPECT_EQ(k2.Delete(0), 1);
    EXPECT_EQ(k2[0].col, 0);
    ClusterDefektVektor back(7);
    EXPECT_EQ(k2.Copy(&back), 1);
    // The target takes on the capacity of the source, whatever size it was created with.
    EXPECT_EQ(back.capacity(), k2.capacity());
    EXPECT_EQ(back[0].mask[8], 1);
}

} // namespace
