// Defect corrections on a full sensor frame (4008 x 2672), single-threaded: 1000 point defects, 50 full-height
// column defects and 10 full-width row defects through each point/column/row class; 10 full-height double
// columns through both double-column classes; 100 clusters through correction and smoothing. The frame is
// corrected in place again on every pass (the work does not depend on the values).
#include "dravolinex/defects/BlemishClusterGlaettung2.h"
#include "dravolinex/defects/BlemishClusterKorrektur3.h"
#include "dravolinex/defects/BlemishDSKorrektur000.h"
#include "dravolinex/defects/BlemishDSKorrektur004.h"
#include "dravolinex/defects/BlemishKorrektur003.h"
#include "dravolinex/defects/BlemishKorrektur007.h"
#include "dravolinex/defects/BlemishKorrektur2.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 2672, kColumns = 4008;

// Builds a frame with a separate level for each position of a 2 x 2 cell, a slow ramp down and
// across, and a small repeating ripple.
dlx::Plane16 smoothFrame() {
    dlx::Plane16 p(kRows, kColumns);
    const int base[4] = {3000, 5200, 4800, 2400};
    for (int r = 0; r < kRows; ++r) {
        uint16_t* row = p->row(r);
        // Row 1, column 2 picks base[2] = 4800, adds 0 for both ramps and 27 % 17 = 10, giving
        // 4810. The largest possible sum, 5200 + 1335 + 1335 + 16 = 7886, fits 16 bits.
        for (int c = 0; c < kColumns; ++c)
            row[c] = uint16_t(base[(r & 1) * 2 + (c & 1)] + r / 2 + c / 3 + (c * 7 + r * 13) % 17);
    }
    return p;
}

struct Fixture {
    dlx::Plane16 frame = smoothFrame();
    CBlemishPixel2 list{10000};

    // The seed is fixed, so the point defects fall in the same places on each run. Each count
    // takes the value returned by the latest add, so the last call of a loop sets the final one.
    Fixture() {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> rr(0, kRows - 1), cc(0, kColumns - 1);
        for (int i = 0; i < 1000; ++i)
            list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(rr(rng), cc(rng));
        // The last column is 40 + 49 * 79 = 3911, still inside the 4008 columns; a larger count or
        // step has to keep that bound.
        for (int i = 0; i < 50; ++i)
            list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(40 + i * 79, 0, kRows - 1);
        for (int i = 0; i < 10; ++i)
            list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(100 + i * 251, 0, kColumns - 1);
        for (int i = 0; i < 10; ++i)
            list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(60 + i * 397, 0, kRows - 1);
        // 100 clusters of 5 x 5 with a ragged outline.
        std::vector<unsigned char> mask = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0};
        // Lays the clusters out as a 10 x 10 grid: i / 10 picks the grid row, i % 10 the grid
        // column. The last one, i = 99, starts at row 2360, column 3603, so its 5 x 5 box ends
        // inside the frame.
        for (int i = 0; i < 100; ++i)
            list.AnzClusterDefekte = list.ClusterDefektListe->AddClusterDefekt(20 + (i / 10) * 260, 30 + (i % 10) * 397,
                                                                               5, 5, mask.data(), 5);
    }
};

// Built on the first call and then shared by all benchmarks here, so a later benchmark starts from
// the frame the earlier ones left. The callers fetch it before their loop, which keeps the
// building out of the timing.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Counts whole frames, not defective pixels: 10,709,376 per pass. The 64-bit casts matter, since
// 201 passes already exceed a 32-bit int.
void setRate(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows) * int64_t(kColumns));
}

// K needs a default constructor and a Korrektur taking the frame and the list. One object serves
// all passes, so its construction is not timed.
template <class K> void BM_PointColumnRow(benchmark::State& state) {
    Fixture& f = fixture();
    K k;
    for (auto _ : state) {
        k.Korrektur(f.frame.get(), &f.list);
        benchmark::ClobberMemory();
    }
    setRate(state);
}

template <class K> void BM_DoubleColumns(benchmark::State& state) {
    Fixture& f = fixture();
    K k;
    for (auto _ : state) {
        k.Korrektur(f.frame.get(), &f.list);
        benchmark::ClobberMemory();
    }
    setRate(state);
}

// The default method of the processing interface: points, columns and rows, then double columns.
void BM_Method_Default(benchmark::State& state) {
    Fixture& f = fixture();
    BlemishKorrektur2 k;
    BlemishDSKorrektur000 ds;
    for (auto _ : state) {
        k.Korrektur(f.frame.get(), &f.list);
        ds.Korrektur(f.frame.get(), &f.list);
        benchmark::ClobberMemory();
    }
    setRate(state);
}

// The double-column step runs second, on the frame the first step has just worked on, and the time
// covers both.
void BM_Method_509(benchmark::State& state) {
    Fixture& f = fixture();
    BlemishKorrektur007 k;
    BlemishDSKorrektur004 ds;
    for (auto _ : state) {
        k.Korrektur(f.frame.get(), &f.list);
        ds.Korrektur(f.frame.get(), &f.list);
        benchmark::ClobberMemory();
    }
    setRate(state);
}

// Smoothing follows correction on the same frame, so the order is part of what is measured; the
// reported time is the sum of the two.
void BM_Clusters(benchmark::State& state) {
    Fixture& f = fixture();
    BlemishClusterKorrektur3 k;
    BlemishClusterGlaettung2 g;
    for (auto _ : state) {
        k.Korrektur(f.frame.get(), &f.list);
        g.Glaettung(f.frame.get(), &f.list);
        benchmark::ClobberMemory();
    }
    setRate(state);
}

BENCHMARK_TEMPLATE(BM_PointColumnRow, BlemishKorrektur2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PointColumnRow, BlemishKorrektur000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PointColumnRow, BlemishKorrektur003)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PointColumnRow, BlemishKorrektur007)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DoubleColumns, BlemishDSKorrektur000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DoubleColumns, BlemishDSKorrektur004)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_Default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_509)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters)->Unit(benchmark::kMillisecond);

} // namespace
