/*
 * Checks the band-pass moire filters against slow reference code written with plain loops on
 * 64-bit images. The common path splits a region into green, red and blue shares of the colour sum
 * and the sum itself, smooths and compares these planes, then recombines shares and sum into the
 * output. BandPass tests the full correction in its two variants, BandPassView the entry points of
 * the single classes, and BandPassPlaneOp the per-pixel rules on caller planes. Planes of a wrong
 * size make the pipelines return 8, windows that do not fit throw 7 and a monitor cancel throws 5.
 * Outputs are filled with a marker value first, so that a refusal can be shown to have written
 * nothing.
 */
#include "dravolinex/filters/BPMoireFilter.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace flt_test;
using dlx::testing::Region;

namespace {

// Upper limit of the red and blue output and also the scale of the colour shares: a grey pixel has
// a red share of 16383 / 3 = 5461.
constexpr int kMax = 16383;

// ---------------------------------------------------------------------------------------------------------------
// Naive smoothing with the borders and floors of the filters each variant calls.

using Seq = std::vector<long long>;
using WidePlane = std::vector<long long>; // rows x cols

// Row by row in signed 64-bit values, so that window sums and negative differences need no care
// about wrapping.
struct WideImg {
    int rows, cols;
    WidePlane p;
    long long& at(int y, int x) { return p[size_t(y) * cols + x]; }
    long long at(int y, int x) const { return p[size_t(y) * cols + x]; }
};

// Applies f to the rows first and to the columns of that result second. The order matters because
// f rounds down in both passes. f must return as many values as it gets.
WideImg Separable(const WideImg& in, const std::function<Seq(const Seq&)>& f) {
    WideImg t = in, o = in;
    for (int y = 0; y < in.rows; ++y) {
        Seq s(in.cols);
        for (int x = 0; x < in.cols; ++x)
            s[x] = in.at(y, x);
        Seq r = f(s);
        for (int x = 0; x < in.cols; ++x)
            t.at(y, x) = r[x];
    }
    for (int x = 0; x < in.cols; ++x) {
        Seq s(in.rows);
        for (int y = 0; y < in.rows; ++y)
            s[y] = t.at(y, x);
        Seq r = f(s);
        for (int y = 0; y < in.rows; ++y)
            o.at(y, x) = r[y];
    }
    return o;
}

// Whole-image functions: binomial windows shrinking at the ends; box mean leaving the r end samples.
WideImg GaussShrink(const WideImg& in, int r) {
    return Separable(in, [r](const Seq& x) {
        const long long n = x.size();
        Seq o(n);
        for (long long p = 0; p < n; ++p) {
            // The half width shrinks until the window fits on both sides. With r = 2 and n = 10 it
            // is 0 at p = 0, 1 at p = 1, 2 from p = 2 to p = 7, and falls again to 0 at p = 9.
            const long long rho = std::min<long long>({r, p, n - 1 - p});
            o[p] = binomialLevel(Seq(x.begin() + (p - rho), x.begin() + (p + rho + 1)));
        }
        return o;
    });
}
WideImg BoxKeepEnds(const WideImg& in, int r) {
    return Separable(in, [r](const Seq& x) {
        const long long n = x.size();
        // Starting from a copy is what leaves the ends untouched. If n is below 2r + 1 the loop
        // does not run and the whole sequence comes back unchanged.
        Seq o(x);
        for (long long p = r; p <= n - 1 - r; ++p) {
            long long s = 0;
            for (long long q = p - r; q <= p + r; ++q)
                s += x[q];
            o[p] = s / (2 * r + 1);
        }
        return o;
    });
}
// Ring-buffer objects: mirrored binomial per direction; mirrored square window with one division.
WideImg GaussMirror(const WideImg& in, int r) {
    return Separable(in, [r](const Seq& x) {
        const long long n = x.size();
        Seq o(n);
        for (long long p = 0; p < n; ++p) {
            // The window has its full 2r + 1 samples at the ends too, since indexes outside the
            // sequence are folded back into it.
            Seq w;
            for (long long q = p - r; q <= p + r; ++q)
                w.push_back(x[mirror(q, n)]);
            o[p] = binomialLevel(w);
        }
        return o;
    });
}
WideImg BoxMirror(const WideImg& in, int r) {
    WideImg o = in;
    // Dividing once by the whole area gives other results than a row mean followed by a column
    // mean. With r = 1 and row sums 5, 5 and 8 this gives 18 / 9 = 2, while BoxKeepEnds gets 1, 1
    // and 2 and then 4 / 3 = 1.
    const long long area = (2LL * r + 1) * (2LL * r + 1);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            long long s = 0;
            for (int a = -r; a <= r; ++a)
                for (int b = -r; b <= r; ++b)
                    s += in.at(int(mirror(y + a, in.rows)), int(mirror(x + b, in.cols)));
            o.at(y, x) = s / area;
        }
    return o;
}

// Both images must have the same size; the index runs over the first one without a check on the
// second.
WideImg AbsDiff(const WideImg& a, const WideImg& b) {
    WideImg o = a;
    for (size_t i = 0; i < o.p.size(); ++i)
        o.p[i] = std::llabs(a.p[i] - b.p[i]);
    return o;
}

// The band-pass correction from its description: split, green mark, red and blue reductions, recombination.
void ReferenceBP(bool ring, const TestRgb& in, CBereich_Offset g, int gl, int kl, int t1, int t2, TestRgb& out) {
    // The region limits are inclusive, hence the + 1: rows 2 to 31 are 30 rows. The input is read
    // at the region's offset, while the output starts at 0, 0.
    const int rows = g.lastRow - g.firstRow + 1, cols = g.lastColumn - g.firstColumn + 1;
    // The ring flag swaps both smoothing kinds together; the rest of the calculation is the same
    // for the two variants.
    auto Gs = [&](const WideImg& i, int r) { return ring ? GaussMirror(i, r) : GaussShrink(i, r); };
    auto Bx = [&](const WideImg& i, int r) { return ring ? BoxMirror(i, r) : BoxKeepEnds(i, r); };
    WideImg G{rows, cols, WidePlane(size_t(rows) * cols)}, cr = G, cb = G, S = G;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const long long R = in.r.at(g.firstRow + y, g.firstColumn + x), Gv = in.g.at(g.firstRow + y, g.firstColumn + x),
                            B = in.b.at(g.firstRow + y, g.firstColumn + x), s = R + Gv + B;
            G.at(y, x) = Gv;
            // Multiplying before dividing keeps the precision: R = 4000 in a sum of 13000 gives
            // 4000 * 16383 / 13000 = 5040. A black pixel has no sum to divide by and gets share 0.
            cr.at(y, x) = s > 0 ? R * kMax / s : 0;
            cb.at(y, x) = s > 0 ? B * kMax / s : 0;
            // Only the stored sum is limited to 16 bits; the shares above were taken from the full
            // one. For very bright pixels the way back therefore starts from a smaller sum.
            S.at(y, x) = std::min(s, 65535LL);
        }
    // Green: fine band |Box(g) - Gauss| against the band |Box(g) - Box(2g)|, each once more boxed by 1.
    const WideImg ga = Gs(G, gl), gb = Bx(ga, gl), gc = Bx(gb, 2 * gl);
    const WideImg fine = Bx(AbsDiff(gb, ga), 1), middle = Bx(AbsDiff(gb, gc), 1);
    // Middle width between gl and kl, with the half rounded up: 1 and 5 give 1 + 5 / 2 = 3, 2 and
    // 4 give 2 + 3 / 2 = 3.
    const int m = gl + (kl - gl + 1) / 2;
    auto reduce = [&](const WideImg& P) {
        // The three box means are taken from the same Gauss result and not from each other, unlike
        // the chained boxes of the green plane. Their differences give a fine band from gl to m
        // and a coarse band from m to kl.
        const WideImg a = Gs(P, gl), D = Bx(a, gl), E = Bx(a, m), F = Bx(a, kl);
        const WideImg Gd = AbsDiff(D, E), Hd = AbsDiff(E, F);
        WideImg o = P;
        for (size_t i = 0; i < o.p.size(); ++i) {
            // The marks come from green alone, so red and blue are corrected under the same mask.
            // The filter stores a mark as t1 + 1 and later asks for more than t1, which the
            // comparison in the next condition repeats.
            const bool marked = fine.p[i] > middle.p[i] && fine.p[i] > t1;
            if (marked && t1 + 1 > t1 && Gd.p[i] > Hd.p[i] && Hd.p[i] < t2)
                o.p[i] = std::max(P.p[i] - (D.p[i] - F.p[i]), 0LL);
        }
        return o;
    };
    const WideImg rr = reduce(cr), bb = reduce(cb);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const long long s = S.at(y, x);
            // The share is turned back with the limited sum and capped at kMax. Green skips this
            // step and is copied from the input.
            out.r.at(y, x) = uint16_t(s > 0 ? std::min<long long>(kMax, rr.at(y, x) * s / kMax) : 0);
            out.b.at(y, x) = uint16_t(s > 0 ? std::min<long long>(kMax, bb.at(y, x) * s / kMax) : 0);
            out.g.at(y, x) = uint16_t(G.at(y, x));
        }
}

