// The worker's own work on a finished 4008 x 2672 image beside the processing steps: the frame header,
// the 8-bit conversion of a colour image and the software region cut, each beside a memcpy of the same
// bytes measured in the same run; and one whole raw frame through the worker into a 16-bit colour target
// beside the two processing steps alone on the same frame (the difference is the worker's own time).

#include "quillet/api/CKamera.h"
#include "quillet/pipeline/CImageProcessing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kColumns = 4008, kRows = 2672;
constexpr size_t kSamples = size_t(kColumns) * kRows;

struct Colour16 {
    std::vector<uint16_t> r, g, b;
    QLET_IMAGE image{};
    Colour16() : r(kSamples), g(kSamples), b(kSamples) {
        for (size_t i = 0; i < kSamples; ++i) {
            r[i] = uint16_t((i * 7) & 0x3FFF);
            g[i] = uint16_t((i * 5) & 0x3FFF);
            b[i] = uint16_t((i * 3) & 0x3FFF);
        }
        reset();
    }
    void reset() {
        image.Type = QLET_IMAGE_COLOR;
        image.Width = kColumns;
        image.Height = kRows;
        image.Bits = 14;
        image.pRed = r.data();
        image.pGreen = g.data();
        image.pBlue = b.data();
    }
};

CKamera& camera() {
    static CKamera* k = new CKamera;
    return *k;
}

void BM_FrameHeader(benchmark::State& state) {
    std::vector<uint8_t> frame(108, 0);
    frame[0] = frame[1] = 0xFF;
    frame[2] = 12;
    frame[4] = 54;
    CHeader h;
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera().header_auswertung(reinterpret_cast<const HEADER3*>(frame.data()),
                                                            frame.size(), &h));
        benchmark::ClobberMemory();
    }
}

// The conversion reads 3 x 2 bytes and writes 3 bytes per pixel.
void BM_Wandel16_8Colour(benchmark::State& state) {
    Colour16 src;
    std::vector<uint8_t> r8(kSamples), g8(kSamples), b8(kSamples);
    QLET_IMAGE dst = src.image;
    dst.Bits = 8;
    dst.pRed = r8.data();
    dst.pGreen = g8.data();
    dst.pBlue = b8.data();
    for (auto _ : state) {
        camera().wandel_16_8(&src.image, &dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples) * 3 * 2);
}

// memcpy of the bytes the conversion reads.
void BM_MemcpyColour16(benchmark::State& state) {
    Colour16 src;
    std::vector<uint16_t> r(kSamples), g(kSamples), b(kSamples);
    for (auto _ : state) {
        std::memcpy(r.data(), src.r.data(), kSamples * 2);
        std::memcpy(g.data(), src.g.data(), kSamples * 2);
        std::memcpy(b.data(), src.b.data(), kSamples * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSamples) * 3 * 2);
}

// The software region cut of a 16-bit colour image: the central half in each direction (arg 0) or all but
// a two-pixel border (arg 1), moved in place plane by plane.
QLET_IMAGE_PART cutRegion(int which) {
    return which == 0 ? QLET_IMAGE_PART{kColumns / 4, kRows / 4, kColumns / 2, kRows / 2, 1}
                      : QLET_IMAGE_PART{2, 2, kColumns - 4, kRows - 4, 1};
}

void BM_SoftwareRegionCut(benchmark::State& state) {
    Colour16 src;
    PROCESS_PARA_INTERN p{};
    p.SoftwarePart = cutRegion(int(state.range(0)));
    for (auto _ : state) {
        src.reset();
        benchmark::DoNotOptimize(camera().doSoftRoi(&src.image, p));
        benchmark::ClobberMemory();
    }
    const QLET_IMAGE_PART r = p.SoftwarePart;
    state.SetBytesProcessed(int64_t(state.iterations()) * r.Width * r.Height * 3 * 2);
}

