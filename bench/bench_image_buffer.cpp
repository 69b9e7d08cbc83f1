// The capture application's image buffer, each beside a peer measured in the same run:
// - the live frame path (12-bit frame import, histogram, 8-bit table, interleave) at 1300 x 1030 and
//   4008 x 2672, step by step and whole, beside the same four passes as plain loops on one thread;
// - one table rebuild (a setter), beside one live frame at 1300 x 1030;
// - the cost of one operation's three plane tasks (a 1 x 1 image), beside three threads started and joined;
// - a 16-bit RGB TIFF of 4008 x 2672 read into the source image, beside libtiff's scanlines split into
//   three planes.

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/ImgLib/CSourceImage.h"
#include "platform/carbon/Files.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Size {
    unsigned long width, height;
};
constexpr Size kSizes[2] = {{1300, 1030}, {4008, 2672}};

// A 12-bit frame, three planes one after another.
const std::vector<uint16_t>& frame(int size) {
    static std::vector<uint16_t> frames[2];
    std::vector<uint16_t>& f = frames[size];
    if (f.empty()) {
        const Size s = kSizes[size];
        f.resize(size_t(s.width) * s.height * 3);
        uint32_t r = 99;
        for (auto& v : f) {
            r = r * 1664525u + 1013904223u;
            v = uint16_t(r >> 20);
        }
    }
    return f;
}

struct Live {
    CImageBuffer buffer;
    std::vector<uint8_t> argb;
    vImage_Buffer dest{};
    void* planes[3] = {};
    explicit Live(int size) {
        const Size s = kSizes[size];
        buffer.Allocate(s.height, s.width);
        buffer.SetGamma(0.7f);
        argb.resize(size_t(s.width) * s.height * 4);
        dest = vImage_Buffer{argb.data(), s.height, s.width, size_t(s.width) * 4};
        auto* f = const_cast<uint16_t*>(frame(size).data());
        const size_t n = size_t(s.width) * s.height;
        planes[0] = f;
        planes[1] = f + n;
        planes[2] = f + 2 * n;
    }
};

