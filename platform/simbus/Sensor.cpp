/*
 * Renders sensor frames into a caller's buffer, either from test patterns or from a scene. For a
 * scene, the full sensor is sampled once into a float plane, one value per pixel after the colour
 * filter and vignetting. Each frame then bins that plane, applies exposure, gain, dark level and
 * noise, quantises, and stamps the defects on top. Plane and defect list are caches rebuilt when
 * their inputs change, and render updates them without a lock, so calls on one Sensor must not
 * overlap. Randomness comes from the seed and the frame number, which makes equal requests give
 * equal bytes.
 */
#include "platform/simbus/Sensor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

namespace simbus {
namespace {

// splitmix64: a seeded stream that is cheap to restart per row.
inline uint64_t mix(uint64_t& s) {
    // The state only moves by a constant and the scrambling is done on a copy, so any 64-bit value
    // can start a stream without warm-up.
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Standard normal quantiles at (i + 0.5) / 4096: a deterministic Gaussian by table look-up.
const std::array<float, 4096>& normalTable() {
    // Computed once, then shared by all sensors. Twelve random bits select an entry, so drawing
    // noise costs a look-up, and no draw lies further out than about 3.7 sigma.
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        for (int i = 0; i < 4096; ++i) {
            const double p = (i + 0.5) / 4096.0;
            // Acklam's rational approximation of the inverse normal CDF.
            static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                       1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
            static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                       6.680131188771972e+01, -1.328068155288572e+01};
            static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                       -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
            static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                       3.754408661907416e+00};
            double x;
            // The fit has three pieces: the outer 2.425 % on each side work on sqrt(-2 log p), the
            // middle on p - 0.5. The upper tail is the lower one mirrored with its sign flipped.
            if (p < 0.02425) {
                const double q = std::sqrt(-2 * std::log(p));
                x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                    ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
            } else if (p > 1 - 0.02425) {
                const double q = std::sqrt(-2 * std::log(1 - p));
                x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                    ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
            } else {
                const double q = p - 0.5, r = q * q;
                x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
                    (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
            }
            t[size_t(i)] = float(x);
        }
        return t;
    }();
    return table;
}

} // namespace

// The largest code for the bit depth: 12 bits give 4095, 16 or more give 65535. The clamp keeps
// the shift valid for a depth below 1.
Sensor::Sensor(const CameraModel& model)
    : model_(model), maxValue_(model.bits >= 16 ? 0xFFFFu : (1u << std::clamp(model.bits, 1, 16)) - 1u) {}

