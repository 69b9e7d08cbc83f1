// High-frame interpolations on their own readout formats, one core: HFFarbinterpolationA003 (narrow, id 3014)
// and HFFarbinterpolationB008 (doubled, id 3015) on a 4008 x 2672 raw frame in modes 4 and 12,
// HFFarbinterpolationD002 (mode 10, doubled) and the four ten-column forms of HFFarbinterpolationC000 on
// 1392 x 1040, the fixed mode-12 classes HFFarbinterpolation001/007 on 4008 x 2672. items_per_second counts raw
// input pixels; BM_Copy (one read and one write of the raw frame) is the peer to compare against in one run.
#include "dravolinex/interpolation/HFFarbinterpolation001.h"
#include "dravolinex/interpolation/HFFarbinterpolation007.h"
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/interpolation/HFFarbinterpolationC000.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Owns the pixel storage and hands its addresses to the matrices, so the vectors must not be
// resized once the constructor has run. Each benchmark builds one before its timed loop, which
// keeps allocation and filling out of the figures.
struct Frame {
    int w, h;
    std::vector<uint16_t> raw, r, g, b;
    CI2Matrix mraw, mr, mg, mb;
    CBereich_Offset region;

    Frame(int width, int height, int outRows, int outCols) : w(width), h(height) {
        raw.resize(size_t(w) * h);
        // The fixed seed gives the same raw frame on every run, so timings compare on equal data;
        // the mask keeps the low 14 bits, 0 to 16383.
        std::mt19937 rng(7);
        for (auto& v : raw)
            v = uint16_t(rng() & 16383);
        const size_t o = size_t(outRows) * outCols;
        r.assign(o, 0);
        g.assign(o, 0);
        b.assign(o, 0);
        // Init takes rows before columns, the reverse of the constructor's width and height.
        mraw.Init(h, w, raw.data());
        mr.Init(outRows, outCols, r.data());
        mg.Init(outRows, outCols, g.data());
        mb.Init(outRows, outCols, b.data());
        // The corners are inclusive: 4008 x 2672 gives 0, 0 to 4007, 2671, the whole raw frame.
        region.Init(0, 0, w - 1, h - 1);
        region.phase = 0;
    }
};

void BM_A003(benchmark::State& state) {
    const int M = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    // Two output columns per M raw columns plus two spare, at full height. Multiplying before
    // dividing matters for the rounding; w = 4008 gives 2006 columns for M = 4 and 670 for M = 12.
    Frame f(w, h, h, 2 * w / M + 2);
    HFFarbinterpolationA003 a(M);
    for (auto _ : state) {
        a.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    // The cast makes the whole product 64-bit: at 10,709,376 pixels a pass, an int would overflow
    // from 201 iterations on.
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_B008(benchmark::State& state) {
    const int M = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    // Both directions are doubled against BM_A003: 4008 x 2672 with M = 12 needs 5344 rows of 1336
    // + 4 = 1340 columns.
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
    // The division truncates, so widths 1392 and 1390 both give 556 + 4 = 560 columns.
    Frame f(w, h, 2 * h, 4 * w / 10 + 4);
    HFFarbinterpolationD002 d(10);
    for (auto _ : state) {
        d.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_C000(benchmark::State& state) {
    const int form = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    // These two lines must agree with the switch below, because they size the planes its calls
    // write. Form 1 at 1392 x 1040 gets 2080 rows of 11136 / 10 + 2 = 1115 columns, form 2 gets
    // 1040 rows of 280.
    const bool doubled = form == 1 || form == 3;
    const int perGroup = form == 1 ? 8 : form == 2 ? 2 : 4;
    Frame f(w, h, doubled ? 2 * h : h, perGroup * w / 10 + 2);
    for (auto _ : state) {
        // Construction and destruction therefore count in the time, unlike in the other
        // benchmarks, which build their object once before the loop.
        HFFarbinterpolationC000 c; // the interface builds one per call
        switch (form) {
        case 0:
            c.Interpolate_10_4__1_1(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
            break;
        case 1:
            c.Interpolate_10_8__1_2(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
            break;
        case 2:
            c.Interpolate_10_2__1_1(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
            break;
        // Form 3 lands here.
        default:
            c.Interpolate_10_4__1_2(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_HF001(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Same width as BM_A003 in mode 12: 4008 / 6 + 2 = 670.
    Frame f(w, h, h, w / 6 + 2);
    HFFarbinterpolation001 a;
    for (auto _ : state) {
        a.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_HF007(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Same plane size as BM_B008 in mode 12, 5344 x 1340, so the two can be compared directly.
    Frame f(w, h, 2 * h, w / 3 + 4);
    HFFarbinterpolation007 b;
    for (auto _ : state) {
        b.Interpolate(&f.region, &f.mraw, &f.mr, &f.mg, &f.mb);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// The peer: the raw frame read once and written once.
void BM_Copy(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // The output planes take the raw size here, since the copy fills r with as many elements as
    // raw holds.
    Frame f(w, h, h, w);
    for (auto _ : state) {
        std::memcpy(f.r.data(), f.raw.data(), f.raw.size() * sizeof(uint16_t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

} // namespace

BENCHMARK(BM_Copy)->Args({4008, 2672})->Args({1392, 1040})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_C000)
    ->Args({0, 1392, 1040})
    ->Args({1, 1392, 1040})
    ->Args({2, 1392, 1040})
    ->Args({3, 1392, 1040})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HF001)->Args({4008, 2672})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HF007)->Args({4008, 2672})->Unit(benchmark::kMillisecond);
// The arguments are mode, width, height; BM_C000 takes its form first in the same way, the others
// only width and height.
BENCHMARK(BM_A003)
    ->Args({4, 4008, 2672})
    ->Args({12, 4008, 2672})
    ->Args({12, 1392, 1040})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_B008)->Args({4, 4008, 2672})->Args({12, 4008, 2672})->Args({8, 1392, 1040})->Unit(benchmark::kMillisecond);
// The second size has an odd height, and its width is a multiple of ten, which 1392 is not.
BENCHMARK(BM_D002)->Args({1392, 1040})->Args({1390, 1037})->Unit(benchmark::kMillisecond);
