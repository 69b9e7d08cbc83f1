/*
 * Tests the denoising of three colour planes and of Bayer mosaics. Expected pixels are built by
 * calling the steps of TImageAlgorithms001 by hand and are compared with what ADProcessing001
 * leaves in the same input. Both execute methods work in place, so each test saves or rebuilds its
 * input first. Progress and cancel are observed through a recording callback that keeps its state
 * in globals; a test that reads them must call ResetRecorder before the run.
 */
#include "dravolinex/filters/ADProcessing001.h"

#include "dravolinex/filters/TImageAlgorithms001.h"
#include "dravolinex/foundation/tests/PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

using Alg = TImageAlgorithms001;

std::vector<std::pair<int, int>> gCalls;
// The value -1 means no cancel, since the counts reported start at 0.
int gCancelAtDone = -1; // cancel on the report after an iteration with this count

int RecordIteration(int done, int total) {
    // The opening report has count 0, and so has the report after the first iteration. Leaving the
    // opening one out lets gCancelAtDone = 0 cancel after the first iteration and not before it.
    const bool first = gCalls.empty();
    gCalls.emplace_back(done, total);
    return !first && done == gCancelAtDone ? 1 : 0;
}

void ResetRecorder(int cancelAt = -1) {
    gCalls.clear();
    gCancelAtDone = cancelAt;
}

// Entries that a test does not set stay zero. The arrays are longer than the highest entries used
// here, ints[26] and doubles[4], because the class reads and writes at these fixed positions.
struct SettingBlock {
    int ints[40] = {};
    double doubles[6] = {};
};

SettingBlock MakeSettings(int iterations, int doubleMode, int distance, int tableMode, int separateGreens,
                          double lambda = 0.22, double k = 12.0) {
    SettingBlock b;
    // The positions are part of the interface under test: integers 21 to 26 and doubles 3 and 4.
    // Entry 24 has no argument and is fixed at 1.
    b.ints[21] = iterations;
    b.ints[22] = doubleMode;
    b.ints[23] = distance;
    b.ints[24] = 1;
    b.ints[25] = tableMode;
    b.ints[26] = separateGreens;
    b.doubles[3] = lambda;
    b.doubles[4] = k;
    return b;
}

CBereich_Offset Phase(int p) {
    CBereich_Offset r;
    r.phase = p;
    return r;
}

// Noisy plane around 2000 with some far outliers.
dlx::Plane16 NoisyPlane(int rows, int cols, uint32_t seed) {
    auto p = RandomPlane(rows, cols, seed, 60);
    // Pixels 0, 17, 34 and so on are raised by 3000 above their neighbours, which gives the filter
    // strong edges as well as weak noise to work on.
    for (size_t i = 0; i < p->pixelCount(); ++i)
        p->data[i] = uint16_t(2000 + p->data[i] + (i % 17 == 0 ? 3000 : 0));
    return p;
}

} // namespace

TEST(ADProcessing001, DefaultsAndBlockEntries) {
    ADProcessing001 ad;
    SettingBlock b;
    ASSERT_EQ(ad.GetParameter(b.ints, b.doubles), 0);
    EXPECT_EQ(b.ints[21], 8);
    EXPECT_EQ(b.ints[22], 1);
    EXPECT_EQ(b.ints[23], 2);
    EXPECT_EQ(b.ints[24], 1);
    EXPECT_EQ(b.ints[25], 0);
    EXPECT_EQ(b.ints[26], 0);
    EXPECT_EQ(b.doubles[3], 0.22);
    EXPECT_EQ(b.doubles[4], 12.0);
    // Three planes times the 8 default iterations.
    EXPECT_EQ(ad.GetMaxSendCount(nullptr, nullptr), 24);

    SettingBlock s = MakeSettings(5, 0, 0, 1, 1, 0.1, 30.0);
    // Differs from the 1 that MakeSettings writes, so the read-back below shows that this entry is
    // really stored.
    s.ints[24] = 7;
    ASSERT_EQ(ad.SetParameter(s.ints, s.doubles), 0);
    SettingBlock r;
    ad.GetParameter(r.ints, r.doubles);
    for (int i = 21; i <= 26; ++i)
        EXPECT_EQ(r.ints[i], s.ints[i]) << i;
    EXPECT_EQ(r.doubles[3], 0.1);
    EXPECT_EQ(r.doubles[4], 30.0);
    // The announced total stays 3 * 5 = 15, although a mosaic run with separate greens reports
    // four planes per iteration.
    EXPECT_EQ(ad.GetMaxSendCount(nullptr, nullptr), 15); // also with separate greens

    // A distance of -1 would make the step distance 0 (a division by zero in the thresholds); negative or huge
    // counts would overflow the progress total. They are refused and the previous values stay.
    for (auto [it, dist] : {std::pair{-1, -1}, std::pair{ADProcessing001::kMaxIterations + 1, -5},
                            std::pair{3, ADProcessing001::kMaxDistance + 1}}) {
        SettingBlock bad = MakeSettings(it, 0, dist, 1, 1, 0.1, 30.0);
        ad.SetParameter(bad.ints, bad.doubles);
        ad.GetParameter(r.ints, r.doubles);
        // The cases run in turn on one object, which still holds 5 iterations and distance 0. The
        // first two are refused in both entries. In the third the 3 iterations are accepted while
        // the distance is refused, so each entry is judged by itself.
        EXPECT_EQ(r.ints[21], it == 3 ? 3 : 5);
        EXPECT_EQ(r.ints[23], 0);
    }
}

