// Caller chart vectors, whites, exclusions and model numbers of any content through the colour management
// interface's calibration road and its matrix reads.
#include "dravolinex/colour/TolunFarbmanagementInterface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: model, chart type, white index, exclusion start and end (one signed byte each), patch count (one
    // byte), twelve doubles of monitor and calibration whites, then per patch six doubles (RGB, XYZ).
    if (size < 6)
        return 0;
    const int model = static_cast<int8_t>(data[0]), type = data[1] % 4, white = static_cast<int8_t>(data[2]);
    const int exFirst = static_cast<int8_t>(data[3]), exEnd = static_cast<int8_t>(data[4]);
    const int patches = data[5] % 64;
    size_t at = 6;
    auto take = [&]() {
        double v = 0.0;
        const size_t k = std::min(sizeof v, size - std::min(size, at));
        if (k > 0)
            std::memcpy(&v, data + at, k);
        at += sizeof v;
        return v;
    };
    std::unique_ptr<TolunFarbmanagementInterface> f(CreateTolunFarbmanagementInterface(16383));
    if (!f)
        return 0;
    CIE_XYZ c[4];
    for (CIE_XYZ& x : c) {
        x.X = take();
        x.Y = take();
        x.Z = take();
    }
    f->SetMonitorColor(&c[0], &c[1], &c[2], &c[3]);
    CIE_XYZ d50(0.3457, 0.3586, 0.2957);
    f->SetCalibrationColor(&d50);
    Sensor_RGBVektor rgb;
    CIE_XYZVektor xyz;
    for (int i = 0; i < patches; ++i) {
        const double r = take(), g = take(), b = take();
        rgb.AddRGB(r, g, b);
        const double X = take(), Y = take(), Z = take();
        xyz.AddXYZ(X, Y, Z);
    }
    f->SetColorCheckerXYZVektor(&xyz, type, white);
    IVektor ex(patches);
    f->SetCalibrationExcludeRange(&ex);
    f->SetCalibrationExcludeRange(exFirst, exEnd);
    CIE_LabVektor lab1, lab2;
    f->Kalibrierung(model, &rgb, &lab1, (data[5] & 64) ? &lab2 : nullptr);
    DMatrix m;
    f->GetTransformationsMatrixSensorMonitor(&m);
    CIE_XYZVektor part(8);
    part.count = 8;
    f->GetColorChecker240XYZVektor(&part);
    return 0;
}
