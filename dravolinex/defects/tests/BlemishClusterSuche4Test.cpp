/*
 * Tests how marked pixels are sorted into points, column defects, row defects, double columns and
 * clusters. Most cases paint marks into an empty plane, pass it to Erzeugen and compare the
 * resulting list; one starts from a brightness image, and another paints a known defect list and
 * expects the same kinds back. The direction tests, which look for another mark along a line from
 * a pixel, are also called directly. Subclasses at the end replace single steps to show that the
 * sorting really goes through the virtual methods.
 */
#include "ClusterSearchTestSupport.h"
#include "dravolinex/defects/BlemishMatrixTools.h"

#include <memory>
#include <vector>

using namespace cst;

namespace {

dlx::Plane16 emptyMarks(int rows, int cols) {
    return frame(rows, cols, 0);
}

// Both end rows are included, so 5 to 9 marks five pixels.
void line(dlx::Plane16& m, int col, int first, int last) {
    for (int r = first; r <= last; ++r)
        m->row(r)[col] = 1;
}

// The caller has to keep the returned pointer in a variable, because the reference it then works
// with points into that object.
std::unique_ptr<CBlemishPixel2> classifyList(dlx::Plane16& m) {
    auto list = std::make_unique<CBlemishPixel2>(10000);
    BlemishClusterSuche4 s(nullptr);
    EXPECT_EQ(s.Erzeugen(m.get(), list.get()), 1);
    return list;
}

TEST(BlemishClusterSuche4, ThreeInARowAreOneRowDefect) {
    auto m = emptyMarks(40, 40);
    set(m, {{10, 5}, {10, 6}, {10, 7}}, 1);
    auto owned = classifyList(m);
    CBlemishPixel2& list = *owned;
    expectCounts(list, 0, 0, 1, 0, 0);
    EXPECT_EQ((*list.ZeilenDefektListe)[0], ZeilenDefekt(10, 5, 7));
}

// Vertical lines of several lengths, with and without a one-pixel gap, end exactly at their last marked pixel.
TEST(BlemishClusterSuche4, VerticalLinesAreOneColumnDefect) {
    struct Case {
        int first, last, gap; // gap < 0: none
    };
    // The cases include a line of only two pixels, one that ends in the last row and one over the
    // full height. In 3..12 with a gap at 7, the runs 3..6 and 8..12 must come back as the single
    // defect 3..12.
    for (Case k : {Case{5, 9, -1}, Case{5, 6, -1}, Case{5, 8, -1}, Case{3, 12, 7}, Case{3, 11, 6}, Case{30, 39, -1},
                   Case{0, 39, 20}}) {
        auto m = emptyMarks(40, 40);
        line(m, 12, k.first, k.last);
        if (k.gap >= 0)
            m->row(k.gap)[12] = 0;
        auto owned = classifyList(m);
        CBlemishPixel2& list = *owned;
        SCOPED_TRACE(::testing::Message() << k.first << ".." << k.last << " gap " << k.gap);
        expectCounts(list, 0, 1, 0, 0, 0);
        EXPECT_EQ((*list.SpaltenDefektListe)[0], SpaltenDefekt(12, k.first, k.last));
    }
}

TEST(BlemishClusterSuche4, ColumnDefectFromRawFrame) {
    auto img = frame(40, 60);
    for (int r = 10; r < 15; ++r)
        set(img, {{r, 20}});
    CBlemishPixel2 list(10000);
    BlemishClusterSuche4 s(nullptr);
    s.Suchen(img.get(), &list);
    expectCounts(list, 0, 1, 0, 0, 0);
    EXPECT_EQ((*list.SpaltenDefektListe)[0], SpaltenDefekt(20, 10, 14));
    // This has to stop the test when it fails, since the next check reads entry 7, which exists
    // only from a count of 8 on.
    ASSERT_GE(s.GetTimeTable()->count, 8);
    // The first two numbers are the rows and columns of the image. The comparison is exact, so the
    // trailing blank counts too.
    EXPECT_STREQ(s.GetTimeTable()->texts[7], "Cluster-Sort : 40 60 0 0 ");
}

TEST(BlemishClusterSuche4, LineInLastColumnsIsCluster) {
    auto m = emptyMarks(40, 40);
    // With 40 columns the last eight are 32 to 39. The column passes do not cover them, so a line
    // that would be a column defect further left is listed as a cluster five rows high and one
    // column wide.
    line(m, 35, 5, 9); // within the last L = 8 columns
    auto owned = classifyList(m);
    CBlemishPixel2& list = *owned;
    expectCounts(list, 0, 0, 0, 0, 1);
    const ClusterDefekt& k = (*list.ClusterDefektListe)[0];
    EXPECT_EQ(k.col, 35);
    EXPECT_EQ(k.row, 5);
    EXPECT_EQ(k.height, 5);
    EXPECT_EQ(k.width, 1);
}

// Two full neighbouring columns give one double column and no single column defects. Its col is
// the left of the two.
TEST(BlemishClusterSuche4, TwoWideStripeIsDoubleColumn) {
    auto m = emptyMarks(40, 40);
    line(m, 10, 4, 12);
    line(m, 11, 4, 12);
    auto owned = classifyList(m);
    CBlemishPixel2& list = *owned;
    expectCounts(list, 0, 0, 0, 1, 0);
    const DoppelSpaltenDefekt* d = (*list.DoppelSpaltenDefektListe)[0];
    EXPECT_EQ(d->col, 10);
    EXPECT_EQ(d->firstRow, 4);
    EXPECT_EQ(d->lastRow, 12);
}

// Direction lengths longer than the border: the tests stop at the image edge (checked under ASan), and marks far
// inside still count as neighbours.
TEST(BlemishClusterSuche4, LongDirectionLengthsStayInsideMarks) {
    // Each mark has a partner on its row, column or diagonal: (15, 20) sees (15, 0), and (0, 0)
    // sees (29, 29).
    auto m = emptyMarks(30, 30);
    set(m, {{0, 0}, {29, 29}, {0, 29}, {29, 0}, {15, 0}, {15, 20}}, 1);
    CBlemishPixel2 list(10000);
    BlemishClusterSuche4 s(nullptr);
    s.directionLengths = {1000, 1000, 1000, 1000};
    s.Erzeugen(m.get(), &list);
    // Every mark now sees another along some direction: no point survives.
    EXPECT_EQ(list.AnzPunktDefekte, 0);
    // A length reaches one pixel less than its value, so 2 covers only the direct neighbour, and
    // 1, 0 or a negative length covers nothing. No two marks here touch, so all six remain points.
    s.directionLengths = {-5, 0, 1, 2};
    s.Erzeugen(m.get(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 6);
}

// Goes the opposite way first: a defect list is painted into marks, and sorting them must find the
// same defects. The plane has the size entered in the list. The shapes lie well apart, since marks
// within reach of each other would be sorted together.
TEST(BlemishClusterSuche4, ErzeugenOfPaintedListGivesSameKinds) {
    CBlemishPixel2 src(10000);
    src.Zeilenanzahl = 80;
    src.Spaltenanzahl = 90;
    src.AnzPunktDefekte = src.PunktDefektListe->AddPunktDefekt(5, 5);
    src.AnzSpaltenDefekte = src.SpaltenDefektListe->AddSpaltenDefekt(30, 10, 20);
    src.AnzZeilenDefekte = src.ZeilenDefektListe->AddZeilenDefekt(40, 5, 12);
    src.AnzDoppelSpaltenDefekte = src.DoppelSpaltenDefektListe->AddSpaltenDefekt(60, 30, 45);
    src.AnzClusterDefekte = src.ClusterDefektListe->AddClusterDefekt(60, 20, 3, 4);
    auto m = emptyMarks(80, 90);
    ErzeugeBlemishMatrix(&src, m.get(), 1, 1, 1, 1, -1);
    auto owned = classifyList(m);
    CBlemishPixel2& list = *owned;
    expectCounts(list, 1, 1, 1, 1, 1);
    EXPECT_EQ((*list.SpaltenDefektListe)[0], SpaltenDefekt(30, 10, 20));
    EXPECT_EQ((*list.ZeilenDefektListe)[0], ZeilenDefekt(40, 5, 12));
    EXPECT_EQ((*list.DoppelSpaltenDefektListe)[0]->col, 60);
    EXPECT_EQ((*list.ClusterDefektListe)[0].height, 3);
}

// A default-constructed matrix without pixels is valid input: the call still returns 1 and leaves
// an empty list.
TEST(BlemishClusterSuche4, EmptyMarkImage) {
    CI2Matrix none;
    CBlemishPixel2 list(10000);
    BlemishClusterSuche4 s(nullptr);
    EXPECT_EQ(s.Erzeugen(&none, &list), 1);
    expectCounts(list, 0, 0, 0, 0, 0);
}

TEST(BlemishClusterSuche4, RtgTests) {
    std::vector<unsigned char> row(21, 0);
    unsigned char* p = row.data() + 10;
    EXPECT_EQ(BlemishClusterSuche4::RtgTest(p, 1, 8, 10, 10), 0);
    // The mark is now seven pixels after p. Length 8 reaches exactly that far and length 7 stops
    // one short; a limit of 6 pixels up to the image edge hides the mark even at length 8.
    row[17] = 1;
    EXPECT_EQ(BlemishClusterSuche4::RtgTest(p, 1, 8, 10, 10), 1);
    EXPECT_EQ(BlemishClusterSuche4::RtgTest(p, 1, 7, 10, 10), 0); // reach 6
    EXPECT_EQ(BlemishClusterSuche4::RtgTest(p, 1, 8, 6, 10), 0);  // the image ends first
    // RtgTest1 also tells how near the mark is: 2 for one further away, 1 for the direct
    // neighbour, 0 for none. It looks only along the given step, so with -1 the marks after p are
    // not seen.
    EXPECT_EQ(BlemishClusterSuche4::RtgTest1(p, 1, 8, 10), 2);
    row[11] = 1;
    row[17] = 0;
    EXPECT_EQ(BlemishClusterSuche4::RtgTest1(p, 1, 8, 10), 1);
    EXPECT_EQ(BlemishClusterSuche4::RtgTest1(p, 1, 1, 10), 1);
    EXPECT_EQ(BlemishClusterSuche4::RtgTest1(p, -1, 8, 10), 0);
}

} // namespace

namespace {

// The direction tests replaced: no mark ever sees a neighbour, so every marked pixel becomes a point.
class Blind : public BlemishClusterSuche4 {
public:
    using BlemishClusterSuche4::BlemishClusterSuche4;
    // This is the virtual overload with three arguments. The one with five, called in RtgTests
    // without an object, is static and cannot be overridden.
    int RtgTest(unsigned char*, int, int) override { return 0; }
};
// The column passes widened to every column: a line in the last L columns is a column defect.
class AllColumns : public BlemishClusterSuche4 {
public:
    using BlemishClusterSuche4::BlemishClusterSuche4;
    // The base step has to run first: passColumns_ is overwritten after it, so the column passes
    // work with the full width set here.
    int InitPointerMM1() override {
        BlemishClusterSuche4::InitPointerMM1();
        passColumns_ = columns_;
        return 1;
    }
};
// Overrides nothing. Only its dynamic type differs from BlemishClusterSuche4, and that is enough
// to make it take the virtual direction tests.
class Unchanged : public BlemishClusterSuche4 {
public:
    using BlemishClusterSuche4::BlemishClusterSuche4;
};

// Three marks in a row and five in a column give eight points when no mark sees a neighbour. With
// the widened passes the line in column 35 becomes a column defect instead of a cluster, while the
// row defect stays as it was.
TEST(BlemishClusterSuche4, OverriddenStepsChangeTheClassification) {
    auto m = emptyMarks(40, 40);
    set(m, {{10, 5}, {10, 6}, {10, 7}}, 1);
    line(m, 35, 5, 9);
    CBlemishPixel2 list(10000);
    Blind blind(nullptr);
    blind.Erzeugen(m.get(), &list);
    expectCounts(list, 8, 0, 0, 0, 0);
    AllColumns all(nullptr);
    all.Erzeugen(m.get(), &list);
    expectCounts(list, 0, 1, 1, 0, 0);
    EXPECT_EQ((*list.SpaltenDefektListe)[0], SpaltenDefekt(35, 5, 9));
}

// A subclass runs the virtual direction tests; on a busy mark image it classifies exactly as the class itself,
// also with direction lengths beyond the border (ASan watches the tests stay inside the marks).
TEST(BlemishClusterSuche4, VirtualDirectionTestsClassifyAsTheInlineOnes) {
    auto m = emptyMarks(37, 45);
    uint32_t seed = 99;
    for (int r = 0; r < 37; ++r)
        for (int c = 0; c < 45; ++c) {
            // A fixed start value and unsigned arithmetic, which wraps by definition, give the
            // same marks on every run, about one pixel in seven. The value is taken from the upper
            // bits because the low bits of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            m->row(r)[c] = (seed >> 16) % 7 == 0;
        }
    line(m, 3, 2, 30);
    line(m, 20, 0, 36);
    line(m, 21, 0, 36);
    for (BlemishClusterSuche3::DirectionLengths len : {BlemishClusterSuche3::DirectionLengths{8, 8, 8, 8}, BlemishClusterSuche3::DirectionLengths{3, 12, 100, 2}}) {
        CBlemishPixel2 a(10000), b(10000);
        BlemishClusterSuche4 own(nullptr);
        Unchanged sub(nullptr);
        own.directionLengths = len;
        sub.directionLengths = len;
        own.Erzeugen(m.get(), &a);
        sub.Erzeugen(m.get(), &b);
        // Guards against an empty success: two lists without entries would pass all the
        // comparisons below.
        EXPECT_GT(a.AnzClusterDefekte + a.AnzPunktDefekte, 0);
        // The counts are asserted rather than expected, because the loops below index both lists
        // up to the count of the first.
        ASSERT_EQ(a.AnzPunktDefekte, b.AnzPunktDefekte);
        ASSERT_EQ(a.AnzSpaltenDefekte, b.AnzSpaltenDefekte);
        ASSERT_EQ(a.AnzZeilenDefekte, b.AnzZeilenDefekte);
        ASSERT_EQ(a.AnzDoppelSpaltenDefekte, b.AnzDoppelSpaltenDefekte);
        ASSERT_EQ(a.AnzClusterDefekte, b.AnzClusterDefekte);
        for (int i = 0; i < a.AnzPunktDefekte; ++i)
            EXPECT_EQ((*a.PunktDefektListe)[i], (*b.PunktDefektListe)[i]);
        // Height and width are packed into one number, so 5 by 3 becomes 5003. This stays
        // unambiguous because no cluster can be wider than the 45 columns.
        for (int i = 0; i < a.AnzClusterDefekte; ++i)
            EXPECT_EQ((*a.ClusterDefektListe)[i].height * 1000 + (*a.ClusterDefektListe)[i].width,
                      (*b.ClusterDefektListe)[i].height * 1000 + (*b.ClusterDefektListe)[i].width);
    }
}

} // namespace
