#pragma once
// The built-in colour charts (reference XYZ per patch, in the chart's patch order) and the monitor primaries
// of the colour matrix computation.

struct ColourChart {
    int patches;
    int whitePatch;
    int chartCode; // handed to the colour management interface with the reference values
    const double (*xyz)[3];
};

// Charts 1 (24 patches), 2 (140) and 3 (240); null for any other chart.
const ColourChart* getcolormatrix(int chart);

// Chromaticity x, y of red, green, blue and white.
struct MonitorPrimaries {
    double x[4];
    double y[4];
};

// 1 sRGB, 2 Adobe RGB, any other EBU.
const MonitorPrimaries* getmonitor_xy(int monitor);

// The calibration white (x, y, z).
constexpr double kCalibrationWhite[3] = {0.3457, 0.3586, 0.2957};

extern const double kChart24[24][3];
extern const double kChart140[140][3];
extern const double kChart240[240][3];

#include "quillet/api/QuilletRecords.h"

class TolunFarbmanagementInterface;
using ColourInterfaceCreate = TolunFarbmanagementInterface* (*)(int max);
using ColourInterfaceRelease = void (*)(TolunFarbmanagementInterface*);

// The colour matrix of a chart measurement through a colour management interface made by `create` and given
// back to `release` on every path: 0; 2 for a wrong patch count, n <= 0, missing reference or measured values or
// a null output record (nothing written); 1 when the interface runs out of memory or fails (nothing written).
int computeColorMatrix9(int chart, const double (*reference)[3], const double (*measured)[3], int n,
                        int whitePatch, int monitor, QLET_XYZ_TO_RGBOUT* matrix, QLET_COLOR_QUALITY* quality,
                        ColourInterfaceCreate create = nullptr, ColourInterfaceRelease release = nullptr);
