/*
 * Checks the search that sorts interior pixels into single points, column pieces and row pieces,
 * and the two ways its smoothness and deviation limits are derived. FixedLimits runs the shared
 * classification and copy steps at limits a test picks, which separates them from the statistics;
 * its results are compared with defects worked out by hand or with the slow rescan in
 * referenceSearch. BlemishSuche2 and BlemishSuche4 run whole, and their limits are compared with
 * referenceLimits. The caller's list holds the result after any trimming to the word budget,
 * whereas the work lists inside the search stay untrimmed.
 */
#include "ClusterSearchTestSupport.h"
#include "PixelSearchReference.h"
#include "dravolinex/defects/BlemishSuche2.h"
#include "dravolinex/defects/BlemishSuche4.h"
#include "dravolinex/defects/CBlemishPixel2.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

using cst::frame;

namespace {

// The classification and copy of the search at limits the test chooses.
class FixedLimits : public BlemishSuche1 {
public:
    FixedLimits(int t1, int t2, int budget = 10000) : BlemishSuche1(budget), fixedT1_(t1), fixedT2_(t2) {}
    int Suchen(CI2Matrix* image, CBlemishPixel* list) override {
        if (!accept(image, list))
            return -1;
        image_ = image;
        list_ = list;
        // The order matters: the set-up reads image_ and list_, the limits must stand before
        // pixels are classified, and the copy comes last because it picks from what the
        // classification found.
        ParameterInitUndCheck();
        InitPointer();
        SchwellenBerechnung();
        PixelBlemishSuche();
        PixelBlemishCopy();
        return 1;
    }
    // Strength of a work list entry: for a point its deviation, for a piece the sum over its
    // pixels rather than their mean.
    long long pointKey(int i) const { return points_[i].key; }
    long long columnKey(int i) const { return columnPieces_[i].key; }
    long long rowKey(int i) const { return rowPieces_[i].key; }

protected:
    int ParameterInitUndCheck() override {
        initCommon(image_, list_);
        return 1;
    }
    int SchwellenBerechnung() override {
        t1_ = fixedT1_;
        t2_ = fixedT2_;
        return 1;
    }

private:
    // Kept apart from t1_ and t2_ and copied there by SchwellenBerechnung, which Suchen calls
    // after the common set-up.
    int fixedT1_, fixedT2_;
};

// Vectors compare element by element, so two results are equal only if their entries also come in
// the same order.
struct Found {
    std::vector<std::pair<int, int>> points;              // (row, col)
    std::vector<std::tuple<int, int, int>> columns, rows; // (col, first, last), (row, first, last)
    bool operator==(const Found&) const = default;
};

// Reads as many entries as the Anz counters state, not as many as the sub-lists could hold, so a
// counter out of step with its list shows up as a wrong result.
Found found(const CBlemishPixel& l) {
    Found f;
    for (int i = 0; i < l.AnzPunktDefekte; ++i)
        f.points.emplace_back((*l.PunktDefektListe)[i].row, (*l.PunktDefektListe)[i].col);
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*l.SpaltenDefektListe)[i];
        f.columns.emplace_back(d.col, d.firstRow, d.lastRow);
    }
    for (int i = 0; i < l.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& d = (*l.ZeilenDefektListe)[i];
        f.rows.emplace_back(d.row, d.firstCol, d.lastCol);
    }
    return f;
}

// Deterministic noise around a level (uniform in [-amp, amp]).
dlx::Plane16 noisyFrame(int rows, int cols, int level, int amp, unsigned seed) {
    dlx::Plane16 p(rows, cols);
    unsigned s = seed;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Unsigned arithmetic wraps by definition, so a seed reproduces its frame. The bits
            // from 16 upwards feed the modulus: at amp 20 the remainder is 0 to 40, which becomes
            // -20 to 20.
            s = s * 1103515245u + 12345u;
            // The level must be at least amp, or the sum could turn negative and wrap in uint16_t.
            p->row(r)[c] = uint16_t(level + int((s >> 16) % unsigned(2 * amp + 1)) - amp);
        }
    return p;
}

// Reference: the classes pixel by pixel, pieces joined by a linear scan of the piece lists.
using RefMeasure = psr::Measure;
using psr::measure;

