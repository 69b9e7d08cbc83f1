// The edge-adaptive mask noise filter (6002) on one plane and on a mosaic, single-threaded, beside two peers of the
// same run: a plane copy, SUSAN with its defaults and, when OpenCV is installed, its 5 x 5 mean (the filter's
// flat rule alone). The rate counts the pixels of one plane per pass.
#include "dravolinex/filters/CNoisefilterSUSAN.h"
#include "dravolinex/filters/CNoisefilterTOLUN.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <random>

namespace {

// A smooth 14-bit scene with sensor-like noise and a few steps.
dlx::Plane16 scenePlane(int rows, int columns, uint32_t seed) {
    // One seed gives one scene, so the benchmarks below that pass seed 1 and equal sizes filter
    // identical pixels.
    dlx::Plane16 p(rows, columns);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // The double factors keep the division from truncating. Without noise the ramp runs
            // from 2000 at the top left corner to just under 13000 at the bottom right.
            double v = 2000.0 + 8000.0 * x / columns + 3000.0 * y / rows + noise(rng);
            // Raises every third diagonal of 97 x 61 blocks. At x = 97, y = 122 the sum is 1 + 2 =
            // 3, so the pixel is raised; at x = 97, y = 0 it is 1 and stays.
            if ((x / 97 + y / 61) % 3 == 0)
                v += 2500.0;
            // The clamp comes before the cast because converting a double outside the range of
            // uint16_t is undefined.
            p->row(y)[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 16383 ? 16383 : v));
        }
    return p;
}

void setRate(benchmark::State& state, int rows, int columns) {
    // The casts come before the products: 2672 x 4008 is 10709376 pixels, which passes the range
    // of a 32-bit int after 201 iterations.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows) * int64_t(columns));
}

CBereich_Offset whole(int rows, int columns) {
    CBereich_Offset region;
    // The bounds are inclusive, columns before rows: 1031 rows and 1301 columns give 0, 0, 1300,
    // 1030.
    region.Init(0, 0, columns - 1, rows - 1);
    return region;
}

// range(2): 0 one plane, 1 mosaic.
void BM_Tolun(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 in = scenePlane(rows, columns, 1), out(rows, columns);
    CNoisefilterTOLUN filter; // mask 5, edge factor 0.01, maximum 16383
    CBereich_Offset region = whole(rows, columns);
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.range(2) == 0 ? filter.Work(&region, in.get(), out.get())
                                                     : filter.WorkBM(&region, in.get(), out.get()));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_SusanPeer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 in = scenePlane(rows, columns, 1), out(rows, columns);
    CNoisefilterSUSAN filter;
    CBereich_Offset region = whole(rows, columns);
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.WorkCI(&region, in.get(), out.get()));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_CopyPeer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 in = scenePlane(rows, columns, 1), out(rows, columns);
    for (auto _ : state) {
        // Copies the plane as one block, which relies on its rows lying back to back with no
        // padding.
        std::memcpy(out->data, in->data, sizeof(uint16_t) * size_t(rows) * size_t(columns));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

#ifdef ORV_HAVE_OPENCV
void BM_OpenCvBlurPeer(benchmark::State& state) {
    const int rows = int(state.range(0)), columns = int(state.range(1));
    dlx::Plane16 in = scenePlane(rows, columns, 1), out(rows, columns);
    // Keeps OpenCV from spreading the blur over several threads, since the filters beside it are
    // timed on one.
    cv::setNumThreads(1);
    // Both Mat headers wrap the planes' memory without copying, so the planes must outlive them.
    // dst already has the right size and type, so blur writes straight into out.
    const cv::Mat src(rows, columns, CV_16UC1, in->data);
    cv::Mat dst(rows, columns, CV_16UC1, out->data);
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}
#endif

} // namespace

BENCHMARK(BM_Tolun)->Args({1031, 1301, 0})->Args({1031, 1301, 1})->Args({2672, 4008, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SusanPeer)->Args({1031, 1301})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPeer)->Args({1031, 1301})->Args({2672, 4008})->Unit(benchmark::kMillisecond);
#ifdef ORV_HAVE_OPENCV
BENCHMARK(BM_OpenCvBlurPeer)->Args({1031, 1301})->Args({2672, 4008})->Unit(benchmark::kMillisecond);
#endif
