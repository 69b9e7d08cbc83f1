// The DNG sample coding on a 22 Mpixel frame (5440 x 4080), a small and an odd frame, one core:
// SquareRootCompress (14-bit samples to 8-bit codes through the code table) and the reader's in-place
// linearisation (codes back to 16-bit samples). A memcpy of the same bytes is the peer each is measured
// against; bytes_per_second counts the bytes read and written once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillet/pipeline/CStripData.h"
#include "quillet/pipeline/CWriteDng.h"

namespace {

std::vector<unsigned short> randomSamples(size_t n) {
    std::vector<unsigned short> s(n);
    std::mt19937 rng(7);
    for (auto& v : s) v = uint16_t(rng() & 16383);
    return s;
}

size_t pixels(const benchmark::State& state) { return size_t(state.range(0)) * size_t(state.range(1)); }

void BM_SquareRootCompress(benchmark::State& state) {
    const size_t n = pixels(state);
    const auto samples = randomSamples(n);
    std::vector<unsigned char> codes(n);
    for (auto _ : state) {
        CWriteDng::SquareRootCompress(codes.data(), samples.data(), unsigned(2 * n));
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * n));
}

// Peer of SquareRootCompress: 2n bytes read, n written.
void BM_MemcpyCompressBytes(benchmark::State& state) {
    const size_t n = pixels(state);
    const auto samples = randomSamples(n);
    std::vector<unsigned char> codes(2 * n);
    for (auto _ : state) {
        std::memcpy(codes.data(), samples.data(), n);
        std::memcpy(codes.data() + n, reinterpret_cast<const unsigned char*>(samples.data()) + n, n);
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * n));
}

void BM_Linearization(benchmark::State& state) {
    const size_t n = pixels(state);
    std::vector<unsigned char> codes(n);
    std::mt19937 rng(9);
    for (auto& c : codes) c = uint8_t(rng());
    std::vector<unsigned char> buffer(2 * n);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), codes.data(), n);
        state.ResumeTiming();
        CStripData::Linearization(buffer.data(), 0, unsigned(n));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * n));
}

// Peer of the linearisation: n bytes read, 2n written.
void BM_MemcpyLinearizationBytes(benchmark::State& state) {
    const size_t n = pixels(state);
    std::vector<unsigned char> codes(n, 1);
    std::vector<unsigned char> buffer(2 * n);
    for (auto _ : state) {
        std::memcpy(buffer.data(), codes.data(), n);
        std::memcpy(buffer.data() + n, codes.data(), n);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(3 * n));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({5440, 4080})->Args({1280, 1024})->Args({1001, 999})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_SquareRootCompress)->Apply(sizes);
BENCHMARK(BM_MemcpyCompressBytes)->Apply(sizes);
BENCHMARK(BM_Linearization)->Apply(sizes);
BENCHMARK(BM_MemcpyLinearizationBytes)->Apply(sizes);