// Colour moire on a smooth image: a fine red/blue swing and a fine green ripple in a square.
TestRgb Moire(int rows, int cols, unsigned seed) {
    // A fixed seed makes the image repeatable. The three noise draws per pixel happen in the order
    // green, red, blue, so reordering those statements changes the picture.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> n(0, 200);
    TestRgb im(rows, cols, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The pattern covers the middle half in both directions, for 40 rows the rows 11 to
            // 29. The smooth surroundings show whether pixels outside it stay as they were.
            const bool inside = y > rows / 4 && y < 3 * rows / 4 && x > cols / 4 && x < 3 * cols / 4;
            // The sign changes like a chessboard, and red and blue get opposite signs. Their sum
            // hardly moves while their shares swing, which is a colour error without a brightness
            // error.
            const int swing = inside ? (((x + y) & 1) ? 900 : -900) : 0;
            // The ripple lifts odd columns by 1500, which gives green the fine structure that the
            // marking looks for.
            im.g.at(y, x) = uint16_t(5000 + (inside && (x & 1) ? 1500 : 0) + n(rng));
            im.r.at(y, x) = uint16_t(4000 + swing + n(rng) + 40 * x);
            im.b.at(y, x) = uint16_t(4000 - swing + n(rng) + 30 * y);
        }
    return im;
}

// Both variants are handled through the 011 type, so one test body can drive either of them.
std::unique_ptr<BPMoireFilter011> MakeBP(bool ring) {
    if (ring)
        return std::make_unique<BPMoireFilter013>();
    return std::make_unique<BPMoireFilter011>();
}

// The parameter is the ring flag: false runs class 011 with whole-image smoothing, true runs class
// 013 with ring buffers.
class BandPass : public ::testing::TestWithParam<bool> {};

TEST_P(BandPass, EqualsDirectComputation) {
    const bool ring = GetParam();
    // The cases vary both widths and both thresholds. The last one, with t1 = 0 and t2 = 65535,
    // lets nearly nothing stand in the way of a correction except the comparison of the bands.
    struct Case {
        int gl, kl, t1, t2;
    } cases[] = {{1, 5, 20, 4000}, {2, 4, 5, 300}, {1, 3, 0, 65535}};
    for (const Case& c : cases) {
        TestRgb in = Moire(34, 38, 5 + c.kl);
        // The region lies inside a plane of 34 by 38 with a margin on each side. A filter that
        // smoothed across the region's edge, or mixed up the offsets, would differ from the
        // reference, which sees the region alone.
        CBereich_Offset g = Region(2, 3, 31, 34);
        TestRgb out(30, 32, 7), want(30, 32, 0);
        auto f = MakeBP(ring);
        int p[4] = {c.gl, c.kl, c.t1, c.t2};
        f->SetParameter(p, nullptr);
        ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
        ReferenceBP(ring, in, g, c.gl, c.kl, c.t1, c.t2, want);
        // firstMismatch returns an empty text when the planes agree; otherwise the text shows up
        // in the failure message.
        EXPECT_EQ(firstMismatch(out.r, want.r), "") << c.gl << " " << c.kl;
        EXPECT_EQ(firstMismatch(out.g, want.g), "");
        EXPECT_EQ(firstMismatch(out.b, want.b), "") << c.gl << " " << c.kl;
        EXPECT_EQ(f->MittelLaenge, c.gl + (c.kl - c.gl + 1) / 2);
    }
}

TEST_P(BandPass, MarksSomethingOnMoire) {
    TestRgb in = Moire(40, 40, 3);
    CBereich_Offset g = Region(0, 0, 39, 39);
    TestRgb out(40, 40, 0), plain(40, 40, 0);
    auto f = MakeBP(GetParam());
    int p[4] = {1, 5, 20, 4000};
    f->SetParameter(p, nullptr);
    ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
    p[2] = 65535; // t1 at its maximum marks nothing
    f->SetParameter(p, nullptr);
    ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), plain.r.get(), plain.g.get(), plain.b.get()), 0);
    EXPECT_NE(out.r.px, plain.r.px);
    // Without marks the output is the split and recombine round trip.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const long long R = in.r.at(y, x), G = in.g.at(y, x), B = in.b.at(y, x), S = R + G + B;
            // Two divisions that round down can lose a little: R = 4000 with S = 13000 becomes
            // share 5040 and comes back as 3999. The samples of Moire are well above 0, so S is
            // not 0 here.
            ASSERT_EQ(plain.r.at(y, x), std::min<long long>(kMax, (R * kMax / S) * S / kMax));
            ASSERT_EQ(plain.b.at(y, x), std::min<long long>(kMax, (B * kMax / S) * S / kMax));
        }
    EXPECT_EQ(plain.g.px, in.g.px);
}

TEST_P(BandPass, UniformGreyAndBlack) {
    for (uint16_t v : {uint16_t(0), uint16_t(1234), uint16_t(16383)}) {
        TestRgb in(30, 30, v), out(30, 30, 77);
        // Checks the zero sum inside a bright surrounding: the patch must stay 0 even though its
        // neighbours take part in the smoothing.
        for (int y = 12; y < 15; ++y) // a black patch inside
            for (int x = 12; x < 15; ++x)
                in.r.at(y, x) = in.g.at(y, x) = in.b.at(y, x) = 0;
        CBereich_Offset g = Region(0, 0, 29, 29);
        auto f = MakeBP(GetParam());
        int p[4] = {1, 5, 50, 400};
        f->SetParameter(p, nullptr);
        ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
        // For these greys the share is 5461 and the way back loses nothing, for instance 5461 *
        // 3702 / 16383 = 1234. The condition keeps v = 0 away from the division.
        const long long S = 3LL * v, back = S > 0 ? std::min<long long>(kMax, (v * kMax / S) * S / kMax) : 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool black = y >= 12 && y < 15 && x >= 12 && x < 15;
                ASSERT_EQ(out.r.at(y, x), black ? 0 : back) << v;
                ASSERT_EQ(out.b.at(y, x), black ? 0 : back);
                ASSERT_EQ(out.g.at(y, x), in.g.at(y, x));
            }
    }
}

