#include "ClusterSearchTestSupport.h"
#include "dravolinex/defects/BlemishSpaltenSuche2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

using cst::expectCounts;
using cst::frame;

namespace {

// Reaches the extraction step and the work list directly.
template <class S> class ColumnProbe : public S {
public:
    explicit ColumnProbe(AblaufUeberwachung* m = nullptr) : S(m) {}
    CBlemishPixel2& work() { return this->workList_; }
    void extract(int rows, int L) {
        this->imageRows_ = rows;
        this->length_ = L;
        this->SpaltenExtraktion();
    }
    bool holdsWorkImage() const { return static_cast<bool>(this->workImage_); }
    // The band factors each cluster search was given for the run.
    const BlemishClusterSuche3::BandFactors& bands(int variant) const {
        return variant == 4 ? this->search4_->bands : static_cast<const BlemishClusterSuche3&>(*this->search5_).bands;
    }
    // What the cluster search left in the work list for the extraction.
    int pointsBefore = 0, rowsBefore = 0, clustersBefore = 0;

protected:
    int SpaltenExtraktion() override {
        pointsBefore = this->workList_.AnzPunktDefekte;
        rowsBefore = this->workList_.AnzZeilenDefekte;
        clustersBefore = this->workList_.AnzClusterDefekte;
        return S::SpaltenExtraktion();
    }
};

using Columns = std::vector<std::tuple<int, int, int>>; // (col, first, last)

Columns foundColumns(const CBlemishPixel2& l) {
    Columns c;
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*l.SpaltenDefektListe)[i];
        c.emplace_back(d.col, d.firstRow, d.lastRow);
    }
    return c;
}

Columns doubles(const CBlemishPixel2& l) {
    Columns c;
    for (int i = 0; i < l.AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt* d = (*l.DoppelSpaltenDefektListe)[i];
        c.emplace_back(d->col, d->firstRow, d->lastRow);
    }
    return c;
}

void brighten(dlx::Plane16& img, int col, int first, int last, int add) {
    for (int r = first; r <= last; ++r)
        img->row(r)[col] = uint16_t(img->row(r)[col] + add);
}

// With L = 10 only runs longer than 3 rows stay, widened by 10 rows within the image; points, rows and clusters of
// the averaged image are dropped.
TEST(BlemishSpaltenSuche1, ExtractionKeepsLongRunsWidened) {
    ColumnProbe<BlemishSpaltenSuche1> s;
    CBlemishPixel2& w = s.work();
    w.Zeilenanzahl = 200;
    w.Spaltenanzahl = 50;
    for (auto [c, f, l] :
         {std::tuple{5, 100, 103}, {6, 100, 102}, {12, 5, 20}, {14, 170, 196}, {15, 0, 199}, {16, 180, 190}})
        w.AnzSpaltenDefekte = w.SpaltenDefektListe->AddSpaltenDefekt(c, f, l);
    for (auto [c, f, l] : {std::tuple{20, 50, 52}, {22, 50, 53}})
        w.AnzDoppelSpaltenDefekte = w.DoppelSpaltenDefektListe->AddSpaltenDefekt(c, f, l);
    w.AnzPunktDefekte = w.PunktDefektListe->AddPunktDefekt(30, 30);
    w.AnzZeilenDefekte = w.ZeilenDefektListe->AddZeilenDefekt(40, 10, 30);
    w.AnzClusterDefekte = w.ClusterDefektListe->AddClusterDefekt(60, 30, 5, 5);

    s.extract(200, 10);
    // The 3-row run was replaced by the last one, which is then examined in its place; a run widened to exactly
    // the row count ends at the last row.
    EXPECT_EQ(foundColumns(w), (Columns{{5, 90, 113}, {16, 170, 199}, {12, 0, 30}, {14, 160, 199}, {15, 0, 199}}));
    EXPECT_EQ(doubles(w), (Columns{{22, 40, 63}}));
    expectCounts(w, 0, 5, 0, 1, 0);
    EXPECT_EQ(w.PunktDefektListe->count(), 0);
    EXPECT_EQ(w.ClusterDefektListe->count(), 0);
}

