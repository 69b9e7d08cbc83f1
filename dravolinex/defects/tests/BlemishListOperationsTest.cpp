/*
 * Checks the operations on whole defect lists: union, difference, intersection, copy, sort and
 * cluster cleaning. Column runs go through one parameterised test fed from a table; points,
 * copying and cleaning are tested separately. A list keeps its counts in Anz fields beside the
 * vectors, so the tests store the value returned by an add there before calling an operation. Two
 * lists combine only if their image sizes agree.
 */
#include "dravolinex/defects/BlemishListOperations.h"

#include "DefectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A run of rows with both ends included, so {2, 4} and {5, 10} touch without sharing a row.
struct Col {
    int first, last;
    bool operator==(const Col& o) const { return first == o.first && last == o.last; }
};
std::ostream& operator<<(std::ostream& os, const Col& c) {
    return os << "[" << c.first << ".." << c.last << "]";
}

// Gives the list a size of 100 x 100 and appends the runs in column 4.
void setColumns(CBlemishPixel& l, std::initializer_list<Col> runs) {
    l.Zeilenanzahl = 100;
    l.Spaltenanzahl = 100;
    for (const Col& r : runs)
        l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(4, r.first, r.last);
}

std::vector<Col> listColumns(const CBlemishPixel& l) {
    std::vector<Col> out;
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i)
        out.push_back({(*l.SpaltenDefektListe)[i].firstRow, (*l.SpaltenDefektListe)[i].lastRow});
    return out;
}

enum class ListOp { Union, Difference, Intersection };
struct OperationCase {
    const char* name;
    ListOp op;
    std::vector<Col> a, b, expected;
};
void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.name;
}

// Union keeps a border wherever either input starts or ends a run: 2..10 with 5..15 gives 2..4,
// 5..10 and 11..15. Difference cuts rows out, so 2..10 without 4..5 and 6..8 leaves 2..3 and
// 9..10. Intersection reports equal runs only: 2..10 and 5..15 share rows 5..10 but give nothing.
const OperationCase kOperationCases[] = {
    {"UnionSplitsAtBoundaries", ListOp::Union, {{2, 10}}, {{5, 15}}, {{2, 4}, {5, 10}, {11, 15}}},
    {"UnionEqualStart", ListOp::Union, {{2, 10}}, {{2, 5}}, {{2, 5}, {6, 10}}},
    {"UnionEqualRuns", ListOp::Union, {{2, 10}}, {{2, 10}}, {{2, 10}}},
    {"UnionTouchingStaysApart", ListOp::Union, {{2, 10}}, {{11, 12}}, {{2, 10}, {11, 12}}},
    {"DifferenceOverlap", ListOp::Difference, {{2, 10}}, {{5, 15}}, {{2, 4}, {11, 15}}},
    {"DifferenceEqualStart", ListOp::Difference, {{2, 10}}, {{2, 5}}, {{6, 10}}},
    {"DifferenceEqualRuns", ListOp::Difference, {{2, 10}}, {{2, 10}}, {}},
    {"DifferenceTwoPieces", ListOp::Difference, {{2, 10}}, {{4, 5}, {6, 8}}, {{2, 3}, {9, 10}}},
    {"IntersectionEqualRuns", ListOp::Intersection, {{2, 10}}, {{2, 10}}, {{2, 10}}},
    {"IntersectionUnequalOverlap", ListOp::Intersection, {{2, 10}}, {{5, 15}}, {}},
};

class WholeListRuns : public ::testing::TestWithParam<OperationCase> {};