TEST_P(BandPass, TimeTableOfOneCall) {
    TestRgb in = Moire(30, 26, 1), out(30, 26, 0);
    CBereich_Offset g = Region(0, 0, 29, 25);
    auto f = MakeBP(GetParam());
    // Widths 1 and 6 give the middle width 1 + 6 / 2 = 4, which explains the lengths 1, 4 and 6 in
    // the red and blue entries below. The length 2 of the green entry is twice the narrow width.
    int p[4] = {1, 6, 50, 400};
    f->SetParameter(p, nullptr);
    ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
    const char* texts[] = {"Start BP", "FarbtonErzeugung", "Speicherallokierungen", "Gauss Len = 1 ",
                           "Kasten Len = 1 ", "Kasten Len = 2 ", "Differenz Betrag = ", "Differenz Betrag ",
                           "Kasten Len = 1 ", "Kasten Len = 1 ", "MoireMarkierung ", "Rot Kasten Len = 1 ",
                           "Rot Kasten Len = 1 ", "Rot Kasten Len = 4 ", "Rot Kasten Len = 6 ",
                           "Blau Kasten Len = 1 ", "Blau Kasten Len = 1 ", "Blau Kasten Len = 4 ",
                           "Blau Kasten Len = 6 ", "Differenz Betrag ", "Differenz Betrag ", "BandPassReduktion ",
                           "Differenz Betrag ", "Differenz Betrag ", "BandPassReduktion ", "BandpassFilter",
                           "FarbErzeugung"};
    const CTimeTable* t = f->GetZeitTabelle();
    ASSERT_EQ(t->count, 27);
    for (int i = 0; i < 27; ++i) {
        // Ids must rise from 0 without a gap, so this also fixes the order of the steps.
        EXPECT_EQ(t->ids[i], i);
        EXPECT_EQ(std::string(t->texts[i]), std::string(texts[i]) + " : 30 26 0 0 ") << i;
    }
    // The number of steps is fixed for this pipeline and needs neither a region nor a plane.
    EXPECT_EQ(f->GetMaxSendCount(nullptr, nullptr), 25);
}

// Keeps the counts of one run together with the count to stop at, reached through the monitor's
// context instead of globals. With cancelAt at -1 nothing is cancelled.
struct CountRecorder {
    std::vector<int> counts;
    int cancelAt = -1;
};
// The context must point to a CountRecorder, as the cast does not check it.
int RecordInto(int count, int, void* ctx) {
    auto* r = static_cast<CountRecorder*>(ctx);
    r->counts.push_back(count);
    return count == r->cancelAt ? 1 : 0;
}

TEST_P(BandPass, MonitorStepsAndCancel) {
    TestRgb in = Moire(30, 30, 2), out(30, 30, 0);
    CBereich_Offset g = Region(0, 0, 29, 29);
    auto f = MakeBP(GetParam());
    int p[4] = {1, 5, 50, 400};
    f->SetParameter(p, nullptr);
    AblaufUeberwachung mon(5);
    CountRecorder rec;
    // The monitor holds the plain address of rec, so rec has to live as long as the calls that
    // report to it.
    mon.context = &rec;
    mon.SetCountMsgmC(&RecordInto);
    mon.reportInterval = 1;
    mon.max = 25;
    f->SetAblaufUeberwachung(&mon);
    ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
    // One uncancelled call takes 24 steps, just below the 25 that GetMaxSendCount promises.
    EXPECT_EQ(mon.count, 24);
    EXPECT_EQ(mon.pixelsPerUnit, 100);
    EXPECT_TRUE(f->HoldsWorkPlanes()); // kept for the next call of this size
    mon.ResetCounter();
    // Assigning to rec keeps its address, so the pointer in mon.context stays valid. The monitor's
    // counter was reset just before, so the 9 refers to this second call.
    rec = CountRecorder{};
    rec.cancelAt = 9;
    try {
        f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get());
        FAIL() << "no cancel";
    } catch (int e) {
        EXPECT_EQ(e, 5);
    }
    // The planes kept after the first call are given up on a cancel, so an exception leaves no
    // work memory behind.
    EXPECT_FALSE(f->HoldsWorkPlanes());
}

TEST_P(BandPass, WindowsThatDoNotFitThrowSevenBeforeWriting) {
    const bool ring = GetParam();
    // k = 20 needs 41 samples for the whole-image box and 43 for the ring-buffer object.
    for (int n : {ring ? 42 : 40, 12}) {
        // No parameters are set, so the filter uses its default widths 1 and 20. The first size of
        // each variant is one sample short, and 12 is far too small.
        TestRgb in = Moire(n, n, 4), out(n, n, 7);
        CBereich_Offset g = Region(0, 0, n - 1, n - 1);
        auto f = MakeBP(ring);
        try {
            f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get());
            FAIL() << "no refusal at " << n;
        } catch (int e) {
            EXPECT_EQ(e, 7);
        }
        // The 7 of the fill must still be there, which means the window check comes before the
        // first write to the output.
        for (auto* p : {&out.r, &out.g, &out.b})
            EXPECT_TRUE(std::all_of(p->px.begin(), p->px.end(), [](uint16_t v) { return v == 7; }));
        EXPECT_FALSE(f->HoldsWorkPlanes());
    }
    // g below 1.
    TestRgb in = Moire(60, 60, 4), out(60, 60, 7);
    CBereich_Offset g = Region(0, 0, 59, 59);
    auto f = MakeBP(ring);
    int p[4] = {0, 20, 50, 400};
    f->SetParameter(p, nullptr);
    EXPECT_THROW(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), int);
    // The same object works after a refusal once the parameter is valid again, so the failed call
    // left no state in the way.
    p[0] = 1;
    f->SetParameter(p, nullptr);
    EXPECT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
}

