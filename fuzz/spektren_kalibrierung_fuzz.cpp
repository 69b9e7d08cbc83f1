// Sensor and observer spectra of any content through the spectral calibration and the chart of band sums.
#include "dravolinex/colour/SpektrenKalibrierung001.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: a half-width byte, then pairs of RGB and XYZ triples as doubles.
    if (size < 1)
        return 0;
    const int halfWidth = static_cast<int8_t>(data[0]);
    const size_t triples = std::min<size_t>((size - 1) / (6 * sizeof(double)), 400);
    Sensor_RGBVektor rgb(0);
    CIE_XYZVektor xyz(0);
    for (size_t k = 0; k < triples; ++k) {
        double v[6];
        std::memcpy(v, data + 1 + k * sizeof v, sizeof v);
        rgb.AddRGB(v[0], v[1], v[2]);
        xyz.AddXYZ(v[3], v[4], v[5]);
    }
    SpektrenKalibrierung001 cal;
    DMatrix M(3, 3), A(3, 3);
    Sensor_RGB mean;
    CIE_XYZ white;
    CIE_LabVektor errors(0);
    cal.Kalibrierung(&rgb, &xyz, &mean, &white, &M, &errors);
    cal.GetSpektrenTransformationsMatrix(&rgb, &xyz, &mean, &white, &A, &M);
    FarbTripelVektor chart(0);
    CreateFarbtafelAusSpektrum(&rgb, &chart, halfWidth);
    return 0;
}
