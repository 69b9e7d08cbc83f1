/*
 * Tests merging one defect list into another of the same image size. The merge forms the union in
 * the receiving list and classifies it again, so single defects may become a different kind; the
 * other list stays as it was. A variant also joins column defects across short gaps, and a monitor
 * callback can abort the work with an exception.
 */
#include "DefectTestSupport.h"
#include "dravolinex/defects/CBlemishPixel2.h"

using dfx::sized;

namespace {

TEST(CBlemishPixel2Merge, DifferentSizesChangeNothing) {
    CBlemishPixel2 a(10000), b(10000);
    sized(a, 40, 50);
    // One column more than a is enough for both merge variants to refuse with -1.
    sized(b, 40, 51);
    a.AnzPunktDefekte = a.PunktDefektListe->AddPunktDefekt(3, 4);
    b.AnzPunktDefekte = b.PunktDefektListe->AddPunktDefekt(3, 5);
    EXPECT_EQ(a.AddCBlemishPixel2(&b), -1);
    EXPECT_EQ(a.AddCBlemishPixel2mitSpaKrl(&b), -1);
    EXPECT_EQ(a.AnzPunktDefekte, 1);
    EXPECT_EQ((*a.PunktDefektListe)[0], PunktDefekt(3, 4));
    EXPECT_EQ(b.AnzPunktDefekte, 1);
    EXPECT_EQ(a.Spaltenanzahl, 50);
}

TEST(CBlemishPixel2Merge, UnionIsClassifiedAgain) {
    CBlemishPixel2 a(10000), b(10000);
    sized(a, 40, 50);
    sized(b, 40, 50);
    a.AnzPunktDefekte = a.PunktDefektListe->AddPunktDefekt(10, 10);
    a.AnzPunktDefekte = a.PunktDefektListe->AddPunktDefekt(30, 30);
    b.AnzPunktDefekte = b.PunktDefektListe->AddPunktDefekt(10, 11); // next to a's point: one row defect
    b.AnzDoppelSpaltenDefekte = b.DoppelSpaltenDefektListe->AddSpaltenDefekt(20, 2, 8);
    EXPECT_EQ(a.AddCBlemishPixel2(&b), 1);
    EXPECT_EQ(a.AnzPunktDefekte, 1);
    EXPECT_EQ((*a.PunktDefektListe)[0], PunktDefekt(30, 30));
    EXPECT_EQ(a.AnzZeilenDefekte, 1);
    // Columns 10 and 11 of row 10 came from different lists. They now form one row defect and have
    // left the point list.
    EXPECT_EQ((*a.ZeilenDefektListe)[0], ZeilenDefekt(10, 10, 11));
    EXPECT_EQ(a.AnzDoppelSpaltenDefekte, 1);
    EXPECT_EQ(b.AnzPunktDefekte, 1); // other unchanged
    EXPECT_EQ(a.Zeilenanzahl, 40);
}

TEST(CBlemishPixel2Merge, ColumnCorrelationClosesShortGaps) {
    CBlemishPixel2 a(10000), b(10000), c(10000);
    sized(a, 60, 50);
    sized(b, 60, 50);
    a.AnzSpaltenDefekte = a.SpaltenDefektListe->AddSpaltenDefekt(5, 10, 14);
    b.AnzSpaltenDefekte = b.SpaltenDefektListe->AddSpaltenDefekt(5, 18, 25); // gap of 3 rows < 8
    // Same start as a, because the first merge alters a; b can serve both merges.
    sized(c, 60, 50);
    c.AnzSpaltenDefekte = c.SpaltenDefektListe->AddSpaltenDefekt(5, 10, 14);
    EXPECT_EQ(a.AddCBlemishPixel2mitSpaKrl(&b), 1);
    ASSERT_EQ(a.AnzSpaltenDefekte, 1);
    // Rows 15 to 17 lie between the two parts; the correlating variant fills them, the plain one
    // keeps two defects.
    EXPECT_EQ((*a.SpaltenDefektListe)[0], SpaltenDefekt(5, 10, 25));
    EXPECT_EQ(c.AddCBlemishPixel2(&b), 1);
    EXPECT_EQ(c.AnzSpaltenDefekte, 2);
}

TEST(CBlemishPixel2Merge, ProgressTotal) {
    CBlemishPixel2 a(10000);
    EXPECT_EQ(a.GetMaxSendCount_Add(1000, 1000), 700);
}

int cancel(int, int) {
    return 1;
}

TEST(CBlemishPixel2Merge, CancelPassesTheMonitorId) {
    CBlemishPixel2 a(10000), b(10000);
    sized(a, 200, 200);
    sized(b, 200, 200);
    AblaufUeberwachung m(9);
    m.max = 100000;
    // A report at the smallest interval brings the callback in early.
    m.reportInterval = 1;
    m.SetCountMsg(&cancel);
    a.SetAblaufUeberwachung(&m);
    try {
        a.AddCBlemishPixel2(&b);
        // Reached if the merge returns normally despite the callback's request to stop.
        ADD_FAILURE();
    } catch (int e) {
        EXPECT_EQ(e, 9);
    }
    // The monitor is destroyed before a, so a must not keep pointing to it.
    a.ResetAblaufUeberwachung();
}

} // namespace
