// Our Bayer interpolations beside outside demosaicers, speed and quality in one table. One thread each, 14-bit
// RGGB frames of the camera table's sizes (the scene photograph tiled over the frame), buffers allocated
// outside the timed part, median of five runs. Our output is planar, OpenCV's interleaved, LibRaw's its own
// four-channel image: none is converted inside the timed part.
//
// Quality (printed, not asserted) against the ground truth over the interior (32-pixel border excluded for
// all): colour PSNR and the 99.9th-percentile absolute error, for every size's frame (counters) and, once per
// contestant, for the generated scenes and the six photographs (the quality table on stdout); one PNG of the
// photograph "fruits" per contestant goes to $DEMOSAIC_PNG_DIR (default ./demosaic_png).
//
// OpenCV (bilinear, edge-aware on the 16-bit buffer; VNG only on 8-bit input, data >> 6) and LibRaw (VNG, PPG,
// AHD, DCB, DHT, AAHD; everything but the interpolation neutralised, only its interpolation stage timed) take
// part when installed. Run pinned to one core: see bench/README.md.

#include "dravolinex/interpolation/BMFarbinterpolation014.h"
#include "dravolinex/interpolation/BMFarbinterpolation026.h"
#include "dravolinex/interpolation/BMFarbinterpolation031.h"
#include "dravolinex/interpolation/BMFarbinterpolation033.h"
#include "dravolinex/interpolation/BMFarbinterpolation034.h"
#include "dravolinex/interpolation/BMFarbinterpolation035.h"
#include "dravolinex/interpolation/BMFarbinterpolation14.h"
#include "dravolinex/interpolation/BMFarbinterpolation017.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS01.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS02.h"
#include "dravolinex/interpolation/BMFarbinterpolation036.h"
#include "dravolinex/interpolation/BMFarbinterpolationD019.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <benchmark/benchmark.h>
#include <png.h>

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ORV_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace dlx::testing;

constexpr int kBorder = 32, kMax = 16383;

// ---- Inputs ----

// The photograph "fruits" tiled (mirrored) over a frame, x64 to 14 bits; a generated scene without it.
RgbImage TiledTruth(int rows, int cols) {
    RgbImage src;
    if (!ReadPng(SceneDir() + "/fruits.png", src))
        src = MakeScene(Scene::Edges, 512, 512, 255);
    RgbImage out = MakeRgb(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int py = (y / src.rows()) % 2 ? src.rows() - 1 - y % src.rows() : y % src.rows();
            const int px = (x / src.columns()) % 2 ? src.columns() - 1 - x % src.columns() : x % src.columns();
            out.r.at(y, x) = src.r.at(py, px);
            out.g.at(y, x) = src.g.at(py, px);
            out.b.at(y, x) = src.b.at(py, px);
        }
    Scale(out, 64);
    return out;
}

struct SizedFrame {
    RgbImage truth;
    Plane raw;
};
const SizedFrame& FrameOf(int rows, int cols) {
    static std::map<std::pair<int, int>, std::unique_ptr<SizedFrame>> frames;
    auto& f = frames[{rows, cols}];
    if (!f) {
        f = std::make_unique<SizedFrame>();
        f->truth = TiledTruth(rows, cols);
        f->raw = Mosaic(f->truth, 0);
    }
    return *f;
}