// Walks the interior in raster order and asks psr::kind about each pixel: 1 is a point, 2 belongs
// to a column piece, 3 to a row piece, and other values are dropped. Pieces therefore stand in the
// order of their first pixels, and the searched lists must share that order.
Found referenceSearch(const CI2Matrix& m, int t1, int t2) {
    Found f;
    for (int r = 3; r < m.rows - 3; ++r)
        for (int c = 3; c < m.columns - 3; ++c) {
            const int kind = psr::kind(m, r, c, t1, t2);
            if (kind == 1)
                f.points.emplace_back(r, c);
            bool joined = false;
            if (kind == 2) {
                // A piece grows only from the pixel directly above, so a gap of one row starts a
                // new piece: rows 15, 16, 18 and 19 give 15 to 16 and 18 to 19.
                for (auto& [col, first, last] : f.columns)
                    if (col == c && last == r - 1 && !joined) {
                        last = r;
                        joined = true;
                    }
                if (!joined)
                    f.columns.emplace_back(c, r, r);
            }
            if (kind == 3) {
                // The same joining along a row: the piece must have ended at column c - 1.
                for (auto& [row, first, last] : f.rows)
                    if (row == r && last == c - 1 && !joined) {
                        last = c;
                        joined = true;
                    }
                if (!joined)
                    f.rows.emplace_back(r, c, c);
            }
        }
    return f;
}

TEST(BlemishSuche1, HotPixelInFlatFieldIsOnePoint) {
    auto img = frame(40, 40, 100);
    img->row(20)[17] = 4000;
    CBlemishPixel2 list(10000);
    FixedLimits s(200, 200);
    EXPECT_EQ(s.Suchen(img.get(), &list), 1);
    EXPECT_EQ(found(list), (Found{{{20, 17}}, {}, {}}));
    EXPECT_EQ(s.pointKey(0), 3900);
    EXPECT_EQ(s.Undecided(), 0);

    // The deviation is 4000 - 100 = 3900. A limit of exactly 3900 lists nothing, so the deviation
    // has to exceed the limit.
    FixedLimits high(200, 3900);
    high.Suchen(img.get(), &list);
    EXPECT_EQ(found(list), Found{});
}

// A vertical segment of 7 is one column piece; one of 5 breaks into two pieces of 2 around its middle pixel,
// whose vertical prediction is smooth but misses by 1950. The horizontal forms give row pieces.
TEST(BlemishSuche1, SegmentsArePieces) {
    auto seg = [](int length, bool vertical) {
        auto img = frame(40, 40, 100);
        for (int k = 0; k < length; ++k)
            (vertical ? img->row(15 + k)[20] : img->row(20)[15 + k]) = 4000;
        return img;
    };
    CBlemishPixel2 list(10000);
    // One search object and one list serve all three runs, so anything left over from an earlier
    // run would break the next comparison.
    FixedLimits s(200, 200);

    auto v7 = seg(7, true);
    s.Suchen(v7.get(), &list);
    EXPECT_EQ(found(list), (Found{{}, {{20, 15, 21}}, {}}));
    // Seven pixels, each 3900 above the field, add up to 27300.
    EXPECT_EQ(s.columnKey(0), 27300);

    auto v5 = seg(5, true);
    s.Suchen(v5.get(), &list);
    EXPECT_EQ(found(list), (Found{{{17, 20}}, {{20, 15, 16}, {20, 18, 19}}, {}}));
    EXPECT_EQ(s.pointKey(0), 3900);

    auto h7 = seg(7, false);
    s.Suchen(h7.get(), &list);
    EXPECT_EQ(found(list), (Found{{}, {}, {{20, 15, 21}}}));
    EXPECT_EQ(s.rowKey(0), 27300);
}

// In a 40 x 40 image the examined indices run from 3 to 36, so 2 and 37 are the nearest positions
// passed over.
TEST(BlemishSuche1, OutermostThreeRowsAndColumnsAreNeverExamined) {
    for (auto [r, c, expected] : {std::tuple{2, 20, 0},
                                  {20, 2, 0},
                                  {37, 20, 0},
                                  {20, 37, 0},
                                  {3, 20, 1},
                                  {20, 36, 1},
                                  {36, 36, 1},
                                  {0, 0, 0}}) {
        auto img = frame(40, 40, 100);
        img->row(r)[c] = 4000;
        CBlemishPixel2 list(10000);
        FixedLimits s(200, 200);
        s.Suchen(img.get(), &list);
        EXPECT_EQ(list.AnzPunktDefekte, expected) << r << "," << c;
    }
}

