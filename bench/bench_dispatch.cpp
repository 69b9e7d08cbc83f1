// The pipeline's dispatched row loops on each instruction set, one thread, a 4008 x 2672 frame of 14-bit planes
// fed row by row as the pipeline does. The 3 x 3 fixed-point matrix is also set beside the two other ways of
// building one loop for several targets: GCC's target_clones on the plain loop and Highway's dynamic dispatch
// of explicit vectors. Peers of the same run: a copy of the three planes and OpenCV's cv::transform (3 x 3
// float matrix on the interleaved 16-bit image) when installed.
//
//   taskset -c 2 build/default/bench/bench_dispatch --benchmark_repetitions=5 --benchmark_report_aggregates_only

#undef HWY_TARGET_INCLUDE
// The header below includes this path again for each target, so it must resolve on the include
// path. The undef ahead of it is needed because every pass runs this define again.
#define HWY_TARGET_INCLUDE "bench/bench_dispatch.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per Highway target
#include <hwy/highway.h>

#include <cstdint>

// Functions from here to HWY_AFTER_NAMESPACE are compiled with the current target's instruction
// set. A vector function placed outside this pair would not get those instructions.
HWY_BEFORE_NAMESPACE();
namespace benchdispatch {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors are handled first, then the leftover pixels one at a time with the same integer
// arithmetic, so a pixel's result does not depend on its position in the row. The matrix a is
// row-major, threshold has to be maxv << shift, and each sum of three products has to fit in 32
// bits. Outputs may not overlap inputs.
void FixedMatrixHwy(const uint16_t* HWY_RESTRICT r, const uint16_t* HWY_RESTRICT g, const uint16_t* HWY_RESTRICT b,
                    uint16_t* HWY_RESTRICT o0, uint16_t* HWY_RESTRICT o1, uint16_t* HWY_RESTRICT o2, int n,
                    const int32_t* a, int shift, int32_t threshold, int32_t maxv) {
    const hn::ScalableTag<int32_t> d32;
    // Has as many 16-bit lanes as d32 has 32-bit ones, so one load widens to exactly one vector of
    // sums.
    const hn::Rebind<uint16_t, decltype(d32)> d16;
    const int lanes = static_cast<int>(hn::Lanes(d32));
    const auto vmax = hn::Set(d32, maxv), vthr = hn::Set(d32, threshold), zero = hn::Zero(d32);
    decltype(hn::Zero(d32)) A[9];
    for (int i = 0; i < 9; ++i) A[i] = hn::Set(d32, a[i]);
    uint16_t* out[3] = {o0, o1, o2};
    int k = 0;
    // Stops before a vector would pass n. With 16 lanes and 4008 columns, 250 vectors cover 4000
    // pixels and the last 8 go to the scalar loop.
    for (; k + lanes <= n; k += lanes) {
        // Capping the input at maxv bounds the products; the largest coefficient used here gives
        // 5400 * 16383 = 88468200, well inside int32_t.
        const auto in0 = hn::Min(hn::PromoteTo(d32, hn::LoadU(d16, r + k)), vmax);
        const auto in1 = hn::Min(hn::PromoteTo(d32, hn::LoadU(d16, g + k)), vmax);
        const auto in2 = hn::Min(hn::PromoteTo(d32, hn::LoadU(d16, b + k)), vmax);
        for (int i = 0; i < 3; ++i) {
            const auto c =
                hn::Add(hn::Add(hn::Mul(A[3 * i], in0), hn::Mul(A[3 * i + 1], in1)), hn::Mul(A[3 * i + 2], in2));
            // Both limits are tested on the unshifted sum, and the shift truncates. With kMatrix,
            // an input of 1000 in all three planes gives 4120000 in the first row, and >> 12 makes
            // that 1005; red 16383 alone gives 83880960, above the threshold, so maxv is stored.
            const auto v = hn::IfThenElse(hn::Lt(c, zero), zero,
                                          hn::IfThenElse(hn::Gt(c, vthr), vmax, hn::ShiftRightSame(c, shift)));
            // v already lies in 0..maxv, so narrowing to 16 bits loses nothing.
            hn::StoreU(hn::DemoteTo(d16, v), d16, out[i] + k);
        }
    }
    for (; k < n; ++k) {
        const int32_t in[3] = {r[k] < maxv ? r[k] : maxv, g[k] < maxv ? g[k] : maxv, b[k] < maxv ? b[k] : maxv};
        for (int i = 0; i < 3; ++i) {
            const int32_t c = a[3 * i] * in[0] + a[3 * i + 1] * in[1] + a[3 * i + 2] * in[2];
            out[i][k] = static_cast<uint16_t>(c < 0 ? 0 : (c > threshold ? maxv : (c >> shift)));
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace benchdispatch
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "dravolinex/foundation/CpuDispatch.h"
#include "quillet/pipeline/PixelRows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace benchdispatch {

// Builds the table of per-target versions that HWY_DYNAMIC_DISPATCH picks from. It must stand in
// the namespace that encloses HWY_NAMESPACE, and in the part compiled only once.
HWY_EXPORT(FixedMatrixHwy);

constexpr int kRows = 2672, kCols = 4008, kBits = 14, kMax = (1 << kBits) - 1;

// GCC compiles this plain loop once per listed architecture and a resolver picks the copy at load
// time. The arithmetic has to stay the same as in FixedMatrixHwy, since the results are compared
// bit for bit.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void FixedMatrixClones(
    const uint16_t* __restrict r, const uint16_t* __restrict g, const uint16_t* __restrict b, uint16_t* __restrict o0,
    uint16_t* __restrict o1, uint16_t* __restrict o2, int n, const int32_t a[9], int shift, int32_t threshold,
    int32_t maxv) {
    const int32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7], a8 = a[8];
    for (int k = 0; k < n; ++k) {
        int32_t in0 = r[k], in1 = g[k], in2 = b[k];
        in0 = in0 < maxv ? in0 : maxv;
        in1 = in1 < maxv ? in1 : maxv;
        in2 = in2 < maxv ? in2 : maxv;
        const int32_t c0 = a0 * in0 + a1 * in1 + a2 * in2;
        const int32_t c1 = a3 * in0 + a4 * in1 + a5 * in2;
        const int32_t c2 = a6 * in0 + a7 * in1 + a8 * in2;
        o0[k] = static_cast<uint16_t>(c0 < 0 ? 0 : (c0 > threshold ? maxv : (c0 >> shift)));
        o1[k] = static_cast<uint16_t>(c1 < 0 ? 0 : (c1 > threshold ? maxv : (c1 >> shift)));
        o2[k] = static_cast<uint16_t>(c2 < 0 ? 0 : (c2 > threshold ? maxv : (c2 >> shift)));
    }
}

// Input and output planes shared by the benchmarks, which only read in and overwrite out. The
// fixed seed gives the same pixels in every run, and the modulus keeps them in 0..16383.
struct Frame {
    std::vector<uint16_t> in[3], out[3];
    Frame() {
        std::mt19937 rng(3);
        for (int c = 0; c < 3; ++c) {
            in[c].resize(size_t(kRows) * kCols);
            out[c].resize(in[c].size());
            for (auto& v : in[c]) v = static_cast<uint16_t>(rng() % (kMax + 1));
        }
    }
    const uint16_t* In(int c, int row) const { return in[c].data() + size_t(row) * kCols; }
    uint16_t* Out(int c, int row) { return out[c].data() + size_t(row) * kCols; }
};

// Built on first use, which is the check in kFormsAgree during static initialisation, so filling
// the planes falls outside the timed loops.
Frame& TheFrame() {
    static Frame f;
    return f;
}

void Report(benchmark::State& state) {
    // One iteration counts as 2672 * 4008 = 10.709376 megapixels, however many planes the
    // benchmark touches.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kRows) * kCols * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// 4096 stands for 1.0, so 5120 is a gain of 1.25.
constexpr int32_t kMatrix[9] = {5120, -700, -300, -900, 5300, -300, -100, -1200, 5400};  // 12 fractional bits
constexpr int kShift = 12;
// 16383 << 12 = 67104768, the sum at which the shifted result reaches kMax exactly.
constexpr int32_t kThreshold = int32_t{kMax} << kShift;

template <class Row> void RunFixed(benchmark::State& state, Row row) {
    Frame& f = TheFrame();
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y)
            row(f.In(0, y), f.In(1, y), f.In(2, y), f.Out(0, y), f.Out(1, y), f.Out(2, y), kCols, kMatrix, kShift,
                kThreshold, kMax);
        // Makes the compiler treat the written rows as observed, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    Report(state);
}

dlx::cpu::Target TargetOf(const benchmark::State& state) { return dlx::cpu::kTargets[state.range(0)]; }

// Callers must return when this is true, before running a row loop whose instructions the
// processor may not have.
bool Skip(benchmark::State& state) {
    if (dlx::cpu::Runs(TargetOf(state))) return false;
    state.SkipWithError("the processor lacks this target");
    return true;
}

void BM_FixedMatrix(benchmark::State& state) {
    if (!Skip(state)) RunFixed(state, pixelrows::FixedMatrixRowFor(TargetOf(state)));
}
void BM_FixedMatrixTargetClones(benchmark::State& state) { RunFixed(state, FixedMatrixClones); }
void BM_FixedMatrixHighway(benchmark::State& state) { RunFixed(state, HWY_DYNAMIC_DISPATCH(FixedMatrixHwy)); }

// Has its own loop because this row takes 18 doubles and neither shift nor threshold, which does
// not fit the call in RunFixed.
void BM_CrossTerm(benchmark::State& state) {
    if (Skip(state)) return;
    const pixelrows::CrossTermRow row = pixelrows::CrossTermRowFor(TargetOf(state));
    const double m[18] = {1.2,  -0.1,  -0.1, -0.2, 1.3,  -0.1,  0,   -0.3, 1.3,
                          0.05, -0.02, 0.01, 0.03, 0.02, -0.04, 0.01, 0.0,  0.02};
    Frame& f = TheFrame();
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y)
            row(f.In(0, y), f.In(1, y), f.In(2, y), f.Out(0, y), f.Out(1, y), f.Out(2, y), kCols, m, kMax);
        benchmark::ClobberMemory();
    }
    Report(state);
}

