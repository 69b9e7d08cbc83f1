/*
 * Fits grey value against time per pixel over a series of frames and tests which pixels stray too
 * far from their line. Suchen writes the straying pixels into a defect list, while Klassifizieren
 * writes the worst relative deviation in percent into an image; several tests compare both on the
 * same series. The last tests replace single steps of the search in subclasses, which work on the
 * base's members, to show that both calls use the replaced steps.
 */
#include "dravolinex/defects/BlemishNLPSuche1.h"

#include "BlinkerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using blk::BlinkerImage;
using blk::Points;

namespace {

// A series of frames of rows x cols with every pixel at base[k], and helpers to set single pixels.
struct Series {
    std::vector<BlinkerImage> frames;
    // Filled only after frames is complete, since growth of that vector would move the images.
    std::vector<CI2Matrix*> ptrs;
    Series(int n, int rows, int cols, const std::vector<int>& base) {
        frames.reserve(n);
        for (int k = 0; k < n; ++k)
            frames.emplace_back(rows, cols, uint16_t(base[k]));
        for (auto& f : frames)
            ptrs.push_back(f.get());
    }
    void set(int r, int c, const std::vector<int>& v) {
        for (size_t k = 0; k < frames.size(); ++k)
            frames[k].at(r, c) = uint16_t(v[k]);
    }
};

// The output starts at 7 so that a pixel left unwritten would not pass for 0. The frame count
// comes from times, which must not be longer than the series.
int percentOf(BlemishNLPSuche1& s, Series& ser, std::vector<int> times, int r, int c) {
    BlinkerImage out(ser.frames[0].m.rows, ser.frames[0].m.columns, 7);
    EXPECT_EQ(s.Klassifizieren(int(times.size()), ser.ptrs.data(), times.data(), out.get()), 1);
    return out.at(r, c);
}

TEST(BlemishNLPSuche1Test, LineAndBentSeries) {
    Series ser(3, 4, 5, {100, 200, 300});
    ser.set(1, 2, {100, 200, 250}); // a = 7.5, b = 33.33, worst |100 - 108.33| / 100
    std::vector<int> t = {10, 20, 30};
    BlemishNLPSuche1 s;
    EXPECT_EQ(percentOf(s, ser, t, 0, 0), 0);
    EXPECT_EQ(percentOf(s, ser, t, 1, 2), 8);
    CBlemishPixel2 list(10000);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(1, 0, 3);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(3, 3);
    EXPECT_EQ(s.Suchen(3, ser.ptrs.data(), t.data(), &list), 1);
    // The point (3, 3) added beforehand is gone too: a search rebuilds the point list but leaves
    // the column runs.
    EXPECT_EQ(list.AnzPunktDefekte, 0); // 8.3 % is below 20 %
    EXPECT_EQ(list.Zeilenanzahl, 4);
    EXPECT_EQ(list.Spaltenanzahl, 5);
    EXPECT_EQ(list.AnzSpaltenDefekte, 1);
    double d[11] = {};
    // The limit in percent. The deviation is 8.33, so 8.0 reports the pixel and 8.4 does not.
    d[6] = 8.0;
    s.SetParameter(nullptr, d);
    s.Suchen(3, ser.ptrs.data(), t.data(), &list);
    EXPECT_EQ(blk::points(list), (Points{{1, 2}}));
    d[6] = 8.4;
    s.SetParameter(nullptr, d);
    s.Suchen(3, ser.ptrs.data(), t.data(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

TEST(BlemishNLPSuche1Test, TwentyPercentBoundaryAndRowMajorOrder) {
    Series ser(3, 3, 3, {100, 200, 300});
    // y = (v, 200, 300) at t = 10, 20, 30 fits a = (300 - v) / 20 and misses frame 1 by (v - 100) / 3, the
    // worst relative deviation for v > 100: v = 223 gives 20.5 %, v = 217 gives 19.5 %.
    ser.set(2, 1, {223, 200, 300});
    ser.set(0, 2, {217, 200, 300});
    ser.set(1, 0, {223, 200, 300});
    std::vector<int> t = {10, 20, 30};
    BlemishNLPSuche1 s;
    double d[11] = {};
    s.GetParameter(nullptr, d);
    EXPECT_DOUBLE_EQ(d[6], 20.0);
    // The percentage is cut, not rounded: 20.5 becomes 20 and 19.5 becomes 19.
    EXPECT_EQ(percentOf(s, ser, t, 2, 1), 20);
    EXPECT_EQ(percentOf(s, ser, t, 0, 2), 19);
    CBlemishPixel2 list(10000);
    s.Suchen(3, ser.ptrs.data(), t.data(), &list);
    EXPECT_EQ(blk::points(list), (Points{{1, 0}, {2, 1}}));
}

TEST(BlemishNLPSuche1Test, MicrosecondsGiveTheResultOfMilliseconds) {
    Series ser(5, 6, 7, {100, 200, 300, 400, 500});
    // The fit is 0.7 t + 60, which gives 130 at t = 100 where the frame holds 100: 30 % off, above
    // the limit of 20 %.
    ser.set(2, 3, {100, 200, 300, 400, 350}); // clips at a ceiling
    // The fit 1.2 t - 80 gives 40 where the frame holds 0, a zero divisor for a relative
    // deviation; the pixel is expected in the list.
    ser.set(4, 4, {0, 200, 300, 400, 500});
    ser.set(5, 6, {900, 900, 900, 900, 900}); // stuck: a line with slope 0
    std::vector<int> ms = {100, 200, 300, 400, 500}, us = {100000, 200000, 300000, 400000, 500000};
    BlemishNLPSuche1 s;
    CBlemishPixel2 a(10000), b(10000);
    s.Suchen(5, ser.ptrs.data(), ms.data(), &a);
    s.Suchen(5, ser.ptrs.data(), us.data(), &b);
    EXPECT_EQ(blk::points(a), (Points{{2, 3}, {4, 4}}));
    EXPECT_EQ(blk::points(a), blk::points(b));
    BlinkerImage oa(6, 7), ob(6, 7);
    s.Klassifizieren(5, ser.ptrs.data(), ms.data(), oa.get());
    s.Klassifizieren(5, ser.ptrs.data(), us.data(), ob.get());
    EXPECT_EQ(oa.px, ob.px);
    EXPECT_EQ(oa.at(5, 6), 0);
    std::vector<int> big = {2000000000, 2100000000, 2140000000, 2147483647, 1900000000}; // n S2 far beyond 64 bits
    EXPECT_EQ(s.Suchen(5, ser.ptrs.data(), big.data(), &b), 1);
}

TEST(BlemishNLPSuche1Test, EqualTimesReportNothing) {
    Series ser(3, 2, 2, {100, 200, 300});
    // With equal times the divisor of the slope, n * S2 - S1 * S1, is 3 * 300 - 30 * 30 = 0, so
    // there is no line to stray from.
    std::vector<int> t = {10, 10, 10};
    BlemishNLPSuche1 s;
    EXPECT_EQ(percentOf(s, ser, t, 1, 1), 0);
    CBlemishPixel2 list(10000);
    s.Suchen(3, ser.ptrs.data(), t.data(), &list);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

TEST(BlemishNLPSuche1Test, RefusesBadSeriesWithoutTouchingAnything) {
    Series ser(11, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    std::vector<int> t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    BlemishNLPSuche1 s;
    CBlemishPixel2 list(10000);
    // This point and the 7s in out are markers that must survive the refused calls below.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
    BlinkerImage out(3, 3, 7), small(3, 2, 7);
    BlinkerImage other(3, 4);
    for (int n : {0, 1, 11, -1}) {
        EXPECT_EQ(s.Suchen(n, ser.ptrs.data(), t.data(), &list), -1) << n;
        EXPECT_EQ(s.Klassifizieren(n, ser.ptrs.data(), t.data(), out.get()), -1) << n;
    }
    EXPECT_EQ(s.Suchen(3, nullptr, t.data(), &list), -1);
    EXPECT_EQ(s.Suchen(3, ser.ptrs.data(), nullptr, &list), -1);
    EXPECT_EQ(s.Suchen(3, ser.ptrs.data(), t.data(), nullptr), -1);
    EXPECT_EQ(s.Klassifizieren(3, ser.ptrs.data(), t.data(), small.get()), -1);
    EXPECT_EQ(s.Klassifizieren(3, ser.ptrs.data(), t.data(), nullptr), -1);
    std::vector<CI2Matrix*> mixed = {ser.ptrs[0], other.get(), ser.ptrs[2]};
    EXPECT_EQ(s.Suchen(3, mixed.data(), t.data(), &list), -1);
    std::vector<CI2Matrix*> hole = {ser.ptrs[0], nullptr, ser.ptrs[2]};
    EXPECT_EQ(s.Suchen(3, hole.data(), t.data(), &list), -1);
    EXPECT_EQ(list.AnzPunktDefekte, 1);
    EXPECT_EQ(out.at(0, 0), 7);
    // Ten frames are accepted where eleven were refused, so the upper bound on the series length
    // is 10.
    EXPECT_EQ(s.Suchen(10, ser.ptrs.data(), t.data(), &list), 1);
}

} // namespace

namespace {

// Each step replaced in a subclass changes what the search and the classification see.
struct FixedError : BlemishNLPSuche1 {
    // The error is a fraction, not a percentage: 0.5 is read as 50 % and exceeds the default limit
    // of 20 %.
    int UpdateError() override {
        error_ = 0.5; // every pixel judged 50 % off its line
        return 1;
    }
};
struct FlatLine : BlemishNLPSuche1 {
    int UpdateLinearParameter() override {
        a_ = 0; // the line of a stuck pixel: every rising pixel strays
        b_ = 200;
        return 1;
    }
};
struct EveryOtherPixel : BlemishNLPSuche1 {
    // Moves by 2 while at least two pixels remain and by 1 at the last one, so the pointers land
    // exactly on the end. For 6 pixels the offsets are 0, 2, 4 and then 6.
    int UpdatePointerS() override {
        const int step = end_ - current_[0] >= 2 ? 2 : 1; // every frame is at the same offset; never past the end
        for (int k = 0; k < n_; ++k)
            current_[k] += step;
        return 1;
    }
};
// The control case: a derived type that replaces nothing must give the same results as the base.
struct NoOverride : BlemishNLPSuche1 {};

TEST(BlemishNLPSuche1Test, OverriddenStepsAreCalledByBothForms) {
    Series ser(3, 2, 3, {100, 200, 300});
    ser.set(1, 2, {100, 200, 250});
    std::vector<int> t = {10, 20, 30};
    auto found = [&](BlemishNLPSuche1& s) {
        CBlemishPixel2 list(10000);
        EXPECT_EQ(s.Suchen(3, ser.ptrs.data(), t.data(), &list), 1);
        return blk::points(list);
    };
    BlemishNLPSuche1 base;
    NoOverride same;
    EXPECT_EQ(found(base), (Points{}));
    EXPECT_EQ(found(same), (Points{}));
    EXPECT_EQ(percentOf(same, ser, t, 1, 2), percentOf(base, ser, t, 1, 2));

    FixedError fixed;
    EXPECT_EQ(found(fixed).size(), 6u);
    EXPECT_EQ(percentOf(fixed, ser, t, 0, 0), 50);

    // With a = 0, b = 200: frame values 100, 200, 300 deviate by 100 / 100 = 1 at the first frame.
    FlatLine flat;
    EXPECT_EQ(found(flat).size(), 6u);
    EXPECT_EQ(percentOf(flat, ser, t, 0, 0), 100);

    // Advancing by two visits only the pixels 0, 2, 4 of the flat list; the bent pixel 5 is skipped.
    ser.set(0, 2, {100, 200, 250}); // pixel 2
    double d[11] = {};
    d[6] = 5.0;
    EveryOtherPixel skipping;
    skipping.SetParameter(nullptr, d);
    base.SetParameter(nullptr, d);
    EXPECT_EQ(found(base), (Points{{0, 2}, {1, 2}}));
    // Pixel 2 lies at (0, 2) but is the second one visited and comes out as (0, 1): the reported
    // position follows the number of steps taken, not the place the pointers have reached.
    EXPECT_EQ(found(skipping), (Points{{0, 1}}));
}

} // namespace
