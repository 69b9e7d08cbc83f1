/*
 * Covers the list class in memory: its state after construction and Reset, the union operations
 * for each defect kind, and sorting. Each kind has a list and a separate count field; tests that
 * fill a list directly store the returned count themselves, while the union calls update the field
 * and return the new count.
 */
#include "DefectTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CBlemishPixel2, ConstructedEmptyAndResetKeepsSize) {
    CBlemishPixel2 l(10000);
    EXPECT_EQ(l.Konstruktionswert, 10000);
    EXPECT_EQ(l.Zeilenanzahl, 0);
    EXPECT_EQ(l.KorrelationsLaenge, 8);
    EXPECT_EQ(l.SendeEinheit, 10000);
    EXPECT_EQ(l.PunktDefektListe->capacity(), 1000);
    EXPECT_EQ(l.SpaltenDefektListe->capacity(), 100);
    EXPECT_EQ(l.ZeilenDefektListe->capacity(), 100);
    EXPECT_EQ(l.ClusterDefektListe->capacity(), 100);
    EXPECT_EQ(l.DoppelSpaltenDefektListe->capacity(), 100);
    // A new list reports to a monitor of its own until another is set, and returns to it on reset.
    EXPECT_EQ(l.Ueberwachung, &l.EigeneUeberwachung);
    EXPECT_EQ(l.EigeneUeberwachung.id, 0);

    dfx::fillSample(l);
    // Reset empties lists and counts but keeps the image size from the sample and the capacity of
    // the point list.
    EXPECT_EQ(l.Reset(), 1);
    EXPECT_EQ(l.Zeilenanzahl, 40);
    EXPECT_EQ(l.Spaltenanzahl, 50);
    for (int n :
         {l.AnzPunktDefekte, l.AnzSpaltenDefekte, l.AnzZeilenDefekte, l.AnzClusterDefekte, l.AnzDoppelSpaltenDefekte,
          l.PunktDefektListe->count(), l.ClusterDefektListe->count(), l.DoppelSpaltenDefektListe->count()})
        EXPECT_EQ(n, 0);
    EXPECT_EQ(l.PunktDefektListe->capacity(), 1000);

    AblaufUeberwachung other(5);
    l.SetAblaufUeberwachung(&other);
    EXPECT_EQ(l.Ueberwachung, &other);
    l.ResetAblaufUeberwachung();
    EXPECT_EQ(l.Ueberwachung, &l.EigeneUeberwachung);

    CBlemishPixel base(1000);
    EXPECT_EQ(base.GetMaxSendCount_Add(1000, 1000), 100);
    // 65535 x 65535 = 4294836225 exceeds a signed 32-bit int, so the product needs a wider type;
    // divided by 10000 and rounded down it gives 429483.
    EXPECT_EQ(base.GetMaxSendCount_Add(65535, 65535), 429483);
}