TEST_P(BandPass, PlanesThatDoNotFitAreRefused) {
    TestRgb in(20, 20, 100), out(20, 20, 7), small(19, 20, 7);
    auto f = MakeBP(GetParam());
    int p[4] = {1, 3, 50, 400};
    f->SetParameter(p, nullptr);
    // Three reasons for a refusal: outside ends at row 20 of planes that end at row 19, small
    // lacks a row, and part lies inside the input but has 19 rows while the output has 20. Output
    // planes must match the region exactly.
    CBereich_Offset whole = Region(0, 0, 19, 19), outside = Region(0, 0, 20, 19), part = Region(1, 0, 19, 19);
    EXPECT_EQ(f->Korrektur(&outside, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 8);
    EXPECT_EQ(f->Korrektur(&part, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 8);
    EXPECT_EQ(f->Korrektur(&whole, in.r.get(), small.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 8);
    EXPECT_EQ(f->Korrektur(&whole, in.r.get(), in.g.get(), in.b.get(), out.r.get(), small.g.get(), out.b.get()), 8);
    EXPECT_EQ(f->Korrektur(&whole, in.r.get(), in.g.get(), nullptr, out.r.get(), out.g.get(), out.b.get()), 8);
    // small was passed as an output too, so it is checked along with the regular ones.
    for (auto* q : {&out.r, &out.g, &out.b, &small.r, &small.g})
        EXPECT_TRUE(std::all_of(q->px.begin(), q->px.end(), [](uint16_t v) { return v == 7; }));
}

TEST_P(BandPass, SumPlaneSaturates) {
    TestRgb in(16, 16, 40000), out(16, 16, 0);
    CBereich_Offset g = Region(0, 0, 15, 15);
    auto f = MakeBP(GetParam());
    int p[4] = {1, 3, 65535, 400};
    f->SetParameter(p, nullptr);
    ASSERT_EQ(f->Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
    // Share 16383 / 3 = 5461 of a sum kept at 65535.
    EXPECT_EQ(out.r.at(3, 3), std::min<long long>(kMax, 5461LL * 65535 / kMax));
}

INSTANTIATE_TEST_SUITE_P(Variants, BandPass, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("Ring013") : std::string("Whole011"); });

TEST(BandPass, ElevenAndThirteenAgreeAwayFromTheBorders) {
    TestRgb in = Moire(44, 44, 8);
    CBereich_Offset g = Region(0, 0, 43, 43);
    TestRgb a(44, 44, 0), b(44, 44, 0);
    int p[4] = {1, 5, 20, 4000};
    BPMoireFilter011 f11;
    BPMoireFilter013 f13;
    f11.SetParameter(p, nullptr);
    f13.SetParameter(p, nullptr);
    ASSERT_EQ(f11.Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), a.r.get(), a.g.get(), a.b.get()), 0);
    ASSERT_EQ(f13.Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), b.r.get(), b.g.get(), b.b.get()), 0);
    // Inside, the two differ only by the rounding of their box means (two row-then-column floors against one
    // floor of the window sum), which can also move a mark by a pixel.
    const int margin = 1 + 5 + 2 + 1 + 1 + 2; // Gauss, widest box, the green's chained boxes
    long long worst = 0, total = 0, n = 0, differing = 0, corrected = 0;
    // The margin is 12, which leaves rows and columns 12 to 31, that is 400 pixels and 800
    // compared values for red and blue.
    for (int y = margin; y < 44 - margin; ++y)
        for (int x = margin; x < 44 - margin; ++x) {
            for (auto [u, v] : {std::pair{a.r.at(y, x), b.r.at(y, x)}, std::pair{a.b.at(y, x), b.b.at(y, x)}}) {
                const long long d = std::llabs(static_cast<long long>(u) - v);
                worst = std::max(worst, d);
                total += d;
                differing += d != 0;
                ++n;
            }
            const long long R = in.r.at(y, x), S = R + in.g.at(y, x) + in.b.at(y, x);
            // Counts pixels whose red is not the plain split and recombine result. Without such
            // pixels the agreement of the two variants would say little about the correction.
            corrected += a.r.at(y, x) != std::min<long long>(kMax, (R * kMax / S) * S / kMax);
        }
    EXPECT_GT(corrected, 5); // part of the moire square is corrected
    // At most one value in twenty may differ, here 40 of 800.
    EXPECT_LE(differing * 20, n);
    EXPECT_LE(worst, 64);
    EXPECT_LT(double(total) / double(n), 1.0);
    EXPECT_EQ(a.g.px, b.g.px);
}

TEST(BandPass, ParametersOfTheBlock) {
    BPMoireFilter011 f;
    int q[4] = {};
    f.GetParameter(q, nullptr);
    EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{1, 20, 50, 400}));
    // This is the value before parameters are set or a run is made. The formula in ReferenceBP
    // would give 1 + 20 / 2 = 11 for these widths.
    EXPECT_EQ(f.MittelLaenge, 10);
}

// ---------------------------------------------------------------------------------------------------------------
// The earlier classes' band filters and views, each against its description on small random images.

template <class F> WideImg Map(const WideImg& a, F f) {
    // f receives the flat index and not the pixel, so that one rule can read several images of the
    // same size at this position.
    WideImg o = a;
    for (size_t i = 0; i < o.p.size(); ++i)
        o.p[i] = f(i);
    return o;
}

long long Clip(long long v) { return std::clamp(v, 0LL, 65535LL); }

// Dilation with threshold 1 and value 10: row window sums kept at the r end columns, then 10 where the column
// window of those sums is at least 1, the r end rows 0.
WideImg Dilated(const WideImg& in, int r) {
    WideImg t = in, o = in;
    for (int y = 0; y < in.rows; ++y)
        for (int x = r; x < in.cols - r; ++x) {
            long long s = 0;
            for (int q = x - r; q <= x + r; ++q)
                s += in.at(y, q);
            // Cuts the sum to what a 16-bit plane can hold. The callers pass 0 or 1 per pixel, so
            // with r = 3 the sum is at most 7 and nothing is lost.
            t.at(y, x) = s & 0xffff;
        }
    for (int x = 0; x < in.cols; ++x)
        for (int y = 0; y < in.rows; ++y) {
            long long s = 0;
            // For the end rows no sum is formed, so s stays 0 and the comparison below writes 0.
            if (y >= r && y < in.rows - r)
                for (int q = y - r; q <= y + r; ++q)
                    s += t.at(q, x);
            o.at(y, x) = s >= 1 ? 10 : 0;
        }
    return o;
}

// Everything a reference rule may read: the green plane, the two shares, the limited sum, the
// widths g, m and k and both thresholds. The ring flag selects the smoothing inside Gs and Bx.
struct ViewIn {
    WideImg G, cr, cb, S;
    int g, k, m, t1, t2;
    bool ring;
    WideImg Gs(const WideImg& i, int r) const { return ring ? GaussMirror(i, r) : GaussShrink(i, r); }
    WideImg Bx(const WideImg& i, int r) const { return ring ? BoxMirror(i, r) : BoxKeepEnds(i, r); }
};
// Mind the order of the planes: red, blue, then green. The brace lists in the functions below
// depend on it.
struct ViewOut {
    WideImg r, b, g;
    bool views; // handed out unscaled, else recombined with the sum
};

// The plainest class does no filtering, so its shares go straight back to the recombination.
ViewOut Ref000(const ViewIn& v) { return {v.cr, v.cb, v.G, false}; }

// Compares how strong the band between widths g and k is in green and in the share, and lets the
// share keep only as much of it as green has. The factor form shows the measure itself instead of
// the corrected share.
ViewOut Ref001(const ViewIn& v, bool factor) {
    const WideImg ga = v.Gs(v.G, v.g), Dg = v.Bx(ga, v.g), Fg = v.Bx(ga, v.k);
    auto one = [&](const WideImg& C) {
        const WideImg a = v.Gs(C, v.g), Dc = v.Bx(a, v.g), Fc = v.Bx(a, v.k);
        return Map(C, [&](size_t i) {
            // The wide means are raised to at least 1 because the next line divides by them.
            const long long fg = std::max(Fg.p[i], 1LL), fc = std::max(Fc.p[i], 1LL);
            const long long A = std::llabs(Dg.p[i] - fg) * 1000 / fg, B = std::llabs(Dc.p[i] - fc) * 1000 / fc;
            const long long d = std::max({A, B, 1LL});
            if (factor)
                return Clip(std::max(1LL, 1000 - A * 1000 / d));
            // With Dc = 5500 and fc = 5000 the colour band is B = 100 thousandths; with Dg = 5250
            // and fg = 5000 green has A = 50. Half of the 500 stays, so C = 5600 becomes 5000 +
            // 100 + 250 = 5350. If A is at least as large as B, the band stays whole.
            return Clip(std::max(1LL, fc + C.p[i] - Dc.p[i] + A * (Dc.p[i] - fc) / d));
        });
    };
    return {one(v.cr), one(v.cb), v.G, factor};
}