TEST_P(WholeListRuns, ColumnRuns) {
    const OperationCase& c = GetParam();
    CBlemishPixel a(1000), b(1000), r(1000);
    // Sets the size only: the case's vectors cannot become the initializer_list that setColumns
    // takes, so the loops below add the runs.
    setColumns(a, {});
    setColumns(b, {});
    for (const Col& x : c.a)
        a.AnzSpaltenDefekte = a.SpaltenDefektListe->AddSpaltenDefekt(4, x.first, x.last);
    for (const Col& x : c.b)
        b.AnzSpaltenDefekte = b.SpaltenDefektListe->AddSpaltenDefekt(4, x.first, x.last);
    int result = 0;
    if (c.op == ListOp::Union)
        result = SummeBlemishPixel(&a, &b, &r);
    if (c.op == ListOp::Difference)
        result = DifferenzBlemishPixel(&a, &b, &r);
    if (c.op == ListOp::Intersection)
        result = DurchschnittBlemishPixel(&a, &b, &r);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(listColumns(r), c.expected);
    EXPECT_EQ(r.Zeilenanzahl, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeListRuns, ::testing::ValuesIn(kOperationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeList, PointsAndSizeMismatch) {
    CBlemishPixel a(1000), b(1000), r(1000);
    a.Zeilenanzahl = b.Zeilenanzahl = 10;
    a.Spaltenanzahl = b.Spaltenanzahl = 10;
    // The count returned by the first add is dropped; the second returns 2, which covers both
    // points. Column 2 goes in before column 1 to show that the union comes out sorted.
    a.PunktDefektListe->AddPunktDefekt(0, 2);
    a.AnzPunktDefekte = a.PunktDefektListe->AddPunktDefekt(0, 1);
    b.PunktDefektListe->AddPunktDefekt(0, 2);
    b.AnzPunktDefekte = b.PunktDefektListe->AddPunktDefekt(0, 3);
    auto cols = [](const CBlemishPixel& l) {
        std::vector<int> v;
        for (int i = 0; i < l.AnzPunktDefekte; ++i)
            v.push_back((*l.PunktDefektListe)[i].col);
        return v;
    };
    SummeBlemishPixel(&a, &b, &r);
    EXPECT_EQ(cols(r), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.PunktDefektListe->capacity(), 100);
    DifferenzBlemishPixel(&a, &b, &r);
    EXPECT_EQ(cols(r), (std::vector<int>{1, 3}));
    DurchschnittBlemishPixel(&a, &b, &r);
    EXPECT_EQ(cols(r), (std::vector<int>{2}));
    EXPECT_EQ(a.AnzPunktDefekte, 2); // the inputs are only read

    // r still holds the point of the intersection, so the zero total shows that a refused call
    // also empties the result.
    b.Spaltenanzahl = 11;
    EXPECT_EQ(SummeBlemishPixel(&a, &b, &r), 0);
    EXPECT_EQ(r.AnzPunktDefekte + r.AnzSpaltenDefekte + r.AnzZeilenDefekte, 0);
}

TEST(WholeList, CopyAndSortInPlace) {
    CBlemishPixel1 src(1000), dst(1000);
    src.Zeilenanzahl = 7;
    src.Spaltenanzahl = 9;
    for (int i = 0; i < 3; ++i)
        src.AnzPunktDefekte = src.PunktDefektListe->AddPunktDefekt(3 - i, i);
    dfx::addCluster(src, 1, 1, {"1"});
    dfx::addCluster(src, 4, 4, {"10", "01"});
    // The target starts with 500 old points: the copy must replace them and leave a capacity of
    // exactly the source's three.
    for (int i = 0; i < 500; ++i)
        dst.AnzPunktDefekte = dst.PunktDefektListe->AddPunktDefekt(i, i);
    EXPECT_EQ(CopyBlemishPixel(&src, &dst), 1);
    EXPECT_EQ(dst.AnzPunktDefekte, 3);
    EXPECT_EQ(dst.PunktDefektListe->capacity(), 3);
    EXPECT_EQ(dst.SpaltenDefektListe->capacity(), 0);
    EXPECT_EQ(dst.Zeilenanzahl, 7);
    ASSERT_EQ(dst.AnzClusterDefekte, 2);
    // The copied cluster has mask memory of its own. Entry 3 is row 1, column 1 of the 2-wide
    // mask.
    EXPECT_NE(dst.ClusterDefektListe->data()[1].mask, src.ClusterDefektListe->data()[1].mask);
    EXPECT_EQ(dst.ClusterDefektListe->data()[1].mask[3], 1);
    dst.AnzPunktDefekte = dst.PunktDefektListe->AddPunktDefekt(9, 9); // later adds grow by 500
    EXPECT_EQ(dst.PunktDefektListe->capacity(), 503);

    EXPECT_EQ(SortiereBlemishPixel(&src), 1);
    EXPECT_EQ((*src.PunktDefektListe)[0], PunktDefekt(1, 2));
    EXPECT_EQ((*src.PunktDefektListe)[2], PunktDefekt(3, 0));
    EXPECT_EQ(src.PunktDefektListe->capacity(), 1000); // slots rewritten in place
    // The 2-high cluster went in second and now comes first, so clusters are reordered too.
    EXPECT_EQ((*src.ClusterDefektListe)[0].height, 2);
}

TEST(WholeList, ClusterCleaning) {
    CBlemishPixel1 l(1000);
    l.Zeilenanzahl = l.Spaltenanzahl = 50;
    dfx::addCluster(l, 7, 9, {"1"});                                // becomes a point
    dfx::addCluster(l, 10, 3, {"1", "1", "1", "1"});                // becomes a column run
    dfx::addCluster(l, 20, 20, {"000", "000", "000"});              // stays; absorbs what lies inside
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(21, 21); // inside the box: into the mask
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(40, 40);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(22, 15, 30); // crosses the box: rows 20..22 go
    EXPECT_EQ(BlemishClusterReinigung(&l), 1);
    ASSERT_EQ(l.AnzClusterDefekte, 1);
    const ClusterDefekt& c = (*l.ClusterDefektListe)[0];
    // Mask entries run row by row through the 3 x 3 box: the point (21, 21) sets entry 1 * 3 + 1 =
    // 4, and column 22 sets entries 2, 5 and 8 for rows 20..22.
    EXPECT_EQ((std::vector<int>(c.mask, c.mask + 9)), (std::vector<int>{0, 0, 1, 0, 1, 1, 0, 0, 1}));
    std::vector<PunktDefekt> pts((*l.PunktDefektListe).data(), (*l.PunktDefektListe).data() + l.AnzPunktDefekte);
    EXPECT_EQ(pts, (std::vector<PunktDefekt>{{7, 9}, {40, 40}}));
    std::vector<SpaltenDefekt> runs(l.SpaltenDefektListe->data(), l.SpaltenDefektListe->data() + l.AnzSpaltenDefekte);
    // The 4-high cluster at (10, 3) becomes rows 10..13 of column 3; the run 15..30 loses rows
    // 20..22 and splits.
    EXPECT_EQ(runs, (std::vector<SpaltenDefekt>{{3, 10, 13}, {22, 15, 19}, {22, 23, 30}}));
}

// A point and a run part inside two overlapping clusters leave the lists entirely (each goes into both masks).
TEST(WholeList, ClusterCleaningWithOverlappingClusters) {
    // The boxes cover rows and columns 10..12 and 11..13, so (12, 12) lies in both, at offsets (2,
    // 2) and (1, 1). Together they take rows 10..13 out of the run.
    CBlemishPixel1 l(1000);
    l.Zeilenanzahl = l.Spaltenanzahl = 50;
    dfx::addCluster(l, 10, 10, {"000", "000", "000"});
    dfx::addCluster(l, 11, 11, {"000", "000", "000"});
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(12, 12);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(12, 0, 20);
    BlemishClusterReinigung(&l);
    EXPECT_EQ(l.AnzPunktDefekte, 0);
    std::vector<SpaltenDefekt> runs(l.SpaltenDefektListe->data(), l.SpaltenDefektListe->data() + l.AnzSpaltenDefekte);
    EXPECT_EQ(runs, (std::vector<SpaltenDefekt>{{12, 0, 9}, {12, 14, 20}}));
    EXPECT_EQ((*l.ClusterDefektListe)[0].mask[2 * 3 + 2], 1);
    EXPECT_EQ((*l.ClusterDefektListe)[1].mask[1 * 3 + 1], 1);
}

} // namespace
