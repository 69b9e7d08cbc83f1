// The default cluster defect search (direction codes over a running mean) on a noisy dark frame of the full
// sensor size (4008 x 2672) with a few hundred planted defects, single-threaded; also the merge of two such lists.
// Dark level 1000 with Gaussian noise of sigma 25 (the 10 % mark band is 4 sigma), plus 300 hot points, 40 short
// column runs, 20 row runs, 10 double columns and 30 blobs. items_per_second is pixels per second.
#include "dravolinex/defects/BlemishClusterSuche5.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int kRows = 2672, kColumns = 4008;

dlx::Plane16 darkFrame() {
    dlx::Plane16 p(kRows, kColumns);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(1000.0, 25.0);
    for (size_t i = 0; i < p->pixelCount(); ++i)
        p->data[i] = static_cast<uint16_t>(std::clamp(noise(rng), 0.0, 65535.0));
    std::uniform_int_distribution<int> row(20, kRows - 40), col(20, kColumns - 40);
    auto hot = [&](int r, int c) { p->row(r)[c] = 3000; };
    for (int i = 0; i < 300; ++i)
        hot(row(rng), col(rng));
    for (int i = 0; i < 40; ++i) {
        const int r = row(rng), c = col(rng);
        for (int k = 0; k < 12; ++k)
            hot(r + k, c);
    }
    for (int i = 0; i < 20; ++i) {
        const int r = row(rng), c = col(rng);
        for (int k = 0; k < 6; ++k)
            hot(r, c + k);
    }
    for (int i = 0; i < 10; ++i) {
        const int r = row(rng), c = col(rng);
        for (int k = 0; k < 15; ++k)
            hot(r + k, c), hot(r + k, c + 1);
    }
    for (int i = 0; i < 30; ++i) {
        const int r = row(rng), c = col(rng);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                hot(r + y, c + x);
    }
    return p;
}

void finish(benchmark::State& state, const CBlemishPixel2& list) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kColumns);
    state.counters["defects"] = list.AnzPunktDefekte + list.AnzSpaltenDefekte + list.AnzZeilenDefekte +
                                list.AnzDoppelSpaltenDefekte + list.AnzClusterDefekte;
}

template <class Search> void BM_Suchen(benchmark::State& state) {
    auto img = darkFrame();
    AblaufUeberwachung monitor(5);
    Search search(&monitor);
    CBlemishPixel2 list(10000);
    for (auto _ : state) {
        search.SetClusterKrlLen();
        search.Suchen(img.get(), &list);
        benchmark::ClobberMemory();
    }
    finish(state, list);
}
BENCHMARK_TEMPLATE(BM_Suchen, BlemishClusterSuche4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Suchen, BlemishClusterSuche5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Suchen, BlemishClusterSuche3)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
    auto img = darkFrame();
    BlemishClusterSuche4 search(nullptr);
    CBlemishPixel2 found(10000), list(10000);
    search.Suchen(img.get(), &found);
    for (auto _ : state) {
        list.Reset();
        list.Zeilenanzahl = kRows;
        list.Spaltenanzahl = kColumns;
        list.AddCBlemishPixel2(&found);
        benchmark::ClobberMemory();
    }
    finish(state, list);
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

} // namespace