// Budget 21 fits a point and a column piece (16 + 2 + 3 words). Under it the greedy choice takes the stronger
// candidate first (ties to the point) and stops at the first one that does not fit.
TEST(BlemishSuche1, ResultBudget) {
    struct Case {
        int budget;
        uint16_t pointValue;
        int points, columns;
    };
    // If everything fits, the budget may be met exactly, as with 21. In the greedy choice the
    // words used must stay below it: the point needs 18 and is taken at 19 but not at 18, the
    // piece needs 19 and is taken at 20 but not at 19. At budget 19 with value 2000 the stronger
    // piece comes first and fails, which ends the choice, although the point alone would have
    // fitted.
    for (Case k : {Case{21, 4000, 1, 1}, Case{10000, 4000, 1, 1}, Case{19, 4000, 1, 0}, Case{19, 2000, 0, 0},
                   Case{20, 2000, 0, 1}, Case{18, 4000, 0, 0}, Case{16, 4000, 0, 0}, Case{-5, 4000, 0, 0}}) {
        for (bool rowPiece : {false, true}) { // the same segment standing, then lying
            auto img = frame(40, 40, 100);
            img->row(10)[10] = k.pointValue;
            for (int i = 20; i < 27; ++i)
                (rowPiece ? img->row(30)[i] : img->row(i)[30]) = 4000; // mean key 3900
            CBlemishPixel2 list(10000);
            FixedLimits s(200, 200, k.budget);
            s.Suchen(img.get(), &list);
            SCOPED_TRACE(testing::Message() << k.budget << (rowPiece ? " row piece" : " column piece"));
            EXPECT_EQ(list.AnzPunktDefekte, k.points);
            EXPECT_EQ(rowPiece ? list.AnzZeilenDefekte : list.AnzSpaltenDefekte, k.columns);
            EXPECT_EQ(rowPiece ? list.AnzSpaltenDefekte : list.AnzZeilenDefekte, 0);
            // The result lists have room for exactly the chosen entries, including none at all.
            EXPECT_EQ(list.PunktDefektListe->capacity(), k.points);
            EXPECT_EQ(rowPiece ? list.ZeilenDefektListe->capacity() : list.SpaltenDefektListe->capacity(), k.columns);
            EXPECT_EQ(s.Points(), 1); // the work lists keep everything found
        }
    }
}

// Trimming keeps the strongest entries, ordered strongest first.
TEST(BlemishSuche1, TrimmedResultIsStrongestFirst) {
    auto img = frame(60, 60, 100);
    const uint16_t v[] = {1000, 3000, 2000, 5000};
    for (int i = 0; i < 4; ++i)
        img->row(10 + 10 * i)[10 + 10 * i] = v[i];
    CBlemishPixel2 list(10000);
    // Three points take 16 + 2 x 3 = 22 words, which is below 23, while all four would need 24.
    // The weakest, 1000 at (10, 10), is dropped.
    FixedLimits s(200, 200, 16 + 2 * 3 + 1);
    s.Suchen(img.get(), &list);
    EXPECT_EQ(found(list).points, (std::vector<std::pair<int, int>>{{40, 40}, {20, 20}, {30, 30}}));
}

TEST(BlemishSuche1, ClassificationMatchesReference) {
    for (auto [t1, t2, seed] : {std::tuple{40, 25, 1u}, {60, 10, 2u}, {25, 40, 3u}, {200, 200, 4u}}) {
        auto img = noisyFrame(53, 61, 500, 20, seed);
        for (int r = 10; r < 30; ++r)
            img->row(r)[33] += 300; // a column piece among the noise
        CBlemishPixel2 list(10000);
        // The interior has 47 x 55 = 2585 pixels. Even at 3 words each they need 7771 words with
        // the 16 fixed ones, so the default budget of 10000 never trims and the lists keep the
        // raster order of the reference.
        FixedLimits s(t1, t2);
        s.Suchen(img.get(), &list);
        const Found ref = referenceSearch(*img, t1, t2);
        SCOPED_TRACE(::testing::Message() << t1 << " " << t2);
        EXPECT_EQ(found(list), ref);
        // Without a piece in the reference, the comparison would say nothing about joining.
        EXPECT_GE(ref.columns.size() + ref.rows.size(), 1u);
    }
}