// The quality scenes: the generated ones (512 x 512, 14 bits) and the six photographs (x64, phase 0).
const std::vector<std::pair<std::string, RgbImage>>& QualityScenes() {
    static const std::vector<std::pair<std::string, RgbImage>> scenes = [] {
        std::vector<std::pair<std::string, RgbImage>> v;
        for (const Scene s : {Scene::Gradient, Scene::Edges, Scene::ZonePlate, Scene::Bars, Scene::Noise})
            v.emplace_back(SceneName(s), MakeScene(s, 512, 512));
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

// ---- Quality ----

double P999(const RgbImage& truth, const Plane& r, const Plane& g, const Plane& b) {
    std::vector<int> err;
    const int rows = truth.rows(), cols = truth.columns();
    for (int y = kBorder; y < rows - kBorder; ++y)
        for (int x = kBorder; x < cols - kBorder; ++x) {
            err.push_back(std::abs(int(r.at(y, x)) - truth.r.at(y, x)));
            err.push_back(std::abs(int(g.at(y, x)) - truth.g.at(y, x)));
            err.push_back(std::abs(int(b.at(y, x)) - truth.b.at(y, x)));
        }
    if (err.empty())
        return 0.0;
    const size_t k = std::min(err.size() - 1, size_t(double(err.size()) * 0.999));
    std::nth_element(err.begin(), err.begin() + ptrdiff_t(k), err.end());
    return err[k];
}
double Psnr(const RgbImage& truth, const Plane& r, const Plane& g, const Plane& b) {
    return ColourPsnr(truth, r, g, b, kBorder, kBorder, truth.rows() - kBorder, truth.columns() - kBorder, kMax);
}

void WritePng8(const std::string& path, const Plane& r, const Plane& g, const Plane& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(r.columns), png_uint_32(r.rows), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(r.columns) * 3);
    for (int y = 0; y < r.rows; ++y) {
        for (int x = 0; x < r.columns; ++x) {
            row[size_t(x) * 3 + 0] = png_byte(std::min(255, r.at(y, x) >> 6));
            row[size_t(x) * 3 + 1] = png_byte(std::min(255, g.at(y, x) >> 6));
            row[size_t(x) * 3 + 2] = png_byte(std::min(255, b.at(y, x) >> 6));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// demosaic(raw, r, g, b): the three planes from the phase-0 mosaic (planes of the raw size).
using Demosaic = std::function<void(Plane&, Plane&, Plane&, Plane&)>;

// Once per contestant: PSNR and 99.9th-percentile error of every quality scene, and the PNG.
void QualityOnce(const std::string& name, const Demosaic& demosaic) {
    static std::map<std::string, bool> done;
    if (done[name])
        return;
    done[name] = true;
    std::string line = "quality " + name + ":";
    const char* dirEnv = std::getenv("DEMOSAIC_PNG_DIR");
    const std::string dir = dirEnv ? dirEnv : "demosaic_png";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& [scene, truth] : QualityScenes()) {
        Plane raw = Mosaic(truth, 0);
        Plane r(truth.rows(), truth.columns()), g(truth.rows(), truth.columns()), b(truth.rows(), truth.columns());
        demosaic(raw, r, g, b);
        char cell[96];
        std::snprintf(cell, sizeof cell, "  %s %.2f dB / %.0f", scene.c_str(), Psnr(truth, r, g, b),
                      P999(truth, r, g, b));
        line += cell;
        if (scene == "fruits") {
            std::string file = name;
            std::replace(file.begin(), file.end(), ' ', '_');
            std::replace(file.begin(), file.end(), '/', '_');
            WritePng8(dir + "/" + file + ".png", r, g, b);
        }
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Report(benchmark::State& state, const SizedFrame& f, const Plane& r, const Plane& g, const Plane& b) {
    const double px = double(f.raw.rows) * f.raw.columns;
    state.counters["Mpix/s"] = benchmark::Counter(px * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR_dB"] = Psnr(f.truth, r, g, b);
    state.counters["P99.9"] = P999(f.truth, r, g, b);
}

int Rows(const benchmark::State& s) {
    return int(s.range(0));
}
int Cols(const benchmark::State& s) {
    return int(s.range(1));
}

// ---- Our contestants ----

// Any of our interpolations with the common call (region, raw, R, G, B); make() gives the object, made once
// (or per call, as the processing interface does for the per-call variants).
template <class V> int Run(V& v, Plane& raw, Plane& r, Plane& g, Plane& b) {
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
    CBereich_Offset region = Region(0, 0, raw.rows - 1, raw.columns - 1, 0);
    if constexpr (std::is_base_of_v<BMFarbinterpolation14, V>) {
        // two scratch planes of the frame's size, kept between calls like the work planes of the others
        static thread_local Plane x, y;
        if (x.rows != raw.rows || x.columns != raw.columns)
            x = y = Plane(raw.rows, raw.columns);
        CI2Matrix X = AsMatrix(x), Y = AsMatrix(y);
        return v.Interpolate(&region, &rm, &R, &G, &B, &X, &Y, nullptr);
    } else {
        return v.Interpolate(&region, &rm, &R, &G, &B);
    }
}

// Mean time of the hue interpolation passes (the green-site passes) of the last run, from the timing table.
template <class V> double HuePassMs(V& v) {
    if constexpr (std::is_base_of_v<BMFarbinterpolationD001, V>) {
        const CTimeTable* t = v.GetZeitTabelle();
        double sum = 0.0;
        int n = 0;
        for (int i = 1; i < t->count; ++i)
            if (std::string(t->texts[i]).rfind("FarbtonInterpolation", 0) == 0) {
                sum += t->times[i] - t->times[i - 1];
                ++n;
            }
        return n ? sum / n : 0.0;
    } else {
        (void)v;
        return 0.0;
    }
}

template <class V, class Setup> void BM_Ours(benchmark::State& state, const char* name, Setup setup) {
    const SizedFrame& f = FrameOf(Rows(state), Cols(state));
    Plane raw = f.raw;
    Plane r(raw.rows, raw.columns), g(raw.rows, raw.columns), b(raw.rows, raw.columns);
    V v;
    setup(v);
    Run(v, raw, r, g, b); // warm-up: work planes allocated once
    for (auto _ : state) {
        Run(v, raw, r, g, b);
        benchmark::ClobberMemory();
    }
    Report(state, f, r, g, b);
    if (const double ms = HuePassMs(v); ms > 0.0)
        state.counters["hue_pass_ms"] = ms;
    QualityOnce(name, [&](Plane& qraw, Plane& qr, Plane& qg, Plane& qb) {
        V q;
        setup(q);
        Run(q, qraw, qr, qg, qb);
    });
}
// Made per call, as the processing interface does.
template <class V> void BM_PerCall(benchmark::State& state, const char* name) {
    const SizedFrame& f = FrameOf(Rows(state), Cols(state));
    Plane raw = f.raw;
    Plane r(raw.rows, raw.columns), g(raw.rows, raw.columns), b(raw.rows, raw.columns);
    for (auto _ : state) {
        V v;
        Run(v, raw, r, g, b);
        benchmark::ClobberMemory();
    }
    Report(state, f, r, g, b);
    QualityOnce(name, [](Plane& qraw, Plane& qr, Plane& qg, Plane& qb) {
        V q;
        Run(q, qraw, qr, qg, qb);
    });
}

const auto kNoSetup = [](auto&) {};

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "cols"});
    for (const auto& [rows, cols] : {std::pair{1030, 1300}, {1536, 2048}, {2300, 3072}, {2672, 4008}})
        b->Args({rows, cols});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void D032Wide(BMFarbinterpolationD032& v) {
    v.SetPath(BMFarbinterpolationD032::Path::kWide);
}
template <class V, class Setup> void Ours(const char* name, Setup setup) {
    benchmark::RegisterBenchmark(name, [name, setup](benchmark::State& s) { BM_Ours<V>(s, name, setup); })
        ->Apply(Sizes);
}
template <class V> void PerCall(const char* name) {
    benchmark::RegisterBenchmark(name, [name](benchmark::State& s) { BM_PerCall<V>(s, name); })->Apply(Sizes);
}
const bool kOursRegistered = [] {
    Ours<BMFarbinterpolationD032>("D032", D032Wide);
    Ours<BMFarbinterpolationD031>("D031", kNoSetup);
    Ours<BMFarbinterpolationD030>("D030", kNoSetup);
    Ours<BMFarbinterpolationD013>("D013", kNoSetup);
    Ours<BMFarbinterpolationD015>("D015", kNoSetup);
    Ours<BMFarbinterpolationD016>("D016", kNoSetup);
    Ours<BMFarbinterpolationD017>("D017", kNoSetup);
    Ours<BMFarbinterpolationD018>("D018", kNoSetup);
    Ours<BMFarbinterpolationD019>("D019", kNoSetup);
    Ours<BMFarbinterpolation017>("017", kNoSetup);
    PerCall<BMFarbinterpolation017_ZBS01>("017_ZBS01");
    PerCall<BMFarbinterpolation017_ZBS02>("017_ZBS02");
    Ours<BMFarbinterpolation014>("014", kNoSetup);
    Ours<BMFarbinterpolation026>("026", kNoSetup);
    Ours<BMFarbinterpolation031>("031", kNoSetup);
    Ours<BMFarbinterpolation033>("033", kNoSetup);
    Ours<BMFarbinterpolation034>("034", kNoSetup);
    Ours<BMFarbinterpolation035>("035", kNoSetup);
    Ours<BMFarbinterpolation036>("036", kNoSetup);
    Ours<BMFarbinterpolation14>("14", kNoSetup);
    return true;
}();

// The hue interpolation pass at the green sites alone, in D015's integer form and D013's float form, on the
// hue planes of a finished run (CPU time: the goal is the integer pass not slower than the float one).
void BM_HuePass(benchmark::State& state, bool integer) {
    const SizedFrame& f = FrameOf(Rows(state), Cols(state));
    Plane raw = f.raw;
    Plane r(raw.rows, raw.columns), g(raw.rows, raw.columns), b(raw.rows, raw.columns);
    BMFarbinterpolationD015 v;
    Run(v, raw, r, g, b); // output geometry for the steps' strides
    const ptrdiff_t oc = raw.columns;
    for (auto _ : state) {
        for (int y = 4; y + 4 < raw.rows; y += 2) {
            uint16_t *R = r.data() + ptrdiff_t(y) * oc, *B = b.data() + ptrdiff_t(y) * oc;
            const uint16_t* G = g.data() + ptrdiff_t(y) * oc;
            for (ptrdiff_t x = 4; x + 4 < oc; x += 2) {
                if (integer) {
                    v.FarbtonInterpolationInt(R + x + 1, B + x + 1, G + x + 1);
                    v.FarbtonInterpolationInt(R + x + oc, B + x + oc, G + x + oc);
                } else {
                    v.FarbtonInterpolationFloat(R + x + 1, B + x + 1, G + x + 1);
                    v.FarbtonInterpolationFloat(R + x + oc, B + x + oc, G + x + oc);
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(raw.rows) * raw.columns * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_HuePass, integer_D015, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_HuePass, float_D013, false)->Apply(Sizes);

// ---- OpenCV ----

#ifdef ORV_HAVE_OPENCV
void SplitInto(const cv::Mat& m, int shift, Plane& r, Plane& g, Plane& b) {
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            if (m.depth() == CV_8U) {
                const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
                r.at(y, x) = uint16_t(p[0] << shift);
                g.at(y, x) = uint16_t(p[1] << shift);
                b.at(y, x) = uint16_t(p[2] << shift);
            } else {
                const cv::Vec3w p = m.at<cv::Vec3w>(y, x);
                r.at(y, x) = p[0];
                g.at(y, x) = p[1];
                b.at(y, x) = p[2];
            }
        }
}
// eightBit: the input is the 14-bit data >> 6 (VNG takes only 8 bits); the output is raised by 6 bits again.
void BM_OpenCv(benchmark::State& state, int code, bool eightBit, const char* name) {
    cv::setNumThreads(1);
    const SizedFrame& f = FrameOf(Rows(state), Cols(state));
    Plane raw = f.raw;
    cv::Mat src16(raw.rows, raw.columns, CV_16UC1, raw.data()), src8(raw.rows, raw.columns, CV_8UC1);
    if (eightBit)
        for (int y = 0; y < raw.rows; ++y)
            for (int x = 0; x < raw.columns; ++x)
                src8.at<uint8_t>(y, x) = uint8_t(raw.at(y, x) >> 6);
    const cv::Mat& src = eightBit ? src8 : src16;
    cv::Mat dst(raw.rows, raw.columns, eightBit ? CV_8UC3 : CV_16UC3);
    cv::demosaicing(src, dst, code);
    for (auto _ : state) {
        cv::demosaicing(src, dst, code); // BayerBG in OpenCV's naming is RGGB here; output order RGB
        benchmark::ClobberMemory();
    }
    Plane r(raw.rows, raw.columns), g(raw.rows, raw.columns), b(raw.rows, raw.columns);
    SplitInto(dst, eightBit ? 6 : 0, r, g, b);
    Report(state, f, r, g, b);
    QualityOnce(name, [code, eightBit](Plane& qraw, Plane& qr, Plane& qg, Plane& qb) {
        cv::Mat in16(qraw.rows, qraw.columns, CV_16UC1, qraw.data()), in(qraw.rows, qraw.columns, CV_8UC1), out;
        if (eightBit)
            for (int y = 0; y < qraw.rows; ++y)
                for (int x = 0; x < qraw.columns; ++x)
                    in.at<uint8_t>(y, x) = uint8_t(qraw.at(y, x) >> 6);
        cv::demosaicing(eightBit ? in : in16, out, code);
        SplitInto(out, eightBit ? 6 : 0, qr, qg, qb);
    });
}
BENCHMARK_CAPTURE(BM_OpenCv, OpenCV_bilinear, cv::COLOR_BayerBG2RGB, false, "OpenCV bilinear")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenCv, OpenCV_edge_aware, cv::COLOR_BayerBG2RGB_EA, false, "OpenCV edge-aware")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_OpenCv, OpenCV_VNG_8bit, cv::COLOR_BayerBG2RGB_VNG, true, "OpenCV VNG 8-bit")->Apply(Sizes);
#endif

// ---- LibRaw ----

#ifdef ORV_HAVE_LIBRAW
// Times the interpolation stage alone: from LibRaw's first progress report of that stage to the first report of
// any later stage (or its own closing report). The sequence of reports is printed once for checking.
struct StageClock {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start, end, preEnd;
    bool inStage = false, ended = false;
    bool log = false;
    static int Callback(void* data, LibRaw_progress stage, int iteration, int expected) {
        StageClock& c = *static_cast<StageClock*>(data);
        const auto now = Clock::now();
        if (c.log)
            std::printf("  libraw progress: %s %d/%d\n", libraw_strprogress(stage), iteration, expected);
        if (stage == LIBRAW_PROGRESS_PRE_INTERPOLATE && iteration >= expected)
            c.preEnd = now; // methods that report no interpolation stage: it runs from here
        if (stage == LIBRAW_PROGRESS_CONVERT_RGB && !c.inStage && c.preEnd != Clock::time_point{}) {
            c.inStage = c.ended = true; // ... up to the colour conversion
            c.start = c.preEnd;
            c.end = now;
        }
        if (stage == LIBRAW_PROGRESS_INTERPOLATE) {
            if (!c.inStage) {
                c.inStage = true;
                c.start = now;
            } else if (!c.ended && iteration >= expected) {
                c.ended = true;
                c.end = now;
            }
        } else if (c.inStage && !c.ended) {
            c.ended = true;
            c.end = now;
        }
        return 0;
    }
    double Seconds() const { return ended ? std::chrono::duration<double>(end - start).count() : 0.0; }
};

// Opens the 14-bit mosaic as RGGB, neutralises everything but the interpolation and processes it; the planes
// receive LibRaw's red, green and blue (at 14 bits: no scaling). Returns the interpolation stage's seconds.
double LibRawProcess(int quality, const Plane& raw, Plane* r, Plane* g, Plane* b, bool log = false) {
    auto lr = std::make_unique<LibRaw>();
    StageClock clock;
    clock.log = log;
    lr->set_progress_handler(&StageClock::Callback, &clock);
    std::vector<uint16_t> data(raw.values.begin(), raw.values.end());
    if (lr->open_bayer(reinterpret_cast<unsigned char*>(data.data()), unsigned(data.size() * 2),
                       ushort(raw.columns), ushort(raw.rows), 0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 2, 0, 0) !=
            LIBRAW_SUCCESS ||
        lr->unpack() != LIBRAW_SUCCESS)
        return -1.0;
    libraw_output_params_t& p = lr->imgdata.params;
    p.user_qual = quality;
    p.no_auto_bright = 1;
    p.no_auto_scale = 1;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.output_color = 0;
    for (float& m : p.user_mul)
        m = 1.0f;
    p.use_camera_wb = 0;
    p.use_auto_wb = 0;
    p.highlight = 0;
    p.half_size = 0;
    p.four_color_rgb = 0;
    p.output_bps = 16;
    p.user_black = 0;
    p.med_passes = 0;
    const auto before = StageClock::Clock::now();
    if (lr->dcraw_process() != LIBRAW_SUCCESS)
        return -1.0;
    // Methods that report the stage's start but neither its end nor a later stage: up to the return; methods
    // that do not report it at all: the whole processing (said in the log of the stage reports).
    if (!clock.inStage)
        clock.start = before;
    if (!clock.ended) {
        clock.inStage = clock.ended = true;
        clock.end = StageClock::Clock::now();
    }
    if (r) {
        const auto& s = lr->imgdata.sizes;
        const auto* img = lr->imgdata.image;
        for (int y = 0; y < std::min<int>(s.height, r->rows); ++y)
            for (int x = 0; x < std::min<int>(s.width, r->columns); ++x) {
                const auto* px = img[size_t(y) * s.width + x];
                r->at(y, x) = px[0];
                g->at(y, x) = px[1];
                b->at(y, x) = px[2];
            }
    }
    return clock.Seconds();
}

void BM_LibRaw(benchmark::State& state, int quality, const char* name) {
    const SizedFrame& f = FrameOf(Rows(state), Cols(state));
    static std::map<int, bool> logged;
    if (!logged[quality]) { // how the installed version reports its stages
        logged[quality] = true;
        std::printf("libraw %s, %s, stage reports of one run:\n", LibRaw::version(), name);
        LibRawProcess(quality, f.raw, nullptr, nullptr, nullptr, true);
    }
    Plane r(f.raw.rows, f.raw.columns), g(f.raw.rows, f.raw.columns), b(f.raw.rows, f.raw.columns);
    double seconds = 0.0;
    for (auto _ : state) {
        const double s = LibRawProcess(quality, f.raw, &r, &g, &b);
        if (s < 0.0) {
            state.SkipWithError("LibRaw refused the mosaic");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    Report(state, f, r, g, b);
    // The rate of the interpolation stage alone (the CPU column also holds opening and unpacking).
    state.counters["Mpix/s"] = double(f.raw.rows) * f.raw.columns * 1e-6 * double(state.iterations()) / seconds;
    QualityOnce(name, [quality](Plane& qraw, Plane& qr, Plane& qg, Plane& qb) {
        LibRawProcess(quality, qraw, &qr, &qg, &qb);
    });
}
void LibRawSizes(benchmark::internal::Benchmark* b) {
    Sizes(b);
    b->UseManualTime();
}
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_VNG, 1, "LibRaw VNG")->Apply(LibRawSizes);
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_PPG, 2, "LibRaw PPG")->Apply(LibRawSizes);
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_AHD, 3, "LibRaw AHD")->Apply(LibRawSizes);
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_DCB, 4, "LibRaw DCB")->Apply(LibRawSizes);
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_DHT, 11, "LibRaw DHT")->Apply(LibRawSizes);
BENCHMARK_CAPTURE(BM_LibRaw, LibRaw_AAHD, 12, "LibRaw AAHD")->Apply(LibRawSizes);
#endif

// The machine the table was measured on.
const bool kMachineRecorded = [] {
    setenv("OMP_NUM_THREADS", "1", 0); // LibRaw's parallel loops: one thread, unless the caller says otherwise
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "unknown";
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream load("/proc/loadavg");
    std::string avg;
    std::getline(load, avg);
    std::printf("machine: %s, %u hardware threads, load average %s\n", model.c_str(),
                std::thread::hardware_concurrency(), avg.c_str());
#ifndef ORV_HAVE_OPENCV
    std::printf("OpenCV not installed: its rows are absent\n");
#endif
#ifndef ORV_HAVE_LIBRAW
    std::printf("LibRaw not installed: its rows are absent\n");
#endif
    return true;
}();

} // namespace