TEST(BlemishSpaltenSuche1, AveragingLengthIsLimitedByTheRows) {
    for (auto [rows, L, stored] :
         {std::tuple{1000, 500, 246}, {1000, 0, 1}, {1000, -7, 1}, {1000, 10, 10}, {100, 30, 21}}) {
        auto img = frame(rows, 24, 1000);
        CBlemishPixel2 list(10000);
        BlemishSpaltenSuche2 s(nullptr);
        int ints[5] = {0, L, 0, 0, 10};
        double d[11] = {0, 0, 0, 0, 0, 0, 0, 2, 10, 2, 10};
        s.SetParameter(ints, d);
        EXPECT_EQ(s.Suchen(img.get(), &list), 0);
        EXPECT_EQ(s.AveragingLength(), stored) << rows << " " << L;
        int back[5] = {};
        s.GetParameter(back, d);
        EXPECT_EQ(back[1], stored);
    }
}

TEST(BlemishSpaltenSuche1, Parameters) {
    BlemishSpaltenSuche1 s(nullptr);
    int ints[5] = {7, 7, 7, 7, 7};
    double d[11] = {};
    EXPECT_EQ(s.GetParameter(ints, d), 1);
    EXPECT_EQ(ints[1], 10);
    EXPECT_EQ(ints[4], 10);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(std::vector<double>(d + 7, d + 11), (std::vector<double>{2.0, 10.0, 2.0, 10.0}));
    double set[11] = {0, 0, 0, 0, 0, 0, 0, 1.0, 4.0, 3.0, 8.0};
    int setInts[5] = {0, 12, 0, 0, 5};
    EXPECT_EQ(s.SetParameter(setInts, set), 1);
    s.GetParameter(ints, d);
    EXPECT_EQ(ints[1], 12);
    EXPECT_EQ(ints[4], 5);
    EXPECT_EQ(std::vector<double>(d + 7, d + 11), (std::vector<double>{1.0, 4.0, 3.0, 8.0}));
    double wide[12] = {};
    wide[11] = -1; // past the block: untouched
    s.GetParameter(nullptr, wide);
    EXPECT_EQ(wide[11], -1);
    // A run hands the four bands, as fractions, to both cluster searches in their order.
    ColumnProbe<BlemishSpaltenSuche2> p;
    p.SetParameter(setInts, set);
    auto img = frame(60, 200, 1000);
    CBlemishPixel2 list(10000);
    p.Suchen(img.get(), &list);
    for (int variant : {4, 5}) {
        const BlemishClusterSuche3::BandFactors& b = p.bands(variant);
        EXPECT_EQ(std::vector<double>({b.markAbove, b.updateAbove, b.markBelow, b.updateBelow}),
                  (std::vector<double>{0.01, 0.04, 0.03, 0.08}))
            << variant;
    }
    // Defaults: (a x b) / 20000 for the filter, 7 x (a x b / 10000) for the search and again for the merge.
    BlemishSpaltenSuche1 fresh(nullptr);
    EXPECT_EQ(fresh.GetMaxSendCount(1000, 1000), 50 + 14 * 100);
    EXPECT_EQ(fresh.GetMaxSendCount(100, 150), 0 + 14 * 1);
}

// A defective column is found over its whole length; the bright block and the short bright row, which the
// averaging turns into clusters, never reach the list. (The level-and-trend search of variant 5 lets the block's
// cluster cut into the column, so that variant sees the column alone.)
TEST(BlemishSpaltenSuche1, FindsColumnsOnly) {
    for (int variant : {10, 5}) {
        auto img = frame(200, 120, 1000);
        brighten(img, 30, 0, 199, 600);
        if (variant == 10) {
            for (int r = 100; r < 120; ++r)
                for (int c = 60; c < 80; ++c)
                    img->row(r)[c] = 3000;
            for (int c = 85; c < 110; ++c)
                img->row(50)[c] = 4000;
        }
        CBlemishPixel2 list(10000);
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(3, 3); // reset by the run
        ColumnProbe<BlemishSpaltenSuche2> s;
        int ints[5] = {0, 10, 0, 0, variant};
        double d[11] = {0, 0, 0, 0, 0, 0, 0, 2, 10, 2, 10};
        s.SetParameter(ints, d);
        EXPECT_EQ(s.Suchen(img.get(), &list), 0);
        SCOPED_TRACE(variant);
        EXPECT_EQ(foundColumns(list), (Columns{{30, 0, 199}}));
        expectCounts(list, 0, 1, 0, 0, 0);
        EXPECT_EQ(list.Zeilenanzahl, 200);
        EXPECT_EQ(list.Spaltenanzahl, 120);
        EXPECT_GT(s.WorkList().AnzSpaltenDefekte, 0);
        if (variant == 10) {
            EXPECT_GT(s.clustersBefore, 0) << "the averaged block and row were not clusters";
        }
    }
}

