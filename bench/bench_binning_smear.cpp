// Smear removal and binned-frame reconstruction on the largest sensor, one core: EntSchmierung003 on the full
// 4008 x 2672 frame, BinningEntSchmierung000 on its binned form (4008 x 890), ReconstructionCI2 (f = 3, every
// third column pair) and ReconstructionCI7 (full width) from the binned frame; plus a small and an odd size.
// A memcpy of the bytes each one reads and writes once is its peer, measured in the same run; items_per_second
// counts the pixels of the frame (smear) or of one output plane (reconstructions).
#include "dravolinex/interpolation/BMBinning.h"
#include "dravolinex/interpolation/EntSchmierung.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint16_t> randomFrame(int w, int h, uint32_t seed) {
    std::vector<uint16_t> p(size_t(w) * h);
    std::mt19937 rng(seed);
    for (auto& v : p)
        v = uint16_t(rng() & 16383);
    return p;
}

CI2Matrix view(std::vector<uint16_t>& p, int w, int h) {
    CI2Matrix m;
    m.Init(h, w, p.data());
    return m;
}

void BM_EntSchmierung003(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frame = randomFrame(w, h, 1);
    CI2Matrix m = view(frame, w, h);
    for (auto _ : state) {
        EntSchmierung003(&m, 100000.0, 20.0, 16383);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_BinningEntSchmierung000(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frame = randomFrame(w, h, 2);
    CI2Matrix m = view(frame, w, h);
    for (auto _ : state) {
        BinningEntSchmierung000(&m, 100000.0, 20.0, 42.0, 3, 16383);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// Peer of the in-place smear forms: the frame's bytes read and written once.
void BM_MemcpyFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto frame = randomFrame(w, h, 3);
    std::vector<uint16_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// Output width of the sub-sampled reconstruction of a binned frame w columns wide.
int subsampledWidth(int w, int f) {
    return (w - 2) / f + 1;
}

void reconstruction(benchmark::State& state, bool fullWidth) {
    const int w = int(state.range(0)), h = int(state.range(1)), f = 3;
    auto binned = randomFrame(w, h, 4);
    CI2Matrix in = view(binned, w, h);
    const int ow = fullWidth ? w : subsampledWidth(w, f);
    std::vector<uint16_t> b(size_t(ow) * h), g(b.size()), r(b.size());
    CI2Matrix pb = view(b, ow, h), pg = view(g, ow, h), pr = view(r, ow, h);
    BMBinning bin;
    bin.Factor = f;
    for (auto _ : state) {
        if (fullWidth)
            bin.ReconstructionCI7(&in, &pb, &pg, &pr, 0);
        else
            bin.ReconstructionCI2(&in, &pb, &pg, &pr, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ow) * h);
}

void BM_ReconstructionCI2(benchmark::State& state) {
    reconstruction(state, false);
}
void BM_ReconstructionCI7(benchmark::State& state) {
    reconstruction(state, true);
}

// Peer of the reconstructions: their output planes written from as many input bytes (three planes of the output
// size copied once).
void memcpyPlanes(benchmark::State& state, bool fullWidth) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int ow = fullWidth ? w : subsampledWidth(w, 3);
    auto src = randomFrame(ow, 3 * h, 5);
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ow) * h);
}
void BM_MemcpyPlanesCI2(benchmark::State& state) {
    memcpyPlanes(state, false);
}
void BM_MemcpyPlanesCI7(benchmark::State& state) {
    memcpyPlanes(state, true);
}

void fullFrames(benchmark::internal::Benchmark* b) {
    b->Args({4008, 2672})->Args({1300, 1030})->Args({1001, 999})->Unit(benchmark::kMillisecond);
}
void binnedFrames(benchmark::internal::Benchmark* b) {
    b->Args({4008, 890})->Args({1300, 343})->Args({1001, 333})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_EntSchmierung003)->Apply(fullFrames);
BENCHMARK(BM_MemcpyFrame)->Apply(fullFrames);
BENCHMARK(BM_BinningEntSchmierung000)->Apply(binnedFrames);
BENCHMARK(BM_MemcpyFrame)->Apply(binnedFrames);
BENCHMARK(BM_ReconstructionCI2)->Apply(binnedFrames);
BENCHMARK(BM_MemcpyPlanesCI2)->Apply(binnedFrames);
BENCHMARK(BM_ReconstructionCI7)->Apply(binnedFrames);
BENCHMARK(BM_MemcpyPlanesCI7)->Apply(binnedFrames);
