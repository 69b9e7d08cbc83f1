#pragma once

#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/RGBrgbErweiterung.h"
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

#include <cstdint>

// Comparison charts: each chart patch becomes a cell of three 16-bit planes, the reference colour and the camera
// colour side by side, each with an inset of the other; most forms also give the Lab difference per patch
// (reference minus camera). Patches are visited column by column, top to bottom; colour vectors answer their
// first entry past their end. Colours are truncated toward zero and clamped to 0 .. 16383 (NaN paints 0).

// A patch colour.
class DLX_API RGBIntTripel {
public:
    int32_t r = 0, g = 0, b = 0;
    RGBIntTripel() = default;
    RGBIntTripel(int red, int green, int blue) : r(red), g(green), b(blue) {}
    virtual ~RGBIntTripel() = default;
    RGBIntTripel(const RGBIntTripel&) = default;
    RGBIntTripel& operator=(const RGBIntTripel&) = default;
    int Set(int red, int green, int blue) {
        r = red;
        g = green;
        b = blue;
        return 1;
    }
};

// Fills the inclusive rectangle of the plane with the low 16 bits of value. Each side is clipped to the plane;
// a side lying wholly outside fills the nearest row or column. An empty plane is left alone. 1.
DLX_API int SetRectInI2MatrixAufWert(CBereich* area, CI2Matrix* plane, int value);

// The painter: borrows three planes and paints one chart form into them. A painter of fewer than one row or
// column paints nothing and its operations return -1.
class DLX_API XYZRGBVergleich000 {
public:
    XYZRGBVergleich000(int rows, int columns);
    virtual ~XYZRGBVergleich000() = default;
    XYZRGBVergleich000(const XYZRGBVergleich000&) = delete;
    XYZRGBVergleich000& operator=(const XYZRGBVergleich000&) = delete;

    // Binds the planes; the canvas and cell sizes follow the red plane. 1, or -1 without rows or columns.
    virtual int Init(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b);
    // One cell: frame, a above with a square of b, b below with a square of a. 1, or -1 before Init.
    virtual int FarbfeldMalen(int row, int column, RGBIntTripel* a, RGBIntTripel* b);

    // Plain patches of stored values.
    virtual int FarbvergleichsTafel(FarbTripelVektor* v);
    // m2 xyz against (m2 m1) times the terms of t.
    virtual int FarbvergleichsTafel(FarbTripelVektor* xyz, RGBErweiterungVektor* t, DMatrix* m1, DMatrix* m2);
    // The same with the Lab difference of xyz against m1 times the terms, white w.
    virtual int FarbvergleichsTafel(FarbTripelVektor* xyz, RGBErweiterungVektor* t, DMatrix* m1, DMatrix* m2,
                                    CIE_XYZ* w, CIE_LabVektor* out);
    // m2 xyz against (m2 m1) through the expansion e; Lab of xyz against m1 through e, white w.
    virtual int FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e, DMatrix* m1,
                                    DMatrix* m2, CIE_XYZ* w, CIE_LabVektor* out);
    // (m2 wm) xyz against (m2 m1) through e; Lab of wm xyz against m1 through e, white the camera's white patch.
    virtual int FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e, DMatrix* m1,
                                    DMatrix* m2, DMatrix* wm, int wi, CIE_LabVektor* out);
    // As the previous form with the adapted reference white wm xyz[wi] as the Lab white.
    virtual int FarbvergleichsTafelXYZ(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e, DMatrix* m1,
                                       DMatrix* m2, DMatrix* wm, int wi, CIE_LabVektor* out);
    // An RGB vector already in the space of m (XYZ to RGB): the reference scaled to the camera white.
    virtual int FarbvergleichsTafelB(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, DMatrix* m, int wi,
                                     CIE_LabVektor* out);
    // Four colour transforms: t1, t2 take sensor RGB, t3, t4 XYZ; t2 and t4 give display values in 0 .. 1.
    virtual int FarbvergleichsTafel(CIE_XYZVektor* xyz, Sensor_RGBVektor* rgb, TolunFarbtransformationsInterface* t1,
                                    TolunFarbtransformationsInterface* t2, TolunFarbtransformationsInterface* t3,
                                    TolunFarbtransformationsInterface* t4, int wi, CIE_LabVektor* out);
    // The xYy (ComputeXYZ) and xIy (ComputeXYZ1) models on the 12 x 20 patches of the 240-patch chart.
    virtual int FarbvergleichsTafel(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* m1,
                                    DMatrix* m2);
    virtual int FarbvergleichsTafel1(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* m1,
                                     DMatrix* m2);

    CI2Matrix* redPlane = nullptr;
    CI2Matrix* greenPlane = nullptr;
    CI2Matrix* bluePlane = nullptr;
    RGBIntTripel frameColour{0, 0, 0};
    int32_t rows;
    int32_t columns;
    int32_t width = 1000;
    int32_t height = 600;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t insetX = 4;
    int32_t insetY = 4;
    int32_t partsX = 3; // not read: the inner width is divided by 3
    int32_t partsY = 2;
    uint8_t flag = 1;

private:
    bool ready() const { return rows >= 1 && columns >= 1 && redPlane && greenPlane && bluePlane; }
    void Fill(long long r0, long long c0, long long r1, long long c1, const RGBIntTripel& c);
    int RGBrgbChart(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* m1, DMatrix* m2,
                    bool intensity);
    int ExpansionChart(FarbTripelVektor* xyz, Sensor_RGBVektor* rgb, RGBErweiterung001* e, DMatrix* m1, DMatrix* m2,
                       DMatrix* wm, const CIE_XYZ* white, int wi, bool adaptedWhite, CIE_LabVektor* out);
};