TEST(CBlemishPixel2, AddsFormSortedUnions) {
    CBlemishPixel2 l(10000);
    l.Zeilenanzahl = 100;
    l.Spaltenanzahl = 100;
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(4, 5, 15);
    SpaltenDefektVektor cols(1);
    cols.AddSpaltenDefekt(4, 2, 10);
    // Rows 5 to 15 and 2 to 10 of column 4 overlap and become one defect over rows 2 to 15, so the
    // returned count is 1.
    EXPECT_EQ(l.AddSpaltenDefektVektor(&cols), 1);
    EXPECT_EQ(l.AnzSpaltenDefekte, 1);
    EXPECT_EQ((*l.SpaltenDefektListe)[0], SpaltenDefekt(4, 2, 15));
    EXPECT_EQ(cols[0], SpaltenDefekt(4, 2, 10)); // the given list is not changed

    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(9, 1);
    PunktDefektVektor pts(2);
    pts.AddPunktDefekt(9, 1);
    pts.AddPunktDefekt(0, 50);
    // Point (9, 1) is in both lists and is kept once; (0, 50) moves to the front because the union
    // is sorted by row.
    EXPECT_EQ(l.AddPunktDefektVektor(&pts), 2);
    EXPECT_EQ((*l.PunktDefektListe)[0], PunktDefekt(0, 50));
    EXPECT_EQ((*l.PunktDefektListe)[1], PunktDefekt(9, 1));

    l.AnzZeilenDefekte = l.ZeilenDefektListe->AddZeilenDefekt(3, 0, 4);
    ZeilenDefektVektor rows(1);
    rows.AddZeilenDefekt(3, 5, 9); // touching: stays apart
    EXPECT_EQ(l.AddZeilenDefektVektor(&rows), 2);

    dfx::addCluster(l, 0, 0, {"11", "11"});
    ClusterDefektVektor clusters(2);
    // Shares pixel (1, 1) with the cluster already present, so the two count as one and the
    // distant third brings the total to 2.
    clusters.AddClusterDefekt(1, 1, 2, 2); // overlaps
    clusters.AddClusterDefekt(50, 50, 1, 1);
    EXPECT_EQ(l.AddClusterDefektVektor(&clusters), 2);
    EXPECT_EQ(l.AnzClusterDefekte, 2);

    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(5, 0, 9);
    DoppelSpaltenDefektVektor d(1);
    d.AddSpaltenDefekt(5, 5, 19);
    // Rows 0 to 9 and 5 to 19 overlap, so one double column up to row 19 remains.
    EXPECT_EQ(l.AddDoppelSpaltenDefektVektor(&d), 1);
    EXPECT_EQ((*l.DoppelSpaltenDefektListe)[0]->lastRow, 19);

    CBlemishPixel2 other(10000);
    other.Zeilenanzahl = other.Spaltenanzahl = 100;
    other.AnzPunktDefekte = other.PunktDefektListe->AddPunktDefekt(0, 50);
    other.AnzClusterDefekte = other.ClusterDefektListe->AddClusterDefekt(60, 60, 3, 3);
    // The point is already present, so that count stays at 2, while the cluster at (60, 60) is new
    // and raises its count to 3.
    EXPECT_EQ(l.AddCBlemishPixel1(&other), 1);
    EXPECT_EQ(l.AnzPunktDefekte, 2);
    EXPECT_EQ(l.AnzClusterDefekte, 3);
}

TEST(CBlemishPixel2, SortOrdersEveryList) {
    CBlemishPixel2 l(10000);
    l.Zeilenanzahl = 2000;
    l.Spaltenanzahl = 3000;
    l.DoppelSpaltenDefektListe->AddSpaltenDefekt(7, 100, 200);
    l.DoppelSpaltenDefektListe->AddSpaltenDefekt(3, 500, 600);
    // Storing the last return value is enough, since it is the total of all three additions.
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(7, 0, 50);
    l.PunktDefektListe->AddPunktDefekt(5, 3);
    l.PunktDefektListe->AddPunktDefekt(0, 7);
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(5, 1);
    l.SpaltenDefektListe->AddSpaltenDefekt(9, 0, 1);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(2, 5, 6);
    // The small cluster goes in first, so the area order checked below cannot come from insertion
    // order.
    dfx::addCluster(l, 0, 0, {"1"});
    dfx::addCluster(l, 5, 5, {"11", "11"});
    EXPECT_EQ(l.Sort(), 1);
    const DoppelSpaltenDefektVektor& d = *l.DoppelSpaltenDefektListe;
    // Ordered by column, then by first row: column 3 leads, and column 7 follows with its part
    // from row 0 before the one from row 100.
    EXPECT_EQ((std::vector<int>{d[0]->col, d[1]->col, d[1]->firstRow, d[2]->firstRow}),
              (std::vector<int>{3, 7, 0, 100}));
    EXPECT_EQ((*l.PunktDefektListe)[0], PunktDefekt(0, 7));
    EXPECT_EQ((*l.PunktDefektListe)[1], PunktDefekt(5, 1));
    EXPECT_EQ((*l.SpaltenDefektListe)[0].col, 2);
    EXPECT_EQ((*l.ClusterDefektListe)[0].height, 2); // largest area first
    EXPECT_EQ(l.AnzDoppelSpaltenDefekte, 3);
}

} // namespace