// Images under 7 x 7 have no window: empty lists of the image's size, limits 200; clusters and double columns of
// the list stay.
TEST(BlemishSuche1, SmallImagesGiveEmptyLists) {
    // 6 x 40 and 40 x 6 fall short in one dimension alone, which is enough to leave no window.
    for (auto [rows, cols] : {std::pair{6, 6}, {6, 40}, {40, 6}, {1, 1}, {0, 0}, {0, 9}}) {
        auto img = frame(rows, cols, 100);
        CBlemishPixel2 list(10000);
        // Filled beforehand, so the run has to clear the points, columns and rows itself and pass
        // over the double column.
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(1, 0, 3);
        list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(1, 0, 3);
        list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(2, 0, 3);
        BlemishSuche2 s2(10000);
        BlemishSuche4 s4(10000);
        for (BlemishSuche1* s : {static_cast<BlemishSuche1*>(&s2), static_cast<BlemishSuche1*>(&s4)}) {
            SCOPED_TRACE(::testing::Message() << rows << "x" << cols);
            EXPECT_EQ(s->Suchen(img.get(), &list), 1);
            EXPECT_EQ(found(list), Found{});
            EXPECT_EQ(list.Zeilenanzahl, rows);
            EXPECT_EQ(list.Spaltenanzahl, cols);
            EXPECT_EQ(list.AnzDoppelSpaltenDefekte, 1);
            EXPECT_EQ(s->SmoothnessLimit(), 200);
            EXPECT_EQ(s->DeviationLimit(), 200);
        }
    }
}

TEST(BlemishSuche1, RefusesMissingArguments) {
    auto img = frame(10, 10, 100);
    CBlemishPixel2 list(10000);
    CI2Matrix noPixels;
    // A matrix with a size but no pixel data given to it must be refused just like a null image.
    noPixels.rows = noPixels.columns = 10;
    BlemishSuche4 s(10000);
    EXPECT_EQ(s.Suchen(nullptr, &list), -1);
    EXPECT_EQ(s.Suchen(img.get(), nullptr), -1);
    EXPECT_EQ(s.Suchen(&noPixels, &list), -1);
}

// A flat image has widths 0: both variants end with limits 0, every pixel undecided, nothing listed.
TEST(BlemishSuche1, FlatImageFindsNothing) {
    auto img = frame(30, 30, 700);
    CBlemishPixel2 list(10000);
    BlemishSuche2 s2(10000);
    BlemishSuche4 s4(10000);
    for (BlemishSuche1* s : {static_cast<BlemishSuche1*>(&s2), static_cast<BlemishSuche1*>(&s4)}) {
        s->Suchen(img.get(), &list);
        EXPECT_EQ(found(list), Found{});
        EXPECT_EQ(s->SmoothnessLimit(), 0);
        EXPECT_EQ(s->DeviationLimit(), 0);
        // Three pixels are left out on each side, so 30 - 6 = 24 are examined in each direction.
        EXPECT_EQ(s->Undecided(), 24 * 24);
    }
}

// Reference limits: both widths from the sample standard deviations, the factor variant at w x factor.
struct RefLimits {
    // Bin widths of the two histograms, each a quarter of a standard deviation, so 150 bins reach
    // 37.5 deviations.
    double w1, w2;
    int t1Histogram, t2Histogram;
};

// Measures each interior pixel in both directions and pools the samples, so one pair of limits
// serves columns and rows alike.
RefLimits referenceLimits(const CI2Matrix& m) {
    std::vector<RefMeasure> all;
    for (int r = 3; r < m.rows - 3; ++r)
        for (int c = 3; c < m.columns - 3; ++c) {
            all.push_back(measure(m, r, c, 0, 1));
            all.push_back(measure(m, r, c, 1, 0));
        }
    const double n = double(all.size());
    double ss = 0, ss2 = 0, se = 0, se2 = 0;
    for (const auto& x : all) {
        ss += x.s;
        ss2 += double(x.s) * x.s;
        se += x.e;
        se2 += double(x.e) * x.e;
    }
    RefLimits l;
    // Sample variance from the running sums, divided by n - 1. The widths come from the signed s
    // and e, while the histogram limits below use ab and the absolute value of e.
    l.w1 = 0.25 * std::sqrt((ss2 - ss * ss / n) / (n - 1));
    l.w2 = 0.25 * std::sqrt((se2 - se * se / n) / (n - 1));
    // The 99.5 % points: the smallest upper bin edge k x w with at least that share at or below bin k - 1.
    const long long target = (long long)(n * 995.0 / 1000.0);
    // A value falls in bin value / w, truncated, and the first k whose lower bins together hold
    // the target gives the limit int(k * w). With 2870 samples the target is 2855, so up to 15 may
    // lie above. The division needs a width above zero, hence a frame with noise.
    auto limit = [&](auto value, double w) {
        for (int k = 1; k <= 150; ++k) {
            long long below = 0;
            for (const auto& x : all)
                below += (long long)(value(x) / w) < k;
            if (below >= target)
                return int(k * w);
        }
        // The first 150 bins do not reach the target, so the limit is set at 151 widths.
        return int(151 * w);
    };
    l.t1Histogram = limit([](const RefMeasure& x) { return double(x.ab); }, l.w1);
    l.t2Histogram = limit([](const RefMeasure& x) { return double(std::abs(x.e)); }, l.w2);
    return l;
}

