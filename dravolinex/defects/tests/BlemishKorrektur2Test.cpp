#include "dravolinex/defects/BlemishKorrektur2.h"

#include "BlemishKorrekturTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace dfc;

namespace {

// Row through the defect: B A B [x] B A B, cdL = A(-2) - floor((B(-3) + B(-1)) / 2), cdR likewise.
TEST(BlemishKorrektur2, ColourDifferenceBetweenTwoSides) {
    Image img(12, 12, 1000);
    const int vals[7] = {100, 500, 120, 0, 200, 600, 260};
    for (int k = 0; k < 7; ++k)
        img.at(5, 3 + k) = uint16_t(vals[k]);
    CBlemishPixel2 list(10000);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(6, 5, 5);
    EXPECT_EQ(BlemishKorrektur2().Korrektur(img.get(), &list), 1);
    // floor((120 + 200) / 2) + (390 + 370) / 2
    EXPECT_EQ(img.at(5, 6), 160 + 380);
}

// Within three columns of the left edge only the right side counts, within three of the right edge only the left;
// the other side is filled with wild values to show it is not read.
TEST(BlemishKorrektur2, ColumnsNearTheEdgesAreOneSided) {
    const int H = 8, W = 14;
    for (int c : {0, 1, 2, W - 3, W - 2, W - 1}) {
        SCOPED_TRACE("column " + std::to_string(c));
        Image img(H, W, 0);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
                img.at(r, x) = uint16_t(x < c ? (c < 3 ? 9000 + 37 * x : 300 + 11 * x)
                                              : (c < 3 ? 300 + 11 * x + (x % 2) * 50 : 9000 + 37 * x));
        Image before = img;
        CBlemishPixel2 list(10000);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(c, 0, H - 1);
        BlemishKorrektur2().Korrektur(img.get(), &list);
        for (int r = 0; r < H; ++r) {
            int expected;
            if (c < 3)
                expected = before.at(r, c + 1) + before.at(r, c + 2) - (before.at(r, c + 1) + before.at(r, c + 3)) / 2;
            else
                expected = before.at(r, c - 1) + before.at(r, c - 2) - (before.at(r, c - 3) + before.at(r, c - 1)) / 2;
            ASSERT_EQ(img.at(r, c), expected) << "row " << r;
        }
    }
}

// A left-edge estimate above the maximum is written as the maximum; below the minimum as the minimum.
TEST(BlemishKorrektur2, EdgeEstimatesAreLimited) {
    Image img(6, 10, 100);
    for (int r = 0; r < 6; ++r) {
        img.at(r, 1) = 16000;
        img.at(r, 2) = 16383;
        img.at(r, 3) = 10;
    }
    CBlemishPixel2 list(10000);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(0, 0, 5);
    BlemishKorrektur2().Korrektur(img.get(), &list); // 16000 + 16383 - 8005 = 24378
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(img.at(r, 0), 16383);
    for (int r = 0; r < 6; ++r) {
        img.at(r, 1) = 10;
        img.at(r, 2) = 0;
        img.at(r, 3) = 9000;
    }
    BlemishKorrektur2().Korrektur(img.get(), &list); // 10 + 0 - 4505 < 1
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(img.at(r, 0), 1);
}

TEST(BlemishKorrektur2, RowOffsetMovesTheDefect) {
    const Image truth = SmoothBayer(60, 30);
    CBlemishPixel2 list(10000);
    list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(150, 0, 29);
    PixelSet defects;
    for (int c = 0; c < 30; ++c)
        defects.insert({50, c});
    Image img = truth;
    Plant(img, defects);
    BlemishKorrektur2 k;
    int ints[4] = {100, 0, 0, 0};
    k.SetParameter(ints, nullptr);
    k.Korrektur(img.get(), &list);
    ExpectCorrected(img, truth, defects, 12);
}

// Factor 2: full column 7 is no binned column, column 8 is binned column 4; rows 10..20 become binned rows 4..11
// (one binned row more at each end).
TEST(BlemishKorrektur2, BinningMapsColumnsAndRows) {
    const Image truth = SmoothBayer(30, 20);
    Image img = truth;
    PixelSet defects;
    for (int r = 4; r <= 11; ++r)
        defects.insert({r, 4});
    Plant(img, defects);
    img.at(15, 3) = 0; // column 7 would be binned 3 (skipped: 7 is not a multiple of 2)
    SpaltenDefektVektor columns;
    columns.AddSpaltenDefekt(7, 30, 31);
    columns.AddSpaltenDefekt(8, 10, 20);
    columns.AddSpaltenDefekt(200, 0, 20); // outside the binned image
    BlemishKorrektur2 k;
    EXPECT_EQ(k.BinningKorrektur(img.get(), &columns, 2), 0);
    EXPECT_EQ(img.at(15, 3), 0);
    img.at(15, 3) = truth.at(15, 3);
    ExpectCorrected(img, truth, defects, 12);
    EXPECT_EQ(k.SpaltendefektKorrektur2(0, 2), 0);
    EXPECT_EQ(k.SpaltendefektKorrektur2(1, 2), 1);
    EXPECT_EQ(k.SpaltendefektKorrektur2(2, 2), 0);

    // Separate factors: column 9 / 3 = 3, rows (10 / 2) - 1 = 4 .. (20 / 2) + 1 = 11.
    img = truth;
    defects.clear();
    for (int r = 4; r <= 11; ++r)
        defects.insert({r, 3});
    Plant(img, defects);
    SpaltenDefektVektor three;
    three.AddSpaltenDefekt(9, 10, 20);
    k.BinningKorrektur(img.get(), &three, 3, 2);
    ExpectCorrected(img, truth, defects, 12);

    // A factor below 1 corrects nothing.
    Image untouched = truth;
    untouched.at(5, 4) = 0;
    Image copy = untouched;
    EXPECT_EQ(k.BinningKorrektur(copy.get(), &columns, 0), 0);
    EXPECT_EQ(copy.px, untouched.px);
}

TEST(BlemishKorrektur2, MissingImageOrListChangesNothing) {
    Image img(10, 10, 500);
    CBlemishPixel2 list(10000);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(5, 5);
    BlemishKorrektur2 k;
    EXPECT_EQ(k.Korrektur(nullptr, &list), 1);
    EXPECT_EQ(k.Korrektur(img.get(), nullptr), 1);
    CI2Matrix empty;
    EXPECT_EQ(k.Korrektur(&empty, &list), 1);
    EXPECT_EQ(k.BinningKorrektur(nullptr, list.SpaltenDefektListe, 2), 0);
}

} // namespace
