// The mask anti-moire filter (16-bit planes with an 8-bit mask, 8-bit planes, interleaved RGB rows, and the
// plain form without a mask) on an odd small frame and the full sensor frame, single-threaded, beside two peers of
// the same run: a copy of the three planes and, when OpenCV is installed, its box filter over one 16-bit plane
// with the same window. Arguments: radius, rows, columns; the rate counts the pixels of one plane per pass.
#include "dravolinex/filters/MaskMoireFilter000.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Scene {
    int rows, columns;
    dlx::Plane16 in[3], out[3];
    dlx::Plane8 in8[3], out8[3], mask;
    std::vector<uint8_t> rgbIn, rgbOut;
    CI1Matrix rgbInM, rgbOutM;

    Scene(int r, int c) : rows(r), columns(c) {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> noise(0, 400);
        for (int k = 0; k < 3; ++k) {
            in[k] = dlx::Plane16(r, c);
            out[k] = dlx::Plane16(r, c);
            in8[k] = dlx::Plane8(r, c);
            out8[k] = dlx::Plane8(r, c);
        }
        mask = dlx::Plane8(r, c);
        rgbIn.resize(size_t(r) * c * 3);
        rgbOut.resize(size_t(r) * c * 3);
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < c; ++x) {
                // Fine bars where the mask marks moire.
                const bool bars = (x / 150 + y / 110) % 2 == 0;
                for (int k = 0; k < 3; ++k) {
                    const int v = 3000 + 2000 * k + (bars && ((x + k) & 1) ? 3000 : 0) + noise(rng);
                    in[k]->row(y)[x] = uint16_t(v);
                    in8[k]->row(y)[x] = uint8_t(v >> 6);
                    rgbIn[(size_t(y) * c + x) * 3 + k] = uint8_t(v >> 6);
                }
                mask->row(y)[x] = bars ? 200 : 0;
            }
        rgbInM.Init(r, 3 * c, rgbIn.data());
        rgbOutM.Init(r, 3 * c, rgbOut.data());
    }
};

void setRate(benchmark::State& state, int rows, int columns) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows) * int64_t(columns));
}

// range(3): 0 16-bit planes and an 8-bit mask, 1 the same without a mask, 2 8-bit planes, 3 interleaved rows.
void BM_MaskMoire(benchmark::State& state) {
    const int r = int(state.range(0)), rows = int(state.range(1)), columns = int(state.range(2));
    Scene s(rows, columns);
    MaskMoireFilter000 filter;
    int ints[2] = {r, 20};
    filter.SetParameter(ints, nullptr);
    for (auto _ : state) {
        int rc = 0;
        switch (state.range(3)) {
        case 0:
            rc = filter.Korrektur(s.mask.get(), s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(),
                                  s.out[1].get(), s.out[2].get());
            break;
        case 1:
            rc = filter.Korrektur(s.in[0].get(), s.in[1].get(), s.in[2].get(), s.out[0].get(), s.out[1].get(),
                                  s.out[2].get());
            break;
        case 2:
            rc = filter.Korrektur(s.mask.get(), s.in8[0].get(), s.in8[1].get(), s.in8[2].get(), s.out8[0].get(),
                                  s.out8[1].get(), s.out8[2].get());
            break;
        default:
            rc = filter.Korrektur(columns, s.mask.get(), &s.rgbInM, &s.rgbOutM);
            break;
        }
        if (rc != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

void BM_CopyPeer(benchmark::State& state) {
    const int rows = int(state.range(1)), columns = int(state.range(2));
    Scene s(rows, columns);
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            std::memcpy(s.out[k]->data, s.in[k]->data, sizeof(uint16_t) * size_t(rows) * size_t(columns));
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}

#ifdef ORV_HAVE_OPENCV
void BM_OpenCvBoxPeer(benchmark::State& state) {
    const int r = int(state.range(0)), rows = int(state.range(1)), columns = int(state.range(2));
    Scene s(rows, columns);
    cv::setNumThreads(1);
    const cv::Mat in(rows, columns, CV_16UC1, s.in[0]->data);
    cv::Mat out(rows, columns, CV_16UC1, s.out[0]->data);
    for (auto _ : state) {
        cv::boxFilter(in, out, -1, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        benchmark::ClobberMemory();
    }
    setRate(state, rows, columns);
}
#endif

void sizes(benchmark::internal::Benchmark* b, bool forms) {
    for (const auto& rc : {std::pair{1031, 1301}, std::pair{2672, 4008}})
        for (int f = 0; f < (forms ? 4 : 1); ++f)
            b->Args({10, rc.first, rc.second, f});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_MaskMoire)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });
BENCHMARK(BM_CopyPeer)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, false); });
#ifdef ORV_HAVE_OPENCV
BENCHMARK(BM_OpenCvBoxPeer)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, false); });
#endif
