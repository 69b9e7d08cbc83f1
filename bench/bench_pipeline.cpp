// The frame pipeline of the camera library, single-threaded: the first-step forms, the defect correction with
// 0, 1 000 and 10 000 defects, the interpolations, the colour matrix steps and whole lists from a raw frame to
// the finished image, prepared once (acquisition) or per frame (camera-less), at the camera table's sizes.
//
// Each whole-list case runs beside its peer, the same stages called one by one on the same frame (raw factor
// function, interface 504, interface 2133 with its strips, convert_9f), alternately, so that a shared
// machine's load falls on both alike; "ratio" is pipeline time over peer time. Counters: ms per frame, frames
// per second, allocations per steady-state frame and the process's peak resident memory. Times are the
// thread's CPU time, on one band (ORVANTA_THREADS is set to 1 for this program).
//
// The workers axis (BM_Workers) runs the main lists on 1, 2, 4 and 8 band workers in wall time, each frame beside
// the same list on one worker and OpenCV's edge-aware Bayer conversion of the same frame on one thread (when
// OpenCV is installed): "speedup" is one-worker time over the workers' time, "efficiency" speedup per worker.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/RawFactors.h"
#include "quillet/pipeline/ShadingApply.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

#ifdef ORV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// ---- allocation count of this program
// The replacements below pair malloc with free; g++ sees both in this file and warns about a mismatch that
// is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> gNew{0};
}

void* operator new(std::size_t n) {
    gNew.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gNew.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Every pipeline of this program runs on one band unless a benchmark gives it its workers.
const bool kOneBand = setenv("ORVANTA_THREADS", "1", 1) == 0;

using pipeline_test::DefectBuffer;
using pipeline_test::OwnedImage;
using pipeline_test::Params;
// Thread CPU time: the machine is shared, and a single-threaded frame's cost is its own CPU time.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() noexcept {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec));
    }
};

constexpr double kMatrix[9] = {1.2, -0.1, -0.1, -0.05, 1.1, -0.05, 0.0, -0.2, 1.2};

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Size {
    int w, h, bits;
};
constexpr Size kSizes[] = {{1300, 1030, 14}, {1392, 1040, 8}, {4008, 2672, 14}, {4992, 6668, 14}};

// One raw frame of a size with its defect list and a prepared pipeline for a list.
struct Road {
    Size size;
    OwnedImage raw;
    OwnedImage target;
    DefectBuffer defects;
    std::vector<uint16_t> frame;
    std::vector<uint16_t> frame8;  // 8-bit camera data (reduce-8 mode 1), two codes per word
    PROCESS_PARA_INTERN prm;
    // Shading maps for the lists with shading steps.
    std::vector<uint16_t> gain;
    std::vector<int16_t> offset;
    QLET_SHADING_DATA shading{};
    CImageProcessing ip;
    QLET_IMAGE frameRecord{};

    Road(Size s, std::initializer_list<uint32_t> codes, int defectCount, bool dib, int workers = 1)
        : size(s),
          raw(OwnedImage::Grey(s.w, s.h, s.bits == 8 ? 14 : s.bits, 2)),
          target(dib ? OwnedImage::Dib(s.w, s.h) : OwnedImage::Colour(s.w, s.h, raw.rec.Bits)),
          defects(s.w, s.h, defectCount),
          prm(Params(codes, s.w, s.h)) {
        pipeline_test::FillRaw(raw);
        frame = raw.grey;
        frame8.resize(raw.grey.size() / 2 + 1);
        for (size_t i = 0; i < frame8.size(); ++i) frame8[i] = uint16_t((raw.grey[i] >> 6) * 0x0101);
        prm.RawFactor[0] = 1.1;
        prm.RawFactor[3] = 1.3;
        prm.pBlemishData = &defects.data;
        prm.pColorMatrix = const_cast<double*>(kMatrix);
        if (std::find_if(codes.begin(), codes.end(), [](uint32_t c) { return c == 3 || c == 4; }) != codes.end()) {
            gain.assign(size_t(s.w) * s.h, 4500);
            offset.assign(size_t(s.w) * s.h, -20);
            shading.pGain = gain.data();
            shading.pOffset = offset.data();
            shading.Width = s.w;
            shading.Height = s.h;
            shading.ShadingMode = 1;
            prm.pShadingData = &shading;
        }
        ip.setzmaxwert((1 << raw.rec.Bits) - 1);
        ip.setBandWorkers(workers);
        frameRecord = raw.rec;
        prepare();
    }
    int prepare() { return ip.ProcessImage0(&frameRecord, &prm, nullptr, &target.rec, 0, 0, 0); }
    void run(int hfrMode = 0) {
        if (size.bits == 8)
            ip.schritt1(2, frame8.data(), 0, 0, size.w, size.h, 8, raw.rec.Bits, 1, 1, &target.rec, 1, 0);
        else
            ip.schritt1(2, frame.data(), 0, 0, size.w, size.h, raw.rec.Bits, raw.rec.Bits, 1, 1, &target.rec, 0, 0);
        ip.schritt2(&target.rec, hfrMode, binningA, 0);
    }
    int binningA = 0;  // binned frames: the one-shot step reconstructs at this factor
};