TEST(BlemishSpaltenSuche1, AdjacentColumnsAreADoubleColumn) {
    auto img = frame(200, 60, 1000);
    brighten(img, 20, 0, 199, 600);
    brighten(img, 21, 0, 199, 600);
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche2 s(nullptr);
    s.Suchen(img.get(), &list);
    EXPECT_EQ(doubles(list), (Columns{{20, 0, 199}}));
    expectCounts(list, 0, 0, 0, 1, 0);
}

// A short column defect: found on the averaged image over its length plus the window, then widened by L.
TEST(BlemishSpaltenSuche1, ShortColumnIsWidened) {
    auto img = frame(300, 60, 1000);
    brighten(img, 25, 120, 179, 800);
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche2 s(nullptr);
    s.Suchen(img.get(), &list);
    ASSERT_EQ(list.AnzSpaltenDefekte, 1);
    const SpaltenDefekt& d = (*list.SpaltenDefektListe)[0];
    EXPECT_EQ(d.col, 25);
    EXPECT_LE(d.firstRow, 120 - 10);
    EXPECT_GE(d.lastRow, 179 + 10);
    EXPECT_GE(d.firstRow, 120 - 3 * 10);
    EXPECT_LE(d.lastRow, 179 + 3 * 10);
}

// The plain mean spreads one strong pixel along its column into a column defect; the trimmed mean drops it.
TEST(BlemishSpaltenSuche1, PlainMeanSpreadsAPixelTrimmedMeanDoesNot) {
    auto img = frame(200, 60, 1000);
    img->row(100)[30] = 16000;
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche1 plain(nullptr);
    plain.Suchen(img.get(), &list);
    ASSERT_EQ(list.AnzSpaltenDefekte, 1);
    EXPECT_EQ((*list.SpaltenDefektListe)[0].col, 30);
    BlemishSpaltenSuche2 trimmed(nullptr);
    trimmed.Suchen(img.get(), &list);
    expectCounts(list, 0, 0, 0, 0, 0);
}

// Under 20 rows no window fits: the work image is never classified and the reset list of the image's size comes
// back. From 20 rows on the search runs with L = 1.
TEST(BlemishSpaltenSuche1, ShortImagesGiveAnEmptyList) {
    for (int rows : {19, 12, 1, 0}) {
        auto img = frame(rows, 40, 1000);
        if (rows > 0)
            brighten(img, 10, 0, rows - 1, 600);
        CBlemishPixel2 list(10000);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(3, 0, 5);
        for (BlemishSpaltenSuche1* s : {static_cast<BlemishSpaltenSuche1*>(new ColumnProbe<BlemishSpaltenSuche1>()),
                                        static_cast<BlemishSpaltenSuche1*>(new ColumnProbe<BlemishSpaltenSuche2>())}) {
            std::unique_ptr<BlemishSpaltenSuche1> owned(s);
            EXPECT_EQ(s->Suchen(img.get(), &list), 0);
            expectCounts(list, 0, 0, 0, 0, 0);
            EXPECT_EQ(list.Zeilenanzahl, rows);
            EXPECT_EQ(list.Spaltenanzahl, 40);
            EXPECT_EQ(s->WorkList().Zeilenanzahl, 0) << "the cluster search never ran";
            EXPECT_EQ(s->GetTimeTable()->count, 2);
        }
    }
    auto img = frame(20, 40, 1000);
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche2 s(nullptr);
    EXPECT_EQ(s.Suchen(img.get(), &list), 0);
    EXPECT_EQ(s.AveragingLength(), 1);
    EXPECT_EQ(s.WorkList().Zeilenanzahl, 20);
}