// memcpy of the bytes the cut moves, row by row like the cut.
void BM_MemcpyCutRows(benchmark::State& state) {
    Colour16 src;
    std::vector<uint16_t> out(kSamples);
    const QLET_IMAGE_PART r = cutRegion(int(state.range(0)));
    for (auto _ : state) {
        for (const std::vector<uint16_t>* plane : {&src.r, &src.g, &src.b}) {
            for (int y = 0; y < r.Height; ++y)
                std::memcpy(out.data() + size_t(y) * r.Width, plane->data() + size_t(y + r.Y) * kColumns + r.X,
                            size_t(r.Width) * 2);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * r.Width * r.Height * 3 * 2);
}

// A raw frame of the camera: a version-7 header of 54 words, then 14-bit samples.
struct RawFrame {
    static constexpr size_t kHeaderBytes = 108;
    int w, h;
    std::vector<uint8_t> bytes;
    Vexil_BUFFER descriptor{};
    RawFrame(int width, int height) : w(width), h(height), bytes(kHeaderBytes + size_t(width) * height * 2, 0) {
        bytes[0] = bytes[1] = 0xFF;
        bytes[2] = 7;
        bytes[4] = kHeaderBytes / 2;
        bytes[30] = 0xE8; // exposure T(15) = 1000
        bytes[32] = 0x03;
        uint16_t* px = pixels();
        for (size_t i = 0; i < size_t(w) * h; ++i)
            px[i] = uint16_t((i * 13 + i / size_t(w) * 7) & 0x3FFF);
        descriptor.address = bytes.data();
        descriptor.length = bytes.size();
    }
    uint16_t* pixels() { return reinterpret_cast<uint16_t*>(bytes.data() + kHeaderBytes); }
    QLET_IMAGE record() {
        QLET_IMAGE raw{};
        raw.Type = QLET_IMAGE_GRAY;
        raw.Width = w;
        raw.Height = h;
        raw.Bits = 14;
        raw.BayerCode = 2;
        raw.pData = pixels();
        return raw;
    }
};

struct Planes16 {
    std::vector<uint16_t> r, g, b;
    QLET_IMAGE image{};
    Planes16(int w, int h) : r(size_t(w) * h), g(r.size()), b(r.size()) {
        image.Type = QLET_IMAGE_COLOR;
        image.Width = w;
        image.Height = h;
        image.Bits = 14;
        image.pRed = r.data();
        image.pGreen = g.data();
        image.pBlue = b.data();
    }
};

// Raw factors and the colour interpolation, the list of a plain colour snap (steps 1), or no step at all.
PROCESS_PARA_INTERN snapList(int w, int h, bool steps = true) {
    PROCESS_PARA_INTERN p{};
    p.ProcessList[0] = steps ? 1 : 0;
    p.ProcessList[1] = steps ? 8 : 0;
    for (double& f : p.RawFactor)
        f = 1.0;
    p.ImagePart = QLET_IMAGE_PART{0, 0, w, h, 1};
    return p;
}

// The worker's whole image (header, target choice, both steps, hand-over and notice) at args (w, h, list:
// 1 the snap's, 0 none). Its own work does not grow with the image; the empty list shows it beside steps
// that have nothing to do.
void BM_WorkerImage16(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool steps = state.range(2) != 0;
    RawFrame frame(w, h);
    Planes16 target(w, h);
    CKamera k;
    k.frameBits = k.sigBits = 14;
    k.runFormat = 2;
    k.cameraType = 3;
    k.runGeometry.width = w;
    k.runGeometry.height = h;
    k.runProcessPara = snapList(w, h, steps);
    k.acquisitionKind = kAcqImage;
    QLET_IMAGE raw = frame.record();
    PROCESS_PARA_INTERN p = snapList(w, h, steps);
    if (k.imageProcessing.ProcessImage0(&raw, &p, &k.lut, &target.image, 0, 0, 0) != 0) {
        state.SkipWithError("the steps could not be prepared");
        return;
    }
    k.callerImages.add(reinterpret_cast<intptr_t>(&target.image));
    k.callerImages.setztyp(1);              // a ring of one image: it stays queued
    k.framePointers[0] = &frame.descriptor; // no frame callback runs here
    for (auto _ : state) {
        k.DoWorkerThread_Image(0);
        benchmark::ClobberMemory();
    }
    if (k.frameStatusNow() != 64)
        state.SkipWithError("the image was not delivered");
    k.framePointers[0] = nullptr;
}

// The two processing steps alone, as the worker calls them for the same frame.
void BM_StepsAlone16(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    RawFrame frame(w, h);
    Planes16 target(w, h);
    CImageProcessing ip;
    QLET_IMAGE raw = frame.record();
    PROCESS_PARA_INTERN p = snapList(w, h, state.range(2) != 0);
    QLET_LUT lut{};
    if (ip.ProcessImage0(&raw, &p, &lut, &target.image, 0, 0, 0) != 0) {
        state.SkipWithError("the steps could not be prepared");
        return;
    }
    for (auto _ : state) {
        ip.schritt1(2, frame.pixels(), 0, 0, w, h, 14, 14, 1, 1, &target.image, 0, 0);
        ip.schritt2(&target.image, 0, 0, 0);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_FrameHeader);
BENCHMARK(BM_Wandel16_8Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyColour16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareRegionCut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyCutRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerImage16)->Args({kColumns, kRows, 0})->Args({kColumns, kRows, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepsAlone16)->Args({kColumns, kRows, 0})->Args({kColumns, kRows, 1})->Unit(benchmark::kMicrosecond);