// The stages of [1, 5, 8, 15] called one by one: the peer of the whole-list cases.
struct Stages {
    Size size;
    std::vector<uint16_t> a, r, g, b, r2, g2, b2;
    CImageProcessing owner;  // an interface in the pipeline's state
    CBlemishPixel2 list{10000};
    explicit Stages(Size s) : size(s), a(size_t(s.w) * s.h), r(a.size()), g(a.size()), b(a.size()), r2(a.size()),
                                g2(a.size()), b2(a.size()) {
        owner.setzmaxwert((1 << 14) - 1);
    }
    double t[4] = {};
    void run(const std::vector<uint16_t>& raw, DefectBuffer& defects, bool withDefects) {
        const double f[4] = {1.1, 1.0, 1.0, 1.3};
        const int o[4] = {};
        auto t0 = Clock::now();
        rohfaktorlutc(nullptr, 0, f, o, raw.data(), size.w, size.h, 14, 0, 0, size.w, size.h, 1, 1, a.data(), size.w,
                      size.h);
        auto t1 = Clock::now();
        CI2Matrix am;
        am.Init(size.h, size.w, a.data());
        if (withDefects) {
            list.ReadFromBuffer(defects.data.Length / 2, defects.words.data());
            owner.interface()->BlemishKorrektur(504, &am, &list);
        }
        auto t2 = Clock::now();
        CBereich_Offset area;
        area.Init(0, 0, size.w - 1, size.h - 1);
        area.phase = 0;
        CI2Matrix mr, mg, mb;
        mr.Init(size.h, size.w, r.data());
        mg.Init(size.h, size.w, g.data());
        mb.Init(size.h, size.w, b.data());
        owner.interface()->BayermaskenInterpolation(2133, &area, &am, &mr, &mg, &mb);
        auto t3 = Clock::now();
        const double unit[3] = {1, 1, 1};
        convert_9f(r.data(), g.data(), b.data(), size.w, size.h, 14, 0, 0, size.w, size.h, 1, 1, unit, kMatrix,
                   r2.data(), g2.data(), b2.data(), size.w, size.h);
        auto t4 = Clock::now();
        t[0] += Ms(t1 - t0);
        t[1] += Ms(t2 - t1);
        t[2] += Ms(t3 - t2);
        t[3] += Ms(t4 - t3);
    }
};

void Report(benchmark::State& state, const Size& s, double msPerFrame, long long allocs, long long frames) {
    state.counters["ms/frame"] = msPerFrame;
    state.counters["fps"] = msPerFrame > 0 ? 1000.0 / msPerFrame : 0;
    state.counters["Mpix/s"] = msPerFrame > 0 ? double(s.w) * s.h / 1000.0 / msPerFrame : 0;
    state.counters["allocs/frame"] = frames > 0 ? double(allocs) / double(frames) : 0;
    state.counters["peakMB"] = PeakMegabytes();
}

// A whole list beside the stage-by-stage peer. range(0): size index; range(1): 1 prepare per frame.
template <bool Dib>
void WholeList(benchmark::State& state, std::initializer_list<uint32_t> codes, int defects) {
    const Size s = kSizes[state.range(0)];
    const bool preparePerFrame = state.range(1) != 0;
    Road road(s, codes, defects, Dib);
    Stages peer(s);
    road.run();
    road.run();
    peer.run(road.raw.grey, road.defects, defects >= 0);
    for (double& v : peer.t) v = 0;
    double pipe = 0, ref = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : state) {
        std::copy(road.raw.grey.begin(), road.raw.grey.end(), road.frame.begin());
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        if (preparePerFrame) road.prepare();
        road.run();
        const auto t1 = Clock::now();
        allocs += gNew.load() - before;
        ++frames;
        peer.run(road.raw.grey, road.defects, defects >= 0);
        const auto t2 = Clock::now();
        pipe += Ms(t1 - t0);
        ref += Ms(t2 - t1);
    }
    const double n = double(frames);
    Report(state, s, pipe / n, allocs, frames);
    state.counters["peer ms"] = ref / n;
    state.counters["ratio"] = ref > 0 ? pipe / ref : 0;
    state.counters["raw ms"] = peer.t[0] / n;
    state.counters["504 ms"] = peer.t[1] / n;
    state.counters["2133 ms"] = peer.t[2] / n;
    state.counters["15 ms"] = peer.t[3] / n;
}

