// The worker's own work on a finished 4008 x 2672 image beside the processing steps: the frame header,
// the 8-bit conversion of a colour image and the software region cut, each beside a memcpy of the same
// bytes measured in the same run.

#include "quillet/api/CKamera.h"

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

} // namespace

BENCHMARK(BM_FrameHeader);
BENCHMARK(BM_Wandel16_8Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyColour16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareRegionCut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyCutRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