TEST(ADProcessing001, GreenLayoutFollowsTheBayerPhase) {
    ADProcessing001 ad;
    for (int p = 0; p < 4; ++p) {
        CBereich_Offset r = Phase(p);
        ad.SetParameter0(&r, 4095);
        // Layout 1 has greens at (0,0) and (1,1) of each cell, layout 0 at (0,1) and (1,0); phases
        // 1 and 2 belong to the former.
        EXPECT_EQ(ad.GreenLayout(), (p == 1 || p == 2) ? 1 : 0) << p;
        EXPECT_EQ(ad.MaximumValue(), 4095);
    }
}

TEST(ADProcessing001, RefusesMissingOrMismatchedPlanes) {
    ADProcessing001 ad;
    auto a = FilledPlane(4, 5, 10), b = FilledPlane(4, 5, 10), c = FilledPlane(5, 4, 10);
    CI2Matrix empty;
    ResetRecorder();
    // An empty plane gives 1 and planes of different shapes give 8, so the two refusals can be
    // told apart.
    EXPECT_EQ(ad.ExecuteADDenoiseFilter(a.get(), &empty, b.get(), &RecordIteration), 1);
    EXPECT_EQ(ad.ExecuteADDenoiseFilter(a.get(), b.get(), c.get(), &RecordIteration), 8);
    EXPECT_EQ(ad.ExecuteADDenoiseFilterBayer(&empty, &RecordIteration), 1);
    EXPECT_EQ(ad.ExecuteADDenoiseFilterBayer(nullptr, &RecordIteration), 1);
    // The refusals come before the opening progress report.
    EXPECT_TRUE(gCalls.empty());
}

// The default double mode runs 8 pairs of floating-point steps at distance 1 per plane, then rounds and clamps.
TEST(ADProcessing001, RgbDoubleModeRunsTheDefaultSteps) {
    ADProcessing001 ad;
    CBereich_Offset r = Phase(0);
    ad.SetParameter0(&r, 4095);
    auto red = NoisyPlane(9, 13, 1), green = NoisyPlane(9, 13, 2), blue = NoisyPlane(9, 13, 3);
    blue->data[7] = 60000; // above the maximum
    std::vector<std::vector<uint16_t>> want;
    // The expected planes are computed before the run, because the run overwrites its input.
    for (auto* p : {red.get(), green.get(), blue.get()}) {
        TImage a, b;
        // SetImageParams takes the width first, while the plane helpers take rows first; 13 is the
        // width here.
        a.SetImageParams(13, 9, 13, 1, true);
        b.SetImageParams(13, 9, 13, 1, true);
        a.CopyFrom(p->data);
        a.Short2Double();
        for (int i = 0; i < 8; ++i) {
            // Each iteration goes from a to b and back, so the result ends in a whatever the
            // number of iterations.
            Alg::ADDenoiseStep_8NDouble(&a, &b, 0.22, 12.0, 1);
            Alg::ADDenoiseStep_42NDouble(&b, &a, 0.22, 12.0, 1);
        }
        // The clamp comes once, after the last step, so the 60000 put into blue enters the steps
        // unclamped.
        a.Double2Short(4095);
        want.emplace_back(a.data, a.data + a.count);
    }
    const auto before = Pixels(red.get());
    ASSERT_EQ(ad.ExecuteADDenoiseFilter(red.get(), green.get(), blue.get(), nullptr), 0);
    EXPECT_NE(Pixels(red.get()), before);
    EXPECT_EQ(FirstMismatch(red.get(), want[0]), "");
    EXPECT_EQ(FirstMismatch(green.get(), want[1]), "");
    EXPECT_EQ(FirstMismatch(blue.get(), want[2]), "");
    for (uint16_t v : Pixels(blue.get()))
        ASSERT_LE(v, 4095);
}