void BM_List_1_5_8_15(benchmark::State& state) { WholeList<false>(state, {1, 5, 8, 15}, 1000); }
void BM_List_1_5_8_15_34(benchmark::State& state) { WholeList<true>(state, {1, 5, 8, 15, 34}, 1000); }

// Lists without a peer of their own: ms per frame against the main road [1, 5, 8, 15] run alternately.
void AgainstMainRoad(benchmark::State& state, std::initializer_list<uint32_t> codes, int hfrMode) {
    const Size s = kSizes[state.range(0)];
    const bool preparePerFrame = state.range(1) != 0;
    Road road(s, codes, 1000, false);
    Road main(s, {1, 5, 8, 15}, 1000, false);
    road.run(hfrMode);
    main.run();
    double pipe = 0, ref = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : state) {
        std::copy(road.raw.grey.begin(), road.raw.grey.end(), road.frame.begin());
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        if (preparePerFrame) road.prepare();
        road.run(hfrMode);
        const auto t1 = Clock::now();
        allocs += gNew.load() - before;
        ++frames;
        std::copy(main.raw.grey.begin(), main.raw.grey.end(), main.frame.begin());
        main.run();
        const auto t2 = Clock::now();
        pipe += Ms(t1 - t0);
        ref += Ms(t2 - t1);
    }
    Report(state, s, pipe / double(frames), allocs, frames);
    state.counters["ratio to [1,5,8,15]"] = ref > 0 ? pipe / ref : 0;
}

void BM_List_1_7(benchmark::State& state) { AgainstMainRoad(state, {1, 7}, 0); }
void BM_List_1_31_HighFrame2(benchmark::State& state) { AgainstMainRoad(state, {1, 31}, 2); }
// High-frame frames through the interface's readout operation (third argument: the mode) with its strips.
void BM_List_1_7_HighFrame(benchmark::State& state) { AgainstMainRoad(state, {1, 7}, int(state.range(2))); }
void BM_List_1_5_8_10_15(benchmark::State& state) { AgainstMainRoad(state, {1, 5, 8, 10, 15}, 0); }

// Binned frames (binning A = 3) through [1, 8]: the colour planes have the reconstruction's width, the step runs
// the binning adapter. Against the main road at full size, as the lists above.
void BM_List_1_8_BinningA3(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    const bool preparePerFrame = state.range(1) != 0;
    Road road(s, {1, 8}, 1000, false);
    road.target = OwnedImage::Colour((s.w / 3) & ~1, s.h, road.raw.rec.Bits);
    road.binningA = 3;
    if (road.prepare() != 0) {
        state.SkipWithError("binned list refused");
        return;
    }
    Road main(s, {1, 5, 8, 15}, 1000, false);
    road.run();
    main.run();
    if (std::all_of(road.target.green.begin(), road.target.green.end(), [](uint16_t v) { return v == 0; })) {
        state.SkipWithError("nothing reconstructed");
        return;
    }
    double pipe = 0, ref = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : state) {
        std::copy(road.raw.grey.begin(), road.raw.grey.end(), road.frame.begin());
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        if (preparePerFrame) road.prepare();
        road.run();
        const auto t1 = Clock::now();
        allocs += gNew.load() - before;
        ++frames;
        std::copy(main.raw.grey.begin(), main.raw.grey.end(), main.frame.begin());
        main.run();
        const auto t2 = Clock::now();
        pipe += Ms(t1 - t0);
        ref += Ms(t2 - t1);
    }
    Report(state, s, pipe / double(frames), allocs, frames);
    state.counters["ratio to [1,5,8,15]"] = ref > 0 ? pipe / ref : 0;
}

// ---- single stages on one 4008 x 2672 frame (or the size of range(0))

