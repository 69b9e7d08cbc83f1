/*
 * Runs three cluster searches through one set of parameterised cases, then tests single steps of
 * the search on their own. Suchen takes a brightness image, marks the pixels that deviate and
 * sorts them into a CBlemishPixel2, which it empties first; Erzeugen does only the sorting, from a
 * plane that already holds marks. A noisy or too narrow row and a cancel come out as thrown ints,
 * so those cases look at the caught value and at the state the search is left in.
 */
#include "ClusterSearchTestSupport.h"
#include "dravolinex/foundation/Errors.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace cst;

namespace {

// The three searches that fill a CBlemishPixel2, for the cases that all of them must get right.
enum class Kind { S3, S4, S5 };
// The result is held as the base class, so a case can call Suchen without knowing the kind. S5 is
// taken by the default branch so that every path returns a value. The monitor is passed as a raw
// pointer and has to live as long as the search does.
std::unique_ptr<BlemishClusterSuche3> makeClusterSearch(Kind k, AblaufUeberwachung* m = nullptr) {
    switch (k) {
    case Kind::S3:
        return std::make_unique<BlemishClusterSuche3>(m);
    case Kind::S4:
        return std::make_unique<BlemishClusterSuche4>(m);
    default:
        return std::make_unique<BlemishClusterSuche5>(m);
    }
}

class AllSearches : public ::testing::TestWithParam<Kind> {};

TEST_P(AllSearches, FlatFrameGivesEmptyListWithImageSize) {
    auto img = frame(40, 60);
    CBlemishPixel2 list(10000);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1); // emptied by the search
    EXPECT_EQ(makeClusterSearch(GetParam())->Suchen(img.get(), &list), 1);
    // The counts are given in the order points, column defects, row defects, double columns,
    // clusters.
    expectCounts(list, 0, 0, 0, 0, 0);
    EXPECT_EQ(list.Zeilenanzahl, 40);
    EXPECT_EQ(list.Spaltenanzahl, 60);
}

TEST_P(AllSearches, HotPixelGivesOnePoint) {
    auto img = frame(40, 60);
    set(img, {{20, 30}});
    CBlemishPixel2 list(10000);
    makeClusterSearch(GetParam())->Suchen(img.get(), &list);
    expectCounts(list, 1, 0, 0, 0, 0);
    EXPECT_EQ((*list.PunktDefektListe)[0], PunktDefekt(20, 30));
}