ViewOut Ref001Extraktion(const ViewIn& v) {
    auto one = [&](const WideImg& X) {
        // Here the boxes work directly on the planes, without the Gauss step of the other rules,
        // and green is treated like the shares.
        const WideImg a = v.Bx(X, v.g), b = v.Bx(X, v.k);
        return Map(X, [&](size_t i) { return std::llabs(a.p[i] - std::max(b.p[i], 1LL)); });
    };
    return {one(v.cr), one(v.cb), one(v.G), true};
}

// Intermediate images of the 009 rules, shared by the filter and its views. sm and se are the
// widened forms of mark and edge; the others are the red and blue means for widths g and m.
struct Marks009 {
    WideImg mark, edge, sm, se, Rg, Rm, Bg, Bm;
};
Marks009 Marks(const ViewIn& v) {
    const WideImg ar = v.Gs(v.cr, v.g), ab = v.Gs(v.cb, v.g);
    Marks009 o{};
    o.Rg = v.Bx(ar, v.g), o.Rm = v.Bx(ar, v.m), o.Bg = v.Bx(ab, v.g), o.Bm = v.Bx(ab, v.m);
    const WideImg Rk = v.Bx(ar, v.k), Bk = v.Bx(ab, v.k);
    o.mark = Map(v.cr, [&](size_t i) {
        // A mark needs red and blue to leave their means in opposite directions, each by more than
        // t1. With t1 = 20, dR = -30 and dB = 25 give 25, and dR = 30 with dB = -25 gives 25 as
        // well, while equal signs give 0.
        const long long dR = o.Rg.p[i] - v.cr.p[i], dB = o.Bg.p[i] - v.cb.p[i];
        if (dR < -v.t1 && dB > v.t1)
            return dB;
        if (dR > v.t1 && dB < -v.t1)
            return -dB;
        return 0LL;
    });
    o.edge = Map(v.cr, [&](size_t i) {
        // A large difference between the two wide means points to a real colour edge. The stronger
        // of red and blue counts, and values up to t2 are dropped.
        const long long e = std::max(std::llabs(o.Rm.p[i] - Rk.p[i]), std::llabs(o.Bm.p[i] - Bk.p[i]));
        return e > v.t2 ? e : 0LL;
    });
    // Both images are turned into 0 and 1 first, so that the window sums count pixels. Edges are
    // widened by 3 and marks by 2, so the ban around an edge reaches further than the mark.
    o.sm = Dilated(Map(o.mark, [&](size_t i) { return (long long)(o.mark.p[i] != 0); }), 2);
    o.se = Dilated(Map(o.edge, [&](size_t i) { return (long long)(o.edge.p[i] != 0); }), 3);
    return o;
}

ViewOut Ref009(const ViewIn& v, int form) { // 0 filter, 1 factor view, 2 marks, 3 marks with green
    const Marks009 k = Marks(v);
    if (form == 1)
        return {k.sm, k.se, v.G, true};
    if (form >= 2) {
        // Shows with the value 10 where the filter would act: near a mark and not near an edge.
        const WideImg g = Map(v.G, [&](size_t i) { return k.sm.p[i] >= 1 && k.se.p[i] <= 0 ? 10LL : 0LL; });
        return {k.mark, k.edge, form == 3 ? g : v.G, true};
    }
    auto red = [&](const WideImg& P, const WideImg& Pm, const WideImg& Pg) {
        return Map(P, [&](size_t i) {
            // Replaces the narrow mean by the middle one and keeps the pixel's own detail.
            // Corrected values do not fall below 1; the others pass through unchanged.
            return k.sm.p[i] >= 1 && k.se.p[i] <= 0 ? Clip(std::max(P.p[i] + Pm.p[i] - Pg.p[i], 1LL)) : P.p[i];
        });
    };
    return {red(v.cr, k.Rm, k.Rg), red(v.cb, k.Bm, k.Bg), v.G, false};
}

ViewOut Ref010(const ViewIn& v, bool factor) {
    // N measures how busy green is, as the smoothed distance between green and its own mean. It
    // opens the correction for red and blue alike.
    const WideImg ga = v.Gs(v.G, v.g), gb = v.Bx(ga, v.g), N = v.Bx(AbsDiff(gb, v.G), 1);
    auto one = [&](const WideImg& P) {
        const WideImg a = v.Gs(P, v.g), Pg = v.Bx(a, v.g), Pm = v.Bx(a, v.m), Pk = v.Bx(a, v.k);
        if (factor)
            return Map(P, [&](size_t i) {
                // Nonzero where the fine step x goes beyond the coarse step y in its own
                // direction. For x = -30 and y = 10 the result is 40, for x = 5 and y = 8 it is 0.
                const long long x = Pg.p[i] - Pm.p[i], y = Pm.p[i] - Pk.p[i];
                return N.p[i] > v.t1 && ((x < 0 && x < y) || (x >= 0 && x > y)) ? std::llabs(x - y) : 0LL;
            });
        // Only the coarse band is smoothed again by 1; the fine band is used as it is. Treating
        // both alike would change the comparison below.
        const WideImg Gd = AbsDiff(Pm, Pg), H = v.Bx(AbsDiff(Pk, Pm), 1);
        return Map(P, [&](size_t i) {
            return N.p[i] > v.t1 && Gd.p[i] > H.p[i] && H.p[i] < v.t2 ? std::max(P.p[i] - (Pg.p[i] - Pk.p[i]), 0LL)
                                                                      : P.p[i];
        });
    };
    return {one(v.cr), one(v.cb), factor ? N : v.G, factor};
}

ViewOut Ref011(const ViewIn& v, int form) { // 0 green view, 1 red bands, 2 blue bands
    if (form == 0) {
        // gc is boxed from gb and not from ga, so green passes two boxes before the coarse band is
        // taken.
        const WideImg ga = v.Gs(v.G, v.g), gb = v.Bx(ga, v.g), gc = v.Bx(gb, 2 * v.g);
        const WideImg fine = v.Bx(AbsDiff(gb, ga), 1), middle = v.Bx(AbsDiff(gb, gc), 1);
        const WideImg N = Map(
            fine, [&](size_t i) { return fine.p[i] > middle.p[i] && fine.p[i] > v.t1 ? (long long)v.t1 + 1 : 0LL; });
        return {fine, middle, N, true};
    }
    // Worked out here instead of taken from v.m. For the widths used below, 1 with 4 or 5, both
    // ways give 3.
    const int m = v.g + (v.k - v.g + 1) / 2;
    const WideImg a = v.Gs(form == 1 ? v.cr : v.cb, v.g), Pg = v.Bx(a, v.g), Pm = v.Bx(a, m), Pk = v.Bx(a, v.k);
    return {AbsDiff(Pg, Pm), AbsDiff(Pm, Pk), v.G, true};
}

