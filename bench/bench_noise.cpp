// The pipeline's noise filters on an RGB frame, single-threaded: SUSAN with its default radius (one WorkCI per
// plane, as the three-plane noise operation runs it) and anisotropic diffusion with its defaults (8 iterations,
// double mode). The rate counts the pixels of one frame per pass (divide by 1e6 for Mpixel/s).
#include "dravolinex/filters/ADProcessing001.h"
#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/filters/RauschfilterLM003.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The pipeline's two-pass blending filter (method 6009) with its settings (ints 6, 7 = 1, int 16 = 20); form 0
// one plane, 1 a Bayer mosaic, 2 three planes. The inputs are work space, so each pass restores them first
// (that copy is inside the timing, as a plane copy per input plane). ns_px_plane is per pixel and plane.
void BM_RauschfilterLM003(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1)), form = int(state.range(2));
    const int planes = form == 2 ? 3 : 1;
    std::array<dlx::Plane16, 3> src{scenePlane(rows, columns, 7), scenePlane(rows, columns, 8),
                                    scenePlane(rows, columns, 9)};
    std::array<dlx::Plane16, 3> in{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                   dlx::Plane16(rows, columns)};
    std::array<dlx::Plane16, 3> out{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                    dlx::Plane16(rows, columns)};
    int ints[40] = {};
    double doubles[6] = {};
    RauschfilterLM003 filter;
    filter.GetParameter(ints, doubles);
    ints[6] = 1, ints[7] = 1, ints[16] = 20;
    filter.SetParameter(ints, doubles);
    for (auto _ : state) {
        for (int k = 0; k < planes; ++k)
            SchnelleBildCopy(src[k].get(), in[k].get());
        int rc = form == 0   ? filter.Filterung(in[0].get(), out[0].get())
                 : form == 1 ? filter.FilterungBayermask(in[0].get(), out[0].get())
                             : filter.Filterung(in[0].get(), in[1].get(), in[2].get(), out[0].get(), out[1].get(),
                                                out[2].get());
        if (rc != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
    const double px = double(rows) * columns * planes;
    state.counters["ns_px_plane"] = benchmark::Counter(double(state.iterations()) * px * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peer of the blending figures, run beside them: one copy of one plane (SchnelleBildCopy), the cost of a
// single sweep of reading and writing a plane.
void BM_PlaneCopyPeer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 a = scenePlane(rows, columns, 11), b(rows, columns);
    for (auto _ : state) {
        SchnelleBildCopy(a.get(), b.get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

// 6009 through the processing interface on inputs of the output's size (the filter reads them directly and is
// kept between calls), with the pipeline's settings; forms as BM_RauschfilterLM003, the inputs restored likewise.
void BM_Noise6009_Interface(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1)), form = int(state.range(2));
    const int planes = form == 2 ? 3 : 1;
    std::array<dlx::Plane16, 3> src{scenePlane(rows, columns, 7), scenePlane(rows, columns, 8),
                                    scenePlane(rows, columns, 9)};
    std::array<dlx::Plane16, 3> in{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                   dlx::Plane16(rows, columns)};
    std::array<dlx::Plane16, 3> out{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                    dlx::Plane16(rows, columns)};
    std::unique_ptr<TolunInterpolationsInterface> iface(CreateTolunInterpolationsInterface(16383));
    int ints[40] = {};
    double doubles[11] = {};
    iface->GetParameter(dlx::ids::kParamNoise, ints, doubles);
    ints[6] = 1, ints[7] = 1, ints[16] = 20;
    iface->SetParameter(dlx::ids::kParamNoise, ints, doubles);
    CBereich_Offset area;
    area.Init(0, 0, columns - 1, rows - 1);
    const int id = dlx::ids::kNoiseBlending003;
    for (auto _ : state) {
        for (int k = 0; k < planes; ++k)
            SchnelleBildCopy(src[k].get(), in[k].get());
        int rc = form == 0   ? iface->RauschFilter(id, &area, in[0].get(), out[0].get())
                 : form == 1 ? iface->RauschFilterBM(id, &area, in[0].get(), out[0].get())
                             : iface->RauschFilter(id, &area, in[0].get(), in[1].get(), in[2].get(), out[0].get(),
                                                   out[1].get(), out[2].get());
        if (rc != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
    const double px = double(rows) * columns * planes;
    state.counters["ns_px_plane"] = benchmark::Counter(double(state.iterations()) * px * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The transposes' share: the two transposes of a one-plane run (one at the end of each pass) alone.
void BM_LM003_Transposes(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 a = scenePlane(rows, columns, 10), b(columns, rows);
    for (auto _ : state) {
        a->rows = rows, a->columns = columns, b->rows = columns, b->columns = rows;
        BildSpiegelung(a.get(), b.get());
        a->rows = columns, a->columns = rows, b->rows = rows, b->columns = columns;
        BildSpiegelung(a.get(), b.get());
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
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

// 6009 on three planes through the noise adapter with the pipeline's settings (ints 6, 7 = 1, int 16 = 20), the
// inputs restored each pass as in BM_RauschfilterLM003 (form 2), its filter alone.
void BM_Noise6009_Adapter_RGB(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    std::array<dlx::Plane16, 3> src{scenePlane(rows, columns, 7), scenePlane(rows, columns, 8),
                                    scenePlane(rows, columns, 9)};
    std::array<dlx::Plane16, 3> in{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                   dlx::Plane16(rows, columns)};
    std::array<dlx::Plane16, 3> out{dlx::Plane16(rows, columns), dlx::Plane16(rows, columns),
                                    dlx::Plane16(rows, columns)};
    CQAP_NoiseFilter adapter;
    adapter.methodId = 6009;
    adapter.lowPass[2] = adapter.lowPass[3] = 1;
    adapter.lowPass16 = 20;
    CBereich_Offset area;
    area.Init(0, 0, columns - 1, rows - 1);
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            SchnelleBildCopy(src[k].get(), in[k].get());
        if (adapter.NoiseFilter(columns, rows, in[0]->data, in[1]->data, in[2]->data, &area, out[0]->data,
                                out[1]->data, out[2]->data, nullptr) != 0)
            state.SkipWithError("refused");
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
BENCHMARK(BM_RauschfilterLM003)
    ->Args({2672, 4008, 0})
    ->Args({2672, 4008, 1})
    ->Args({2672, 4008, 2})
    ->Args({1031, 1301, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LM003_Transposes)->Args({2672, 4008})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneCopyPeer)->Args({2672, 4008})->Args({1031, 1301})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise6009_Interface)
    ->Args({2672, 4008, 0})
    ->Args({2672, 4008, 1})
    ->Args({2672, 4008, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise6009_Adapter_RGB)->Args({2672, 4008})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SUSAN_RGB)->Args({2672, 4008})->Args({1031, 1301})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnisotropicDiffusion_RGB)
    ->Args({2672, 4008})
    ->Args({1031, 1301})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