// With no steps to run, what remains is the way to floating point and back. That clamps to 1000 in
// double mode, while the integer mode leaves even larger values as they were.
TEST(ADProcessing001, ZeroIterationsOnlyClampInDoubleMode) {
    for (int doubleMode : {1, 0}) {
        ADProcessing001 ad;
        SettingBlock s = MakeSettings(0, doubleMode, 2, 0, 0);
        ad.SetParameter(s.ints, s.doubles);
        CBereich_Offset r = Phase(0);
        ad.SetParameter0(&r, 1000);
        auto p = RandomPlane(6, 7, 4, 3000);
        auto q = RandomPlane(6, 7, 5, 3000);
        auto m = RandomPlane(6, 8, 6, 3000);
        const auto in = Pixels(p.get()), inM = Pixels(m.get());
        // q stands for both green and blue. That does no harm here, as clamping the same plane
        // twice gives the same values.
        ASSERT_EQ(ad.ExecuteADDenoiseFilter(p.get(), q.get(), q.get(), nullptr), 0);
        ASSERT_EQ(ad.ExecuteADDenoiseFilterBayer(m.get(), nullptr), 0);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(p->data[i], doubleMode ? std::min<uint16_t>(in[i], 1000) : in[i]) << i;
        // The mosaic's cells are clamped too; a last odd row or column is never touched (none here).
        for (size_t i = 0; i < inM.size(); ++i)
            ASSERT_EQ(m->data[i], doubleMode ? std::min<uint16_t>(inM[i], 1000) : inM[i]) << i;
    }
}

// Every form on a mosaic of odd size: the last row and column keep their values, the cells change.
TEST(ADProcessing001, OddMosaicKeepsLastRowAndColumn) {
    // Form 0 is double mode, form 1 the direct integer steps and form 2 the integer steps with
    // tables.
    for (int form = 0; form < 3; ++form)
        for (int separate = 0; separate <= 1; ++separate)
            for (int phase : {0, 1}) {
                ADProcessing001 ad;
                SettingBlock s = MakeSettings(3, form == 0 ? 1 : 0, 1, form == 2 ? 1 : 0, separate);
                ad.SetParameter(s.ints, s.doubles);
                CBereich_Offset r = Phase(phase);
                ad.SetParameter0(&r, 16383);
                // The seed differs for every combination of form, greens and phase, so no two of
                // them share a plane.
                auto m = NoisyPlane(11, 15, uint32_t(form * 4 + separate * 2 + phase));
                const auto in = Pixels(m.get());
                ASSERT_EQ(ad.ExecuteADDenoiseFilterBayer(m.get(), nullptr), 0);
                // In 11 rows by 15 columns the 2 x 2 cells cover rows 0 to 9 and columns 0 to 13,
                // which leaves row 10 and column 14 outside.
                for (int x = 0; x < 15; ++x)
                    ASSERT_EQ(m->row(10)[x], in[size_t(10 * 15 + x)]) << form << separate << phase;
                for (int y = 0; y < 11; ++y)
                    ASSERT_EQ(m->row(y)[14], in[size_t(y * 15 + 14)]) << form << separate << phase;
                EXPECT_NE(Pixels(m.get()), in) << form << separate << phase;
            }
}