using Entry = int (*)(BPMoireFilter000&, CBereich_Offset*, TestRgb&, TestRgb&);
// These small wrappers give the entry points one common signature, so that a table row can name
// any of them.
int EKorrektur(BPMoireFilter000& f, CBereich_Offset* g, TestRgb& i, TestRgb& o) {
    return f.Korrektur(g, i.r.get(), i.g.get(), i.b.get(), o.r.get(), o.g.get(), o.b.get());
}
// A cast to a reference throws when the object is of another class, so a row must pair this entry
// with a class that has it.
int EFaktor(BPMoireFilter000& f, CBereich_Offset* g, TestRgb& i, TestRgb& o) {
    return dynamic_cast<BPMoireFilter001&>(f).KorrekturFaktor(g, i.r.get(), i.g.get(), i.b.get(), o.r.get(), o.g.get(), o.b.get());
}
int EBandpass(BPMoireFilter000& f, CBereich_Offset* g, TestRgb& i, TestRgb& o) {
    return dynamic_cast<BPMoireFilter001&>(f).Bandpass(g, i.r.get(), i.g.get(), i.b.get(), o.r.get(), o.g.get(), o.b.get());
}
int ESchwellen(BPMoireFilter000& f, CBereich_Offset* g, TestRgb& i, TestRgb& o) {
    return dynamic_cast<BPMoireFilter009&>(f).FilterSchwellen(g, i.r.get(), i.g.get(), i.b.get(), o.r.get(),
                                                               o.g.get(), o.b.get());
}
int ESchwellenGruen(BPMoireFilter000& f, CBereich_Offset* g, TestRgb& i, TestRgb& o) {
    return dynamic_cast<BPMoireFilter009&>(f).FilterSchwellenGruen(g, i.r.get(), i.g.get(), i.b.get(), o.r.get(),
                                                                    o.g.get(), o.b.get());
}

// One row of the table: the class to build, the call to make and the reference rule that must give
// the same picture.
struct ViewCase {
    const char* name;
    int cls; // 0, 1, 9, 10, 11, 13
    Entry entry;
    int mode; // extraction mode for Bandpass
    std::function<ViewOut(const ViewIn&)> ref;
};

// Numbers without a case of their own, such as 13, end in the default branch.
std::unique_ptr<BPMoireFilter000> MakeClass(int cls) {
    switch (cls) {
    case 0: return std::make_unique<BPMoireFilter000>();
    case 1: return std::make_unique<BPMoireFilter001>();
    case 9: return std::make_unique<BPMoireFilter009>();
    case 10: return std::make_unique<BPMoireFilter010>();
    case 11: return std::make_unique<BPMoireFilter011>();
    default: return std::make_unique<BPMoireFilter013>();
    }
}

// Writes the fields directly instead of using SetParameter. The casts find out what the object
// has: class 000 has no widths and is left alone, and the thresholds are set only from class 009
// onwards.
void Configure(BPMoireFilter000& f0, int g, int k, int t1, int t2) {
    auto* f = dynamic_cast<BPMoireFilter001*>(&f0);
    if (!f)
        return;
    f->GaussLaenge = g;
    f->KastenLaenge = k;
    if (auto* n = dynamic_cast<BPMoireFilter009*>(f)) {
        n->Schwelle1 = t1;
        n->Schwelle2 = t2;
        // Must stay equal to the m that the view test hands to its reference.
        n->MittelLaenge = 3;
    }
}

class BandPassView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(BandPassView, EqualsItsDescription) {
    const ViewCase& c = GetParam();
    // Guards against a test that passes because nothing happens: over both seeds the reference
    // must change at least one share.
    bool changed = false; // the reference does something on these images
    for (unsigned seed : {1u, 2u}) {
        TestRgb in = Moire(26, 27, seed * 7 + c.cls);
        CBereich_Offset g = Region(1, 2, 24, 25);
        TestRgb out(24, 24, 9);
        auto f = MakeClass(c.cls);
        // The second seed also changes the wide box and the first threshold, so a fixed value
        // inside a filter would show.
        const int gl = 1, kl = seed == 1 ? 4 : 5, t1 = seed == 1 ? 20 : 60, t2 = 300;
        Configure(*f, gl, kl, t1, t2);
        if (auto* e = dynamic_cast<BPMoireFilter001*>(f.get()))
            e->Extraktionsmodus = c.mode;
        ASSERT_EQ(c.entry(*f, &g, in, out), 0);
        // Only G gets its 24 * 24 = 576 values here. The next line copies it into the other images
        // to give them the same shape before the loop fills them.
        ViewIn v{WideImg{24, 24, WidePlane(576)}, {}, {}, {}, gl, kl, 3, t1, t2, c.cls == 13};
        v.cr = v.cb = v.S = v.G;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const long long R = in.r.at(y + 1, x + 2), G = in.g.at(y + 1, x + 2), B = in.b.at(y + 1, x + 2);
                const long long S = R + G + B;
                v.G.at(y, x) = G;
                v.cr.at(y, x) = S > 0 ? R * kMax / S : 0;
                v.cb.at(y, x) = S > 0 ? B * kMax / S : 0;
                v.S.at(y, x) = std::min(S, 65535LL);
            }
        const ViewOut w = c.ref(v);
        changed = changed || w.r.p != v.cr.p || w.b.p != v.cb.p;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const long long s = v.S.at(y, x);
                // Views are compared as they are, while corrected shares must first go through the
                // same recombination as in the filter.
                auto back = [&](long long share) {
                    return w.views ? share : (s > 0 ? std::min<long long>(kMax, share * s / kMax) : 0);
                };
                ASSERT_EQ(out.r.at(y, x), back(w.r.at(y, x))) << c.name << " seed " << seed << " at " << y << "," << x;
                ASSERT_EQ(out.b.at(y, x), back(w.b.at(y, x))) << c.name << " seed " << seed << " at " << y << "," << x;
                ASSERT_EQ(out.g.at(y, x), w.g.at(y, x)) << c.name << " seed " << seed << " at " << y << "," << x;
            }
        const CTimeTable* t = f->GetZeitTabelle();
        ASSERT_GE(t->count, 4);
        // The first two and the last two entries are the same for the different classes; the steps
        // in between are not compared.
        EXPECT_EQ(std::string(t->texts[0]), "Start BP : 24 24 0 0 ");
        EXPECT_EQ(std::string(t->texts[1]), "FarbtonErzeugung : 24 24 0 0 ");
        EXPECT_EQ(std::string(t->texts[t->count - 2]), "BandpassFilter : 24 24 0 0 ");
        EXPECT_EQ(std::string(t->texts[t->count - 1]), "FarbErzeugung : 24 24 0 0 ");
    }
    // Class 000 must leave the shares alone, and the other classes must not.
    EXPECT_EQ(changed, c.cls != 0) << c.name;
}