void Sensor::buildPlane(const SensorSettings& s) {
    const int W = std::max(model_.width, 1), H = std::max(model_.height, 1);
    auto scene = s.scene ? s.scene : Scene::synthetic();
    // The memory is kept while the pixel count is unchanged. It starts uninitialised, which is
    // fine because the row loops write each element.
    if (planeSize_ != size_t(W) * size_t(H)) {
        planeSize_ = size_t(W) * size_t(H);
        plane_.reset(new float[planeSize_]);
    }
    const bool mono = model_.monochrome();
    const int phase = model_.bayerPhase();
    const double cx = W / 2.0, cy = H / 2.0;
    auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* row = plane_.get() + size_t(y) * size_t(W);
            const double v = (y + 0.5 + s.shiftY) / H;
            // Shifts count in sensor pixels and move the sampling point. Points beyond the scene
            // are clamped below, so the scene's border colour is repeated.
            for (int x = 0; x < W; ++x) {
                const double u = (x + 0.5 + s.shiftX) / W;
                float rgb[3];
                scene->sample(std::clamp(u, 0.0, 0.999999), std::clamp(v, 0.0, 0.999999), rgb);
                float val;
                if (mono) {
                    // Luminance with the Rec. 709 weights for linear RGB.
                    val = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
                } else {
                    // site relative to the red site: same parity in both = red, both differ = blue
                    const int rp = (y & 1) ^ (phase >> 1), cp = (x & 1) ^ (phase & 1);
                    // Bit 1 of phase is the red site's row parity and bit 0 its column parity.
                    // Phase 1 puts red at (x 1, y 0) and blue at (x 0, y 1); the other two sites
                    // of the 2 x 2 cell are green.
                    val = (rp == 0 && cp == 0) ? rgb[0] : (rp == 1 && cp == 1) ? rgb[2] : rgb[1];
                }
                if (s.vignetting != 0.0) {
                    const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
                    // The squared distance reaches about 2 in the corners and 1 at mid-edge, so
                    // vignetting 0.3 leaves 0.7 and 0.85 of the light there.
                    val *= float(1.0 - s.vignetting * (dx * dx + dy * dy) / 2.0);
                }
                row[x] = std::max(val, 0.0f);
            }
        }
    };
    // Sampling a full-size scene once is the costly part of a camera's first frame; rows are
    // independent and scenes immutable, so large sensors split the rows over a few threads.
    const size_t pixels = size_t(W) * size_t(H);
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    const int threads = pixels < (1u << 20) ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(rows, H * t / threads, H * (t + 1) / threads);
    // The calling thread takes the first strip. Strip bounds share one formula, so they meet
    // without gap or overlap: 1000 rows on 3 threads split at 333 and 666.
    rows(0, H / threads);
    // The workers use this function's locals by reference and fill the plane, so they must finish
    // before it returns or the plane is marked valid.
    for (auto& th : pool)
        th.join();
    // Holding the scene keeps its address from being reused by a new one, so the pointer
    // comparison in render cannot mistake another scene for this one.
    planeScene_ = scene;
    planeShiftX_ = s.shiftX;
    planeShiftY_ = s.shiftY;
    planeVignetting_ = s.vignetting;
    planeValid_ = true;
}

const std::vector<SensorDefect>& Sensor::defects(const SensorSettings& s) {
    // All inputs that decide the list, apart from the model's size. The returned reference shows
    // the new list after the next rebuild.
    const std::array<uint64_t, 5> key = {s.seed, uint64_t(s.hotPixels), uint64_t(s.coldPixels),
                                         uint64_t(s.blinkingPixels), uint64_t(s.defectColumns)};
    if (defectsValid_ && key == defectsKey_)
        return defects_;
    defectsKey_ = key;
    defects_.clear();
    const int W = std::max(model_.width, 1), H = std::max(model_.height, 1);
    // One stream places all kinds in turn, so the same settings give the same positions, while
    // changing the hot count also moves the cold, blinking and column defects.
    uint64_t st = s.seed ^ 0xDEFEC7ull;
    auto place = [&](SensorDefect::Kind k, int n) {
        for (int i = 0; i < n; ++i) {
            SensorDefect d;
            d.kind = k;
            d.x = int(mix(st) % uint64_t(W));
            // A column defect has no row and draws one number instead of two.
            d.y = k == SensorDefect::Column ? -1 : int(mix(st) % uint64_t(H));
            defects_.push_back(d);
        }
    };
    place(SensorDefect::Hot, std::max(s.hotPixels, 0));
    place(SensorDefect::Cold, std::max(s.coldPixels, 0));
    place(SensorDefect::Blinking, std::max(s.blinkingPixels, 0));
    place(SensorDefect::Column, std::max(s.defectColumns, 0));
    defectsValid_ = true;
    return defects_;
}