// The mosaic road built by hand from the steps: single colours at distance member + 1 with tables of factor 2,
// the packed greens with the variant of the green layout and a diagonal table of factor 1.
TEST(ADProcessing001, MosaicUsesTheLatticeSteps) {
    for (int form = 0; form < 3; ++form)
        for (int layout = 0; layout <= 1; ++layout) {
            const int iterations = 2, distance = 1;
            const double lambda = 0.3, k = 40.0;
            ADProcessing001 ad;
            SettingBlock s = MakeSettings(iterations, form == 0 ? 1 : 0, distance, form == 2 ? 1 : 0, 0, lambda, k);
            ad.SetParameter(s.ints, s.doubles);
            // Phase 2 gives layout 1 and phase 3 gives layout 0.
            CBereich_Offset r = Phase(layout == 1 ? 2 : 3);
            ad.SetParameter0(&r, 16383);
            auto m = NoisyPlane(10, 14, uint32_t(10 + form * 2 + layout));
            // Drawn with the same seed as m, so both start from equal pixels; want is processed by
            // hand and m by the class.
            auto want = NoisyPlane(10, 14, uint32_t(10 + form * 2 + layout));

            // A 10 x 14 mosaic gives 5 x 7 samples per single colour. Here n is 1 + 1 = 2.
            const unsigned n = distance + 1, h = 5, w = 7;
            Alg::Table diag, eight;
            Alg::InitADLUT(&diag, lambda, k, TNB4Diagonal, 1, 2.0);
            Alg::InitADLUT(&eight, lambda, k, TNB8Neighbours, int(n), 2.0);
            // Indexed by layout, then colour, then row and column inside the cell.
            const int singles[2][2][2] = {{{0, 0}, {1, 1}}, {{1, 0}, {0, 1}}};
            for (const auto& site : singles[layout]) {
                TImage a, b;
                a.SetImageParams(w, h, w, 1, true);
                b.SetImageParams(w, h, w, 1, true);
                for (unsigned i = 0; i < h; ++i)
                    for (unsigned j = 0; j < w; ++j)
                        a.data[i * w + j] = want->row(int(2 * i) + site[0])[2 * j + site[1]];
                a.Short2Double();
                for (int it = 0; it < iterations; ++it) {
                    if (form == 0) {
                        Alg::ADDenoiseStep_8NRBDouble(&a, &b, lambda, k, n);
                        // The diagonal step works at distance 1 whatever n is; n applies to the
                        // step with eight neighbours.
                        Alg::ADDenoiseStep_42NRBDouble(&b, &a, lambda, k, 1);
                    } else if (form == 1) {
                        Alg::ADDenoiseStep_8NRBOptStep(&a, &b, lambda, k, n);
                        Alg::ADDenoiseStep_42NRBOptStep(&b, &a, lambda, k, 1);
                    } else {
                        Alg::ADDenoiseStep_8NRBOptStepLUT(&a, &b, k, &eight, n);
                        Alg::ADDenoiseStep_42NRBOptStepLUT(&b, &a, k, &diag, 1);
                    }
                }
                // The integer steps leave their result in data already. Converting back in those
                // forms would overwrite it with the doubles made before the loop.
                if (form == 0)
                    a.Double2Short(16383);
                for (unsigned i = 0; i < h; ++i)
                    for (unsigned j = 0; j < w; ++j)
                        want->row(int(2 * i) + site[0])[2 * j + site[1]] = a.data[i * w + j];
            }
            const int greens[2][2][2] = {{{0, 1}, {1, 0}}, {{0, 0}, {1, 1}}};
            // The diagonal table is rebuilt with its new factor, while the table for eight
            // neighbours is used again as it is.
            Alg::InitADLUT(&diag, lambda, k, TNB4Diagonal, 1, 1.0);
            TImage a, b;
            a.SetImageParams(2 * w, h, 2 * w, 1, true);
            b.SetImageParams(2 * w, h, 2 * w, 1, true);
            // The two greens of a cell lie side by side in a plane twice as wide: j & 1 picks the
            // green and j / 2 the cell. With layout 0 and j = 5 this is the green {1, 0} of cell
            // 2, read from row 2i + 1, column 4.
            for (unsigned i = 0; i < h; ++i)
                for (unsigned j = 0; j < 2 * w; ++j)
                    a.data[i * 2 * w + j] =
                        want->row(int(2 * i) + greens[layout][j & 1][0])[2 * (j / 2) + greens[layout][j & 1][1]];
            a.Short2Double();
            for (int it = 0; it < iterations; ++it) {
                if (form == 0) {
                    Alg::ADDenoiseStep_8NGDouble(&a, &b, lambda, k, n);
                    (layout ? Alg::ADDenoiseStep_4NGDouble2 : Alg::ADDenoiseStep_4NGDouble1)(&b, &a, lambda, k, 1);
                } else if (form == 1) {
                    Alg::ADDenoiseStep_8NGOptStep(&a, &b, lambda, k, n);
                    (layout ? Alg::ADDenoiseStep_42NGOptStep2 : Alg::ADDenoiseStep_42NGOptStep1)(&b, &a, lambda, k, 1);
                } else {
                    Alg::ADDenoiseStep_8NGOptStepLUT(&a, &b, k, &eight, n);
                    (layout ? Alg::ADDenoiseStep_42NGOptStep2LUT : Alg::ADDenoiseStep_42NGOptStep1LUT)(&b, &a, k, &diag,
                                                                                                       1);
                }
            }
            if (form == 0)
                a.Double2Short(16383);
            // Goes back through the same index mapping. Green and single sites do not overlap, so
            // the greens read above were still unfiltered input.
            for (unsigned i = 0; i < h; ++i)
                for (unsigned j = 0; j < 2 * w; ++j)
                    want->row(int(2 * i) + greens[layout][j & 1][0])[2 * (j / 2) + greens[layout][j & 1][1]] =
                        a.data[i * 2 * w + j];

            ASSERT_EQ(ad.ExecuteADDenoiseFilterBayer(m.get(), nullptr), 0);
            EXPECT_EQ(FirstMismatch(m.get(), Pixels(want.get())), "") << "form " << form << " layout " << layout;
        }
}