TEST_P(BandPassView, RefusesBeforeWritingAndReleasesOnCancel) {
    const ViewCase& c = GetParam();
    TestRgb in = Moire(24, 24, 3);
    auto f = MakeClass(c.cls);
    Configure(*f, 1, 4, 20, 300);
    if (auto* e = dynamic_cast<BPMoireFilter001*>(f.get()))
        e->Extraktionsmodus = c.mode;
    auto untouched = [](const TestRgb& o) {
        for (auto* p : {&o.r, &o.g, &o.b})
            if (!std::all_of(p->px.begin(), p->px.end(), [](uint16_t v) { return v == 9; }))
                return false;
        return true;
    };
    // Class 000 smooths nothing and so has no window that could be too large.
    if (c.cls != 0) { // a window of 9 does not fit 8 rows
        CBereich_Offset small = Region(0, 0, 7, 23);
        TestRgb out(8, 24, 9);
        try {
            c.entry(*f, &small, in, out);
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (int e) {
            EXPECT_EQ(e, 7) << c.name;
        }
        EXPECT_TRUE(untouched(out)) << c.name;
        EXPECT_FALSE(f->HoldsWorkPlanes()) << c.name;
    }
    CBereich_Offset whole = Region(0, 0, 23, 23);
    // One row less than the region asks for, which is answered by a return value and not by an
    // exception.
    TestRgb wrong(23, 24, 9);
    EXPECT_EQ(c.entry(*f, &whole, in, wrong), 8) << c.name;
    EXPECT_TRUE(untouched(wrong)) << c.name;
    // The monitor's cancel passes through with every plane released.
    AblaufUeberwachung mon(5);
    CountRecorder rec;
    // Count 2 comes early enough that even the short run of class 000 reaches it.
    rec.cancelAt = 2;
    mon.context = &rec;
    mon.SetCountMsgmC(&RecordInto);
    mon.reportInterval = 1;
    mon.max = 100;
    f->SetAblaufUeberwachung(&mon);
    TestRgb out(24, 24, 9);
    try {
        c.entry(*f, &whole, in, out);
        ADD_FAILURE() << c.name << ": no cancel";
    } catch (int e) {
        EXPECT_EQ(e, 5) << c.name;
    }
    EXPECT_FALSE(f->HoldsWorkPlanes()) << c.name;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. Mode matters only for rows that call EBandpass. For class 013 the same rules as for
// 011 serve, since the test sets the ring flag from the class number.
const ViewCase kViews[] = {
    {"K000", 0, EKorrektur, 0, Ref000},
    {"K001", 1, EKorrektur, 0, [](const ViewIn& v) { return Ref001(v, false); }},
    {"F001", 1, EFaktor, 0, [](const ViewIn& v) { return Ref001(v, true); }},
    {"B001", 1, EBandpass, 0, Ref001Extraktion},
    {"B001m4", 1, EBandpass, 4, Ref001Extraktion},
    {"K009", 9, EKorrektur, 0, [](const ViewIn& v) { return Ref009(v, 0); }},
    {"F009", 9, EFaktor, 0, [](const ViewIn& v) { return Ref009(v, 1); }},
    {"S009", 9, ESchwellen, 0, [](const ViewIn& v) { return Ref009(v, 2); }},
    {"SG009", 9, ESchwellenGruen, 0, [](const ViewIn& v) { return Ref009(v, 3); }},
    {"K010", 10, EKorrektur, 0, [](const ViewIn& v) { return Ref010(v, false); }},
    {"F010", 10, EFaktor, 0, [](const ViewIn& v) { return Ref010(v, true); }},
    {"F011", 11, EFaktor, 0, [](const ViewIn& v) { return Ref011(v, 0); }},
    {"B011m0", 11, EBandpass, 0, [](const ViewIn& v) { return Ref011(v, 0); }},
    {"B011m1", 11, EBandpass, 1, [](const ViewIn& v) { return Ref011(v, 1); }},
    {"B011m2", 11, EBandpass, 2, [](const ViewIn& v) { return Ref011(v, 2); }},
    {"B011m5", 11, EBandpass, 5, [](const ViewIn& v) { return Ref011(v, 0); }},
    {"F013", 13, EFaktor, 0, [](const ViewIn& v) { return Ref011(v, 0); }},
    {"B013m1", 13, EBandpass, 1, [](const ViewIn& v) { return Ref011(v, 1); }},
};
INSTANTIATE_TEST_SUITE_P(Entries, BandPassView, ::testing::ValuesIn(kViews),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BandPassView, UnknownExtractionModeWritesNothing) {
    TestRgb in = Moire(24, 24, 3), out(24, 24, 9);
    CBereich_Offset g = Region(0, 0, 23, 23);
    BPMoireFilter011 f;
    // One value below and one above the modes used in the table. The call returns before its first
    // step, so the time table stays without entries.
    for (int mode : {-1, 6}) {
        f.Extraktionsmodus = mode;
        EXPECT_EQ(EBandpass(f, &g, in, out), -1);
    }
    EXPECT_TRUE(std::all_of(out.r.px.begin(), out.r.px.end(), [](uint16_t v) { return v == 9; }));
    EXPECT_EQ(f.GetZeitTabelle()->count, 0);
}

// The plane operations the filters are built from, called on caller planes: k inputs into one output.
struct PlaneOp {
    // ref gets the input values of one pixel in the same order in which run passes the planes.
    const char* name;
    int inputs;
    std::function<int(BPMoireFilter011&, std::vector<CI2Matrix*>&)> run; // the output last
    std::function<long long(const std::vector<long long>&)> ref;          // t1 = 50, t2 = 400
};

// The operations are called on one 011 object. Where a derived class has the same name with the
// same number of planes, the call names the base class; without that, another rule would run.
const PlaneOp kPlaneOps[] = {
    {"Reduktion001", 6,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BPMoireFilter001::BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
     },
     [](const std::vector<long long>& x) {
         // x[0] does not enter this rule; x[1] and x[2] belong to green, x[3] to x[5] to the
         // colour.
         const long long fg = std::max(x[2], 1LL), fc = std::max(x[5], 1LL);
         const long long a = std::llabs(x[1] - fg) * 1000 / fg, b = std::llabs(x[4] - fc) * 1000 / fc;
         return std::clamp(fc + x[3] - x[4] + a * (x[4] - fc) / std::max({a, b, 1LL}), 1LL, 65535LL);
     }},
    {"ReduktionFaktor001", 5,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BPMoireFilter001::BandPassReduktionFaktor(p[0], p[1], p[2], p[3], p[4], p[5]);
     },
     [](const std::vector<long long>& x) {
         const long long fg = std::max(x[2], 1LL), fc = std::max(x[4], 1LL);
         const long long a = std::llabs(x[1] - fg) * 1000 / fg, b = std::llabs(x[3] - fc) * 1000 / fc;
         // The result lies between 1 and 1000: 1000 when green has no band, and 1 when the green
         // band is the stronger one and the difference would be 0.
         return std::max(1LL, 1000 - a * 1000 / std::max({a, b, 1LL}));
     }},
    {"Extraktion001", 2,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) { return f.BandpassExtraktion(p[0], p[1], p[2]); },
     [](const std::vector<long long>& x) { return std::llabs(x[0] - std::max(x[1], 1LL)); }},
    {"Markierung009", 4,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) { return f.MoireMarkierung(p[0], p[1], p[2], p[3], p[4]); },
     [](const std::vector<long long>& x) {
         const long long dR = x[0] - x[1], dB = x[2] - x[3];
         // The sign is turned in the second case, so that a mark is positive in both directions
         // and fits an unsigned plane.
         return dR < -50 && dB > 50 ? dB : (dR > 50 && dB < -50 ? -dB : 0LL);
     }},
    {"Kanten009", 4,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) { return f.KantenMarkierung(p[0], p[1], p[2], p[3], p[4]); },
     [](const std::vector<long long>& x) {
         const long long e = std::max(std::llabs(x[0] - x[1]), std::llabs(x[2] - x[3]));
         // The threshold is strict: 400 itself gives 0 and 401 is kept.
         return e > 400 ? e : 0LL;
     }},
    {"Reduktion009", 5,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5]);
     },
     [](const std::vector<long long>& x) {
         return x[3] >= 1 && x[4] <= 0 ? std::clamp(x[0] + x[1] - x[2], 1LL, 65535LL) : x[0];
     }},
    {"Markierung010", 2,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BPMoireFilter010::MoireMarkierung(p[0], p[1], p[2]);
     },
     [](const std::vector<long long>& x) { return std::llabs(x[1] - x[0]); }},
    {"Reduktion010", 6,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
     },
     [](const std::vector<long long>& x) {
         return x[5] > 50 && x[3] > x[4] && x[4] < 400 ? std::max(x[0] - (x[1] - x[2]), 0LL) : x[0];
     }},
    {"ReduktionFaktor010", 4,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BandPassReduktionFaktor(p[0], p[1], p[2], p[3], p[4]);
     },
     [](const std::vector<long long>& x) {
         const long long a = x[0] - x[1], b = x[1] - x[2];
         return x[3] > 50 && ((a < 0 && a < b) || (a >= 0 && a > b)) ? std::llabs(a - b) : 0LL;
     }},
    {"Markierung011", 2,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) { return f.MoireMarkierung(p[0], p[1], p[2]); },
     [](const std::vector<long long>& x) { return x[0] > x[1] && x[0] > 50 ? 51LL : 0LL; }},
    {"Reduktion011", 4,
     [](BPMoireFilter011& f, std::vector<CI2Matrix*>& p) {
         return f.BandPassReduktion(p[0], p[1], p[2], p[3], p[4]);
     },
     [](const std::vector<long long>& x) { return x[3] > 50 ? std::max(x[0] - x[1] + x[2], 0LL) : x[0]; }},
};