void BM_Schritt1(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    const int form = int(state.range(1));  // 0 raw 16-bit, 1 8-bit mode 1, 2 8-bit mode 2, 3 shading, 4 shading+LUT
    const int w = s.w, h = s.h;
    std::vector<uint16_t> gain(size_t(w) * h, 4500);
    std::vector<int16_t> offset(size_t(w) * h, -20);
    QLET_SHADING_DATA sd{};
    sd.pGain = gain.data();
    sd.pOffset = offset.data();
    sd.Width = w;
    sd.Height = h;
    sd.ShadingMode = 1;
    std::vector<double> tables(4 * 16384);
    for (size_t i = 0; i < tables.size(); ++i) tables[i] = double(i % 16384) * 0.9;
    QLET_LUT lut{4, 16384, tables.data()};
    OwnedImage raw = OwnedImage::Grey(w, h, 14, 2);
    OwnedImage target = OwnedImage::Grey(w, h, 14);
    pipeline_test::FillRaw(raw);
    PROCESS_PARA_INTERN p = Params(form == 4 ? std::initializer_list<uint32_t>{28, 3}
                                   : form == 3 ? std::initializer_list<uint32_t>{3}
                                               : std::initializer_list<uint32_t>{1},
                                   w, h);
    p.RawFactor[0] = 1.2;
    p.pShadingData = &sd;
    CImageProcessing ip;
    if (ip.ProcessImage0(&raw.rec, &p, &lut, &target.rec, 0, 0, 0) != 0) {
        state.SkipWithError("preparation refused");
        return;
    }
    std::vector<uint16_t> frame8(size_t(w) * h / 2 + 1);
    for (size_t i = 0; i < frame8.size(); ++i) frame8[i] = uint16_t(raw.grey[i] * 7);
    const bool eight = form == 1 || form == 2;
    long long allocs = 0, frames = 0;
    double ms = 0;
    for (auto _ : state) {
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        if (eight)
            ip.schritt1(2, frame8.data(), 0, 0, w, h, 8, 14, 1, 1, &target.rec, form, 0);
        else
            ip.schritt1(2, raw.grey.data(), 0, 0, w, h, 14, 14, 1, 1, &target.rec, 0, 0);
        ms += Ms(Clock::now() - t0);
        allocs += gNew.load() - before;
        ++frames;
    }
    Report(state, s, ms / double(frames), allocs, frames);
}

void BM_Defects504(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    Road road(s, {1, 5}, int(state.range(1)), false);
    road.target = OwnedImage::Grey(s.w, s.h, 14);
    road.prepare();
    road.run();
    double ms = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : state) {
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        road.ip.schritt2(&road.target.rec, 0, 0, 0);
        ms += Ms(Clock::now() - t0);
        allocs += gNew.load() - before;
        ++frames;
    }
    Report(state, s, ms / double(frames), allocs, frames);
}

// Interpolation and colour steps on a colour-ready frame: code 8 (2133), 7 (2018), 31, 15, 515.
void BM_ColourStep(benchmark::State& state) {
    const Size s = kSizes[state.range(0)];
    const uint32_t code = uint32_t(state.range(1));
    const bool dib = code == 515;
    OwnedImage raw = OwnedImage::Grey(s.w, s.h, 14, 2);
    pipeline_test::FillRaw(raw);
    OwnedImage colour = OwnedImage::Colour(s.w, s.h, 14, 2);
    OwnedImage out = dib ? OwnedImage::Dib(s.w, s.h) : OwnedImage::Colour(s.w, s.h, 14, 2);
    CImageProcessing ip;
    ip.setzmaxwert(16383);
    PROCESS_PARA_INTERN p = Params({8}, s.w, s.h);
    p.pColorMatrix = const_cast<double*>(kMatrix);
    if (code == 15 || code == 515) {
        ip.ProcessImage(raw.rec, p, nullptr, colour.rec);
        colour.rec.Interpolated = 1;
        p = Params(code == 15 ? std::initializer_list<uint32_t>{15} : std::initializer_list<uint32_t>{15, 34}, s.w,
                   s.h);
        p.pColorMatrix = const_cast<double*>(kMatrix);
    } else {
        p.ProcessList[0] = code;
    }
    QLET_IMAGE* in = (code == 15 || code == 515) ? &colour.rec : &raw.rec;
    QLET_IMAGE inRecord = *in;
    QLET_IMAGE outRecord = out.rec;
    if (ip.ProcessImage0(&inRecord, &p, nullptr, &outRecord, 0, 0, 0) != 0) {
        state.SkipWithError("preparation refused");
        return;
    }
    double ms = 0;
    long long allocs = 0, frames = 0;
    for (auto _ : state) {
        QLET_IMAGE i = inRecord, o = out.rec;
        const long long before = gNew.load();
        const auto t0 = Clock::now();
        ip.ProcessImage1(&i, &o, 0, 0, 0, 0);
        ms += Ms(Clock::now() - t0);
        allocs += gNew.load() - before;
        ++frames;
    }
    Report(state, s, ms / double(frames), allocs, frames);
}

