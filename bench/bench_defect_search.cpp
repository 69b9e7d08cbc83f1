// The pixel searches (factor and histogram limits) and the column search (trimmed column mean, direction-code
// cluster search, merge) on a noisy dark frame with planted points and columns, single-threaded, at an odd small
// size, the 1300 x 1030 sensor and the 4008 x 2672 sensor. items_per_second is pixels per second.
// Dark level 1000 with Gaussian noise of sigma 25; one hot pixel per 20000 and one defective column (+400) per
// 500 columns. The last benchmark is a frame of short vertical streaks, where joining pixels to column pieces
// dominates.
#include "dravolinex/defects/BlemishSpaltenSuche2.h"
#include "dravolinex/defects/BlemishSuche2.h"
#include "dravolinex/defects/BlemishSuche4.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

dlx::Plane16 darkFrame(int rows, int cols) {
    dlx::Plane16 p(rows, cols);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(1000.0, 25.0);
    for (size_t i = 0; i < p->pixelCount(); ++i)
        p->data[i] = static_cast<uint16_t>(std::clamp(noise(rng), 0.0, 65535.0));
    std::uniform_int_distribution<int> row(0, rows - 1), col(0, cols - 1);
    for (size_t i = 0; i < p->pixelCount() / 20000; ++i)
        p->row(row(rng))[col(rng)] = 16000;
    for (int c = 250; c < cols; c += 500)
        for (int r = 0; r < rows; ++r)
            p->row(r)[c] = uint16_t(p->row(r)[c] + 400);
    return p;
}

void finish(benchmark::State& state, int rows, int cols, const CBlemishPixel2& list) {
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * cols);
    state.counters["defects"] = list.AnzPunktDefekte + list.AnzSpaltenDefekte + list.AnzZeilenDefekte +
                                list.AnzDoppelSpaltenDefekte + list.AnzClusterDefekte;
}

template <class Search> void BM_PixelSearch(benchmark::State& state) {
    const int rows = int(state.range(0)), cols = int(state.range(1));
    auto img = darkFrame(rows, cols);
    Search search(10000);
    CBlemishPixel2 list(10000);
    for (auto _ : state) {
        search.Suchen(img.get(), &list);
        benchmark::ClobberMemory();
    }
    finish(state, rows, cols, list);
}

void BM_ColumnSearch(benchmark::State& state) {
    const int rows = int(state.range(0)), cols = int(state.range(1));
    auto img = darkFrame(rows, cols);
    AblaufUeberwachung monitor(5);
    BlemishSpaltenSuche2 search(&monitor);
    CBlemishPixel2 list(10000);
    for (auto _ : state) {
        search.Suchen(img.get(), &list);
        benchmark::ClobberMemory();
    }
    finish(state, rows, cols, list);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({193, 257})->Args({1030, 1300})->Args({2672, 4008})->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_PixelSearch, BlemishSuche4)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_PixelSearch, BlemishSuche2)->Apply(sizes);
BENCHMARK(BM_ColumnSearch)->Apply(sizes);

// Every other column carries streaks of 3 bright pixels every 8 rows: about rows x columns / 16 column pieces.
void BM_PixelSearchManyPieces(benchmark::State& state) {
    const int rows = 1030, cols = 1300;
    dlx::Plane16 img(rows, cols);
    img.Fill(1000);
    for (int c = 4; c < cols - 4; c += 2)
        for (int r = 4 + (c % 8); r + 3 < rows - 4; r += 8)
            for (int k = 0; k < 3; ++k)
                img->row(r + k)[c] = 1600;
    BlemishSuche4 search(10000);
    double factors[11] = {40.0, 2.0};
    search.SetParameter(nullptr, factors);
    CBlemishPixel2 list(10000);
    for (auto _ : state) {
        search.Suchen(img.get(), &list);
        benchmark::ClobberMemory();
    }
    state.counters["pieces"] = search.ColumnPieces();
    finish(state, rows, cols, list);
}
BENCHMARK(BM_PixelSearchManyPieces)->Unit(benchmark::kMillisecond);

} // namespace
