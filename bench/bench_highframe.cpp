// High-frame interpolations on their own readout formats, one core: HFFarbinterpolationA003 (narrow, id 3014)
// and HFFarbinterpolationB008 (doubled, id 3015) on a 4008 x 2672 raw frame in modes 4 and 12, and
// HFFarbinterpolationD002 (mode 10, doubled) on 1392 x 1040. items_per_second counts raw input pixels.
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Frame {
    int w, h;
    std::vector<uint16_t> raw, r, g, b;
    CI2Matrix mraw, mr, mg, mb;
    CBereich_Offset region;

    Frame(int width, int height, int outRows, int outCols) : w(width), h(height) {
        raw.resize(size_t(w) * h);
        std::mt19937 rng(7);
        for (auto& v : raw)
            v = uint16_t(rng() & 16383);
        const size_t o = size_t(outRows) * outCols;
        r.assign(o, 0);
        g.assign(o, 0);
        b.assign(o, 0);
        mraw.Init(h, w, raw.data());
        mr.Init(outRows, outCols, r.data());
        mg.Init(outRows, outCols, g.data());
        mb.Init(outRows, outCols, b.data());
        region.Init(0, 0, w - 1, h - 1);
        region.phase = 0;
    }
};

void BM_A003(benchmark::State& state) {
    const int M = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    Frame f(w, h, h, 2 * w / M + 2);
    HFFarbinterpolationA003 a(M);
    for (auto _ : state) {
        a.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_B008(benchmark::State& state) {
    const int M = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    Frame f(w, h, 2 * h, 4 * w / M + 4);
    HFFarbinterpolationB008 b(M);
    for (auto _ : state) {
        b.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_D002(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Frame f(w, h, 2 * h, 4 * w / 10 + 4);
    HFFarbinterpolationD002 d(10);
    for (auto _ : state) {
        d.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

} // namespace

BENCHMARK(BM_A003)
    ->Args({4, 4008, 2672})
    ->Args({12, 4008, 2672})
    ->Args({12, 1392, 1040})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B008)->Args({4, 4008, 2672})->Args({12, 4008, 2672})->Args({8, 1392, 1040})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_D002)->Args({1392, 1040})->Args({1390, 1037})->Unit(benchmark::kMillisecond);