TEST(ADProcessing001, ProgressFirstAsZeroThenPerIteration) {
    const struct {
        bool bayer;
        // The totals are planes times iterations: 3 * 3 = 9 for three colour planes, 3 * 2 = 6 for
        // a mosaic with packed greens and 4 * 2 = 8 with separate ones.
        int separate, iterations, total;
    } cases[] = {{false, 0, 3, 9}, {true, 0, 2, 6}, {true, 1, 2, 8}};
    for (const auto& c : cases) {
        ADProcessing001 ad;
        SettingBlock s = MakeSettings(c.iterations, 1, 2, 0, c.separate);
        ad.SetParameter(s.ints, s.doubles);
        CBereich_Offset r = Phase(0);
        ad.SetParameter0(&r, 16383);
        // Also holds for separate greens, where this gives 6 while the run itself reports a total
        // of 8.
        EXPECT_EQ(ad.GetMaxSendCount(nullptr, nullptr), 3 * c.iterations);
        auto p = NoisyPlane(8, 8, 1), q = NoisyPlane(8, 8, 2), u = NoisyPlane(8, 8, 3);
        ResetRecorder();
        ASSERT_EQ(c.bayer ? ad.ExecuteADDenoiseFilterBayer(p.get(), &RecordIteration)
                          : ad.ExecuteADDenoiseFilter(p.get(), q.get(), u.get(), &RecordIteration),
                  0);
        // Count 0 is expected twice, once as the opening and once after the first iteration. The
        // last report therefore carries total - 1: for 6 the counts are 0, 0, 1, 2, 3, 4, 5.
        std::vector<std::pair<int, int>> want{{0, c.total}};
        for (int d = 0; d < c.total; ++d)
            want.emplace_back(d, c.total);
        EXPECT_EQ(gCalls, want) << c.bayer << c.separate;
    }
}

TEST(ADProcessing001, CancelThrowsOneAndThePlaneInWorkKeepsItsInput) {
    // Cancel on the first report after an iteration: nothing has been copied back yet.
    for (int cancelAt : {0, 2}) {
        ADProcessing001 ad;
        SettingBlock s = MakeSettings(2, 1, 2, 0, 0);
        ad.SetParameter(s.ints, s.doubles);
        CBereich_Offset r = Phase(0);
        ad.SetParameter0(&r, 16383);
        auto red = NoisyPlane(7, 9, 1), green = NoisyPlane(7, 9, 2), blue = NoisyPlane(7, 9, 3);
        const auto r0 = Pixels(red.get()), g0 = Pixels(green.get()), b0 = Pixels(blue.get());
        ResetRecorder(cancelAt);
        int thrown = 0;
        // A cancel leaves ExecuteADDenoiseFilter as a thrown int, unlike the refused planes, which
        // come back as return values.
        try {
            ad.ExecuteADDenoiseFilter(red.get(), green.get(), blue.get(), &RecordIteration);
        } catch (int e) {
            thrown = e;
        }
        EXPECT_EQ(thrown, 1);
        // After two iterations of red (reports 0 and 1) red is done; the cancel at 2 stops green in work.
        if (cancelAt == 0)
            EXPECT_EQ(Pixels(red.get()), r0);
        else
            EXPECT_NE(Pixels(red.get()), r0);
        // Green is unchanged in both cases: it was either not begun or stopped after one of its
        // two iterations, before its result was copied back.
        EXPECT_EQ(Pixels(green.get()), g0);
        EXPECT_EQ(Pixels(blue.get()), b0);
    }
    // No settings are made here, so the mosaic is cancelled while running with the defaults.
    ADProcessing001 ad;
    auto m = NoisyPlane(8, 10, 4);
    const auto m0 = Pixels(m.get());
    ResetRecorder(0);
    EXPECT_THROW(ad.ExecuteADDenoiseFilterBayer(m.get(), &RecordIteration), int);
    // The cancel falls in the first colour worked on, so the whole mosaic must still equal its
    // input.
    EXPECT_EQ(Pixels(m.get()), m0);
}
