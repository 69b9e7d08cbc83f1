/*
 * Smooths a Bayer mosaic phase by phase, choosing the brightness weighting of each pixel from a
 * noise estimate for its colour and grey value. WorkBM has the base class cut out one colour phase
 * with its border, Work filters that window into the phase buffer, and GetSUSANResult writes it
 * back before the next phase reuses the buffers. Two table sets, both sized by the current
 * maximum, drive the weighting: one maps a grey value to a level number, the other holds a
 * Gaussian of the grey difference per level.
 */
#include "dravolinex/filters/CNoisefilterSUSAN1.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

// Noise model a * exp(b * v) per colour class (red, green, blue).
constexpr double kNoiseA[3] = {56.77, 51.572, 45.42};
constexpr double kNoiseB[3] = {0.00009, 0.0001, 0.0002};

} // namespace

// A failed build goes unreported here; tablesMaximum_ then stays 0, so WorkBM tries again.
CNoisefilterSUSAN1::CNoisefilterSUSAN1() {
    BuildTables();
}

bool CNoisefilterSUSAN1::BuildTables() noexcept {
    levels_.clear();
    for (auto& t : noise_)
        t.clear();
    // Zero marks the tables as missing until line-up is complete; the real maximum is stored only
    // after both sets are filled.
    tablesMaximum_ = 0;
    if (maximum_ < 1)
        return false;
    const int m = maximum_;
    const size_t span = 2 * size_t(m) + 1;
    try {
        levels_.resize(span * kLevels);
        for (auto& t : noise_)
            t.resize(size_t(m) + 1);
    } catch (const std::bad_alloc&) {
        levels_.clear();
        for (auto& t : noise_)
            t.clear();
        return false;
    } catch (const std::length_error&) {
        levels_.clear();
        for (auto& t : noise_)
            t.clear();
        return false;
    }
    for (int k = 0; k < kLevels; ++k) {
        // Points at the middle of table k, so differences from -m to m index it directly.
        float* at0 = levels_.data() + span * size_t(k) + size_t(m);
        const double s = 5.0 * (k + 1);
        for (int d = -m; d <= m; ++d) {
            const double x = d / s;
            at0[d] = static_cast<float>(std::exp(-0.5 * (x * x)));
        }
    }
    // The cast and integer division round the noise to the nearest multiple of 5 and count in
    // fives: red at v = 0 gives int(59.27) = 59, and 59 / 5 = 11.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v <= m; ++v)
            noise_[c][size_t(v)] = int(kNoiseA[c] * std::exp(kNoiseB[c] * v) + 2.5) / 5;
    tablesMaximum_ = m;
    return true;
}

int CNoisefilterSUSAN1::ColourClass(int bayerPhase, int phase) noexcept {
    // Red and blue phase numbers for region phases 0 .. 3; every other phase is green.
    static constexpr int kRed[4] = {1, 2, 3, 4};
    static constexpr int kBlue[4] = {4, 3, 2, 1};
    const int p = bayerPhase & 3;
    return phase == kRed[p] ? 0 : (phase == kBlue[p] ? 2 : 1);
}

int CNoisefilterSUSAN1::NoiseLevel(int colourClass, int value) const noexcept {
    if (colourClass < 0 || colourClass > 2 || value < 0 || value > tablesMaximum_ || noise_[colourClass].empty())
        return 0;
    return noise_[colourClass][size_t(value)];
}

const float* CNoisefilterSUSAN1::LevelTableAt0(int k) const noexcept {
    if (k < 0 || k >= kLevels || levels_.empty())
        return nullptr;
    return levels_.data() + (2 * size_t(tablesMaximum_) + 1) * size_t(k) + size_t(tablesMaximum_);
}

int CNoisefilterSUSAN1::WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) {
    if (!Ready(region, output, bayerMask_))
        return 1;
    // The tables follow the maximum: a changed maximum would address them outside their range.
    if (tablesMaximum_ != maximum_ && !BuildTables())
        return 1;
    region_ = region;
    int rc = 0;
    for (int phase = 1; phase <= 4; ++phase) {
        const PhaseShape s = Shape(phase);
        if (s.rows == 0 || s.columns == 0)
            continue;
        // Leaves the loop instead of returning, so the borrowed pointers are still reset below.
        if (MakeSUSANInputOutput(phase, raw, output)) {
            rc = 1;
            break;
        }
        windowOutput_ = &phaseOutput_;
        Work(ColourClass(region->phase, phase));
        GetSUSANResult(phase, output);
    }
    windowOutput_ = nullptr;
    region_ = nullptr;
    return rc;
}

// As the base filter with the Bayer mask, w = mask * level table (noise level of c, at most 39)[c - v], both sums
// in double, pixel by pixel in window row order.
void CNoisefilterSUSAN1::Work(int colourClass) {
    CI2Matrix* out = windowOutput_;
    const int r = maskRadius_;
    // Grey values index the noise table unchecked further down, so it must reach at least as far
    // as the maximum the window was cut to.
    if (!out || !out->data || r < 1 || bayerMask_.empty() || levels_.empty() || !windowInput_.data || colourClass < 0 ||
        colourClass > 2 || tablesMaximum_ < lutMaximum_)
        return;
    const int rows = out->rows, cols = out->columns;
    if (windowInput_.rows != rows + 2 * r || windowInput_.columns != cols + 2 * r)
        return;
    const int n = 2 * r + 1;
    const float* mask = bayerMask_.data();
    const std::vector<int>& noise = noise_[colourClass];
    for (int i = 0; i < rows; ++i) {
        uint16_t* __restrict o = out->row(i);
        for (int j = 0; j < cols; ++j) {
            const int c = windowInput_.row(i + r)[j + r];
            // Bright pixels can exceed the last table: red at 16383 gives entry 50, which is
            // limited to 39.
            const float* lut = LevelTableAt0(std::min(noise[size_t(c)], kLevels - 1));
            double sw = 0.0, swv = 0.0;
            for (int a = 0; a < n; ++a) {
                const uint16_t* __restrict v = windowInput_.row(i + a) + j;
                const float* mr = mask + ptrdiff_t(a) * n;
                for (int b = 0; b < n; ++b) {
                    const double w = double(mr[b] * lut[c - int(v[b])]);
                    sw += w;
                    swv += w * v[b];
                }
            }
            // The centre has mask weight 0, so an isolated pixel can end with no weight at all
            // (difference 1000 at s = 60 gives exp(-138.9), 0 in float); it then keeps its value.
            o[j] = sw > 0.0 ? uint16_t(std::min(swv / sw, 65535.0)) : uint16_t(c);
        }
    }
}
