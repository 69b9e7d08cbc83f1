// The camera-side pixel functions of the frame pipeline on a full 14-bit sensor frame (4008 x 2672) and an
// odd small frame, single-threaded; items_per_second counts the pixels of one frame per pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/RawFactors.h"
#include "quillet/pipeline/ShadingApply.h"

namespace {

// The mask in randomFrame and the table size in BM_shadinglutc both rest on 14 bits. The mask is
// the literal 16383, so a new depth here needs a new mask there.
constexpr int kBits = 14;

// A fixed seed gives the same pixels on every run, so timings stay comparable. The mask keeps
// samples in 0..16383, which makes each one a valid index into a table of 1 << kBits entries.
std::vector<uint16_t> randomFrame(int w, int h, uint32_t seed) {
    std::vector<uint16_t> p(size_t(w) * h);
    std::mt19937 rng(seed);
    for (auto& v : p) v = uint16_t(rng() & 16383);
    return p;
}

// The library wants the total over all iterations, not one pass. Widening to 64 bits comes before
// multiplying: a 4008 x 2672 frame has 10,709,376 pixels, so 201 passes would already overflow a
// 32-bit int.
void setRate(benchmark::State& state, int w, int h) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w) * int64_t(h));
}

void BM_shadinglutc(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto raw = randomFrame(w, h, 1);
    std::vector<uint16_t> gain(raw.size());
    std::vector<int16_t> offset(raw.size());
    std::mt19937 rng(2);
    for (size_t i = 0; i < raw.size(); ++i) {
        gain[i] = uint16_t(3500 + rng() % 1500);
        // The remainder becomes a signed int before the subtraction, so 0..199 maps to -100..99.
        offset[i] = int16_t(int(rng() % 200) - 100);
    }
    std::vector<double> tables[4];
    const double* luts[4];
    for (int c = 0; c < 4; ++c) {
        tables[c].resize(1u << kBits);
        // The slopes run 0.90, 0.95, 1.00 and 1.05, so the last table exceeds the 14-bit range:
        // entry 16383 holds about 17202.
        for (size_t e = 0; e < tables[c].size(); ++e) tables[c][e] = double(e) * (0.9 + 0.05 * c);
        // These pointers stay valid because no table is resized after this point.
        luts[c] = tables[c].data();
    }
    std::vector<uint16_t> out(raw.size());
    for (auto _ : state) {
        shadinglutc(luts, 1 << kBits, raw.data(), 0, 0, w, h, kBits, 0, 0, w, h, 1, 1, gain.data(), offset.data(), w,
                    h, out.data(), w, h);
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state, w, h);
}

void BM_rohfaktorlutc(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto raw = randomFrame(w, h, 3);
    const double f[4] = {1.8, 1.0, 1.02, 1.6};
    const int o[4] = {-64, -64, -64, -64};
    std::vector<uint16_t> out(raw.size());
    for (auto _ : state) {
        rohfaktorlutc(nullptr, 0, f, o, raw.data(), w, h, kBits, 0, 0, w, h, 1, 1, out.data(), w, h);
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state, w, h);
}

void BM_farbbild1(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto raw = randomFrame(w, h, 4);
    // Allocated before the loop, so that the timing covers the call and not the allocation.
    std::vector<uint16_t> r(raw.size()), g(raw.size()), b(raw.size());
    for (auto _ : state) {
        farbbild1(1, raw.data(), w, h, kBits, r.data(), g.data(), b.data());
        benchmark::DoNotOptimize(r.data());
    }
    setRate(state, w, h);
}

void BM_convert_9f(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto r = randomFrame(w, h, 5), g = randomFrame(w, h, 6), b = randomFrame(w, h, 7);
    // Each group of three coefficients sums to 1, for example 1.6 - 0.4 - 0.2.
    const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    const double f[3] = {1.9, 1.0, 1.4};
    std::vector<uint16_t> o0(r.size()), o1(r.size()), o2(r.size());
    for (auto _ : state) {
        convert_9f(r.data(), g.data(), b.data(), w, h, kBits, 0, 0, w, h, 1, 1, f, m, o0.data(), o1.data(), o2.data(), w,
                   h);
        benchmark::DoNotOptimize(o0.data());
    }
    setRate(state, w, h);
}

}  // namespace

BENCHMARK(BM_shadinglutc)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rohfaktorlutc)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_farbbild1)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_9f)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