TEST(BlemishSuche2, LimitsAreTheHistogramPoints) {
    for (unsigned seed : {5u, 6u}) {
        auto img = noisyFrame(41, 47, 1000, 30, seed);
        // One strong pixel, which must still be listed although it takes part in the statistics
        // that set the limits.
        img->row(20)[20] = 5000;
        const RefLimits ref = referenceLimits(*img);
        CBlemishPixel2 list(10000);
        BlemishSuche2 s(10000);
        s.Suchen(img.get(), &list);
        EXPECT_EQ(s.SmoothnessLimit(), ref.t1Histogram);
        EXPECT_EQ(s.DeviationLimit(), ref.t2Histogram);
        for (int h = 0; h < 2; ++h) {
            unsigned long long total = 0;
            for (int i = 0; i < BlemishSuche2::kEntries; ++i)
                total += s.Histogram(h)[i];
            // The interior of a 41 x 47 image is 35 x 41 pixels, each measured in two directions.
            // The total must match, so no sample may be dropped, however large it is.
            EXPECT_EQ(total, 2ull * 35 * 41);
        }
        EXPECT_GE(list.AnzPunktDefekte, 1);
    }
}

TEST(BlemishSuche4, LimitsFollowTheFactors) {
    auto img = noisyFrame(41, 47, 1000, 30, 9);
    const RefLimits ref = referenceLimits(*img);
    CBlemishPixel2 list(10000);
    BlemishSuche4 s(10000);
    EXPECT_DOUBLE_EQ(s.Factor1(), 20.0);
    EXPECT_DOUBLE_EQ(s.Factor2(), 20.0);
    s.Suchen(img.get(), &list);
    const int t1 = s.SmoothnessLimit(), t2 = s.DeviationLimit();
    EXPECT_EQ(t1, int(ref.w1 * 20.0));
    EXPECT_EQ(t2, int(ref.w2 * 20.0));

    // Entry 0 of the integers is the result budget, entries 0 and 1 of the doubles are the
    // factors. The smaller budget can shorten the list but has no effect on the limits.
    int ints[5] = {1234, 0, 0, 0, 0};
    double doubles[11] = {10.0, 10.0};
    EXPECT_EQ(s.SetParameter(ints, doubles), 0);
    s.Suchen(img.get(), &list);
    // Halving the factor agrees with integer division in spite of the truncation: a product of
    // 45.6 gives 45, its half 22.8 gives 22, and 45 / 2 is 22 too.
    EXPECT_EQ(s.SmoothnessLimit(), t1 / 2);
    EXPECT_EQ(s.DeviationLimit(), t2 / 2);

    int backInts[5] = {};
    double backDoubles[11] = {};
    EXPECT_EQ(s.GetParameter(backInts, backDoubles), 0);
    EXPECT_EQ(backInts[0], 1234);
    EXPECT_DOUBLE_EQ(backDoubles[0], 10.0);
    EXPECT_DOUBLE_EQ(backDoubles[1], 10.0);

    // Factors no limit can hold saturate instead of overflowing.
    double wild[11] = {1e300, std::nan("")};
    // Converting such products straight to int would be undefined behaviour, so the limits are
    // pinned instead: the huge factor ends at INT_MAX and the NaN at 0. The integer block may be
    // null here.
    s.SetParameter(nullptr, wild);
    s.Suchen(img.get(), &list);
    EXPECT_EQ(s.SmoothnessLimit(), INT_MAX);
    EXPECT_EQ(s.DeviationLimit(), 0);
    // Large factors show the widths to six places: the statistics are those of every measured sample.
    double fine[11] = {1e6, 1e6};
    s.SetParameter(nullptr, fine);
    s.Suchen(img.get(), &list);
    EXPECT_EQ(s.SmoothnessLimit(), int(ref.w1 * 1e6));
    EXPECT_EQ(s.DeviationLimit(), int(ref.w2 * 1e6));
}

// For this search the budget in entry 0 is read and written with a null block of doubles, and a
// new value can be read back without a run in between.
TEST(BlemishSuche2, BudgetParameter) {
    BlemishSuche2 s(10000);
    int ints[5] = {};
    EXPECT_EQ(s.GetParameter(ints, nullptr), 0);
    EXPECT_EQ(ints[0], 10000);
    ints[0] = 40;
    EXPECT_EQ(s.SetParameter(ints, nullptr), 0);
    EXPECT_EQ(s.BudgetWords(), 40);
}

} // namespace