// The raw factor of one plane; where the target has no direct form it looks its values up in a table of 2^14
// entries per column parity, as the pipeline does there.
void BM_RawFactor(benchmark::State& state) {
    if (Skip(state)) return;
    // Null where the target has no direct form, which selects the table path in the loop.
    const pixelrows::FactorRow row = pixelrows::FactorRowFor(TargetOf(state));
    const double fac[2] = {1.37, 0.82};
    const int off[2] = {-64, -60};
    std::vector<uint16_t> table[2];
    for (int p = 0; p < 2; ++p) {
        table[p].resize(kMax + 1);
        for (int e = 0; e <= kMax; ++e) {
            // Adding 0.5 before the truncating cast rounds to nearest, and the limits are applied
            // before the cast. For even columns 1000 becomes 1.37 * 936 + 0.5 = 1282.82, stored as
            // 1282; 0 goes negative and is stored as 0.
            const double v = fac[p] * (double(e) + off[p]) + 0.5;
            table[p][e] = static_cast<uint16_t>(v < 0 ? 0 : v >= kMax ? kMax : int(v));
        }
    }
    Frame& f = TheFrame();
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) {
            const uint16_t* src = f.In(0, y);
            uint16_t* out = f.Out(0, y);
            if (row) {
                row(src, out, kCols, fac, off, kMax, kMax);
            } else {
                // Works in column pairs, one table per parity, and relies on kCols being even. The
                // mask keeps the index inside the 2^14 entries.
                for (int k = 0; k + 1 < kCols; k += 2) {
                    out[k] = table[0][src[k] & kMax];
                    out[k + 1] = table[1][src[k + 1] & kMax];
                }
            }
        }
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Moves the same amount of data as the matrix loops without any arithmetic, which gives a
// memory-bound figure to read them against.
void BM_CopyThreePlanes(benchmark::State& state) {
    Frame& f = TheFrame();
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) std::memcpy(f.out[c].data(), f.in[c].data(), f.in[c].size() * sizeof(uint16_t));
        benchmark::ClobberMemory();
    }
    Report(state);
}