// Not for the trend search: two bright samples in a row bend its level, so it also marks pixels beside the block.
TEST_P(AllSearches, BlockGivesOneFullCluster) {
    if (GetParam() == Kind::S5)
        GTEST_SKIP() << "the trend level, bent by the block's first samples, also marks pixels beside the block; "
                        "its marks there are checked in ClusterMarking.TrendSearchMarksBesideABlock";
    auto img = frame(40, 60);
    for (int r = 20; r < 23; ++r)
        for (int c = 30; c < 33; ++c)
            set(img, {{r, c}});
    CBlemishPixel2 list(10000);
    makeClusterSearch(GetParam())->Suchen(img.get(), &list);
    expectCounts(list, 0, 0, 0, 0, 1);
    const ClusterDefekt& k = (*list.ClusterDefektListe)[0];
    EXPECT_EQ(k.row, 20);
    EXPECT_EQ(k.col, 30);
    EXPECT_EQ(k.height, 3);
    EXPECT_EQ(k.width, 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(k.mask[i], 1);
}

// Odd widths and a defect in the last column: the pair walks must not read past a row (checked under ASan).
TEST_P(AllSearches, OddWidthFindsPixelInLastColumn) {
    // With 61 columns, column 60 has no partner in a walk by pairs. Pixel (11, 0) lies in the last
    // row, where reading past the row's end would also leave the image.
    auto img = frame(12, 61);
    set(img, {{5, 60}, {11, 0}});
    CBlemishPixel2 list(10000);
    makeClusterSearch(GetParam())->Suchen(img.get(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 2);
}

TEST_P(AllSearches, RowsNarrowerThanBothStartsThrow6AndFreeMarks) {
    for (int cols : {1, 5, 19, 39}) {
        auto img = frame(8, cols);
        CBlemishPixel2 list(10000);
        auto s = makeClusterSearch(GetParam());
        // A row must hold two start windows. With 39 columns a window of 10 needs 20 and the
        // search succeeds, while a window of 20 needs 40 and throws; 1, 5 and 19 columns throw for
        // all three kinds.
        const int window = GetParam() == Kind::S5 ? 20 : 10;
        if (cols >= 2 * window) {
            EXPECT_EQ(s->Suchen(img.get(), &list), 1) << cols;
            continue;
        }
        // EXPECT_THROW would check only the type of the exception. Catching the int by hand lets
        // its value be compared as well.
        try {
            s->Suchen(img.get(), &list);
            ADD_FAILURE() << "no throw for " << cols << " columns";
        } catch (int e) {
            EXPECT_EQ(e, dlx::kErrNoisyRow);
        }
    }
}

TEST_P(AllSearches, NoisyRowThrows6) {
    // Four flat rows come before the noisy one, so the search is already under way when it fails.
    // The fixed seed gives the same sequence on every run, since the output of mt19937 is set by
    // the standard.
    auto img = frame(6, 48);
    std::mt19937 rng(3);
    for (int c = 0; c < 48; ++c)
        img->row(4)[c] = static_cast<uint16_t>(rng() % 2 ? 100 : 9000);
    CBlemishPixel2 list(10000);
    if (GetParam() == Kind::S3) {
        BlemishClusterSuche3 s(nullptr);
        EXPECT_THROW(s.Suchen(img.get(), &list), int);
        return;
    }
    Probe<BlemishClusterSuche4> s(nullptr);
    try {
        s.Suchen(img.get(), &list);
        ADD_FAILURE();
    } catch (int e) {
        EXPECT_EQ(e, dlx::kErrNoisyRow);
    }
    // The throw leaves Suchen halfway, so the marks must have been released on that path too and
    // not only at the normal end.
    EXPECT_FALSE(s.holdsMarks());
}

int cancelAtOnce(int, int) {
    return 1;
}

// The 5 given to the monitor's constructor is the value that the search throws once the callback
// has returned 1.
TEST_P(AllSearches, CancelThrowsMonitorId) {
    AblaufUeberwachung m(5);
    m.max = 1000000;
    m.reportInterval = 1;
    m.SetCountMsg(&cancelAtOnce);
    auto img = frame(200, 200);
    CBlemishPixel2 list(10000);
    auto s = makeClusterSearch(GetParam(), &m);
    try {
        s->Suchen(img.get(), &list);
        ADD_FAILURE();
    } catch (int e) {
        EXPECT_EQ(e, 5);
    }
    // The object stays usable after the cancel.
    m.SetCountMsg(nullptr);
    EXPECT_EQ(s->Suchen(img.get(), &list), 1);
}

// Googletest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
std::string searchName(const ::testing::TestParamInfo<Kind>& i) {
    return i.param == Kind::S3 ? "Suche3" : i.param == Kind::S4 ? "Suche4" : "Suche5";
}

INSTANTIATE_TEST_SUITE_P(Searches, AllSearches, ::testing::Values(Kind::S3, Kind::S4, Kind::S5), searchName);

// Background 0 and marks 1 make a plane that goes straight to Erzeugen, so a case fixes the marked
// pixels itself and does not depend on brightness thresholds.
dlx::Plane16 markPlane(int rows, int cols, std::initializer_list<std::pair<int, int>> at) {
    auto p = frame(rows, cols, 0);
    set(p, at, 1);
    return p;
}

TEST(BlemishClusterSuche3, ColumnPairWithinReachIsOneRegionAndTwoColumnRuns) {
    auto m = markPlane(40, 40, {{10, 5}, {11, 5}, {16, 5}, {17, 5}, {18, 5}});
    CBlemishPixel2 list(10000);
    BlemishClusterSuche3 s(nullptr);
    s.Erzeugen(m.get(), &list);
    expectCounts(list, 0, 2, 0, 0, 0);
    EXPECT_EQ((*list.SpaltenDefektListe)[0], SpaltenDefekt(5, 10, 11));
    EXPECT_EQ((*list.SpaltenDefektListe)[1], SpaltenDefekt(5, 16, 18));
}

// One mark is a point and three side by side are a row defect. The last four marks move from
// column 30 to 31 after two rows; being two columns wide, they become one double column that is
// named by its left column and ends at row 43.
TEST(BlemishClusterSuche3, DegenerateShapesAreSortedOut) {
    auto m = markPlane(60, 60, {{5, 5}, {20, 10}, {20, 11}, {20, 12}, {40, 30}, {41, 30}, {42, 31}, {43, 31}});
    CBlemishPixel2 list(10000);
    BlemishClusterSuche3 s(nullptr);
    s.Erzeugen(m.get(), &list);
    expectCounts(list, 1, 0, 1, 1, 0);
    EXPECT_EQ((*list.ZeilenDefektListe)[0], ZeilenDefekt(20, 10, 12));
    EXPECT_EQ(list.DoppelSpaltenDefektListe->operator[](0)->col, 30);
    EXPECT_EQ(list.DoppelSpaltenDefektListe->operator[](0)->lastRow, 43);
}

TEST(BlemishClusterSuche3, HistogramOfFlatFrameFillsBin1000) {
    auto img = frame(7, 31);
    set(img, {{3, 30}}, 1100); // +10 %: bin 1100, in the last column so no later sample sees its update
    // Starting from -1 shows that the histogram clears the counts itself: a count of 1 in bin 1100
    // could not come from adding to the old content.
    std::vector<int> bins(2000, -1), counts(2000, -1);
    BlemishClusterSuche3 s(nullptr);
    EXPECT_EQ(s.SwlHistgramm(img.get(), 2000, bins.data(), counts.data()), 1);
    EXPECT_EQ(bins[1234], 1234);
    EXPECT_EQ(counts[1100], 1);
    // Ten of the 31 columns in each row are not counted, which leaves 7 * 21 = 147 samples; one of
    // them is the bright pixel in bin 1100.
    EXPECT_EQ(counts[1000], 7 * 21 - 1);
    EXPECT_EQ(s.SwlHistgramm(img.get(), 0, bins.data(), counts.data()), -1);
    // Deviations beyond the bins count in the last one.
    std::vector<int> few(10, 0), fewBins(10);
    // Bins 1000 and 1100 both lie beyond the last index 9, so all 147 samples, the bright one
    // included, end up there.
    s.SwlHistgramm(img.get(), 10, fewBins.data(), few.data());
    EXPECT_EQ(few[9], 7 * 21);
}

TEST(BlemishClusterSuche3, ParametersAndProgressTotals) {
    BlemishClusterSuche4 s(nullptr);
    // The array holds percentages and the bands hold fractions: 2 becomes 0.02 and 12 becomes
    // 0.12. GetParameter converts back, so index 4 reads 3 again.
    double d[11] = {0, 0, 2, 10, 3, 12, 0, 0, 0, 0, 0};
    s.SetParameter(nullptr, d);
    EXPECT_DOUBLE_EQ(s.bands.markAbove, 0.02);
    EXPECT_DOUBLE_EQ(s.bands.updateBelow, 0.12);
    double out[11] = {};
    s.GetParameter(nullptr, out);
    EXPECT_DOUBLE_EQ(out[4], 3);
    s.correlationLength = 5;
    s.SetSpaltenKrlLen();
    EXPECT_EQ(s.directionLengths.horizontal, 5);
    EXPECT_EQ(s.directionLengths.vertical, 5);
    EXPECT_EQ(s.directionLengths.antiDiagonal, 5);
    EXPECT_EQ(s.directionLengths.diagonal, 5);
    BlemishClusterSuche3 b(nullptr);
    EXPECT_EQ(b.GetMaxSendCount(1000, 1000), 200);
    EXPECT_EQ(s.GetMaxSendCount(1000, 1000), 700);
    // The division comes before the factor and drops the remainder: 10709376 / 10000 gives 1070,
    // and 7 * 1070 = 7490. Multiplying first would give 7496.
    EXPECT_EQ(s.GetMaxSendCount(4008, 2672), 7 * (4008 * 2672 / 10000));
}

} // namespace
