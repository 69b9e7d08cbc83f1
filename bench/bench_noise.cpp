// The pipeline's noise filters on an RGB frame, single-threaded: SUSAN with its default radius (one WorkCI per
// plane, as the three-plane noise operation runs it) and anisotropic diffusion with its defaults (8 iterations,
// double mode). The rate counts the pixels of one frame per pass (divide by 1e6 for Mpixel/s).
#include "dravolinex/filters/ADProcessing001.h"
#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// A smooth 14-bit scene with sensor-like noise, one seed per plane.
dlx::Plane16 scenePlane(int rows, int columns, uint32_t seed) {
    dlx::Plane16 p(rows, columns);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const double v = 2000.0 + 8000.0 * x / columns + 3000.0 * y / rows + noise(rng);
            p->row(y)[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 16383 ? 16383 : v));
        }
    return p;
}

void setRate(benchmark::State& state, int rows, int columns) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows) * int64_t(columns));
}

void BM_SUSAN_RGB(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    std::array<dlx::Plane16, 3> in{scenePlane(rows, columns, 1), scenePlane(rows, columns, 2),
                                   scenePlane(rows, columns, 3)};
    std::array<dlx::Plane16, 3> out{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                    dlx::Plane16(rows, columns)};
    CNoisefilterSUSAN filter; // radius 3, threshold 350, maximum 16383
    CBereich_Offset region;
    region.Init(0, 0, columns - 1, rows - 1);
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            benchmark::DoNotOptimize(filter.WorkCI(&region, in[k].get(), out[k].get()));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_AnisotropicDiffusion_RGB(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    std::array<dlx::Plane16, 3> src{scenePlane(rows, columns, 4), scenePlane(rows, columns, 5),
                                    scenePlane(rows, columns, 6)};
    std::array<dlx::Plane16, 3> work{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                     dlx::Plane16(rows, columns)};
    CBereich_Offset region;
    region.Init(0, 0, columns - 1, rows - 1);
    for (auto _ : state) {
        // The filter works in place: every pass starts from the same frame, as the interface's copy gives it.
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            std::memcpy(work[k]->data, src[k]->data, src[k]->pixelCount() * sizeof(uint16_t));
        state.ResumeTiming();
        ADProcessing001 ad; // built per call on the stack, as the processing interface does
        ad.SetParameter0(&region, 16383);
        benchmark::DoNotOptimize(ad.ExecuteADDenoiseFilter(work[0].get(), work[1].get(), work[2].get(), nullptr));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// 6003 through the noise adapter on three planes, as the camera pipeline runs it: the inputs have the area's
// size (arg 2 = 0) or are larger by a 16-pixel frame (arg 2 = 1), which the member reads around the area.
void BM_Noise6003_Adapter_RGB(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    const int margin = state.range(2) ? 16 : 0;
    std::array<dlx::Plane16, 3> in{scenePlane(rows + 2 * margin, columns + 2 * margin, 1),
                                   scenePlane(rows + 2 * margin, columns + 2 * margin, 2),
                                   scenePlane(rows + 2 * margin, columns + 2 * margin, 3)};
    std::array<dlx::Plane16, 3> out{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                    dlx::Plane16(rows, columns)};
    CQAP_NoiseFilter adapter; // its own interface, method 6003
    CBereich_Offset area;
    area.Init(margin, margin, margin + columns - 1, margin + rows - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(adapter.NoiseFilter(columns + 2 * margin, rows + 2 * margin, in[0]->data, in[1]->data,
                                                     in[2]->data, &area, out[0]->data, out[1]->data, out[2]->data,
                                                     nullptr));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_AnisotropicDiffusion_Bayer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    const dlx::Plane16 src = scenePlane(rows, columns, 7);
    dlx::Plane16 work(rows, columns);
    CBereich_Offset region;
    region.Init(0, 0, columns - 1, rows - 1);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work->data, src->data, src->pixelCount() * sizeof(uint16_t));
        state.ResumeTiming();
        ADProcessing001 ad;
        ad.SetParameter0(&region, 16383);
        benchmark::DoNotOptimize(ad.ExecuteADDenoiseFilterBayer(work.get(), nullptr));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// 6006 on a mosaic through the noise adapter (region copy, kept filter), without the blinking-pixel pass.
void BM_Noise6006_Adapter_Bayer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    const dlx::Plane16 src = scenePlane(rows, columns, 7);
    dlx::Plane16 out(rows, columns);
    CQAP_NoiseFilter adapter;
    adapter.methodId = 6006;
    adapter.blinkerPass = 0;
    CBereich_Offset area;
    area.Init(0, 0, columns - 1, rows - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(adapter.NoiseFilterBayerMask(columns, rows, src->data, &area, out->data, nullptr));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

} // namespace

BENCHMARK(BM_Noise6003_Adapter_RGB)
    ->Args({2672, 4008, 0})
    ->Args({2672, 4008, 1})
    ->Args({1031, 1301, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AnisotropicDiffusion_Bayer)
    ->Args({2672, 4008})
    ->Args({1031, 1301})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Noise6006_Adapter_Bayer)
    ->Args({2672, 4008})
    ->Args({1031, 1301})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SUSAN_RGB)->Args({2672, 4008})->Args({1031, 1301})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnisotropicDiffusion_RGB)
    ->Args({2672, 4008})
    ->Args({1031, 1301})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