#ifdef ORV_HAVE_OPENCV
void BM_OpenCVTransform(benchmark::State& state) {
    cv::setNumThreads(1);
    Frame& f = TheFrame();
    cv::Mat planes[3], in, out;
    // These headers wrap the frame's planes without copying; merge then builds the interleaved
    // input before timing starts.
    for (int c = 0; c < 3; ++c) planes[c] = cv::Mat(kRows, kCols, CV_16UC1, f.in[c].data());
    cv::merge(planes, 3, in);
    cv::Matx33f m;
    for (int i = 0; i < 9; ++i) m.val[i] = float(kMatrix[i]) / float(1 << kShift);
    for (auto _ : state) {
        // Works in float and saturates to the 16-bit range rather than to kMax, so its output is
        // not expected to match the fixed-point loops and is not compared with them.
        cv::transform(in, out, m);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_OpenCVTransform)->Unit(benchmark::kMillisecond);
#endif

void Targets(benchmark::internal::Benchmark* b) {
    // DenseRange includes its upper end, hence the - 1. The argument is the index TargetOf looks
    // up in kTargets.
    b->ArgName("target")->DenseRange(0, dlx::cpu::kTargetCount - 1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CopyThreePlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedMatrix)->Apply(Targets);
BENCHMARK(BM_FixedMatrixTargetClones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedMatrixHighway)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossTerm)->Apply(Targets);
BENCHMARK(BM_RawFactor)->Apply(Targets);

// The three ways of the fixed matrix give the same bits (checked once before timing).
const bool kFormsAgree = [] {
    Frame& f = TheFrame();
    std::vector<uint16_t> want[3], got[3];
    for (int c = 0; c < 3; ++c) want[c] = got[c] = std::vector<uint16_t>(kCols);
    const uint16_t* r = f.In(0, 7);
    const uint16_t* g = f.In(1, 7);
    const uint16_t* b = f.In(2, 7);
    // The pipeline's baseline row is the reference for the two other ways, on one row of 4008
    // pixels.
    pixelrows::FixedMatrixRowFor(dlx::cpu::Target::kBaseline)(r, g, b, want[0].data(), want[1].data(),
                                                              want[2].data(), kCols, kMatrix, kShift, kThreshold,
                                                              kMax);
    // Way 0 is target_clones, way 1 Highway. Each overwrites got completely, so no values carry
    // over between them. A difference is only printed to stderr; the benchmarks still run.
    for (int way = 0; way < 2; ++way) {
        (way == 0 ? FixedMatrixClones : HWY_DYNAMIC_DISPATCH(FixedMatrixHwy))(
            r, g, b, got[0].data(), got[1].data(), got[2].data(), kCols, kMatrix, kShift, kThreshold, kMax);
        for (int c = 0; c < 3; ++c)
            if (got[c] != want[c])
                std::fprintf(stderr, "%s differs from the baseline\n", way ? "Highway" : "target_clones");
    }
    // getenv returns null for an unset variable, which must not reach %s.
    const char* env = std::getenv("ORV_CPU_TARGET");
    std::printf("chosen target: %s (ORV_CPU_TARGET %s)\n", dlx::cpu::NameOf(dlx::cpu::Chosen()), env ? env : "unset");
    return true;
}();

}  // namespace benchdispatch

#endif  // HWY_ONCE
