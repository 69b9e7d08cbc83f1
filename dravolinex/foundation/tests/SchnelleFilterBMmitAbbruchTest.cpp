/*
 * Checks filters that report their progress to a monitor and can be stopped by it, where stopping
 * means that an int thrown in the monitor leaves the filter. Plain results are compared with the
 * free filter functions, and the trimmed column mean with a slow reference that handles one window
 * at a time. A recording monitor keeps the sequence of reports, so the tests also fix their order:
 * one per row in the row pass, then one per column.
 */
#include "dravolinex/foundation/SchnelleFilterBMmitAbbruch.h"

#include "FastFilterTestSupport.h"
#include "dravolinex/foundation/FastFilter.h"

#include <map>
#include <utility>

using namespace flt_test;

namespace {

// Records every report; cancels (throws its id) at report number cancelAt when set.
struct RecordingMonitor : AblaufUeberwachung {
    // Holds the pixel count of each report, in the order of arrival.
    std::vector<int> calls;
    // The count is at least 1 when it is compared, so -1 never cancels.
    int cancelAt = -1;
    RecordingMonitor() : AblaufUeberwachung(5) {}
    int UpdatePixelCounter(int pixels) override {
        // Recorded before the test for cancelling, so the report that throws is counted as well.
        calls.push_back(pixels);
        if (static_cast<int>(calls.size()) == cancelAt)
            throw id;
        return 1;
    }
};

// The trimmed mean as the histogram walk describes it, one mirrored window at a time.
std::vector<long long> trimmedReference(const std::vector<long long>& x, int r) {
    // Positions count samples of one colour, not plane rows.
    long long n = x.size();
    std::vector<long long> o(n);
    for (long long p = 0; p < n; ++p) {
        std::map<long long, int> h;
        long long s = 0;
        for (long long q = p - r; q <= p + r; ++q) {
            long long v = x[mirror(q, n)];
            ++h[v];
            s += v;
        }
        long long mn = h.begin()->first, mx = h.rbegin()->first;
        // Inside, one minimum and one maximum go, leaving 2r - 1 of the 2r + 1 values. Position r
        // still takes the edge rule, although its window starts at 0.
        if (p > r && p < n - r) {
            o[p] = (s - mn - mx) / (2 * r - 1);
        } else {
            // Near the edges a minimum or maximum that occurs more than once is dropped twice. For
            // r = 2 and the window 1, 1, 2, 3, 3 that gives (10 - 2 - 6) / 1 = 2.
            long long k = 2 * r - 1, a = mn, b = mx;
            if (h[mn] > 1)
                a = 2 * mn, --k;
            if (h[mx] > 1)
                b = 2 * mx, --k;
            // Only r = 1 can bring k to 0 or below; the plain mean of the window then stands in
            // and avoids a division by zero.
            o[p] = k > 0 ? (s - a - b) / k : s / (2 * r + 1);
        }
    }
    return o;
}

TEST(SchnelleFilterBMmitAbbruch, SendCountsAndIntervals) {
    AblaufUeberwachung m(5);
    SchnelleFilterBMmitAbbruch f(&m);
    // The 6,000,000 pixels make 600 units of 10000 for the Gauss form and 300 units of 20000 for
    // the box form.
    EXPECT_EQ(f.GetMaxSendCount_SGM(10, 2000, 3000), 600);
    EXPECT_EQ(f.GetMaxSendCount_SKM(10, 2000, 3000), 300);
    TestPlane a(40, 40), b(40, 40);
    // The calls fail on purpose: the unit size is set even when radius 0 (-2) or a missing plane
    // (-1) is refused. The sizes alternate, so each call must have set its own.
    EXPECT_EQ(f.SchnelleKastenMittelungBMSpalte(0, a.get(), b.get()), -2);
    EXPECT_EQ(m.pixelsPerUnit, 20000);
    EXPECT_EQ(f.SchnelleGaussMittelungBMSpalte(0, a.get(), b.get()), -2);
    EXPECT_EQ(m.pixelsPerUnit, 10000);
    EXPECT_EQ(f.SchnelleKastenMittelungOhneMinMaxBMSpalte(1, a.get(), nullptr), -1);
    EXPECT_EQ(m.pixelsPerUnit, 20000);
}

TEST(SchnelleFilterBMmitAbbruch, ResultsEqualTheFreeFiltersAndReportEveryRowAndColumn) {
    const int rows = 70, cols = 1100; // more than one strip of columns
    TestPlane in = randomPlane(rows, cols, 11);
    using Free = int (*)(int, CI2Matrix*, CI2Matrix*);
    using Member = int (SchnelleFilterBMmitAbbruch::*)(int, CI2Matrix*, CI2Matrix*);
    struct Case {
        Free free;
        Member member;
        // True when the filter runs along the rows before it runs down the columns.
        bool rowPass;
    };
    for (Case c :
         {Case{SchnelleGaussMittelungBM, &SchnelleFilterBMmitAbbruch::SchnelleGaussMittelungBM, true},
          Case{SchnelleGaussMittelungBMSpalte, &SchnelleFilterBMmitAbbruch::SchnelleGaussMittelungBMSpalte, false},
          Case{SchnelleKastenMittelungBM, &SchnelleFilterBMmitAbbruch::SchnelleKastenMittelungBM, true},
          Case{SchnelleKastenMittelungBMSpalte, &SchnelleFilterBMmitAbbruch::SchnelleKastenMittelungBMSpalte, false}}) {
        RecordingMonitor m;
        SchnelleFilterBMmitAbbruch f(&m);
        TestPlane want(rows, cols), got(rows, cols);
        ASSERT_EQ(c.free(3, in.get(), want.get()), 0);
        ASSERT_EQ((f.*c.member)(3, in.get(), got.get()), 0);
        EXPECT_EQ(firstMismatch(got, want), "");
        // Both vector calls take the count first and the value second: 70 reports of 1100 pixels,
        // then 1100 reports of 70.
        std::vector<int> expected;
        if (c.rowPass)
            expected.assign(rows, cols);
        expected.insert(expected.end(), cols, rows);
        EXPECT_EQ(m.calls, expected);
    }
}

TEST(SchnelleFilterBMmitAbbruch, CancelEndsTheRunWithTheMonitorsId) {
    TestPlane in = randomPlane(200, 300, 3), out(200, 300);
    // A full run makes 200 row reports and 300 column reports, so 1 and 150 cancel in the row pass
    // and 400 in the column pass.
    for (int at : {1, 150, 400}) {
        RecordingMonitor m;
        m.cancelAt = at;
        SchnelleFilterBMmitAbbruch f(&m);
        try {
            f.SchnelleKastenMittelungBM(2, in.get(), out.get());
            // Reached only if the filter returns although the monitor threw.
            ADD_FAILURE() << "no cancel";
        } catch (int e) {
            EXPECT_EQ(e, 5);
        }
        EXPECT_EQ(static_cast<int>(m.calls.size()), at); // the temporary plane is released (leak check)
    }
    // Through the monitor's own counting and a callback that asks to stop.
    AblaufUeberwachung m(5);
    m.SetCountMsg(+[](int, int) { return 1; });
    SchnelleFilterBMmitAbbruch f(&m);
    // Large enough that the 2,400,000 pixels of a single pass fill the 10000-pixel unit many
    // times, so the callback gets its turn.
    TestPlane big = randomPlane(2000, 1200, 4), bigOut(2000, 1200);
    EXPECT_THROW(f.SchnelleGaussMittelungBM(1, big.get(), bigOut.get()), int);
}

TEST(SchnelleFilterBMmitAbbruch, TrimmedColumnMean) {
    // One colour reads 5, 5, 5, 100, 5, ...: the window around 100 drops one 5 and the 100.
    TestPlane col(24, 1, 5), out(24, 1);
    // Row 6 is sample 3 of its colour's 12, beyond r = 2, so the inner rule applies: (120 - 5 -
    // 100) / 3 = 5.
    col.at(6, 0) = 100;
    // Without a monitor the filter still runs and returns 0.
    SchnelleFilterBMmitAbbruch f(nullptr);
    ASSERT_EQ(f.SchnelleKastenMittelungOhneMinMaxBMSpalte(2, col.get(), out.get()), 0);
    EXPECT_EQ(out.at(6, 0), 5);
    EXPECT_EQ(f.SchnelleKastenMittelungOhneMinMaxBMSpalte(2, col.get(), out.get()), 0);
    TestPlane rows39(35, 3), o39(35, 3); // 35 / 4 - 4 = 4
    // Radius 5 exceeds the limit of 4 and gives -4. The 24 rows above have the limit 24 / 4 - 4 =
    // 2, so radius 2 was just allowed.
    EXPECT_EQ(f.SchnelleKastenMittelungOhneMinMaxBMSpalte(5, rows39.get(), o39.get()), -4);
    EXPECT_EQ(f.SchnelleKastenMittelungOhneMinMaxBMSpalte(0, rows39.get(), o39.get()), -2);

    // Maximum values of 3 and 1 force many equal pixels, which exercises the double dropping at
    // the edges; the odd row counts give the two colours sequences of unequal length.
    for (auto [rows, cols, r, maxValue] : {std::tuple{40, 70, 1, 65535}, std::tuple{41, 9, 2, 3},
                                           std::tuple{97, 130, 10, 65535}, std::tuple{60, 5, 5, 1}}) {
        TestPlane in = randomPlane(rows, cols, rows + r, maxValue);
        TestPlane want(in);
        for (int c = 0; c < cols; ++c)
            for (int parity = 0; parity < 2; ++parity) {
                // Even and odd rows of a column are separate colours and are filtered
                // independently.
                std::vector<long long> s;
                for (int y = parity; y < rows; y += 2)
                    s.push_back(in.at(y, c));
                auto o = trimmedReference(s, r);
                for (int y = parity, k = 0; y < rows; y += 2, ++k)
                    want.at(y, c) = uint16_t(o[k]);
            }
        RecordingMonitor m;
        SchnelleFilterBMmitAbbruch fm(&m);
        TestPlane got(rows, cols);
        ASSERT_EQ(fm.SchnelleKastenMittelungOhneMinMaxBMSpalte(r, in.get(), got.get()), 0);
        EXPECT_EQ(firstMismatch(got, want), "") << "r=" << r;
        // Compared before the in-place run, which adds its own reports to the same monitor.
        EXPECT_EQ(m.calls, std::vector<int>(cols, rows));
        // Must come last, since it overwrites the input. Equal results show that no window reads a
        // pixel that was already replaced.
        ASSERT_EQ(fm.SchnelleKastenMittelungOhneMinMaxBMSpalte(r, in.get(), in.get()), 0);
        EXPECT_EQ(firstMismatch(in, want), "") << "in place, r=" << r;
    }
}

} // namespace
