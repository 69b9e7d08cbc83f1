/*
 * Checks searches that look for isolated bright or dark pixels, both within a window and over a
 * whole image. The tests paint outliers on a flat or noisy image, run a search and compare the
 * listed points, in image coordinates and in list order, with the expected ones. The helpers build
 * a new searcher and a new list per call, so no state passes between their calls. Tests that
 * change a parameter keep one searcher and read its block first, alter a slot and write the block
 * back before searching.
 */
#include "dravolinex/defects/BlemishBlinkerSuche001.h"

#include "BlinkerTestSupport.h"
#include "dravolinex/defects/BlemishBlinkerSuche002.h"
#include "dravolinex/defects/BlemishBlinkerSuche003.h"
#include "dravolinex/defects/BlemishBlinkerSuche005.h"
#include "dravolinex/defects/BlemishBlinkerSuche3.h"
#include "dravolinex/defects/BlemishBlinkerSucheA002.h"
#include "dravolinex/defects/BlemishBlinkerSucheB001.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using blk::BlinkerImage;
using blk::kM;
using blk::Points;

namespace {

// The number matches the variant's suffix, so 1, 2, 3 and 5 are the values to use; any other
// number also yields the 005 variant. The result is handed out through the 001 type, which lets
// the tests make the same calls on each variant.
std::unique_ptr<BlemishBlinkerSuche001> makeBlinkerSearch(int variant) {
    switch (variant) {
    case 1:
        return std::make_unique<BlemishBlinkerSuche001>(kM);
    case 2:
        return std::make_unique<BlemishBlinkerSuche002>(kM);
    case 3:
        return std::make_unique<BlemishBlinkerSuche003>(kM);
    default:
        return std::make_unique<BlemishBlinkerSuche005>(kM);
    }
}

// Only 1 and 2 are matched and everything else gives the third variant, so 5 means something
// different here than in makeBlinkerSearch.
std::unique_ptr<BlemishBlinkerSuche1> makeWhole(int variant) {
    switch (variant) {
    case 1:
        return std::make_unique<BlemishBlinkerSuche1>(kM);
    case 2:
        return std::make_unique<BlemishBlinkerSuche2>(kM);
    default:
        return std::make_unique<BlemishBlinkerSuche3>(kM);
    }
}

// The window comes by value because Suchen takes its address, which the temporary returned by
// blk::window could not supply.
Points search(int variant, BlinkerImage& im, CBereich w) {
    CBlemishPixel2 list(10000);
    makeBlinkerSearch(variant)->Suchen(&w, im.get(), &list);
    // AnzPunktDefekte is stored apart from the list's own length, so a search has to leave the two
    // equal.
    EXPECT_EQ(list.AnzPunktDefekte, list.PunktDefektListe->count());
    return blk::points(list);
}

Points searchWhole(int variant, BlinkerImage& im) {
    CBlemishPixel2 list(10000);
    makeWhole(variant)->Suchen(im.get(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, list.PunktDefektListe->count());
    return blk::points(list);
}

class BlemishBlinkerSuche001Variants : public ::testing::TestWithParam<int> {};

TEST_P(BlemishBlinkerSuche001Variants, FindsOneHotPixelAtImageCoordinates) {
    BlinkerImage im(50, 50, 1000);
    im.at(20, 17) = 3000;
    // The window starts at row 5, column 3, so the pixel sits at (15, 14) inside it. Getting (20,
    // 17) back shows that the window's origin is added to the result.
    EXPECT_EQ(search(GetParam(), im, blk::window(5, 3, 44, 40)), (Points{{20, 17}}));
    EXPECT_EQ(search(GetParam(), im, blk::whole(im)), (Points{{20, 17}}));
    BlinkerImage dark(50, 50, 1000);
    // A pixel far below its surroundings has to be found just like one far above them.
    dark.at(21, 30) = 0;
    EXPECT_EQ(search(GetParam(), dark, blk::window(5, 3, 44, 40)), (Points{{21, 30}}));
}

TEST_P(BlemishBlinkerSuche001Variants, AdjacentHotPixelsOfTwoColoursAreNotFound) {
    BlinkerImage im(50, 50, 1000);
    im.at(20, 17) = 3000;
    // Either pixel alone would be found; as direct neighbours they rule each other out.
    im.at(20, 18) = 3000;
    EXPECT_TRUE(search(GetParam(), im, blk::whole(im)).empty());
}

TEST_P(BlemishBlinkerSuche001Variants, FlatFramesAndSmallWindowsGiveNothing) {
    BlinkerImage flat(40, 40, 1234);
    EXPECT_TRUE(search(GetParam(), flat, blk::whole(flat)).empty());
    BlinkerImage im(40, 40, 1000);
    // The outlier lies inside both windows below, so an empty result comes from the window's size
    // and not from its position. Bounds are inclusive: rows 8 to 12 are five rows, columns 8 to 11
    // are four columns.
    im.at(10, 10) = 5000;
    EXPECT_TRUE(search(GetParam(), im, blk::window(8, 0, 12, 39)).empty()); // 5 rows
    EXPECT_TRUE(search(GetParam(), im, blk::window(0, 8, 39, 11)).empty()); // 4 columns
}

TEST_P(BlemishBlinkerSuche001Variants, WindowsOutsideTheImageAreRefused) {
    BlinkerImage im(40, 40, 1000);
    im.at(10, 10) = 5000;
    auto s = makeBlinkerSearch(GetParam());
    // With inclusive bounds, 40 is already one past the last row or column of a 40 x 40 image. The
    // fourth window ends at row 5, before its start at row 10.
    for (CBereich w : {blk::window(-1, 0, 30, 30), blk::window(0, 0, 40, 39), blk::window(0, 0, 39, 40),
                       blk::window(10, 10, 5, 30), blk::window(0, -7, 39, 39)}) {
        CBlemishPixel2 list(10000);
        // The leftover point gives the check its force: a refused search returns 0, which is no
        // error code, but it must also empty the list so that old points are not taken for new
        // ones.
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
        EXPECT_EQ(s->Suchen(&w, im.get(), &list), 0);
        EXPECT_EQ(list.AnzPunktDefekte, 0);
        EXPECT_EQ(s->Suchen1(&w, im.get(), &list), 0);
        EXPECT_EQ(list.AnzPunktDefekte, 0);
        // The fill value 9 has to survive, because Markieren refuses the window before writing any
        // output.
        BlinkerImage out(31, 31, 9);
        EXPECT_EQ(s->Markieren(&w, im.get(), out.get()), 0);
        EXPECT_EQ(out.at(5, 5), 9);
    }
    CBereich w = blk::whole(im);
    CBlemishPixel2 list(10000);
    // A null image or a null window is treated like a refused window: the result is 0, without
    // points and without an exception.
    EXPECT_EQ(s->Suchen(&w, nullptr, &list), 0);
    EXPECT_EQ(s->Suchen(nullptr, im.get(), &list), 0);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

TEST_P(BlemishBlinkerSuche001Variants, MarkierenWritesMarksTimesThousand) {
    BlinkerImage im(30, 30, 1000);
    // Marks are written in window coordinates, so this pixel appears in the output at (12 - 2, 13
    // - 3) = (10, 10).
    im.at(12, 13) = 3000;
    CBereich w = blk::window(2, 3, 27, 24); // 26 x 22
    BlinkerImage out(26, 22, 7);
    auto s = makeBlinkerSearch(GetParam());
    EXPECT_EQ(s->Markieren(&w, im.get(), out.get()), 0);
    // The mark of a lone pixel is 9 for variant 5 and 2 for the other three, and the output holds
    // it times 1000.
    EXPECT_EQ(out.at(10, 10), GetParam() == 5 ? 9000 : 2000);
    EXPECT_EQ(out.at(10, 11), 0);
    EXPECT_EQ(out.at(1, 10), 7); // rows 0, 1 and the last two stay
    EXPECT_EQ(out.at(24, 10), 7);
    EXPECT_EQ(out.at(10, 1), 7);
    BlinkerImage wrong(26, 21);
    // EXPECT_THROW checks just that an int is thrown, so the inner handler compares the code and
    // then throws again to let the outer check see the exception.
    EXPECT_THROW(
        {
            try {
                s->Markieren(&w, im.get(), wrong.get());
            } catch (int e) {
                EXPECT_EQ(e, dlx::kErrSizeMismatch);
                throw;
            }
        },
        int);
}

TEST_P(BlemishBlinkerSuche001Variants, ARadiusTheLowPassRefusesFindsNothingAndEnds) {
    BlinkerImage im(300, 4000, 1000);
    im.at(100, 100) = 5000;
    auto s = makeBlinkerSearch(GetParam());
    int ints[21] = {};
    double d[3] = {};
    // Reading the block first fills the searcher's other slots with their defaults, so that the
    // later SetParameter changes nothing but the radius.
    s->GetParameter(ints, d);
    // Two radii are too large and two too small. For each the search has to return 0 with an empty
    // list, although a clear outlier is present, and the same searcher must get through all four
    // in turn.
    for (int r : {5000, 0, -3, 1001}) {
        ints[dlx::defects::kBlkGaussRadius] = r;
        s->SetParameter(ints, d);
        CBereich w = blk::whole(im);
        CBlemishPixel2 list(10000);
        EXPECT_EQ(s->Suchen(&w, im.get(), &list), 0);
        EXPECT_EQ(list.AnzPunktDefekte, 0) << r;
    }
}

// Many bright and dark outliers on noise, densely around the stripe cuts: the striped search lists exactly what
// one pass over the same window lists, in the same order.
TEST_P(BlemishBlinkerSuche001Variants, StripedSearchEqualsOnePass) {
    BlinkerImage im(700, 4000);
    // The seed depends on the variant, for example 1 * 17 + 3 = 20, so each variant gets its own
    // image and sees the same one on each run.
    blk::Lcg rng(GetParam() * 17 + 3);
    for (auto& p : im.px)
        p = uint16_t(rng.range(950, 1050));
    for (int i = 0; i < 6000; ++i)
        im.at(rng.range(0, 699), rng.range(0, 3999)) = uint16_t(rng.next() % 2 ? rng.range(3000, 9000) : 0);
    for (int radius : {1, 2}) {
        auto s = makeBlinkerSearch(GetParam());
        int ints[21] = {};
        double d[3] = {};
        s->GetParameter(ints, d);
        ints[dlx::defects::kBlkGaussRadius] = radius;
        s->SetParameter(ints, d);
        // Starting away from (0, 0) makes a wrong row or column offset in a stripe show up as a
        // difference.
        CBereich w = blk::window(3, 5, 690, 3990);
        CBlemishPixel2 striped(10000), once(10000);
        s->Suchen(&w, im.get(), &striped);
        // One pass records six timing entries, so more than six proves that the window was split;
        // otherwise the comparison below would set one pass against another.
        EXPECT_GT(s->GetZeitTabelle()->count, 6); // it did stripe
        s->Suchen1(&w, im.get(), &once);
        const Points a = blk::points(striped), b = blk::points(once);
        // Two empty lists would also be equal, so a minimum number of finds is demanded first.
        EXPECT_GT(b.size(), 500u);
        EXPECT_EQ(a, b) << "radius " << radius;
        // A pixel near a cut could be reported by both stripes that meet there. A set as large as
        // the list rules out such duplicates.
        const std::set<std::pair<int, int>> distinct(a.begin(), a.end());
        EXPECT_EQ(distinct.size(), a.size());
    }
}

INSTANTIATE_TEST_SUITE_P(All, BlemishBlinkerSuche001Variants, ::testing::Values(1, 2, 3, 5),
                         [](const auto& i) { return "v00" + std::to_string(i.param); });

TEST(BlemishBlinkerSuche001Test, StripedFormAppendsOnePassEmpties) {
    BlinkerImage im(300, 4000, 1000);
    im.at(150, 2000) = 3000;
    BlemishBlinkerSuche001 s(kM);
    CBereich w = blk::whole(im);
    CBlemishPixel2 list(10000);
    // AddPunktDefekt returns the new count, which has to be stored back by hand to keep the field
    // and the list in step.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 2);
    // An image of 300 x 4000 is searched in stripes, and this path keeps the points already listed
    // and puts new ones behind them.
    s.Suchen(&w, im.get(), &list);
    EXPECT_EQ(blk::points(list), (Points{{1, 2}, {150, 2000}}));
    EXPECT_EQ(list.AnzPunktDefekte, 2);
    s.Suchen1(&w, im.get(), &list);
    EXPECT_EQ(blk::points(list), (Points{{150, 2000}}));
    BlinkerImage wide(100, 2000, 1000); // 132 rows per stripe: one pass, which empties
    wide.at(50, 50) = 3000;
    CBereich ww = blk::whole(wide);
    // The list now holds (150, 2000) and (1, 2), and both must go: 100 rows fit into one stripe,
    // so Suchen behaves like Suchen1. Whether old points survive therefore depends on the window's
    // size.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 2);
    s.Suchen(&ww, wide.get(), &list);
    EXPECT_EQ(blk::points(list), (Points{{50, 50}}));
}

TEST(BlemishBlinkerSuche001Test, TimingEntriesPerPass) {
    BlinkerImage im(100, 2000, 1000);
    BlemishBlinkerSuche001 s(kM);
    CBereich w = blk::window(10, 20, 59, 1019); // 50 x 1000
    CBlemishPixel2 list(10000);
    s.Suchen(&w, im.get(), &list);
    // The reference points into the searcher's own table, so it also shows the entries of the
    // second search further down.
    const CTimeTable& t = *s.GetZeitTabelle();
    ASSERT_EQ(t.count, 6);
    const char* texts[6] = {"Start Suche : 50 1000 0 0 ",       "Init : 50 1000 0 0 ",
                            "Gauss Tiefpass : 50 1000 0 0 ",    "BildDifferenz : 50 1000 0 0 ",
                            "BlinkerMarkierung : 50 1000 0 0 ", "BlemishExtraktion : 50 1000 0 0 "};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.ids[i], i);
        EXPECT_STREQ(t.texts[i], texts[i]);
    }
    BlinkerImage big(1000, 4000, 1000);
    CBereich bw = blk::whole(big);
    s.Suchen(&bw, big.get(), &list);
    // Each stripe adds a full set of six entries. Fifteen stripes of 66 rows cover just 990 of the
    // 1000 rows, so at least sixteen passes, or 96 entries, are needed.
    EXPECT_EQ(t.count % 6, 0);
    EXPECT_GT(t.count, 6 * 15); // stripes of 66 rows over 1000
}

TEST(BlemishBlinkerSuche001Test, RatioFindsAZeroPixelAmongDarkNeighbours) {
    BlinkerImage im(40, 40, 1000);
    im.at(20, 20) = 0;
    im.at(18, 20) = 500; // a dark same-colour neighbour
    // The neighbour at half level lies two rows above the zero pixel in the same column. Variant 2
    // still singles out the zero pixel, while variant 3 rejects it on the same image.
    EXPECT_EQ(search(2, im, blk::whole(im)), (Points{{20, 20}}));
    EXPECT_TRUE(search(3, im, blk::whole(im)).empty()); // the offset keeps d above 0, the neighbour test fails
}

TEST(BlemishBlinkerSuche001Test, GradedExtractionToleratesASameColourPartner) {
    BlinkerImage im(40, 40, 1000);
    im.at(20, 16) = 3000;
    // Two columns apart, the pixels share a colour, and each costs the other one point: the mark
    // is 8 instead of the 9 that a lone pixel gets.
    im.at(20, 18) = 3000;
    EXPECT_TRUE(search(5, im, blk::whole(im)).empty()); // each has mark 8
    BlemishBlinkerSuche005 s(kM);
    int ints[21] = {};
    double d[3] = {};
    s.GetParameter(ints, d);
    // With both tolerances at 1, a mark one below 9 is accepted and the pair is listed.
    ints[dlx::defects::kBlkTolSum] = 1;
    ints[dlx::defects::kBlkTolNeighbours] = 1;
    s.SetParameter(ints, d);
    CBereich w = blk::whole(im);
    CBlemishPixel2 list(10000);
    s.Suchen(&w, im.get(), &list);
    EXPECT_EQ(blk::points(list), (Points{{20, 16}, {20, 18}}));
}

TEST(BlemishBlinkerSuche001Test, LimitsChangeWhatIsFound) {
    BlinkerImage im(40, 40, 1000);
    im.at(20, 20) = 3000; // halved difference about 750
    BlemishBlinkerSuche001 s(kM);
    int ints[21] = {};
    double d[3] = {};
    s.GetParameter(ints, d);
    // The same contrast is found at the default limits; an upper limit of 900 lies above the
    // difference of about 750 and so excludes it.
    ints[dlx::defects::kBlkDiffUpper] = 900;
    s.SetParameter(ints, d);
    CBereich w = blk::whole(im);
    CBlemishPixel2 list(10000);
    s.Suchen(&w, im.get(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
    BlemishBlinkerSuche001 noRange(1); // M / 2 below 1: nothing is judged
    noRange.Suchen(&w, im.get(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

// The owner fills its block from the seven windowed searches in this order.
TEST(BlemishBlinkerSuche001Test, ParameterBlockDefaultsAndRoundTrip) {
    BlemishBlinkerSuche001 a(kM);
    BlemishBlinkerSuche002 b(kM);
    BlemishBlinkerSuche003 c(kM);
    BlemishBlinkerSuche005 e(kM);
    BlemishBlinkerSucheA001 f(kM);
    BlemishBlinkerSucheA002 g(kM);
    BlemishBlinkerSucheB001 h(kM);
    int ints[21];
    // The fill value exposes slots that no searcher writes: each one stores its own slots and
    // leaves the rest of the shared block alone.
    std::fill(ints, ints + 21, -12345);
    double d[3] = {};
    a.GetParameter(ints, d);
    b.GetParameter(ints, d);
    c.GetParameter(ints, d);
    e.GetParameter(ints, d);
    f.GetParameter(ints, d);
    g.GetParameter(ints, d);
    h.GetParameter(ints, d);
    const int expected[15] = {1, 300, -300, 500, -300, 250, 0, 0, 0, 100, 500, 1, 1, 5, 5};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(ints[i], expected[i]) << i;
    for (int i = 15; i < 21; ++i)
        EXPECT_EQ(ints[i], -12345) << i; // not theirs

    // Distinct values, such as 121 in slot 3 and 128 in slot 4, reveal slots that are mixed up.
    int set[21];
    for (int i = 0; i < 21; ++i)
        set[i] = 100 + 7 * i;
    int got[21] = {};
    // Clearing got first means that a matching value can come only from the searcher at hand. Slot
    // 0 is common to the first four searchers, slots 9 and 10 to the last three.
    auto roundTrip = [&](auto& s, std::initializer_list<int> own) {
        std::fill(got, got + 21, 0);
        s.SetParameter(set, d);
        s.GetParameter(got, d);
        for (int i : own)
            EXPECT_EQ(got[i], set[i]) << i;
    };
    roundTrip(a, {0, 1, 2});
    roundTrip(b, {0, 3, 4});
    roundTrip(c, {0, 3, 4, 5});
    roundTrip(e, {0, 3, 4, 5, 6, 7, 8});
    roundTrip(f, {9, 10});
    roundTrip(g, {9, 10, 11, 12});
    roundTrip(h, {9, 10, 11, 12, 13, 14});
}

TEST(BlemishBlinkerSuche1Test, WholeImageFamily) {
    for (int v : {1, 2, 3}) {
        BlinkerImage im(40, 44, 1000);
        im.at(20, 17) = 3000;
        EXPECT_EQ(searchWhole(v, im), (Points{{20, 17}})) << v;
        im.at(20, 18) = 3000;
        EXPECT_TRUE(searchWhole(v, im).empty()) << v;
        BlinkerImage flat(40, 44, 800);
        EXPECT_TRUE(searchWhole(v, flat).empty());
        // The same judgement as the windowed variant on the whole image.
        BlinkerImage noisy(60, 64);
        blk::Lcg rng(v);
        // About one pixel in forty takes any value from 0 to 9000, so weak and strong outliers are
        // both judged.
        for (auto& p : noisy.px)
            p = uint16_t(rng.next() % 40 == 0 ? rng.range(0, 9000) : rng.range(900, 1100));
        EXPECT_EQ(searchWhole(v, noisy), search(v, noisy, blk::whole(noisy))) << v;
    }
    BlinkerImage im(40, 44, 1000);
    im.at(20, 17) = 3000;
    BlemishBlinkerSuche2 s(kM);
    BlinkerImage out(40, 44, 5);
    // Without a window the marks keep the image's own coordinates, and the corner keeps its fill
    // value 5.
    s.Markieren(im.get(), out.get());
    EXPECT_EQ(out.at(20, 17), 2000);
    EXPECT_EQ(out.at(20, 16), 0);
    EXPECT_EQ(out.at(0, 0), 5);
    BlinkerImage wrong(40, 43);
    EXPECT_THROW(s.Markieren(im.get(), wrong.get()), int);
    CBlemishPixel2 list(10000);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
    // A null image still empties the list, so the point added above must not remain.
    EXPECT_EQ(s.Suchen(nullptr, &list), 0);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

} // namespace
