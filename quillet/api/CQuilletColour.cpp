// The colour matrix from chart measurements and the built-in chart tables.
#include <cmath>
#include <memory>
#include <new>

#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/ColourCharts.h"

namespace {

TolunFarbmanagementInterface* createInterface(int max) {
    return CreateTolunFarbmanagementInterface(max);
}

void releaseInterface(TolunFarbmanagementInterface* f) {
    delete f;
}

} // namespace

// Fits the sensor-to-monitor matrix to n chart patches. The interface gets the monitor primaries
// and the calibration white, then the reference patches and the exclusion flags, and only then
// runs the calibration, whose Lab vector gives the quality figures. 2 means refused input; 1 means
// no interface, a failed calibration or matrix fetch, or no memory. matrix and quality are written
// only when the result is 0.
int computeColorMatrix9(int chart, const double (*reference)[3], const double (*measured)[3], int n,
                        int whitePatch, int monitor, QLET_XYZ_TO_RGBOUT* matrix, QLET_COLOR_QUALITY* quality,
                        ColourInterfaceCreate create, ColourInterfaceRelease release) {
    // Each hook falls back by itself. The default release uses delete, so a create whose objects
    // are freed another way needs its own release beside it.
    if (create == nullptr)
        create = createInterface;
    if (release == nullptr)
        release = releaseInterface;
    try {
        // The interface is released on every path once it exists.
        auto deleter = [release](TolunFarbmanagementInterface* f) { release(f); };
        // unique_ptr skips its deleter for null, so release is not called after a create that gave
        // nothing.
        std::unique_ptr<TolunFarbmanagementInterface, decltype(deleter)> f(create(16383), deleter);
        if (!f)
            return 1;
        const MonitorPrimaries* mp = getmonitor_xy(monitor);
        CIE_XYZ prim[4];
        // The third coordinate makes each triple sum to 1: x 0.64 and y 0.33 give 0.03.
        for (int k = 0; k < 4; ++k)
            prim[k] = CIE_XYZ(mp->x[k], mp->y[k], 1.0 - mp->x[k] - mp->y[k]);
        f->SetMonitorColor(&prim[0], &prim[1], &prim[2], &prim[3]);
        CIE_XYZ white(kCalibrationWhite[0], kCalibrationWhite[1], kCalibrationWhite[2]);
        f->SetCalibrationColor(&white);

        const ColourChart* table = getcolormatrix(chart);
        // The loop below reads n rows of the built-in table, so n must equal its patch count. With
        // a table, the caller's reference and whitePatch are ignored.
        if (table != nullptr && n != table->patches)
            return 2;
        // No patches would make the quality figures 0 / 0 and the vectors negative in size.
        if (n <= 0 || measured == nullptr || matrix == nullptr || quality == nullptr)
            return 2;
        const double (*xyz)[3] = table != nullptr ? table->xyz : reference;
        if (xyz == nullptr)
            return 2;
        const int code = table != nullptr ? table->chartCode : 3;
        const int whiteIndex = table != nullptr ? table->whitePatch : whitePatch;

        Sensor_RGBVektor rgb(n);
        CIE_XYZVektor ref(n);
        for (int i = 0; i < n; ++i) {
            rgb.AddFarbTripel(measured[i][0], measured[i][1], measured[i][2]);
            ref.AddFarbTripel(xyz[i][0], xyz[i][1], xyz[i][2]);
        }
        CIE_LabVektor lab(n);
        IVektor excluded(n);
        DMatrix m(3, 3);
        f->SetColorCheckerXYZVektor(&ref, code, whiteIndex);
        // The test is on chart, not on code, which is also 3 for a caller's own reference; no
        // patch is excluded there. For chart 3 the flags cover indices 216 to 227, twelve patches,
        // while 215 still counts.
        for (int i = 0; i < n; ++i)
            excluded.data[i] = chart == 3 && i >= 216 && i < 228 ? 1 : 0;
        f->SetCalibrationExcludeRange(&excluded);
        if (f->Kalibrierung(1, &rgb, &lab, nullptr) != 0)
            return 1;

        double mn = 1e20, mx = -1e20, sum = 0;
        for (int i = 0; i < n; ++i) {
            if (excluded.data[i] != 0)
                continue;
            const FarbTripel* e = lab[i];
            // Length of the patch's Lab vector: components 3, 4 and 0 give 5.
            const double d = std::sqrt(e->v[0] * e->v[0] + e->v[1] * e->v[1] + e->v[2] * e->v[2]);
            mn = std::min(mn, d);
            mx = std::max(mx, d);
            sum += d;
        }
        if (f->GetTransformationsMatrixSensorMonitor(&m) != 0 || m.ElementCount() < 9)
            return 1;
        for (int k = 0; k < 9; ++k)
            matrix->M[k] = m.data[k];
        // The mean is over all patches passed, the excluded ones included.
        quality->Min = mn;
        quality->Max = mx;
        quality->Mean = sum / n;
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int CQuillet::ComputeColorMatrix9(int chart, double (*reference)[3], double (*measured)[3], int n, int whitePatch,
                                  int monitor, QLET_XYZ_TO_RGBOUT* matrix, QLET_COLOR_QUALITY* quality) {
    return computeColorMatrix9(chart, reference, measured, n, whitePatch, monitor, matrix, quality);
}

// Charts 1 to 3: the patch count and white patch, and the table when xyz is given; 0. Any other chart: 2,
// nothing written.
int CQuillet::Get_StandardXYZMatrix(int chart, double (*xyz)[3], int* n, int* whitePatch) {
    // Passing null for xyz yields the patch count first; a second call then needs room for that
    // many rows, as the copy has no capacity to check against.
    const ColourChart* table = getcolormatrix(chart);
    if (table == nullptr)
        return 2;
    if (n != nullptr)
        *n = table->patches;
    if (whitePatch != nullptr)
        *whitePatch = table->whitePatch;
    if (xyz != nullptr) {
        for (int i = 0; i < table->patches; ++i)
            for (int c = 0; c < 3; ++c)
                xyz[i][c] = table->xyz[i][c];
    }
    return 0;
}
