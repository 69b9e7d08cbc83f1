// The plane forms of the polynomial and the ICC colour transforms, single-threaded, on an odd small size and two
// sensor sizes. The ICC form is set beside a plain 16-bit LittleCMS transform of the same chain (planar input
// and output), the work it wraps.
#include "dravolinex/colour/ICCProfileFarbtransformationsInterface.h"
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Planes {
    std::vector<uint16_t> a, b, c;
    CI2Matrix p0, p1, p2;
    // b and c take their size from a, which works because a is declared first and members are
    // initialised in declaration order.
    Planes(int rows, int cols) : a(size_t(rows) * cols), b(a.size()), c(a.size()) {
        std::mt19937 rng(7);
        // The fixed seed gives each run the same pixels; the modulus keeps values within 0 to
        // 16383, the maximum the transforms are given.
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint16_t>(rng() % 16384);
            b[i] = static_cast<uint16_t>(rng() % 16384);
            c[i] = static_cast<uint16_t>(rng() % 16384);
        }
        p0.Init(rows, cols, a.data());
        p1.Init(rows, cols, b.data());
        p2.Init(rows, cols, c.data());
    }
};

// The arguments are rows, then columns, which is how range(0) and range(1) are read in the
// benchmarks.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({23, 37})->Args({1030, 1300})->Args({2672, 4008})->Unit(benchmark::kMillisecond);
}

void Report(benchmark::State& state) {
    const double pixels = double(state.range(0)) * double(state.range(1));
    // kIsRate divides the total by the measured time. A 1030 x 1300 frame has 1.339 million
    // pixels, so 100 passes in half a second show as 267.8.
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The matrix has one row per output channel and one column per term, stored row by row, so with 20
// terms the loop sets elements 0, 21 and 42. The planes are filled once, before timing, and are
// not refilled between passes.
void Polynomial(benchmark::State& state, int model, int terms) {
    std::unique_ptr<TolunFarbtransformationsInterface> t(CreateTolunFarbtransformationsInterface(16383));
    DMatrix K(3, terms);
    for (int r = 0; r < 3; ++r)
        K.data[r * terms + r] = 0.9;
    t->Init(model, &K);
    Planes p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        t->Transformation(&p.p0, &p.p1, &p.p2, 16383);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Polynomial3Terms(benchmark::State& state) {
    Polynomial(state, 1, 3);
}
void BM_Polynomial20Terms(benchmark::State& state) {
    Polynomial(state, 12, 20);
}

// The profile is saved twice: the first call, with a null buffer, only reports the size in n, and
// the second fills the vector of that size.
std::vector<unsigned char> SRgb() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<unsigned char> b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

// sRGB to Lab identity to sRGB: a chain with a PCS conversion in the middle.
void BM_IccPlanes(benchmark::State& state) {
    // Both profiles must be added before InitTransformation; all of this runs ahead of the loop,
    // so building the chain is not timed.
    std::unique_ptr<ICCProfileFarbtransformationsInterface> t(CreateICCProfileFarbtransformationsInterface(16383));
    auto s = SRgb();
    t->AddProfile(s.data(), s.size(), icRelativeColorimetric, icInterpTetrahedral, icXformLutColor, true);
    t->AddProfile(s.data(), s.size(), icRelativeColorimetric, icInterpTetrahedral, icXformLutColor, true);
    t->InitTransformation();
    Planes p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        t->Transformation(&p.p0, &p.p1, &p.p2, 16383);
        benchmark::ClobberMemory();
    }
    Report(state);
}

// The input here spans all 16 bits, and the result goes to a buffer of its own, so each pass reads
// the same input.
void BM_Lcms16BitPlanar(benchmark::State& state) {
    cmsHPROFILE a = cmsCreate_sRGBProfile(), b = cmsCreate_sRGBProfile();
    const cmsUInt32Number planar = TYPE_RGB_16 | PLANAR_SH(1);
    cmsHTRANSFORM xf = cmsCreateTransform(a, planar, b, planar, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    const int rows = int(state.range(0)), cols = int(state.range(1));
    std::vector<uint16_t> in(size_t(rows) * cols * 3), out(in.size());
    std::mt19937 rng(7);
    for (auto& v : in)
        v = static_cast<uint16_t>(rng());
    for (auto _ : state) {
        cmsDoTransformLineStride(xf, in.data(), out.data(), cols * rows, 1, cols * rows * 2, cols * rows * 2, 0, 0);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    Report(state);
}

} // namespace

BENCHMARK(BM_Polynomial3Terms)->Apply(Sizes);
BENCHMARK(BM_Polynomial20Terms)->Apply(Sizes);
BENCHMARK(BM_IccPlanes)->Apply(Sizes);
BENCHMARK(BM_Lcms16BitPlanar)->Apply(Sizes);
