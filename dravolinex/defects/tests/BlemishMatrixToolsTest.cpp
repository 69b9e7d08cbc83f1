#include "dravolinex/defects/BlemishMatrixTools.h"

#include "DefectTestSupport.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Plane = dlx::OwnedPlane<CI2Matrix>;

// The plane as rows of digits, for readable expectations.
std::vector<std::string> picture(const CI2Matrix& m) {
    std::vector<std::string> rows;
    for (int r = 0; r < m.rows; ++r) {
        std::string s;
        for (int c = 0; c < m.columns; ++c)
            s += static_cast<char>('0' + m.row(r)[c] % 10);
        rows.push_back(s);
    }
    return rows;
}

TEST(ErzeugeBlemishMatrix, PaintsEveryKindInsideThePlane) {
    CBlemishPixel2 l(10000);
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(0, 0);
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(-1, 2); // skipped
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(0, 9);  // outside: skipped
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(1, 1, 3);
    l.AnzZeilenDefekte = l.ZeilenDefektListe->AddZeilenDefekt(5, 0, 2);
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(3, 0, 1);
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(5, 4, 5); // last column: not painted
    dfx::addCluster(l, 3, 3, {"10", "01"});
    Plane m = Plane::Zeroed(6, 6);
    m.get()->row(4)[3] = 7; // outside the cluster's mask
    ErzeugeBlemishMatrix(&l, m.get(), 1, 2, 3, 4, -1);
    EXPECT_EQ(picture(*m.get()),
              (std::vector<std::string>{"100220", "020220", "020000", "020400", "000740", "333000"}));
    ErzeugeBlemishMatrix(&l, m.get(), 1, 2, 3, 4, 0); // background 0 clears the rest of the box
    EXPECT_EQ(picture(*m.get())[4], "000040");
    EXPECT_EQ(picture(*m.get())[3], "020400");
}

TEST(KorreliereBlemishSpalten, BridgesShortGapsBelowTheFirstMark) {
    Plane m = Plane::Zeroed(16, 3);
    CI2Matrix& p = *m.get();
    p.row(3)[0] = 5;  // gap of 6 to row 10: filled with the lower value
    p.row(10)[0] = 6; // 16 - 10 = 6 to the bottom: filled
    p.row(2)[1] = 1;  // a gap of 8 rows to row 10 is not below L: not filled
    p.row(10)[1] = 2;
    p.row(15)[2] = 3; // a gap of one cell to the edge is not filled either (g = 1)
    KorreliereBlemishSpalten(&p, 8);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(p.row(r)[0], r < 3 ? 0 : (r == 3 ? 5 : 6)) << r; // never above the first mark
        EXPECT_EQ(p.row(r)[1], r == 2 ? 1 : (r >= 10 ? 2 : 0)) << r;
        EXPECT_EQ(p.row(r)[2], r == 15 ? 3 : 0) << r;
    }
}

TEST(MatrixTools, DoubleColumnsToClustersAndBorders) {
    CBlemishPixel2 l(10000);
    for (int h : {1, 2, 3, 5})
        l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(10 * h, 0, h - 1);
    EXPECT_EQ(KonvertiereDoppelspaltenToCluster(&l, 3), 0);
    EXPECT_EQ(l.AnzClusterDefekte, 2);
    EXPECT_EQ(l.AnzDoppelSpaltenDefekte, 2);
    const ClusterDefekt& c = (*l.ClusterDefektListe)[1];
    EXPECT_EQ((std::vector<int>{c.row, c.col, c.height, c.width, c.mask[3]}), (std::vector<int>{0, 20, 2, 2, 1}));

    DoppelSpaltenDefektVektor d(4);
    d.AddSpaltenDefekt(2, 10, 20);  // within the margin: removed
    d.AddSpaltenDefekt(10, 0, 99);  // cut to rows 4..95
    d.AddSpaltenDefekt(20, 96, 99); // wholly in the bottom margin: removed
    d.AddSpaltenDefekt(96, 10, 20); // column > 100 - 4 - 1: removed
    EXPECT_EQ(RandBegrenzung(&d, 100, 100, 4), 1);
    EXPECT_EQ((std::vector<int>{d[0]->col, d[0]->firstRow, d[0]->lastRow}), (std::vector<int>{10, 4, 95}));
}