// ---- the workers axis: range(0) the list ([1,5,8,15], [1,5,8,15,34] or with shading [3,5,8,15]), range(1)
// the workers

double WallMs(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Workers(benchmark::State& state) {
    const Size s = kSizes[2];
    const int list = int(state.range(0));
    const bool dib = list == 1;
    const int workers = int(state.range(1));
    // The lists' arrays live only as long as their braces: each road is made in place.
    auto make = [&](int n) {
        if (list == 2)
            return std::make_unique<Road>(s, std::initializer_list<uint32_t>{3, 5, 8, 15}, 1000, false, n);
        return dib ? std::make_unique<Road>(s, std::initializer_list<uint32_t>{1, 5, 8, 15, 34}, 1000, true, n)
                   : std::make_unique<Road>(s, std::initializer_list<uint32_t>{1, 5, 8, 15}, 1000, false, n);
    };
    const std::unique_ptr<Road> roadOwner = make(workers), singleOwner = make(1);
    Road& road = *roadOwner;
    Road& single = *singleOwner;
    if (road.ip.bandsFor(s.h) != std::min(workers, s.h / kMinBandRows)) {
        state.SkipWithError("the pool has not the workers asked for");
        return;
    }
#ifdef ORV_HAVE_OPENCV
    cv::setNumThreads(1);
    cv::Mat src(s.h, s.w, CV_16UC1, road.raw.grey.data());
    cv::Mat dst(s.h, s.w, CV_16UC3);
    cv::demosaicing(src, dst, cv::COLOR_BayerBG2RGB_EA);
#endif
    road.run();
    single.run();
    double many = 0, one = 0, cv = 0;
    long long allocs = 0, frames = 0;
    using Wall = std::chrono::steady_clock;
    for (auto _ : state) {
        std::copy(road.raw.grey.begin(), road.raw.grey.end(), road.frame.begin());
        const long long before = gNew.load();
        const auto t0 = Wall::now();
        road.run();
        const auto t1 = Wall::now();
        allocs += gNew.load() - before;
        ++frames;
        std::copy(single.raw.grey.begin(), single.raw.grey.end(), single.frame.begin());
        const auto t2 = Wall::now();
        single.run();
        const auto t3 = Wall::now();
#ifdef ORV_HAVE_OPENCV
        cv::demosaicing(src, dst, cv::COLOR_BayerBG2RGB_EA);
#endif
        const auto t4 = Wall::now();
        many += WallMs(t1 - t0);
        one += WallMs(t3 - t2);
        cv += WallMs(t4 - t3);
    }
    const double n = double(frames);
    Report(state, s, many / n, allocs, frames);
    state.counters["workers"] = workers;
    state.counters["1-worker ms"] = one / n;
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["efficiency"] = many > 0 ? one / many / workers : 0;
#ifdef ORV_HAVE_OPENCV
    state.counters["OpenCV EA ms"] = cv / n;
    state.counters["ratio to OpenCV EA"] = cv > 0 ? many / cv : 0;
#endif
    state.SetLabel(list == 2 ? "[3,5,8,15]" : dib ? "[1,5,8,15,34]" : "[1,5,8,15]");
}

void SizesAndPreparation(benchmark::internal::Benchmark* b) {
    for (int size : {0, 1, 2, 3})
        for (int perFrame : {0, 1}) b->Args({size, perFrame});
}

}  // namespace

BENCHMARK(BM_List_1_5_8_15)->Apply(SizesAndPreparation)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_List_1_5_8_15_34)->Apply(SizesAndPreparation)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_List_1_7)->Apply(SizesAndPreparation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_List_1_7_HighFrame)
    ->Args({0, 0, 1})
    ->Args({2, 0, 1})
    ->Args({2, 0, 2})
    ->Args({2, 0, 10})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_List_1_31_HighFrame2)->Args({0, 0})->Args({2, 0})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_List_1_8_BinningA3)->Args({0, 0})->Args({0, 1})->Args({2, 0})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_List_1_5_8_10_15)->Args({0, 0})->Args({2, 0})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Schritt1)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_Defects504)->ArgsProduct({{0, 2}, {0, 1000, 10000}})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ColourStep)->ArgsProduct({{0, 2}, {8, 7, 31, 15, 515}})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Workers)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
