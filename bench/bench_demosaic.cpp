// D032's core Interpolate (the camera's colour road) on full 4008 x 2672 14-bit frames, single-threaded, beside
// OpenCV's bilinear and edge-aware demosaicing of the same 16-bit buffer when OpenCV is available. Buffers are
// allocated outside the timed loop; our output is planar, OpenCV's interleaved (neither is converted). The
// colour PSNR of each contestant over the interior (32-pixel border excluded) is printed beside its speed, for
// the full frame (PSNR_dB) and for each of the six scene photographs (phase 0).

#include "dravolinex/interpolation/BMFarbinterpolation014.h"
#include "dravolinex/interpolation/BMFarbinterpolation036.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dlx::testing;

constexpr int kRows = 2672, kCols = 4008, kBorder = 32;

// The scene photographs tiled (mirrored) over a full frame, x64 to 14 bits; a synthetic scene without them.
const RgbImage& Truth() {
    static const RgbImage img = [] {
        RgbImage src;
        if (!ReadPng(SceneDir() + "/fruits.png", src))
            src = MakeScene(Scene::Edges, 512, 512, 255);
        RgbImage out = MakeRgb(kRows, kCols);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                const int py = (y / src.rows()) % 2 ? src.rows() - 1 - y % src.rows() : y % src.rows();
                const int px = (x / src.columns()) % 2 ? src.columns() - 1 - x % src.columns() : x % src.columns();
                out.r.at(y, x) = src.r.at(py, px);
                out.g.at(y, x) = src.g.at(py, px);
                out.b.at(y, x) = src.b.at(py, px);
            }
        Scale(out, 64);
        return out;
    }();
    return img;
}
const Plane& Raw() {
    static const Plane raw = Mosaic(Truth(), 0);
    return raw;
}

double Psnr(const Plane& r, const Plane& g, const Plane& b) {
    return ColourPsnr(Truth(), r, g, b, kBorder, kBorder, kRows - kBorder, kCols - kBorder, 16383);
}

// The six scene photographs, x64 to 14 bits, phase 0 (the layout OpenCV's BayerBG codes name).
const std::vector<std::pair<std::string, RgbImage>>& Scenes() {
    static const std::vector<std::pair<std::string, RgbImage>> scenes = [] {
        std::vector<std::pair<std::string, RgbImage>> v;
        for (const std::string& name : SceneFiles()) {
            RgbImage img;
            if (ReadPng(SceneDir() + "/" + name, img)) {
                Scale(img, 64);
                v.emplace_back(name.substr(0, name.find('.')), std::move(img));
            }
        }
        return v;
    }();
    return scenes;
}

// Colour PSNR of each scene (interior, border excluded) as counters beside the speed; demosaic(raw, r, g, b)
// fills the three planes from the phase-0 mosaic.
template <class Demosaic> void ScenePsnrCounters(benchmark::State& state, Demosaic&& demosaic) {
    for (const auto& [name, truth] : Scenes()) {
        Plane raw = Mosaic(truth, 0);
        const int rows = truth.rows(), cols = truth.columns();
        Plane r(rows, cols), g(rows, cols), b(rows, cols);
        demosaic(raw, r, g, b);
        state.counters["PSNR_" + name] =
            ColourPsnr(truth, r, g, b, kBorder, kBorder, rows - kBorder, cols - kBorder, 16383);
    }
}

template <class V> void BM_Hue(benchmark::State& state, const char* name, V& v) {
    Plane raw = Raw();
    Plane r(kRows, kCols), g(kRows, kCols), b(kRows, kCols);
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
    CBereich_Offset region = Region(0, 0, kRows - 1, kCols - 1, 0);
    v.Interpolate(&region, &rm, &R, &G, &B); // warm-up: work planes allocated once
    for (auto _ : state) {
        v.Interpolate(&region, &rm, &R, &G, &B);
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kRows) * kCols * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR_dB"] = Psnr(r, g, b);
    // Where the time of the last run went, pass by pass.
    const CTimeTable* t = v.GetZeitTabelle();
    for (int i = 1; i < t->count; ++i)
        std::printf("  %s %7.1f ms  %s\n", name, t->times[i] - t->times[i - 1], t->texts[i]);
    ScenePsnrCounters(state, [&v](Plane& raw, Plane& r, Plane& g, Plane& b) {
        CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
        CBereich_Offset region = Region(0, 0, raw.rows - 1, raw.columns - 1, 0);
        v.Interpolate(&region, &rm, &R, &G, &B);
    });
}
// D032 as the camera runs it (row forms, AVX2 where the processor has it), in the x86-64 baseline, and with
// the cell steps the row forms replace (the reference they are tested against).
void BM_D032(benchmark::State& state, BMFarbinterpolationD032::Path path, const char* name) {
    BMFarbinterpolationD032 v;
    v.SetPath(path);
    BM_Hue(state, name, v);
}
void BM_D031(benchmark::State& state) {
    BMFarbinterpolationD031 v;
    BM_Hue(state, "D031", v);
}
BENCHMARK_CAPTURE(BM_D032, wide, BMFarbinterpolationD032::Path::kWide, "D032")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_D032, baseline, BMFarbinterpolationD032::Path::kBaseline, "D032 baseline")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_D032, cell_steps, BMFarbinterpolationD032::Path::kCells, "D032 cells")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_D031)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The curvature line, for information (off the camera's road): its base and its hue-pass form.
void BM_014(benchmark::State& state) {
    BMFarbinterpolation014 v;
    BM_Hue(state, "014", v);
}
void BM_036(benchmark::State& state) {
    BMFarbinterpolation036 v;
    BM_Hue(state, "036", v);
}
BENCHMARK(BM_014)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_036)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#ifdef ORV_HAVE_OPENCV
void BM_OpenCv(benchmark::State& state, int code) {
    cv::setNumThreads(1);
    Plane raw = Raw();
    cv::Mat src(kRows, kCols, CV_16UC1, raw.data());
    cv::Mat dst(kRows, kCols, CV_16UC3);
    cv::demosaicing(src, dst, code);
    for (auto _ : state) {
        cv::demosaicing(src, dst, code);
        benchmark::ClobberMemory();
    }
    // OpenCV's BayerBG names the layout whose second row starts with blue green: RGGB here; output order RGB.
    Plane r(kRows, kCols), g(kRows, kCols), b(kRows, kCols);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x) {
            const cv::Vec3w p = dst.at<cv::Vec3w>(y, x);
            r.at(y, x) = p[0];
            g.at(y, x) = p[1];
            b.at(y, x) = p[2];
        }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kRows) * kCols * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR_dB"] = Psnr(r, g, b);
    ScenePsnrCounters(state, [code](Plane& raw, Plane& r, Plane& g, Plane& b) {
        cv::Mat in(raw.rows, raw.columns, CV_16UC1, raw.data());
        cv::Mat out;
        cv::demosaicing(in, out, code);
        for (int y = 0; y < raw.rows; ++y)
            for (int x = 0; x < raw.columns; ++x) {
                const cv::Vec3w p = out.at<cv::Vec3w>(y, x);
                r.at(y, x) = p[0];
                g.at(y, x) = p[1];
                b.at(y, x) = p[2];
            }
    });
}
BENCHMARK_CAPTURE(BM_OpenCv, bilinear, cv::COLOR_BayerBG2RGB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_OpenCv, edge_aware, cv::COLOR_BayerBG2RGB_EA)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

} // namespace
