/*
 * Checks three related searches for isolated pixels, which share one parameter block and are
 * picked by the numbers 0, 1 and 2. Most cases go through a helper that loads the defaults, lets
 * the test change single slots, runs the search on a window and returns the points in image
 * coordinates. The remaining cases call the searchers directly to look at timing entries, thrown
 * error codes and the form that adds finds into a plane of counts.
 */
#include "BlinkerTestSupport.h"
#include "dravolinex/defects/BlemishBlinkerSucheA002.h"
#include "dravolinex/defects/BlemishBlinkerSucheB001.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using blk::BlinkerImage;
using blk::kM;
using blk::Points;
using namespace dlx::defects;

namespace {

// Runs one of the three searches with the block's defaults changed by tweak.
Points run(int variant, BlinkerImage& im, CBereich w, const std::function<void(int*)>& tweak = {},
           CBlemishPixel2* keep = nullptr) {
    int ints[21] = {};
    double d[3] = {};
    // A caller that wants to look at the list afterwards, or to start with points already in it,
    // passes keep; otherwise a fresh list serves this one call.
    CBlemishPixel2 own(10000);
    CBlemishPixel2& list = keep ? *keep : own;
    // The order matters: the defaults must be read before tweak runs, since ints holds zeros until
    // then, and the block must be written back before the search. The lambda is generic because it
    // is called with three different searcher types.
    auto go = [&](auto& s) {
        s.GetParameter(ints, d);
        if (tweak)
            tweak(ints);
        s.SetParameter(ints, d);
        EXPECT_EQ(s.Suchen(&w, im.get(), &list), 0);
    };
    if (variant == 0) {
        BlemishBlinkerSucheA001 s(kM);
        go(s);
    } else if (variant == 1) {
        BlemishBlinkerSucheA002 s(kM);
        go(s);
    } else {
        BlemishBlinkerSucheB001 s(kM);
        go(s);
    }
    EXPECT_EQ(list.AnzPunktDefekte, list.PunktDefektListe->count());
    return blk::points(list);
}

class BlemishBlinkerSucheA001Variants : public ::testing::TestWithParam<int> {};

TEST_P(BlemishBlinkerSucheA001Variants, FindsOneHotPixelNotAnAdjacentPair) {
    BlinkerImage im(50, 50, 1000);
    im.at(20, 17) = 3000;
    EXPECT_EQ(run(GetParam(), im, blk::window(5, 3, 44, 40)), (Points{{20, 17}}));
    EXPECT_EQ(run(GetParam(), im, blk::whole(im)), (Points{{20, 17}}));
    // The image is reused, so the pixel found a moment ago is now rejected purely because of its
    // new neighbour.
    im.at(20, 18) = 3000;
    EXPECT_TRUE(run(GetParam(), im, blk::whole(im)).empty());
    BlinkerImage flat(50, 50, 1000);
    EXPECT_TRUE(run(GetParam(), flat, blk::whole(flat)).empty());
}

TEST_P(BlemishBlinkerSucheA001Variants, SwlZeroOrOffsetZeroFindsNothing) {
    BlinkerImage im(50, 50, 1000);
    im.at(20, 17) = 3000;
    // Zero in either slot finds nothing at all, even with an outlier of 3000 on 1000; it does not
    // mean the most sensitive setting.
    EXPECT_TRUE(run(GetParam(), im, blk::whole(im), [](int* i) { i[kBlkSwl] = 0; }).empty());
    EXPECT_TRUE(run(GetParam(), im, blk::whole(im), [](int* i) { i[kBlkOffset] = 0; }).empty());
}

TEST_P(BlemishBlinkerSucheA001Variants, TheLastFourColumnsAreNeverFound) {
    BlinkerImage im(30, 30, 1000);
    CBereich w = blk::window(0, 0, 29, 25); // 26 wide
    // Columns 0 to 25 make the window 26 wide, so 21 is the last column that can be found and 22
    // the first that cannot. The image has 30 columns, which shows that the margin is counted from
    // the window's edge and not from the image's.
    im.at(10, 21) = 3000;                   // window column w - 5
    im.at(20, 22) = 3000;                   // w - 4
    EXPECT_EQ(run(GetParam(), im, w), (Points{{10, 21}}));
}

TEST_P(BlemishBlinkerSucheA001Variants, WindowsOutsideTheImageAreRefused) {
    BlinkerImage im(40, 40, 1000);
    // The three windows start before row 0, end one past the last row, and end before they start.
    for (CBereich w : {blk::window(-1, 0, 30, 30), blk::window(0, 0, 40, 39), blk::window(3, 3, 2, 30)}) {
        CBlemishPixel2 list(10000);
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
        // The helper expects a return value of 0 here too, so a refusal shows itself just by the
        // list having been emptied of its earlier point.
        EXPECT_TRUE(run(GetParam(), im, w, {}, &list).empty());
        EXPECT_EQ(list.AnzPunktDefekte, 0);
    }
}

// The test framework accepts only letters, digits and underscores in these names, and each must be
// unique.
INSTANTIATE_TEST_SUITE_P(All, BlemishBlinkerSucheA001Variants, ::testing::Values(0, 1, 2), [](const auto& i) {
    return std::string(i.param == 0 ? "A001" : i.param == 1 ? "A002" : "B001");
});

TEST(BlemishBlinkerSucheA001Test, EqualToOneNeighbourNeedsATolerance) {
    BlinkerImage im(30, 30, 1000);
    im.at(14, 14) = 3000;
    // The partner is two rows down and two columns right, so the pixels do not touch, yet at the
    // defaults one equal neighbour is enough to reject both.
    im.at(16, 16) = 3000; // SE equal to the centre
    EXPECT_TRUE(run(0, im, blk::whole(im)).empty());
    EXPECT_TRUE(run(1, im, blk::whole(im)).empty());
    auto two = [](int* i) { i[kBlkNachbarR2] = 2; };
    // The partner at SE is a candidate of its own now too; neither is adjacent to the other.
    EXPECT_EQ(run(1, im, blk::whole(im), two), (Points{{14, 14}, {16, 16}}));
}

TEST(BlemishBlinkerSucheA001Test, AdjacentLimitLetsPairsThrough) {
    BlinkerImage im(30, 30, 1000);
    im.at(14, 14) = 3000;
    im.at(14, 15) = 3000;
    // Raising this limit to 2 accepts a pixel that has one directly adjacent partner, so both
    // halves of the pair are listed, in column order.
    auto two = [](int* i) { i[kBlkAdjacentLimit] = 2; };
    EXPECT_EQ(run(1, im, blk::whole(im), two), (Points{{14, 14}, {14, 15}}));
    EXPECT_EQ(run(2, im, blk::whole(im), two), (Points{{14, 14}, {14, 15}}));
}

TEST(BlemishBlinkerSucheA001Test, TimingEntries) {
    BlinkerImage im(30, 40, 1000);
    BlemishBlinkerSucheA002 a(kM);
    // Rows 2 to 21 and columns 3 to 32, both ends included, give the 20 and 30 that each text must
    // show instead of the image's 30 and 40.
    CBereich w = blk::window(2, 3, 21, 32); // 20 x 30
    CBlemishPixel2 list(10000);
    a.Suchen(&w, im.get(), &list);
    const CTimeTable& t = *a.GetZeitTabelle();
    ASSERT_EQ(t.count, 4);
    EXPECT_STREQ(t.texts[0], "Start Suche : 20 30 0 0 ");
    EXPECT_STREQ(t.texts[2], "Kontrast Filter : 20 30 0 0 ");
    EXPECT_STREQ(t.texts[3], "BlemishExtraktion : 20 30 0 0 ");
    BlemishBlinkerSucheB001 b(kM);
    b.Suchen(&w, im.get(), &list);
    const CTimeTable& u = *b.GetZeitTabelle();
    ASSERT_EQ(u.count, 8);
    // This searcher writes the parameter values in use into its texts, so a changed default or a
    // reordered step breaks the comparison.
    EXPECT_STREQ(u.texts[2], "Kontrast Filter <Swl 500> <Offset 100> <NachbarR2 1> : 20 30 0 0 ");
    EXPECT_STREQ(u.texts[3], "Digitalisierung : 20 30 0 0 ");
    EXPECT_STREQ(u.texts[4], "KastenFilter <AreaKante2 5> : 20 30 0 0 ");
    EXPECT_STREQ(u.texts[5], "Segmentierung0 <Area 5> : 20 30 0 0 ");
    EXPECT_STREQ(u.texts[6], "BildProdukt : 20 30 0 0 ");
    EXPECT_STREQ(u.texts[7], "BlemishExtraktion <NachbarR2 1> : 20 30 0 0 ");
    // The list takes over the window's size, not the image's, although its points are in image
    // coordinates.
    EXPECT_EQ(list.Zeilenanzahl, 20);
    EXPECT_EQ(list.Spaltenanzahl, 30);
}

TEST(BlemishBlinkerSucheB001Test, DenseGroupsAreDropped) {
    BlinkerImage im(40, 40, 1000);
    // Spacing the nine pixels three apart keeps each one isolated for the contrast step, so only
    // the count of finds in the surrounding box can reject them. The tenth, at (30, 30), is 14
    // rows and columns away from the nearest and stays.
    for (int r : {10, 13, 16})
        for (int c : {10, 13, 16})
            im.at(r, c) = 3000; // isolated for the filter, nine in a box
    im.at(30, 30) = 3000;
    auto area3 = [](int* i) { i[kBlkArea] = 3; };
    EXPECT_EQ(run(2, im, blk::whole(im), area3), (Points{{30, 30}}));
    EXPECT_EQ(run(1, im, blk::whole(im)).size(), 10u); // without the box every one is found
}

TEST(BlemishBlinkerSucheB001Test, BoxAndCountPlaneErrors) {
    BlinkerImage im(40, 40, 1000);
    BlemishBlinkerSucheB001 s(kM);
    CBlemishPixel2 list(10000);
    // Turns a thrown int into a return value, with 0 for a run that did not throw. A non-null
    // counts selects the overload that adds into a plane instead of filling the list.
    auto code = [&](CBereich w, CI2Matrix* counts) {
        try {
            if (counts)
                s.Suchen(&w, im.get(), counts);
            else
                s.Suchen(&w, im.get(), &list);
        } catch (int e) {
            return e;
        }
        return 0;
    };
    // Rows 0 to 11 are twelve, one too few; thirteen in each direction is enough. Here a window
    // that is too small throws, unlike one outside the image, which is refused quietly.
    EXPECT_EQ(code(blk::window(0, 0, 11, 39), nullptr), dlx::kErrRefusedRadius); // 12 rows
    EXPECT_EQ(code(blk::window(0, 0, 39, 11), nullptr), dlx::kErrRefusedRadius);
    EXPECT_EQ(code(blk::window(0, 0, 12, 12), nullptr), 0); // 13 x 13
    BlinkerImage wrong(13, 12);
    // The plane of counts must match the window exactly: 13 x 12 does not fit 13 x 13.
    EXPECT_EQ(code(blk::window(0, 0, 12, 12), wrong.get()), dlx::kErrSizeMismatch);
    // The cast picks the overload with the plane, since a bare nullptr would fit both pointer
    // types.
    EXPECT_THROW(s.Suchen(nullptr, im.get(), static_cast<CI2Matrix*>(nullptr)), int);
}

TEST(BlemishBlinkerSucheB001Test, CountingFormAddsUpOverFrames) {
    // The plane starts at zero and is then handed to all ten calls; each call adds to it without
    // clearing it, and its 30 x 30 size matches rows and columns 5 to 34.
    BlinkerImage counts(30, 30, 0);
    BlemishBlinkerSucheB001 s(kM);
    for (int k = 0; k < 10; ++k) {
        BlinkerImage im(40, 40, 1000);
        im.at(15, 17) = 3000;
        if (k % 2)
            im.at(20, 20) = 0;
        CBereich w = blk::window(5, 5, 34, 34);
        EXPECT_EQ(s.Suchen(&w, im.get(), counts.get()), 0);
    }
    // Counts are kept in window coordinates: image pixel (15, 17) minus the origin (5, 5) is (10,
    // 12), hit in all ten frames. The dark pixel appears for k = 1, 3, 5, 7 and 9, hence 5.
    EXPECT_EQ(counts.at(10, 12), 10);
    EXPECT_EQ(counts.at(15, 15), 5);
    int total = 0;
    for (auto v : counts.px)
        total += v;
    // The sum 10 + 5 = 15 shows that no other cell was touched.
    EXPECT_EQ(total, 15);
}

} // namespace