TEST(MatrixTools, SortingOutSplitsMarkedRuns) {
    // A 1-wide cluster of height 5 with marks in rows 0, 1, 3 and 4 gives two column runs; marks cleared.
    const int W = 8;
    std::vector<unsigned char> marks(8 * W, 0);
    for (int r : {0, 1, 3, 4})
        marks[(2 + r) * W + 5] = 1;
    ClusterDefektVektor clusters(4);
    clusters.AddClusterDefekt(2, 5, 5, 1);
    clusters.AddClusterDefekt(0, 0, 2, 2); // other shapes stay
    SpaltenDefektVektor cols(1);
    EXPECT_EQ(ClusterAussortierung(&clusters, &cols, marks.data(), W), 2);
    EXPECT_EQ(cols[0], SpaltenDefekt(5, 2, 3));
    EXPECT_EQ(cols[1], SpaltenDefekt(5, 5, 6));
    EXPECT_EQ(clusters.count(), 1);
    for (unsigned char m : marks)
        EXPECT_EQ(m, 0);

    // Without marks: 1 x 1 to points, 1-high to rows, 1-wide to columns, each slot re-examined after a removal.
    ClusterDefektVektor c2(4);
    c2.AddClusterDefekt(1, 1, 1, 1);
    c2.AddClusterDefekt(2, 2, 1, 1);
    c2.AddClusterDefekt(3, 3, 1, 4);
    PunktDefektVektor pts(1);
    EXPECT_EQ(ClusterAussortierung(&c2, &pts), 2);
    ZeilenDefektVektor rows(1);
    EXPECT_EQ(ClusterAussortierung(&c2, &rows), 1);
    EXPECT_EQ(rows[0], ZeilenDefekt(3, 3, 6));
    EXPECT_EQ(c2.count(), 0);

    // Double-column form: a row counts when either of its two pixels is marked.
    std::vector<unsigned char> m2(6 * W, 0);
    m2[0 * W + 2] = m2[1 * W + 3] = m2[3 * W + 2] = 1;
    ClusterDefektVektor c3(1);
    c3.AddClusterDefekt(0, 2, 4, 2);
    DoppelSpaltenDefektVektor dd(1);
    EXPECT_EQ(ClusterAussortierung(&c3, &dd, m2.data(), W), 2);
    EXPECT_EQ((std::vector<int>{dd[0]->firstRow, dd[0]->lastRow, dd[1]->firstRow}), (std::vector<int>{0, 1, 3}));
}

// Paint a list into a mark image, cut the marks into per-defect boxes (as a cluster search would) and sort them
// out again with the mark forms: the same kinds come back.
TEST(MatrixTools, PaintAndClassifyRoundTrip) {
    CBlemishPixel2 l(10000);
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(2, 3);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(10, 4, 9);
    l.AnzZeilenDefekte = l.ZeilenDefektListe->AddZeilenDefekt(15, 2, 8);
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(14, 1, 6);
    Plane m = Plane::Zeroed(20, 20);
    ErzeugeBlemishMatrix(&l, m.get(), 1, 1, 1, 1, -1);
    std::vector<unsigned char> marks(400);
    for (int i = 0; i < 400; ++i)
        marks[i] = m.get()->data[i] != 0;

    ClusterDefektVektor boxes(4);
    boxes.AddClusterDefekt(2, 3, 1, 1);
    boxes.AddClusterDefekt(4, 10, 6, 1);
    boxes.AddClusterDefekt(15, 2, 1, 7);
    boxes.AddClusterDefekt(1, 14, 6, 2);
    CBlemishPixel2 back(10000);
    ClusterAussortierung(&boxes, back.PunktDefektListe.get(), marks.data(), 20);
    ClusterAussortierung(&boxes, back.SpaltenDefektListe.get(), marks.data(), 20);
    ClusterAussortierung(&boxes, back.ZeilenDefektListe.get(), marks.data(), 20);
    ClusterAussortierung(&boxes, back.DoppelSpaltenDefektListe.get(), marks.data(), 20);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ((*back.PunktDefektListe)[0], PunktDefekt(2, 3));
    EXPECT_EQ((*back.SpaltenDefektListe)[0], SpaltenDefekt(10, 4, 9));
    EXPECT_EQ((*back.ZeilenDefektListe)[0], ZeilenDefekt(15, 2, 8));
    EXPECT_EQ((std::vector<int>{(*back.DoppelSpaltenDefektListe)[0]->col, (*back.DoppelSpaltenDefektListe)[0]->firstRow,
                                (*back.DoppelSpaltenDefektListe)[0]->lastRow}),
              (std::vector<int>{14, 1, 6}));
    for (unsigned char k : marks)
        EXPECT_EQ(k, 0);
}

