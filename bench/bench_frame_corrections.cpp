// Column offset correction and multi-frame re-ordering on full sensor frames (4008 x 2672, 16-bit samples)
// and an odd small frame, single-threaded, beside a plain copy of the same bytes as the memory-speed mark.
// bytes_per_second counts the bytes read and written per pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CSpaltkorr.h"

namespace {

std::vector<uint16_t> randomFrame(size_t n, uint32_t seed) {
    std::vector<uint16_t> p(n);
    std::mt19937 rng(seed);
    for (auto& v : p) v = uint16_t(rng() & 16383);
    return p;
}

void setBytes(benchmark::State& state, size_t bytesPerPass) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerPass));
}

void BM_copy(benchmark::State& state) {
    const size_t n = size_t(state.range(0)) * size_t(state.range(1));
    const auto in = randomFrame(n, 1);
    std::vector<uint16_t> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), n * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, 4 * n);
}

void BM_spaltenkorrektur(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto frame = randomFrame(size_t(w) * h, 2);
    std::vector<uint16_t> out(frame.size());
    CSpaltkorr k;
    k.smoothing = int(state.range(2));
    for (auto _ : state) {
        spaltenkorrektur(frame.data(), w, h, 14, 0, 0, 0, out.data(), w, h, 14, &k);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, 4 * frame.size());
}

// Line-pair readout: rows of 768 samples, as many rows as the sensor frame has samples.
void BM_reorder_type1(benchmark::State& state) {
    const size_t n = size_t(state.range(0)) * size_t(state.range(1));
    const int rows = int(n / 768);
    auto frame = randomFrame(size_t(rows) * 768, 3);
    CImageProcessing ip;
    ip.setReOrderFlag(1, 768, rows, 2, 0);
    for (auto _ : state) {
        ip.doReOrderPixels(frame.data(), 0);
        benchmark::DoNotOptimize(ip.reorderData());
        benchmark::ClobberMemory();
    }
    setBytes(state, 4 * frame.size());
}

// Five frames of a fifth of the rows each into one image; one pass is the five frames.
void BM_reorder_type3(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const size_t sub = size_t(h / 5);
    std::vector<std::vector<uint16_t>> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(randomFrame(sub * size_t(w), 4 + i));
    CImageProcessing ip;
    ip.setReOrderFlag(3, w, h, 2, 0);
    for (auto _ : state) {
        for (unsigned i = 0; i < 5; ++i) ip.doReOrderPixels(frames[i].data(), i);
        benchmark::DoNotOptimize(ip.reorderData());
        benchmark::ClobberMemory();
    }
    setBytes(state, 4 * 5 * sub * size_t(w));
}

}  // namespace

BENCHMARK(BM_copy)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaltenkorrektur)
    ->Args({4008, 2672, 1})
    ->Args({4008, 2672, 5})
    ->Args({1001, 667, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reorder_type1)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reorder_type3)->Args({4008, 2672})->Args({1001, 667})->Unit(benchmark::kMillisecond);