void pixelRate(benchmark::State& state, int size) {
    const Size s = kSizes[size];
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(s.width) * s.height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

enum Step { kImport, kHistogram, kTable, kInterleave, kWhole };

void BM_LiveFrame(benchmark::State& state) {
    const int size = int(state.range(0));
    const auto step = Step(state.range(1));
    Live l(size);
    l.buffer.Import_Planar16_To_PlanarF(l.planes, 12);
    l.buffer.ApplyLutAndExport();
    for (auto _ : state) {
        if (step == kImport || step == kWhole)
            l.buffer.Import_Planar16_To_PlanarF(l.planes, 12);
        if (step == kHistogram || step == kWhole)
            l.buffer.UpdateHistogramm();
        if (step == kTable || step == kWhole)
            l.buffer.ApplyLutAndExport();
        if (step == kInterleave || step == kWhole)
            l.buffer.Export_Planar8_To_RGB8(l.dest);
        benchmark::DoNotOptimize(l.argb[5]);
    }
    pixelRate(state, size);
}
BENCHMARK(BM_LiveFrame)
    ->ArgNames({"size", "step"})
    ->ArgsProduct({{0, 1}, {kImport, kHistogram, kTable, kInterleave, kWhole}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the four passes as anyone would write them, one plane after another on one thread, with the
// same arithmetic (scale to 1.0, 256 bins over 0 .. 1, a 4096-entry table, pad red green blue).
void BM_LiveFramePlainLoops(benchmark::State& state) {
    const int size = int(state.range(0));
    const Size s = kSizes[size];
    const size_t n = size_t(s.width) * s.height;
    const uint16_t* f = frame(size).data();
    std::vector<float> planesF[3];
    std::vector<uint8_t> planes8[3];
    for (int c = 0; c < 3; ++c) {
        planesF[c].resize(n);
        planes8[c].resize(n);
    }
    std::vector<uint8_t> argb(n * 4, 0);
    static uint64_t bins[3][256];
    uint8_t table[3][4096];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4096; ++i)
            table[c][i] = uint8_t(std::lround(255.0 * std::pow(i / 4096.0, 0.7)));
    const float scale = 1.0f / 4095.0f;
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) {
            const uint16_t* in = f + size_t(c) * n;
            float* out = planesF[c].data();
            for (size_t i = 0; i < n; ++i)
                out[i] = float(in[i]) * scale;
        }
        std::memset(bins, 0, sizeof bins);
        for (int c = 0; c < 3; ++c) {
            const float* in = planesF[c].data();
            for (size_t i = 0; i < n; ++i) {
                const int b = int(in[i] * 256.0f);
                ++bins[c][b < 0 ? 0 : (b > 255 ? 255 : b)];
            }
        }
        for (int c = 0; c < 3; ++c) {
            const float* in = planesF[c].data();
            uint8_t* out = planes8[c].data();
            for (size_t i = 0; i < n; ++i) {
                const float v = in[i] < 0.0f ? 0.0f : (in[i] > 1.0f ? 1.0f : in[i]);
                out[i] = table[c][unsigned(v * 4095.0f + 0.5f)];
            }
        }
        for (size_t i = 0; i < n; ++i) {
            argb[i * 4 + 1] = planes8[0][i];
            argb[i * 4 + 2] = planes8[1][i];
            argb[i * 4 + 3] = planes8[2][i];
        }
        benchmark::DoNotOptimize(argb[5]);
        benchmark::DoNotOptimize(bins[1][7]);
    }
    pixelRate(state, size);
}
BENCHMARK(BM_LiveFramePlainLoops)->ArgNames({"size"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A setter: its matrix, float tables and 8-bit tables rebuilt and swapped in.
void BM_TableRebuild(benchmark::State& state) {
    CImageBuffer b;
    unsigned long level = 0;
    for (auto _ : state) {
        b.SetLevel_Lo(level);
        level = (level + 1) % 50;
    }
}
BENCHMARK(BM_TableRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// One operation on a 1 x 1 image is almost all of its three tasks' cost.
void BM_ThreePlaneTasks(benchmark::State& state) {
    CImageBuffer b;
    b.Allocate(1, 1);
    for (auto _ : state)
        b.ApplyLutAndExport();
}
BENCHMARK(BM_ThreePlaneTasks)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThreeThreadsStartedAndJoined(benchmark::State& state) {
    std::atomic<int> work{0};
    for (auto _ : state) {
        std::thread t[3];
        for (auto& th : t)
            th = std::thread([&] { work.fetch_add(1, std::memory_order_relaxed); });
        for (auto& th : t)
            th.join();
    }
    benchmark::DoNotOptimize(work.load());
}
BENCHMARK(BM_ThreeThreadsStartedAndJoined)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::string writtenTiff;  // removed at exit

// A 16-bit RGB TIFF of the large size in /tmp, written once.
const std::string& tiffPath() {
    static const std::string path = [] {
        const Size s = kSizes[1];
        std::string p = "/tmp/orv-bench-image-buffer-" + std::to_string(getpid()) + ".tif";
        TIFF* t = TIFFOpen(p.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<uint16_t> row(size_t(s.width) * 3);
        for (uint32_t y = 0; y < s.height; ++y) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = uint16_t((x * 17 + y * 5) * 13);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFClose(t);
        writtenTiff = p;
        return p;
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() {
        if (!writtenTiff.empty())
            std::remove(writtenTiff.c_str());
    }
} removeAtExit;

void BM_ReadTiff16_SourceImage(benchmark::State& state) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(tiffPath().c_str()), &ref, nullptr) != noErr) {
        state.SkipWithError("no file");
        return;
    }
    CSourceImage s;
    for (auto _ : state) {
        s.Free();
        unsigned long h = 0, w = 0;
        unsigned char grey = 0, is16 = 0;
        if (s.ReadImage(&ref, &h, &w, &grey, &is16) != noErr) {
            state.SkipWithError("read failed");
            return;
        }
    }
    pixelRate(state, 1);
}
BENCHMARK(BM_ReadTiff16_SourceImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: libtiff's scanlines of the same file, each split into three new 16-bit planes.
void BM_ReadTiff16_LibtiffScanlines(benchmark::State& state) {
    const Size s = kSizes[1];
    const size_t n = size_t(s.width) * s.height;
    std::vector<uint16_t> row(size_t(s.width) * 3);
    for (auto _ : state) {
        std::unique_ptr<uint16_t[]> planes[3] = {std::unique_ptr<uint16_t[]>(new uint16_t[n]),
                                                 std::unique_ptr<uint16_t[]>(new uint16_t[n]),
                                                 std::unique_ptr<uint16_t[]>(new uint16_t[n])};
        TIFF* t = TIFFOpen(tiffPath().c_str(), "r");
        for (uint32_t y = 0; y < s.height; ++y) {
            TIFFReadScanline(t, row.data(), y, 0);
            for (size_t x = 0; x < s.width; ++x) {
                planes[0][y * s.width + x] = row[x * 3];
                planes[1][y * s.width + x] = row[x * 3 + 1];
                planes[2][y * s.width + x] = row[x * 3 + 2];
            }
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(planes[2][7]);
    }
    pixelRate(state, 1);
}
BENCHMARK(BM_ReadTiff16_LibtiffScanlines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
