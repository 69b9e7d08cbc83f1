// Caller chart vectors, whites, exclusions and model numbers of any content through the colour management
// interface's calibration road and its matrix reads; then caller spectra, ranges, chart spectra, planes and row
// counts through the spectral operations, the comparison charts and the quality reports.
#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "dravolinex/colour/TolunFarbmanagementInterface1.h"
#include "dravolinex/colour/XYZRGBVergleich000.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
    auto owned = std::make_unique<TolunFarbmanagementInterface1>(16383);
    TolunFarbmanagementInterface* f = owned.get();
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

    // Spectra: ranges and lengths of any value (two signed bytes each, scaled), wavelengths read back.
    auto byte = [&]() {
        const int v = at < size ? static_cast<int8_t>(data[at]) : 0;
        ++at;
        return v;
    };
    const int first = 300 + 4 * byte(), last = first + 8 * byte(), step = byte() / 8;
    const int len = (byte() & 63);
    DVektor light(len), filter(len);
    Sensor_RGBVektor rgbSpectrum;
    CIE_XYZVektor xyzSpectrum;
    for (int k = 0; k < len; ++k) {
        light.data[k] = take();
        filter.data[k] = take();
        rgbSpectrum.AddRGB(take(), take(), take());
        xyzSpectrum.AddXYZ(take(), take(), take());
    }
    f->SetLichtSpektrum(&light, first, last, step);
    f->SetFilterSpektrum(&filter, first, last, step);
    f->SetRGBSpektrum(&rgbSpectrum, first, last, step);
    if (data[5] & 128)
        f->SetXYZSpektrum(&xyzSpectrum, first, last, step);
    else
        f->CreateTageslichtSpektrum(3000.0 + 100.0 * (byte() + 128), first, last, step);
    double v0, v1, v2;
    for (int i = 0; i < 4; ++i) {
        const int l = first + 10 * byte();
        owned->GetXYZSpektrumWert(l, v0, v1, v2);
        owned->GetRGBSpektrumWert(l, v0, v1, v2);
        owned->GetLichtSpektrumWert(l, v0);
        owned->GetFilterSpektrumWert(l, v0);
    }
    Sensor_RGBVektor product;
    f->GetRGBFilterLichtSpektrum(&product, byte() & 1);
    CIE_XYZ xyzWhite;
    Sensor_RGB rgbWhite;
    f->BerechneXYZWeissAusSpektren(&xyzWhite);
    f->BerechneRGBWeissAusSpektren(&rgbWhite);

    // Chart spectra of any shape and content.
    // Few columns: the sensor-spectra solve inverts a columns x columns matrix by up to 1000 iterations.
    const int sRows = byte() & 31, sCols = byte() & 15;
    std::vector<uint16_t> spectra(static_cast<size_t>(sRows) * sCols);
    for (uint16_t& v : spectra) {
        v = static_cast<uint16_t>(byte() * 251);
    }
    CI2Matrix sm;
    sm.Init(sRows, sCols, spectra.data());
    f->SetFarbtafelSpektrum(&sm, 1, byte());
    f->BerechneRGBSpektrenAusFarbtafel();
    CIE_LabVektor lab3;
    if (data[5] & 32)
        f->FarbtafelSpektrenKalibrierung(byte(), &lab3, nullptr);
    else
        f->SpektrenKalibrierung(byte() & 3, &lab3);

    // Reports into planes of exactly their size, rows of any value.
    const int pRows = 1 + (byte() & 63), pCols = 1 + (byte() & 127);
    std::vector<uint16_t> planes[3];
    CI2Matrix pl[3];
    for (int i = 0; i < 3; ++i) {
        planes[i].assign(static_cast<size_t>(pRows) * pCols, 0);
        pl[i].Init(pRows, pCols, planes[i].data());
    }
    const int rows = byte();
    CIE_LabVektor lab4;
    f->KalibrierungsGuete(model, &pl[0], &pl[1], &pl[2]);
    f->KalibrierungsGuete(model, rows, &pl[0], &pl[1], &pl[2], &lab4);
    f->KalibrierungsGueteXYZ(model, rows, &pl[0], &pl[1], &pl[2], &lab4);
    f->KalibrierungsGueteB(&rgb, rows, &pl[0], &pl[1], &pl[2], &lab4);
    f->KalibrierungsGueteS1(model, rows, &pl[0], &pl[1], &pl[2], &lab4);
    f->KalibrierungsGueteS2(model, rows, &pl[0], &pl[1], &pl[2], &lab4);
    f->KalibrierungsGueteSpektren(model, &pl[0], &pl[1], &pl[2], byte() & 1);
    f->ShowXYZFarbtafel(rows, &pl[0], &pl[1], &pl[2]);
    f->ShowRGBFarbtafel(rows, &pl[0], &pl[1], &pl[2]);
    ColorTableSearch_Prm prm;
    prm.corner0Row = byte(), prm.corner0Col = byte();
    prm.corner1Row = byte(), prm.corner1Col = byte();
    prm.corner2Row = byte(), prm.corner2Col = byte();
    prm.corner3Row = byte(), prm.corner3Col = byte();
    prm.lineCount = byte() & 7;
    prm.patchesPerLine = byte() & 7;
    prm.halfRows = byte() & 7;
    prm.halfCols = byte() & 7;
    f->SetCCFarbtafelSuchePrm(&prm);
    f->FarbGuete(&pl[0], &pl[1], &pl[2], &pl[0], &pl[1], &pl[2], &lab4);

    // The painter and its rectangle fill on their own.
    XYZRGBVergleich000 painter(byte(), byte());
    painter.Init(&pl[0], &pl[1], &pl[2]);
    painter.FarbvergleichsTafel(&xyz);
    CBereich area;
    area.firstRow = byte() * 3, area.lastRow = byte() * 3, area.firstColumn = byte() * 3, area.lastColumn = byte() * 3;
    SetRectInI2MatrixAufWert(&area, &pl[1], byte() * 1000);
    return 0;
}