uint16_t Sensor::patternValue(const SensorSettings& s, int sx, int sy, uint64_t frame) const {
    const int W = model_.width, H = model_.height;
    switch (s.source) {
    case PixelSource::Ramp:
        // A diagonal ramp that moves by one code per frame and wraps after the largest: at 12
        // bits, sx 4000, sy 100 and frame 1 give 4101 mod 4096 = 5.
        return uint16_t((uint64_t(sx) + uint64_t(sy) + frame) % (uint64_t(maxValue_) + 1));
    case PixelSource::BayerTest:
        // Indexed by row and column parity: sx 4, sy 3 picks entry 2.
        return std::min<uint16_t>(s.bayerTest[((sy & 1) << 1) | (sx & 1)], uint16_t(maxValue_));
    case PixelSource::Constant:
        return std::min<uint16_t>(s.constant, uint16_t(maxValue_));
    case PixelSource::Buffer:
        // The buffer must cover the whole sensor, not just the requested region; any other size
        // reads as 0.
        if (sx < W && sy < H && s.buffer.size() == size_t(W) * size_t(H))
            return s.buffer[size_t(sy) * size_t(W) + size_t(sx)];
        return 0;
    default:
        return 0;
    }
}

void Sensor::render(const SensorSettings& s, const RenderRequest& r, uint8_t* out) {
    const int bx = std::max(r.binX, 1), by = std::max(r.binY, 1);
    // The region is given in sensor pixels, the output in bins, and an incomplete last bin is
    // dropped: width 101 with binX 2 gives 50. out must hold ow * oh * bytesPerPixel bytes.
    const int ow = std::max(r.width, 0) / bx, oh = std::max(r.height, 0) / by;
    if (ow <= 0 || oh <= 0)
        return;
    const int W = model_.width, H = model_.height;
    // Eight-bit output keeps the top bits: at 12 bits the shift is 4, so 4095 becomes 255.
    const int shift8 = std::max(model_.bits - 8, 0);
    const bool eight = r.bytesPerPixel == 1;

    // Patterns take the value at each bin's first pixel, without summing, noise or defects, so
    // expected bytes can be computed exactly.
    if (s.source != PixelSource::Scene) {
        for (int oy = 0; oy < oh; ++oy) {
            uint8_t* orow = out + size_t(oy) * size_t(ow) * size_t(r.bytesPerPixel);
            const int sy = r.y + oy * by;
            for (int ox = 0; ox < ow; ++ox) {
                const uint16_t v = patternValue(s, r.x + ox * bx, sy, r.frame);
                if (eight)
                    orow[ox] = uint8_t(v >> shift8);
                else {
                    orow[2 * ox] = uint8_t(v);
                    orow[2 * ox + 1] = uint8_t(v >> 8);
                }
            }
        }
        return;
    }

    const Scene* scene = s.scene ? s.scene.get() : Scene::synthetic().get();
    // Only what shapes the plane is compared. Exposure, gain, dark level and noise are applied per
    // frame and need no rebuild.
    if (!planeValid_ || planeScene_.get() != scene || planeShiftX_ != s.shiftX || planeShiftY_ != s.shiftY ||
        planeVignetting_ != s.vignetting)
        buildPlane(s);

    const float full = float(maxValue_);
    // Counts for a radiance of 1.0. If responsivity, exposure and gain multiply to 0.5 at 12 bits,
    // k is 2047.5 and a radiance of 0.2 adds 409.5 counts.
    const float k = float(s.responsivity * double(r.exposure) * r.gain * full);
    const float dark = float(s.dark);
    const float read2 = float(s.readNoise * s.readNoise);
    // A countsPerElectron of 0 or less switches off the signal-dependent part of the noise and
    // leaves the read noise.
    const float invCpe = float(s.countsPerElectron > 0 ? 1.0 / s.countsPerElectron : 0.0);
    const auto& nt = normalTable();
    std::vector<float> acc(static_cast<size_t>(ow));
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int j = 0; j < by; ++j) {
            const int sy = r.y + oy * by + j;
            // Rows and columns off the sensor add no light, so such output pixels hold just dark
            // level and noise.
            if (sy < 0 || sy >= H)
                continue;
            const float* prow = plane_.get() + size_t(sy) * size_t(W);
            for (int ox = 0; ox < ow; ++ox) {
                float sum = 0.0f;
                for (int i = 0; i < bx; ++i) {
                    const int sx = r.x + ox * bx + i;
                    if (sx >= 0 && sx < W)
                        sum += prow[sx];
                }
                // Bins are summed, not averaged: 2 x 2 binning gives four times the signal, while
                // the dark level is added once below.
                acc[size_t(ox)] += sum;
            }
        }
        // Each output row restarts its noise from seed, frame and sensor row, so its noise does
        // not depend on how many rows were rendered before it.
        uint64_t st = s.seed * 0x2545F4914F6CDD1Dull ^ (r.frame << 20) ^ uint64_t(r.y + oy * by);
        uint8_t* orow = out + size_t(oy) * size_t(ow) * size_t(r.bytesPerPixel);
        for (int ox = 0; ox < ow; ++ox) {
            const float signal = acc[size_t(ox)] * k;
            float v = dark + signal;
            if (s.noise) {
                const float sigma = std::sqrt(read2 + signal * invCpe);
                v += sigma * nt[mix(st) & 4095];
            }
            // Must come before the conversion: noise can push v below zero, and turning a negative
            // float into an unsigned integer is undefined. Adding 0.5 then rounds to nearest.
            v = std::clamp(v, 0.0f, full);
            const uint32_t iv = uint32_t(v + 0.5f);
            if (eight)
                orow[ox] = uint8_t(iv >> shift8);
            else {
                orow[2 * ox] = uint8_t(iv);
                orow[2 * ox + 1] = uint8_t(iv >> 8);
            }
        }
    }

    // Defects, after the pass: few pixels, so their cost stays out of the loop above.
    const auto& defs = defects(s);
    auto put = [&](int ox, int oy, uint32_t v) {
        v = std::min(v, maxValue_);
        uint8_t* p = out + (size_t(oy) * size_t(ow) + size_t(ox)) * size_t(r.bytesPerPixel);
        if (eight)
            p[0] = uint8_t(v >> shift8);
        else {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
    };
    auto get = [&](int ox, int oy) -> uint32_t {
        const uint8_t* p = out + (size_t(oy) * size_t(ow) + size_t(ox)) * size_t(r.bytesPerPixel);
        // Scales an 8-bit sample back to sensor counts so that offsets mean the same in both
        // formats. At 12 bits a stored 128 reads as 2048; adding 81 and storing again gives 133.
        return eight ? uint32_t(p[0]) << shift8 : uint32_t(p[0] | (p[1] << 8));
    };
    for (size_t i = 0; i < defs.size(); ++i) {
        const SensorDefect& d = defs[i];
        const int dx = d.x - r.x;
        // A defect shows only if it sits on the first pixel of a bin: with binX 2 from x 0, a
        // defect at 6 lands in output column 3 and one at 5 is skipped.
        if (dx < 0 || dx % bx)
            continue;
        const int ox = dx / bx;
        if (ox >= ow)
            continue;
        if (d.kind == SensorDefect::Column) {
            const uint32_t add = uint32_t(s.columnOffset * full);
            for (int oy = 0; oy < oh; ++oy)
                put(ox, oy, get(ox, oy) + add);
            continue;
        }
        const int dy = d.y - r.y;
        if (dy < 0 || dy % by)
            continue;
        const int oy = dy / by;
        if (oy >= oh)
            continue;
        // Mixes frame number and list index, so blinking pixels switch independently of each other
        // yet repeat for the same frame. While off, such a pixel keeps its rendered value.
        uint64_t h = r.frame * 0x9E3779B97F4A7C15ull + i;
        const bool blinkOn = (mix(h) & 1) != 0;
        if (d.kind == SensorDefect::Hot || (d.kind == SensorDefect::Blinking && blinkOn))
            put(ox, oy, maxValue_);
        else if (d.kind == SensorDefect::Cold)
            put(ox, oy, 0);
    }
}

} // namespace simbus
