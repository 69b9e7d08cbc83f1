// Whole-plane primitives of the image processing foundation on a full sensor frame (4008 x 2672) and an odd
// small frame, single-threaded; the rate counts the pixels of one frame per pass.
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

dlx::Plane16 randomFrame(int rows, int columns, uint32_t seed) {
    dlx::Plane16 p(rows, columns);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 16383); // 14-bit raw data
    const size_t n = p->pixelCount();
    for (size_t i = 0; i < n; ++i)
        p->data[i] = static_cast<uint16_t>(d(rng));
    return p;
}

// items_per_second is pixels of the frame per second (divide by 1e6 for Mpixel/s).
void setRate(benchmark::State& state, int rows, int columns) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows) * int64_t(columns));
}

void BM_SchnelleBildCopy(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    auto src = randomFrame(rows, columns, 1);
    dlx::Plane16 dst(rows, columns);
    for (auto _ : state) {
        SchnelleBildCopy(src.get(), dst.get());
        benchmark::DoNotOptimize(dst->data);
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// Splitting a mosaic into its four site planes.
void BM_BayerSiteSplit(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    auto mosaic = randomFrame(rows, columns, 2);
    std::vector<dlx::Plane16> sites;
    for (int k = 0; k < 4; ++k)
        sites.emplace_back(rows / 2, columns / 2);
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            ExtractFarbeAusBayermatrix(k, mosaic.get(), sites[k].get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// Merging four site planes back into a mosaic.
void BM_BayerSiteMerge(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    auto mosaic = randomFrame(rows, columns, 3);
    std::vector<dlx::Plane16> sites;
    for (int k = 0; k < 4; ++k) {
        sites.emplace_back(rows / 2, columns / 2);
        ExtractFarbeAusBayermatrix(k, mosaic.get(), sites[k].get());
    }
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            CopyFarbeInBayermatrix(k, sites[k].get(), mosaic.get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// Split and merge together, as the noise filters on Bayer data use them.
void BM_BayerSiteSplitMerge(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    auto mosaic = randomFrame(rows, columns, 4);
    dlx::Plane16 out(rows, columns);
    std::vector<dlx::Plane16> sites;
    for (int k = 0; k < 4; ++k)
        sites.emplace_back(rows / 2, columns / 2);
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            ExtractFarbeAusBayermatrix(k, mosaic.get(), sites[k].get());
        for (int k = 0; k < 4; ++k)
            CopyFarbeInBayermatrix(k, sites[k].get(), out.get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_BildSummeShift(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    auto a = randomFrame(rows, columns, 5);
    auto b = randomFrame(rows, columns, 6);
    for (auto _ : state) {
        // Shift 0 keeps the accumulated frame from decaying to zero over the iterations.
        BildSummeShift(0, a.get(), b.get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void frameSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "columns"});
    b->Args({2672, 4008}); // full sensor frame
    b->Args({1031, 1301}); // odd small frame
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SchnelleBildCopy)->Apply(frameSizes);
BENCHMARK(BM_BayerSiteSplit)->Apply(frameSizes);
BENCHMARK(BM_BayerSiteMerge)->Apply(frameSizes);
BENCHMARK(BM_BayerSiteSplitMerge)->Apply(frameSizes);
BENCHMARK(BM_BildSummeShift)->Apply(frameSizes);

} // namespace
