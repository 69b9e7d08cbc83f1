// The foundation's filters on a full sensor frame (4008 x 2672) and an odd small frame (1301 x 1031) of random
// 14-bit data, single-threaded. Arguments: radius, rows, columns. The counter ns_px is nanoseconds per pixel of
// the frame; box, erosion and dilation should not grow with r. BM_PlaneCopy is the memory-bound baseline of
// one read and one write per pixel on the same machine.
#include "dravolinex/filters/GaussZeilenFilter000.h"
#include "dravolinex/filters/ZeilenFilter000.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/FastFilter.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/Gradient.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/foundation/KastenFilterBM000.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/RandBereiche.h"
#include "dravolinex/foundation/SchnelleFilterBMmitAbbruch.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>

namespace {

// Current frame size, shared by the helpers and benchmarks below. A benchmark calls frameSize
// first, because randomFrame, the output planes and finish all read these two.
int kRows = 2672, kColumns = 4008;

// Takes the frame size from arguments 1 and 2.
void frameSize(const benchmark::State& state) {
    kRows = int(state.range(1));
    kColumns = int(state.range(2));
}

// Fills a plane of the current frame size with uniform values from 0 to maxValue inclusive. The
// fixed seed makes the data repeat from run to run.
dlx::Plane16 randomFrame(uint32_t seed, int maxValue = 16383) {
    dlx::Plane16 p(kRows, kColumns);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    for (size_t i = 0; i < p->pixelCount(); ++i)
        p->data[i] = static_cast<uint16_t>(d(rng));
    return p;
}

void finish(benchmark::State& state) {
    const double px = double(kRows) * kColumns;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(px));
    // kIsRate divides the value by the elapsed seconds and kInvert takes the reciprocal, leaving
    // nanoseconds per pixel. Ten passes over 10709376 pixels give 0.107; in 0.5 s that is a rate
    // of 0.214, reported as about 4.67 ns.
    state.counters["ns_px"] = benchmark::Counter(double(state.iterations()) * px * 1e-9,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The filter is a template argument, so one body serves every free function with this signature
// and the callee is known at compile time.
template <int (*F)(int, CI2Matrix*, CI2Matrix*)> void BM_Free(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(1);
    dlx::Plane16 out(kRows, kColumns);
    const int r = int(state.range(0));
    for (auto _ : state) {
        // A non-zero return is reported as an error rather than as a timing.
        if (F(r, in.get(), out.get()) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    finish(state);
}

template <int (*F)(int, int, int, CI2Matrix*, CI2Matrix*)> void BM_Morph(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(2, 1); // masks of 0 and 1
    dlx::Plane16 out(kRows, kColumns);
    const int r = int(state.range(0));
    for (auto _ : state) {
        // The two middle arguments are the same for all radii, so the radius and the frame size
        // are all that changes between runs.
        if (F(r, 1, 10, in.get(), out.get()) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_GaussFilter000(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(3);
    dlx::Plane16 out(kRows, kColumns);
    // Built once ahead of the loop, so construction is not part of the time.
    GaussFilter000 g;
    for (auto _ : state) {
        g.GaussMittelung(int(state.range(0)), in.get(), out.get());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// K needs a default constructor and a KastenMittelung taking radius, input and output; both box
// classes registered below are run through this one body.
template <class K> void BM_KastenClass(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(4);
    dlx::Plane16 out(kRows, kColumns);
    K k;
    for (auto _ : state) {
        k.KastenMittelung(int(state.range(0)), in.get(), out.get());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// The row filters of the two-pass noise filters: box mean, box sum, weighted mean (weights 0..20 as the
// pipeline's complement gives) and the binomial cascade, each over every row of the frame.
template <int Kind> void BM_RowFilter(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(6);
    auto weight = randomFrame(7, 20);
    // Norms are drawn independently of the weights, from 0 to 60, so this run measures speed on
    // plausible ranges and its output is not a true weighted mean.
    auto norm = randomFrame(8, 60);
    dlx::Plane16 out(kRows, kColumns);
    const int r = int(state.range(0));
    // All four filters are constructed whatever Kind is, but outside the timed loop, so the unused
    // three cost nothing in the result.
    ZeilenFilter000 mean;
    ZeilenFilter001 sum;
    ZeilenFilter005 weighted;
    GaussZeilenFilter000 gauss;
    // Kind is a compile-time constant: 0 is the box mean, 1 the sum, 2 the weighted mean and any
    // other value the Gauss cascade. The choice therefore adds no real branch to the timing.
    for (auto _ : state) {
        if (Kind == 0)
            mean.ZeilenMittelung(r, in.get(), out.get());
        else if (Kind == 1)
            sum.ZeilenMittelung(r, in.get(), out.get());
        else if (Kind == 2)
            weighted.ZeilenMittelung(r, in.get(), out.get(), norm.get(), weight.get());
        else
            gauss.ZeilenMittelung(r, in.get(), out.get());
        benchmark::ClobberMemory();
    }
    finish(state);
}

#ifdef ORV_HAVE_OPENCV
// The peer of the row filters: OpenCV's Gaussian along the rows only, 2r + 1 taps, mirrored like ours.
void BM_OpenCvGaussRowPeer(benchmark::State& state) {
    frameSize(state);
    // Seed 6 is also the input seed of BM_RowFilter, so both sides filter the same samples.
    auto in = randomFrame(6);
    dlx::Plane16 out(kRows, kColumns);
    const int r = int(state.range(0));
    cv::setNumThreads(1);
    const cv::Mat src(kRows, kColumns, CV_16UC1, in->data);
    cv::Mat dst(kRows, kColumns, CV_16UC1, out->data);
    for (auto _ : state) {
        // A kernel 2r + 1 wide and 1 high smooths along the rows only. Sigma 0 lets OpenCV derive
        // it from the width: r = 10 gives 21 taps and a sigma of 3.5. BORDER_REFLECT_101 mirrors
        // without repeating the edge sample.
        cv::GaussianBlur(src, dst, cv::Size(2 * r + 1, 1), 0, 0, cv::BORDER_REFLECT_101);
        benchmark::ClobberMemory();
    }
    finish(state);
}
#endif

void BM_TrimmedColumnMean(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(5);
    dlx::Plane16 out(kRows, kColumns);
    // The filter is handed a pointer to this object, so it is declared first and destroyed after
    // the filter.
    AblaufUeberwachung monitor(5);
    SchnelleFilterBMmitAbbruch f(&monitor);
    for (auto _ : state) {
        f.SchnelleKastenMittelungOhneMinMaxBMSpalte(int(state.range(0)), in.get(), out.get());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// The four border strips of a whole frame as the processing interface runs them: split, mirrored copy into a
// work plane, copy back.
void BM_BorderStrips(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(6);
    dlx::Plane16 out(kRows, kColumns);
    CBereich_Offset area;
    // Last row and column are inclusive indexes, hence the minus one; 2672 rows end at 2671.
    area.lastRow = kRows - 1;
    area.lastColumn = kColumns - 1;
    area.phase = 1;
    using Get = int (RandBereiche000::*)(CBereich_Offset*, CBereich_Offset*);
    // Member function pointers let one loop run the left, right, upper and lower strips. The index
    // also picks the strip's work plane, so the order must be the same in both loops.
    const Get strips[] = {&RandBereiche000::GetLinkenRandBereich, &RandBereiche000::GetRechtenRandBereich,
                          &RandBereiche000::GetOberenRandBereich, &RandBereiche000::GetUnterenRandBereich};
    dlx::Plane16 work[4];
    // An untimed first pass asks for each strip once, only to learn its source size, so that
    // allocating the work planes stays out of the measurement.
    for (int i = 0; i < 4; ++i) {
        RandBereiche000 s(in.get(), &area);
        // Must be the same border value as in the timed loop; otherwise the strips there would not
        // fit the work planes sized here.
        s.SetRand(int(state.range(0)));
        CBereich_Offset src, dst;
        (s.*strips[i])(&src, &dst);
        work[i] = dlx::Plane16(int(src.height()), int(src.width()));
    }
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            // Rebuilding the splitter for each strip is deliberately inside the timing, since the
            // split is part of the job being measured.
            RandBereiche000 s(in.get(), &area);
            s.SetRand(int(state.range(0)));
            CBereich_Offset src, dst;
            (s.*strips[i])(&src, &dst);
            // src is the area read from the input into the work plane, and dst the area written
            // from the work plane to the output. The copy back needs the work plane filled first.
            s.CreateBrcAlgRandCopy(&src, in.get(), work[i].get());
            s.CopyBrc(&dst, work[i].get(), out.get());
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ColourDifferenceAndSum(benchmark::State& state) {
    frameSize(state);
    // No separate output is passed to the two calls below and the planes are not refilled between
    // passes, so a pass starts from what the last one left in them.
    auto r = randomFrame(7), g = randomFrame(8), b = randomFrame(9);
    CBereich area;
    // Inclusive bounds, columns before rows: the full sensor frame gives 0, 0, 4007, 2671.
    area.Init(0, 0, kColumns - 1, kRows - 1);
    for (auto _ : state) {
        FarbDifferenzenPur(&area, r.get(), g.get(), b.get(), 16383);
        FarbSummenPurMitGrenze(&area, r.get(), g.get(), b.get(), 16383);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_GradientRelativ(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(10);
    dlx::Plane16 out(kRows, kColumns);
    for (auto _ : state) {
        ParallelerGradientenBetragRelativ(int(state.range(0)), in.get(), out.get());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_PlaneCopy(benchmark::State& state) {
    frameSize(state);
    auto in = randomFrame(11);
    dlx::Plane16 out(kRows, kColumns);
    for (auto _ : state) {
        // One read and one write per pixel with no arithmetic, the floor to set the filters' ns_px
        // against.
        std::memcpy(out->data, in->data, in->pixelCount() * sizeof(uint16_t));
        benchmark::ClobberMemory();
    }
    finish(state);
}

// Every benchmark on both frames; the radii given.
void frames(benchmark::internal::Benchmark* b, std::initializer_list<int> radii) {
    // Two runs per radius, so three radii give six. The order radius, rows, columns is what
    // range(0) and frameSize expect.
    for (int r : radii) {
        b->Args({r, 2672, 4008});
        b->Args({r, 1031, 1301});
    }
    b->Unit(benchmark::kMillisecond);
}
void boxRadii(benchmark::internal::Benchmark* b) {
    frames(b, {1, 5, 20});
}
void gaussRadii(benchmark::internal::Benchmark* b) {
    frames(b, {1, 2, 3});
}
// For benchmarks that ignore the radius; the 0 only holds its place so that rows and columns stay
// arguments 1 and 2.
void one(benchmark::internal::Benchmark* b) {
    frames(b, {0});
}

} // namespace

BENCHMARK(BM_PlaneCopy)->Apply(one);
BENCHMARK(BM_Free<SchnelleKastenMittelung>)->Apply(boxRadii);
BENCHMARK(BM_Free<SchnelleKastenMittelungBM>)->Apply(boxRadii);
BENCHMARK(BM_Free<SchnelleKastenMittelungBMSpalte>)->Apply(boxRadii);
BENCHMARK(BM_Morph<SchnelleErosion>)->Apply(boxRadii);
BENCHMARK(BM_Morph<SchnelleDilatation>)->Apply(boxRadii);
BENCHMARK(BM_Free<SchnelleGaussMittelung>)->Apply(gaussRadii);
BENCHMARK(BM_Free<SchnelleGaussMittelungBM>)->Apply(gaussRadii);
BENCHMARK(BM_Free<SchnelleGaussMittelungBMSpalte>)->Apply(gaussRadii);
BENCHMARK(BM_GaussFilter000)->Apply(gaussRadii);
BENCHMARK(BM_KastenClass<KastenFilter000>)->Apply(boxRadii);
BENCHMARK(BM_KastenClass<KastenFilterBM000>)->Apply(boxRadii);
// Name shows the class in the report instead of the template number. The lambda is needed because
// Apply passes only the benchmark, while frames also wants the radii.
BENCHMARK(BM_RowFilter<0>)->Name("BM_ZeilenFilter000")->Apply([](benchmark::internal::Benchmark* b) { frames(b, {1, 3, 10}); });
BENCHMARK(BM_RowFilter<1>)->Name("BM_ZeilenFilter001")->Apply([](benchmark::internal::Benchmark* b) { frames(b, {1, 3, 10}); });
BENCHMARK(BM_RowFilter<2>)->Name("BM_ZeilenFilter005")->Apply([](benchmark::internal::Benchmark* b) { frames(b, {1, 3, 10}); });
BENCHMARK(BM_RowFilter<3>)->Name("BM_GaussZeilenFilter000")->Apply([](benchmark::internal::Benchmark* b) { frames(b, {1, 3, 10}); });
#ifdef ORV_HAVE_OPENCV
// The same radii as the four row filters above, so the lines can be compared one to one.
BENCHMARK(BM_OpenCvGaussRowPeer)->Apply([](benchmark::internal::Benchmark* b) { frames(b, {1, 3, 10}); });
#endif
BENCHMARK(BM_TrimmedColumnMean)->Apply([](benchmark::internal::Benchmark* b) { frames(b, {10}); });
BENCHMARK(BM_BorderStrips)->Apply([](benchmark::internal::Benchmark* b) { frames(b, {3, 20}); });
BENCHMARK(BM_ColourDifferenceAndSum)->Apply(one);
BENCHMARK(BM_GradientRelativ)->Apply([](benchmark::internal::Benchmark* b) { frames(b, {4}); });