class BandPassPlaneOp : public ::testing::TestWithParam<PlaneOp> {};

TEST_P(BandPassPlaneOp, EqualsItsRuleAndRefusesOtherSizes) {
    const PlaneOp& op = GetParam();
    std::mt19937 rng(11);
    std::vector<TestPlane> planes;
    for (int k = 0; k < op.inputs; ++k) {
        // Odd planes stay small and even ones use the full range, so the differences run into the
        // lower and the upper limit.
        TestPlane p = randomPlane(6, 7, 100 + k, k % 2 ? 1500 : 65535);
        // About a third of the values become 0 and a sixth lie between 500 and 507. The near
        // values bring differences below the threshold of 50, which plain random numbers would
        // rarely give.
        for (auto& v : p.px) // a third zeros, a few close to each other, so that every branch is taken
            v = rng() % 3 == 0 ? 0 : (rng() % 4 == 0 ? uint16_t(500 + rng() % 8) : v);
        planes.push_back(p);
    }
    planes.emplace_back(6, 7, 9);
    std::vector<CI2Matrix*> ptr;
    // The pointers are taken after the last plane was added, because a growing vector may move its
    // elements.
    for (auto& p : planes)
        ptr.push_back(p.get());
    // Left at its defaults, which are the thresholds 50 and 400 that the reference rules use.
    BPMoireFilter011 f;
    // Here success is 1 and not 0 as in Korrektur.
    ASSERT_EQ(op.run(f, ptr), 1) << op.name;
    const TestPlane& out = planes.back();
    for (size_t i = 0; i < out.px.size(); ++i) {
        std::vector<long long> x;
        for (int k = 0; k < op.inputs; ++k)
            x.push_back(planes[k].px[i]);
        ASSERT_EQ(out.px[i], std::clamp(op.ref(x), 0LL, 65535LL)) << op.name << " at " << i;
    }
    // Any plane of another size (or missing): a negative result and nothing written.
    TestPlane other(7, 6, 3), target(6, 7, 9);
    // The wrong plane takes each position in turn, the output included. With 7 by 6 it has the
    // same 42 pixels as the others, so comparing the number of pixels would not be enough to
    // refuse it.
    for (int k = 0; k <= op.inputs; ++k) {
        for (CI2Matrix* q : {other.get(), static_cast<CI2Matrix*>(nullptr)}) {
            std::vector<CI2Matrix*> bad = ptr;
            bad.back() = target.get();
            bad[k] = q;
            EXPECT_LT(op.run(f, bad), 0) << op.name << " plane " << k;
            EXPECT_TRUE(std::all_of(target.px.begin(), target.px.end(), [](uint16_t v) { return v == 9; }));
            EXPECT_TRUE(std::all_of(other.px.begin(), other.px.end(), [](uint16_t v) { return v == 3; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, BandPassPlaneOp, ::testing::ValuesIn(kPlaneOps),
                         [](const auto& i) { return std::string(i.param.name); });

// The own pass counter: never reached by the pipelines, but sound when driven.
int StopAtTwo(int count, int) { return count >= 2; }

TEST(BandPassOwnCounter, CountsPassesAndCancelsWithThree) {
    BPMoireFilter000 f;
    TestPlane plane(1000, 1000);
    CBereich_Offset big = Region(0, 0, 999, 999);
    // One step plus one for each full 2967 pixels: 1000000 / 2967 = 337, so 338. Without a region
    // the 1 remains.
    EXPECT_EQ(f.GetMaxSendCount(&big, plane.get()), 1 + 1000000 / 2967);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, plane.get()), 1);
    BPMoireFilter011 f11;
    // Class 011 answers with its fixed number and ignores the size.
    EXPECT_EQ(f11.GetMaxSendCount(&big, plane.get()), 25);

    TestRgb in(30, 40, 500), out(26, 36, 0);
    CBereich_Offset g = Region(2, 2, 27, 37);
    ASSERT_EQ(f.Korrektur(&g, in.r.get(), in.g.get(), in.b.get(), out.r.get(), out.g.get(), out.b.get()), 0);
    EXPECT_EQ(out.r.at(5, 5), std::min<long long>(kMax, (500LL * kMax / 1500) * 1500 / kMax));
    EXPECT_EQ(std::vector<int>({f.ArbeitsZeile, f.ArbeitsSpalte, f.ArbeitsHoehe, f.ArbeitsBreite}),
              std::vector<int>({2, 2, 26, 36}));
    // A margin of 3 moves the start from 2 to 5 and takes 6 off each size: 26 becomes 20 and 36
    // becomes 30.
    f.Passrand[0] = 3;
    f.PassPixelProEinheit[0] = 50;
    f.PixelRest = 20;
    f.UpdateArbeitsbereich();
    EXPECT_EQ(std::vector<int>({f.ArbeitsZeile, f.ArbeitsSpalte, f.ArbeitsHoehe, f.ArbeitsBreite}),
              std::vector<int>({5, 5, 20, 30}));
    EXPECT_EQ(f.PixelProEinheit, 50);
    // The leftover pixels are converted from the old unit of 2967 to the new one of 50: 20 * 50 /
    // 2967 rounds down to 0.
    EXPECT_EQ(f.PixelRest, 20 * 50 / 2967);
    f.SetPlainFunction(reinterpret_cast<void*>(&StopAtTwo));
    f.PixelRest = 0;
    // Each call adds 30 pixels to a unit of 50. After 60 one unit is sent and 10 remain, after 90
    // there are 40 and nothing is sent, and after 120 the 70 give the second unit, at which
    // StopAtTwo asks to stop.
    f.UpdatePixelCounter(); // 30 pixels
    f.UpdatePixelCounter(); // 60: one unit
    EXPECT_EQ(f.SendCounter, 1);
    EXPECT_TRUE(f.HoldsWorkPlanes());
    f.UpdatePixelCounter(); // 90
    try {
        f.UpdatePixelCounter(); // 120: two units, asked to stop
        ADD_FAILURE() << "no cancel";
    } catch (int e) {
        // This counter throws 3, unlike the 5 of the monitor, and gives up the work planes in the
        // same way.
        EXPECT_EQ(e, 3);
    }
    EXPECT_FALSE(f.HoldsWorkPlanes());
}

} // namespace