TEST(BlemishSpaltenSuche1, RefusesMissingArguments) {
    auto img = frame(40, 40, 1000);
    CBlemishPixel2 list(10000);
    CI2Matrix noPixels;
    noPixels.rows = noPixels.columns = 40;
    BlemishSpaltenSuche2 s(nullptr);
    EXPECT_EQ(s.Suchen(nullptr, &list), -1);
    EXPECT_EQ(s.Suchen(img.get(), nullptr), -1);
    EXPECT_EQ(s.Suchen(&noPixels, &list), -1);
}

// Without a monitor of its own the search leaves the list's monitor in place, also for the merge.
TEST(BlemishSpaltenSuche1, ListKeepsItsMonitorWithoutOne) {
    auto img = frame(100, 40, 1000);
    brighten(img, 20, 0, 99, 600);
    CBlemishPixel2 list(10000);
    AblaufUeberwachung callers(3);
    list.SetAblaufUeberwachung(&callers);
    BlemishSpaltenSuche2 s(nullptr);
    EXPECT_EQ(s.Suchen(img.get(), &list), 0);
    EXPECT_EQ(list.AnzSpaltenDefekte, 1);
    EXPECT_EQ(list.Ueberwachung, &callers);
    list.ResetAblaufUeberwachung();
}

TEST(BlemishSpaltenSuche1, TimingTable) {
    auto img = frame(100, 40, 1000);
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche2 s(nullptr);
    s.Suchen(img.get(), &list);
    const CTimeTable& t = *s.GetTimeTable();
    ASSERT_GE(t.count, 5);
    EXPECT_STREQ(t.texts[0], "ParameterInitUndCheck : 100 40 0 0");
    EXPECT_STREQ(t.texts[1], "SpaltenMittelung : 100 40 0 0");
    EXPECT_STREQ(t.texts[t.count - 2], "SpaltenExtraktion : 100 40 0 0");
    EXPECT_STREQ(t.texts[t.count - 1], "AddCBlemishPixel2 : 100 40 0 0");
}

struct CancelAfter {
    int calls = 0;
    int limit = 0;
};

int cancelAfter(int, int, void* context) {
    auto* c = static_cast<CancelAfter*>(context);
    return ++c->calls > c->limit ? 1 : 0;
}

// A cancel at every report of the run leaves with the monitor's id, the work image released and the caller's list
// back on its own monitor; without a cancel the run completes.
TEST(BlemishSpaltenSuche1, CancelAtEveryReport) {
    auto img = frame(120, 100, 1000);
    brighten(img, 30, 0, 119, 600);
    bool completed = false;
    int cancels = 0, inMerge = 0;
    for (int limit = 0; limit < 1000 && !completed; ++limit) {
        AblaufUeberwachung m(5);
        m.max = 1000000;
        m.reportInterval = 1;
        CancelAfter c{0, limit};
        m.context = &c;
        m.SetCountMsgmC(&cancelAfter);
        ColumnProbe<BlemishSpaltenSuche2> s(&m);
        CBlemishPixel2 list(10000);
        try {
            EXPECT_EQ(s.Suchen(img.get(), &list), 0);
            completed = true;
            EXPECT_EQ(list.AnzSpaltenDefekte, 1);
        } catch (int e) {
            EXPECT_EQ(e, 5);
            ++cancels;
            const CTimeTable& t = *s.GetTimeTable(); // the merge runs after the extraction's entry
            inMerge += t.count > 0 && std::strncmp(t.texts[t.count - 1], "SpaltenExtraktion", 17) == 0;
        }
        EXPECT_FALSE(s.holdsWorkImage());
        EXPECT_EQ(list.Ueberwachung, &list.EigeneUeberwachung) << limit;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(cancels, 2);
    EXPECT_GT(inMerge, 0) << "no cancel reached the merge";
}

} // namespace
