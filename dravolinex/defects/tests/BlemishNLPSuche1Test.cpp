#include "dravolinex/defects/BlemishNLPSuche1.h"

#include "BlinkerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using blk::Image;
using blk::Points;

namespace {

// A series of frames of rows x cols with every pixel at base[k], and helpers to set single pixels.
struct Series {
    std::vector<Image> frames;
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

int percentOf(BlemishNLPSuche1& s, Series& ser, std::vector<int> times, int r, int c) {
    Image out(ser.frames[0].m.rows, ser.frames[0].m.columns, 7);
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
    EXPECT_EQ(list.AnzPunktDefekte, 0); // 8.3 % is below 20 %
    EXPECT_EQ(list.Zeilenanzahl, 4);
    EXPECT_EQ(list.Spaltenanzahl, 5);
    EXPECT_EQ(list.AnzSpaltenDefekte, 1);
    double d[11] = {};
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
    EXPECT_EQ(percentOf(s, ser, t, 2, 1), 20);
    EXPECT_EQ(percentOf(s, ser, t, 0, 2), 19);
    CBlemishPixel2 list(10000);
    s.Suchen(3, ser.ptrs.data(), t.data(), &list);
    EXPECT_EQ(blk::points(list), (Points{{1, 0}, {2, 1}}));
}

TEST(BlemishNLPSuche1Test, MicrosecondsGiveTheResultOfMilliseconds) {
    Series ser(5, 6, 7, {100, 200, 300, 400, 500});
    ser.set(2, 3, {100, 200, 300, 400, 350}); // clips at a ceiling
    ser.set(4, 4, {0, 200, 300, 400, 500});
    ser.set(5, 6, {900, 900, 900, 900, 900}); // stuck: a line with slope 0
    std::vector<int> ms = {100, 200, 300, 400, 500}, us = {100000, 200000, 300000, 400000, 500000};
    BlemishNLPSuche1 s;
    CBlemishPixel2 a(10000), b(10000);
    s.Suchen(5, ser.ptrs.data(), ms.data(), &a);
    s.Suchen(5, ser.ptrs.data(), us.data(), &b);
    EXPECT_EQ(blk::points(a), (Points{{2, 3}, {4, 4}}));
    EXPECT_EQ(blk::points(a), blk::points(b));
    Image oa(6, 7), ob(6, 7);
    s.Klassifizieren(5, ser.ptrs.data(), ms.data(), oa.get());
    s.Klassifizieren(5, ser.ptrs.data(), us.data(), ob.get());
    EXPECT_EQ(oa.px, ob.px);
    EXPECT_EQ(oa.at(5, 6), 0);
    std::vector<int> big = {2000000000, 2100000000, 2140000000, 2147483647, 1900000000}; // n S2 far beyond 64 bits
    EXPECT_EQ(s.Suchen(5, ser.ptrs.data(), big.data(), &b), 1);
}

TEST(BlemishNLPSuche1Test, EqualTimesReportNothing) {
    Series ser(3, 2, 2, {100, 200, 300});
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
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
    Image out(3, 3, 7), small(3, 2, 7);
    Image other(3, 4);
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
    EXPECT_EQ(s.Suchen(10, ser.ptrs.data(), t.data(), &list), 1);
}

} // namespace