TEST(MatrixTools, SeparationAlongClusters) {
    ClusterDefektVektor clusters(2);
    const unsigned char zeros[16] = {};
    clusters.AddClusterDefekt(5, 5, 4, 4, zeros, 4);
    clusters.AddClusterDefekt(7, 7, 4, 4, zeros, 4); // overlaps the first
    SpaltenDefektVektor cols(1), colsOut(1);
    cols.AddSpaltenDefekt(7, 0, 20);
    EXPECT_EQ(ClusterTrennung(&cols, &clusters, &colsOut), 2); // once per cluster
    EXPECT_EQ(colsOut[0], SpaltenDefekt(7, 5, 8));
    EXPECT_EQ(colsOut[1], SpaltenDefekt(7, 7, 10));
    EXPECT_EQ(clusters[0].mask[0 * 4 + 2], 1);
    EXPECT_EQ(clusters[1].mask[3 * 4 + 0], 1);
    PunktDefektVektor pts(1), ptsOut(1);
    pts.AddPunktDefekt(20, 20);
    pts.AddPunktDefekt(8, 8);
    EXPECT_EQ(ClusterTrennung(&pts, &clusters, &ptsOut), 2);
    ZeilenDefektVektor rows(1), rowsOut(1);
    rows.AddZeilenDefekt(6, 0, 6);
    EXPECT_EQ(ClusterTrennung(&rows, &clusters, &rowsOut), 1);
    EXPECT_EQ(rowsOut[0], ZeilenDefekt(6, 5, 6));
}

TEST(MatrixTools, ColumnArrays) {
    CBlemishPixel2 l(10000);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(5, 0, 100);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(50, 0, 100); // right of the window
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(6, 30, 35);
    EXPECT_EQ(GetSpaBlemishAnz(0, 10, 10, 20, &l), 1); // rows 10..29
    EXPECT_EQ(GetSpaBlemishAnz(0, 10, 10, 21, &l), 2);
    unsigned short c[4], f[4], n[4];
    EXPECT_EQ(GetSpaBlemish(0, 10, 10, 21, &l, 0, c, f, n), 0);
    EXPECT_EQ(GetSpaBlemish(0, 10, 10, 21, &l, 4, c, f, n), 2);
    EXPECT_EQ((std::vector<int>{c[0], f[0], n[0], c[1], f[1], n[1]}), (std::vector<int>{5, 10, 21, 6, 30, 1}));

    CBlemishPixel2 t(10000);
    EXPECT_EQ(SetSpaBlemish(2, c, f, n, &t), 2);
    EXPECT_EQ((*t.SpaltenDefektListe)[0], SpaltenDefekt(5, 10, 30));

    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(20, 3, 4);
    SetSpaBlemish2(&l, &t);
    ASSERT_EQ(t.AnzSpaltenDefekte, 5);
    EXPECT_EQ((*t.SpaltenDefektListe)[3], SpaltenDefekt(20, 3, 4));
    EXPECT_EQ((*t.SpaltenDefektListe)[4], SpaltenDefekt(21, 3, 4));
    SetSpaBlemish2(&l, &l); // the same list as source and target
    EXPECT_EQ(l.AnzSpaltenDefekte, 5);
    EXPECT_EQ(l.AnzDoppelSpaltenDefekte, 0);
}

} // namespace
