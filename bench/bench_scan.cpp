// Multi-shot scan assembly and the box mean, single-threaded, each beside a plain copy of the bytes it
// produces as the memory-speed mark (the ratio of the two is the figure to read; the machine is shared).
//   add:  one 1024 x 768 16-bit shot of a 16- or 36-shot colour scan with level matching, per iteration;
//         peer: a copy of one shot.
//   ende: the finish of such a scan (matching tables, borders, green mean); peer: a copy of its 3 planes.
//   mittelw: box mean 3 x 3 and 15 x 15 on 4000 x 3000 16-bit pixels; peer: a copy of the plane.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/CImageScan.h"
#include "quillet/pipeline/CImgpf.h"

namespace {

constexpr int kShotW = 1024, kShotH = 768;

std::vector<uint16_t> randomPlane(size_t n, uint32_t seed) {
    std::vector<uint16_t> p(n);
    std::mt19937 rng(seed);
    for (auto& v : p)
        v = uint16_t(1000 + (rng() & 2047));
    return p;
}

int typeFor(int shots) {
    return shots == 16 ? 3 : 4;
}

// A colour scan with its three target planes installed.
struct ColourScan {
    CImageScan scan;
    int width = 0, height = 0;
    std::vector<uint16_t> r, g, b;
    CImgpf rt, gt, bt;
    explicit ColourScan(int shots) {
        scan.setsensortype(1);
        scan.setscanparam(typeFor(shots), kShotW, kShotH, 14, 0, 0, kShotW, kShotH);
        scan.setzscantype(1);
        scan.setznachbearbeitung(1, 0.0);
        int planes = 0;
        scan.getimageinfo(&width, &height, &planes);
        const size_t n = size_t(width) * size_t(height);
        r.assign(n, 0);
        g.assign(n, 0);
        b.assign(n, 0);
        rt.setzbild(r.data(), width, height, 2);
        gt.setzbild(g.data(), width, height, 2);
        bt.setzbild(b.data(), width, height, 2);
        scan.setcolorimage(rt.table(), gt.table(), bt.table(), width, height);
    }
};

void BM_copy_shot(benchmark::State& state) {
    const auto in = randomPlane(size_t(kShotW) * kShotH, 1);
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * 2));
}

void BM_verkaemmung_add(benchmark::State& state) {
    const int shots = int(state.range(0));
    ColourScan s(shots);
    std::vector<std::vector<uint16_t>> frames;
    for (int k = 0; k < 4; ++k)
        frames.push_back(randomPlane(size_t(kShotW) * kShotH, uint32_t(k + 2)));
    s.scan.verkaemmung_start();
    int k = 0;
    for (auto _ : state) {
        if (s.scan.testverkaemmung_ende())
            s.scan.verkaemmung_start();
        s.scan.verkaemmung_add(frames[size_t(k++ & 3)].data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kShotW) * kShotH * 2);
}

void BM_copy_result(benchmark::State& state) {
    ColourScan s(int(state.range(0)));
    std::vector<uint16_t> out(s.r.size());
    for (auto _ : state) {
        std::memcpy(out.data(), s.r.data(), s.r.size() * 2);
        std::memcpy(out.data(), s.g.data(), s.g.size() * 2);
        std::memcpy(out.data(), s.b.data(), s.b.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.r.size() * 6));
}

void BM_verkaemmung_ende(benchmark::State& state) {
    const int shots = int(state.range(0));
    ColourScan s(shots);
    s.scan.verkaemmung_start();
    for (int k = 0; k < shots; ++k) {
        const auto f = randomPlane(size_t(kShotW) * kShotH, uint32_t(k + 10));
        s.scan.verkaemmung_add(f.data());
    }
    for (auto _ : state) {
        s.scan.verkaemmung_ende();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.r.size() * 6));
}

constexpr int kMeanW = 4000, kMeanH = 3000;

void BM_copy_plane(benchmark::State& state) {
    const auto in = randomPlane(size_t(kMeanW) * kMeanH, 3);
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_mittelw(benchmark::State& state) {
    const int n = int(state.range(0));
    auto in = randomPlane(size_t(kMeanW) * kMeanH, 4);
    std::vector<uint16_t> out(in.size());
    CImgpf src, dst;
    src.setzbild(in.data(), kMeanW, kMeanH, 2);
    dst.setzbild(out.data(), kMeanW, kMeanH, 2);
    for (auto _ : state) {
        mittelw(n, n, src.table(), dst.table(), kMeanW, kMeanH, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

BENCHMARK(BM_copy_shot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_verkaemmung_add)->Arg(16)->Arg(36)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_copy_result)->Arg(16)->Arg(36)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_verkaemmung_ende)->Arg(16)->Arg(36)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_plane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mittelw)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
