// Single-pass demosaicing (017, the default full-frame variant, and the per-call 017_ZBS01) against OpenCV's
// bilinear Bayer conversion, one thread, on the camera table's sensor sizes. Inputs and outputs are allocated
// outside the timed loop; ours writes three planes, OpenCV one interleaved image (no conversion on either side).
// Run pinned to one core: taskset -c 2 build/bench/bench/bench_demosaic_017

#include "dravolinex/interpolation/BMFarbinterpolation017.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS01.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A 14-bit RGGB frame: smooth colour gradients, edges and seeded noise.
std::vector<uint16_t> MakeRaw(int rows, int cols) {
    std::vector<uint16_t> raw(size_t(rows) * cols);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double u = double(x) / cols, v = double(y) / rows;
            const int site = ((y & 1) << 1) | (x & 1);
            double c = site == 0 ? 2000 + 12000 * u : (site == 3 ? 14000 - 9000 * v : 3000 + 8000 * u * v);
            if ((x / 97 + y / 61) % 2)
                c *= 0.6;
            raw[size_t(y) * cols + x] = uint16_t(std::clamp(c + noise(rng), 1.0, 16383.0));
        }
    return raw;
}

struct Frame {
    int rows, cols;
    std::vector<uint16_t> raw, r, g, b;
    CI2Matrix rawM, R, G, B;
    CBereich_Offset region;
    Frame(int rows_, int cols_)
        : rows(rows_), cols(cols_), raw(MakeRaw(rows_, cols_)), r(raw.size()), g(raw.size()), b(raw.size()) {
        rawM.Init(rows, cols, raw.data());
        R.Init(rows, cols, r.data());
        G.Init(rows, cols, g.data());
        B.Init(rows, cols, b.data());
        region.Init(0, 0, cols - 1, rows - 1);
    }
};

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1030, 1300})->Args({1535, 2047})->Args({2672, 4008})->Unit(benchmark::kMillisecond);
}

void Report(benchmark::State& state, const Frame& f) {
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(f.rows) * f.cols * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_017(benchmark::State& state) {
    Frame f(int(state.range(0)), int(state.range(1)));
    BMFarbinterpolation017 v;
    for (auto _ : state) {
        v.Interpolate(&f.region, &f.rawM, &f.R, &f.G, &f.B);
        benchmark::ClobberMemory();
    }
    Report(state, f);
}
BENCHMARK(BM_017)->Apply(Sizes);

void BM_017_ZBS01(benchmark::State& state) {
    Frame f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        BMFarbinterpolation017_ZBS01 v; // made per call, as the processing interface does
        v.Interpolate(&f.region, &f.rawM, &f.R, &f.G, &f.B);
        benchmark::ClobberMemory();
    }
    Report(state, f);
}
BENCHMARK(BM_017_ZBS01)->Apply(Sizes);

#ifdef ORV_HAVE_OPENCV
void BM_OpenCV_Bilinear(benchmark::State& state) {
    cv::setNumThreads(1);
    Frame f(int(state.range(0)), int(state.range(1)));
    cv::Mat src(f.rows, f.cols, CV_16UC1, f.raw.data());
    cv::Mat dst(f.rows, f.cols, CV_16UC3);
    for (auto _ : state) {
        cv::demosaicing(src, dst, cv::COLOR_BayerBG2RGB); // RGGB in OpenCV's naming
        benchmark::ClobberMemory();
    }
    Report(state, f);
}
BENCHMARK(BM_OpenCV_Bilinear)->Apply(Sizes);
#endif

} // namespace
