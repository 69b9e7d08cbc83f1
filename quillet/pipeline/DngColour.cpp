/*
 * Reduces a processing list to one 3 x 3 matrix from camera colours to monitor RGB, then restates
 * that matrix as the integers a DNG file carries. dng_colour_road builds the matrix and stores it
 * with the monitor's number in a DngCalibration; dng_colour_tags takes that record, so the road
 * has to come first. The tags follow from a chain of products, camera to monitor RGB to XYZ to XYZ
 * under the calibration white, which is then inverted. Matrices are row by row and act on column
 * vectors, so the step applied last stands leftmost. Both functions write their output only once
 * everything has succeeded.
 */
#include "quillet/pipeline/DngColour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quillet/api/ColourCharts.h"
#include "quillet/pipeline/PipelineSteps.h"

namespace {

void multiply(const double a[9], const double b[9], double out[9]) {
    // The product is gathered in a local array because callers pass one of the factors as the
    // output.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// Unlike multiply, this writes straight into out, so out must not be the input vector.
void apply(const double m[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

// By cofactors; false for a matrix whose determinant is no usable divisor.
bool invert(const double m[9], double out[9]) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    // The cofactors are laid out transposed: c00, c01 and c02 come from the first row of m and
    // fill the first column of the inverse.
    const double r[9] = {c00,
                         m[2] * m[7] - m[1] * m[8],
                         m[1] * m[5] - m[2] * m[4],
                         c01,
                         m[0] * m[8] - m[2] * m[6],
                         m[2] * m[3] - m[0] * m[5],
                         c02,
                         m[1] * m[6] - m[0] * m[7],
                         m[0] * m[4] - m[1] * m[3]};
    for (int k = 0; k < 9; ++k)
        out[k] = r[k] / det;
    return true;
}

// XYZ with Y = 1 of a chromaticity.
void whiteOf(double x, double y, double out[3]) {
    // For x = 0.3127 and y = 0.3290 this gives X = 0.9505 and Z = 0.3583 / 0.3290 = 1.0891. y must
    // not be 0.
    out[0] = x / y;
    out[1] = 1.0;
    out[2] = (1.0 - x - y) / y;
}

// Linear monitor RGB to XYZ: each primary on its own axis, (1, 1, 1) onto the monitor's white.
bool monitorToXyz(const MonitorPrimaries& p, double out[9]) {
    double primaries[9];
    for (int c = 0; c < 3; ++c) {
        double v[3];
        whiteOf(p.x[c], p.y[c], v);
        for (int i = 0; i < 3; ++i)
            primaries[3 * i + c] = v[i];
    }
    double inverse[9], white[3], scale[3];
    if (!invert(primaries, inverse))
        return false;
    whiteOf(p.x[3], p.y[3], white);
    // Solves for the amount of each primary that together make the white; scaling the columns by
    // these amounts sends RGB (1, 1, 1) to that white.
    apply(inverse, white, scale);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            out[3 * i + c] = primaries[3 * i + c] * scale[c];
    return true;
}

// Bradford's cone responses.
constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// XYZ under white `from` to XYZ under white `to`.
bool bradford(const double from[3], const double to[3], double out[9]) {
    double inverse[9], a[3], b[3];
    if (!invert(kBradford, inverse))
        return false;
    apply(kBradford, from, a);
    apply(kBradford, to, b);
    // In cone space the change of white is one ratio per channel, so the result is inverse x scale
    // x kBradford.
    const double scale[9] = {b[0] / a[0], 0, 0, 0, b[1] / a[1], 0, 0, 0, b[2] / a[2]};
    multiply(scale, kBradford, out);
    multiply(inverse, out, out);
    return true;
}

// n / 10000 of v, when it fits the range the tags allow.
bool tenThousandths(double v, double limit, int32_t* out) {
    // 0.61234 becomes 6123. The comparison is written negated so that a NaN is refused too, and
    // the limits used here, 1 and 100, keep n within an int32_t.
    const double n = std::round(v * 10000.0);
    if (!(std::fabs(n) <= limit * 10000.0))
        return false;
    *out = int32_t(n);
    return true;
}

} // namespace

bool dng_cfa_pattern(int bayerCode, uint8_t pattern[4]) {
    // Bayer types 0..3 (code - 1): G R / B G, R G / G B, G B / R G, B G / G R.
    static constexpr uint8_t kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    if (bayerCode < 1 || bayerCode > 4)
        return false;
    std::memcpy(pattern, kPatterns[bayerCode - 1], 4);
    return true;
}

bool dng_colour_road(const QLET_PROCESS_PARA& prm, int bayerCode, int monitor, DngCalibration* out) {
    uint8_t site[4];
    if (out == nullptr || !dng_cfa_pattern(bayerCode, site))
        return false;
    double road[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    constexpr int kSteps = int(sizeof prm.ProcessList / sizeof prm.ProcessList[0]);
    for (int k = 0; k < kSteps; ++k) {
        uint32_t code = uint32_t(prm.ProcessList[k]);
        // An empty list is a raw step with factors 1; 46 only cuts the software region.
        if (code == 0 || code == 46)
            break;
        // The acquisition shortcuts start with a raw factor step (100, 101) or a shading step (102, 103).
        if (k == 0 && (code == 100 || code == 101))
            code = 1;
        else if (k == 0 && (code == 102 || code == 103))
            return false;
        switch (step_spec(code).exec) {
        case StepExec::RawFactors: {
            // Factors are stored per mosaic site and averaged per colour. With Bayer code 1 (sites
            // G R B G) and factors 1.0, 2.0, 1.5, 1.2, red gets 2.0, green 1.1 and blue 1.5. Every
            // pattern holds all three colours, so no n is 0.
            double sum[3] = {}, n[3] = {};
            for (int c = 0; c < 4; ++c) {
                sum[site[c]] += prm.RawFactor[c];
                n[site[c]] += 1;
            }
            const double d[9] = {sum[0] / n[0], 0, 0, 0, sum[1] / n[1], 0, 0, 0, sum[2] / n[2]};
            // The new step goes on the left, since it acts on the result of the steps before it.
            multiply(d, road, road);
            break;
        }
        case StepExec::Factors: {
            const double d[9] = {prm.ColorGain[0], 0, 0, 0, prm.ColorGain[1], 0, 0, 0, prm.ColorGain[2]};
            multiply(d, road, road);
            break;
        }
        case StepExec::Matrix9:
        case StepExec::RawMatrix:
            if (prm.pColorMatrix == nullptr)
                return false;
            multiply(prm.pColorMatrix, road, road);
            break;
        case StepExec::Nothing:
        case StepExec::Defects:
        case StepExec::Oneshot:
        case StepExec::Noise:
        case StepExec::Copy:
            break;
        default:
            return false;
        }
    }
    out->known = true;
    std::memcpy(out->cameraToMonitor, road, sizeof road);
    out->monitor = monitor;
    return true;
}

bool dng_colour_tags(const DngCalibration& road, DngColourTags* out) {
    if (!road.known || out == nullptr)
        return false;
    double toXyz[9], adapt[9], d50[3], monitorWhite[3];
    const MonitorPrimaries& p = *getmonitor_xy(road.monitor);
    whiteOf(kCalibrationWhite[0], kCalibrationWhite[1], d50);
    whiteOf(p.x[3], p.y[3], monitorWhite);
    if (!monitorToXyz(p, toXyz) || !bradford(monitorWhite, d50, adapt))
        return false;
    double cameraToXyz[9], xyzToCamera[9], neutral[3];
    multiply(toXyz, road.cameraToMonitor, cameraToXyz);
    multiply(adapt, cameraToXyz, cameraToXyz);
    if (!invert(cameraToXyz, xyzToCamera))
        return false;
    // The adapted chain takes the monitor's white to d50, so going back from d50 yields the camera
    // colour that the road renders as that white.
    apply(xyzToCamera, d50, neutral);
    const double largest = std::max({neutral[0], neutral[1], neutral[2]});
    if (!(largest > 0) || !std::isfinite(largest))
        return false;
    DngColourTags tags;
    // Matrix and neutral share the divisor, so the matrix still maps d50 to the neutral.
    for (int k = 0; k < 9; ++k)
        if (!tenThousandths(xyzToCamera[k] / largest, 100.0, &tags.colorMatrix[k]))
            return false;
    for (int c = 0; c < 3; ++c) {
        int32_t n = 0;
        // A neutral of 0.5, 1.25, 0.8 is stored as 4000, 10000, 6400. A component under 0.00005 of
        // the largest rounds to 0 and fails the call.
        if (!tenThousandths(neutral[c] / largest, 1.0, &n) || n <= 0)
            return false;
        tags.asShotNeutral[c] = uint32_t(n);
    }
    *out = tags;
    return true;
}
