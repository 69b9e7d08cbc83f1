// The two per-frame calls of the camera's main road through the processing interface, single-threaded at the
// largest colour sensor (4008 x 2672, 14 bits): the colour interpolation 2133 (core pass plus four mirrored
// strips) beside the core pass alone, and the defect correction 504 / 509 with a typical defect list.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 2672, kColumns = 4008, kMax = 16383;

struct Frame {
    std::vector<uint16_t> raw, r, g, b;
    CI2Matrix mraw, mr, mg, mb;
    Frame(int rows, int columns) : raw(size_t(rows) * columns), r(raw.size()), g(raw.size()), b(raw.size()) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                raw[size_t(y) * columns + x] =
                    uint16_t(std::clamp(2000 + (x * 7 + y * 3) % 9000 + noise(rng), 1, kMax));
        mraw.Init(rows, columns, raw.data());
        mr.Init(rows, columns, r.data());
        mg.Init(rows, columns, g.data());
        mb.Init(rows, columns, b.data());
    }
};

std::unique_ptr<TolunInterpolationsInterface1> Interface() {
    return std::unique_ptr<TolunInterpolationsInterface1>(
        dynamic_cast<TolunInterpolationsInterface1*>(CreateTolunInterpolationsInterface(kMax)));
}

void BM_Interpolation2133Full(benchmark::State& state) {
    auto iface = Interface();
    Frame f(kRows, kColumns);
    CBereich_Offset area;
    area.Init(0, 0, kColumns - 1, kRows - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            iface->BayermaskenInterpolation(dlx::ids::kBayerD032, &area, &f.mraw, &f.mr, &f.mg, &f.mb));
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kRows) * kColumns * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Interpolation2133Core(benchmark::State& state) {
    auto iface = Interface();
    Frame f(kRows, kColumns);
    CBereich_Offset area;
    area.Init(0, 0, kColumns - 1, kRows - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            iface->BayermaskenInterpolationOhneRand(dlx::ids::kBayerD032, &area, &f.mraw, &f.mr, &f.mg, &f.mb));
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kRows) * kColumns * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Both calls alternately on one frame, so that the load of a shared machine falls on both alike: the ratio of
// the full call (core and strips) to the core pass.
void BM_Interpolation2133Ratio(benchmark::State& state) {
    auto iface = Interface();
    Frame f(kRows, kColumns);
    CBereich_Offset area;
    area.Init(0, 0, kColumns - 1, kRows - 1);
    // The first call allocates and first touches the work planes; steady state is what counts.
    iface->BayermaskenInterpolation(dlx::ids::kBayerD032, &area, &f.mraw, &f.mr, &f.mg, &f.mb);
    double full = 0, core = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        iface->BayermaskenInterpolation(dlx::ids::kBayerD032, &area, &f.mraw, &f.mr, &f.mg, &f.mb);
        const auto t1 = std::chrono::steady_clock::now();
        iface->BayermaskenInterpolationOhneRand(dlx::ids::kBayerD032, &area, &f.mraw, &f.mr, &f.mg, &f.mb);
        const auto t2 = std::chrono::steady_clock::now();
        full += std::chrono::duration<double>(t1 - t0).count();
        core += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["full_ms"] = 1e3 * full / double(state.iterations());
    state.counters["core_ms"] = 1e3 * core / double(state.iterations());
    state.counters["full/core"] = core > 0 ? full / core : 0;
}

// 1000 points, 50 full-height columns and 20 clusters spread over the frame, edges included.
void BM_DefectCorrection(benchmark::State& state) {
    const int id = int(state.range(0));
    auto iface = Interface();
    Frame f(kRows, kColumns);
    CBlemishPixel2 list(10000);
    list.Zeilenanzahl = kRows;
    list.Spaltenanzahl = kColumns;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> row(0, kRows - 1), column(0, kColumns - 1);
    for (int i = 0; i < 1000; ++i)
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(row(rng), column(rng));
    for (int i = 0; i < 50; ++i) {
        const int r0 = row(rng);
        list.AnzSpaltenDefekte =
            list.SpaltenDefektListe->AddSpaltenDefekt(column(rng), r0, std::min(r0 + 400, kRows - 1));
    }
    for (int i = 0; i < 20; ++i)
        list.AnzClusterDefekte = list.ClusterDefektListe->AddClusterDefekt(20 + row(rng) % (kRows - 40),
                                                                           20 + column(rng) % (kColumns - 40), 3, 4);
    list.Sort();
    std::vector<uint16_t> frame = f.raw;
    CI2Matrix image;
    image.Init(kRows, kColumns, frame.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(iface->BlemishKorrektur(id, &image, &list));
}

} // namespace

BENCHMARK(BM_Interpolation2133Full)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Interpolation2133Core)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Interpolation2133Ratio)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_DefectCorrection)->Arg(504)->Arg(509)->Unit(benchmark::kMillisecond);
