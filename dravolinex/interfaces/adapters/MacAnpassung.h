#pragma once

#include "dravolinex/colour/ChartSampling.h"
#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/IVektor.h"
#include "dravolinex/foundation/Sensor_RGB.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"

#include <memory>

// A fixed path through the processing library for one raw frame: bound at construction to the caller's raw
// buffer, three output planes and an area, it interpolates with the sieve step and removes bad pixels, over a
// processing interface of its own. The buffers stay the caller's and must outlive the object. One thread at a
// time.
class DLX_API MacAnpassung {
public:
    CI2Matrix raw;              // height rows of width columns
    CI2Matrix red, green, blue; // the area's rows and columns
    int sieveSwitch = 1;        // block 2000 int 0
    int sieveVariant = 1;       // block 2000 int 1
    // Block 4001 as (centre, width) pairs.
    int pairs[8] = {10, 20, 4500, 1000, 10, 20, 4500, 1000};
    CBereich_Offset area; // the caller's area, flag cleared (empty without one)
    std::unique_ptr<TolunInterpolationsInterface> iface;

    MacAnpassung(unsigned short* raw, unsigned short* r, unsigned short* g, unsigned short* b, CBereich_Offset* area,
                 int width, int height);
    virtual ~MacAnpassung();
    MacAnpassung(const MacAnpassung&) = delete;
    MacAnpassung& operator=(const MacAnpassung&) = delete;

    // The sieve settings and limits pushed, then the interpolation 2133 into the planes. The interface's result.
    int Interpolate();
    // Blinking pixels searched (259, block 251 ints 9 and 10 set to 100 and 500) and corrected (509) in the raw
    // frame. Return 0.
    int RemoveBadPixels();
    int RemoveBadPixelsNew();
    // The caller's list corrected in the raw frame (509). The interface's result.
    int RemoveBlemishes(CBlemishPixel2* list);
    // The interface's plain progress function, reported at every unit. The second set's result.
    int SetProgressFunction(void* fn);

private:
    int ints_[64] = {};
    double doubles_[16] = {};
    void Read(int id);
};

// The settings and result of one colour calibration over a colour management interface of its own: calibrates
// from a chart image or from measured patch values and converts colour planes to XYZ or monitor RGB. Every
// operation returns 0; the colour management results are not examined. One thread at a time.
class DLX_API MacAnpassungFM {
public:
    int chartType = 1;
    int whiteIndex = 113;
    CIE_XYZVektor chartXYZ{240}; // 240 target colours, written by the caller
    IVektor exclusion{240};      // 1 excludes a patch from the fit
    CIE_LabVektor lab{1};        // filled by the calibrations
    int model = 0;
    DMatrix matrix{3, 3}; // identity until calibrated
    CIE_XYZ white{0.0, 0.0, 0.0};
    Sensor_RGB sensorWhite{0.0, 0.0, 0.0};
    // Chromaticities (x, y, 1 - x - y).
    CIE_XYZ calibrationColour{0.3127, 0.3291, 0.358};
    CIE_XYZ monitorRed{0.64, 0.33, 0.03};
    CIE_XYZ monitorGreen{0.29, 0.70, 0.01};
    CIE_XYZ monitorBlue{0.15, 0.06, 0.79};
    CIE_XYZ monitorWhite{0.3127, 0.3291, 0.358};
    ColorCheckerTafelsuche_Prm search;
    std::unique_ptr<TolunFarbmanagementInterface> iface;

    MacAnpassungFM();
    virtual ~MacAnpassungFM();
    MacAnpassungFM(const MacAnpassungFM&) = delete;
    MacAnpassungFM& operator=(const MacAnpassungFM&) = delete;

    // The chart settings pushed, the chart searched in the raw image (Bayer phase 0) and fitted; the result into
    // model, matrix, white and sensor white.
    int FarbkalibrierungAusBild(CI2Matrix* chartImage);
    int FarbkalibrierungAusVektor(Sensor_RGBVektor* patches);
    // Each pixel of r, g, b (row-major, r's size) to X, Y, Z, truncated toward zero and held to 0 .. 65535
    // (NaN gives 0). The planes must hold r's pixel count.
    int FarbtransformationRGBnachXYZ(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, CI2Matrix* x, CI2Matrix* y,
                                     CI2Matrix* z);
    // The three planes to monitor RGB in place.
    int FarbtransformationRGBnachMonitor(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b);
    // The exclusion list re-made with n entries, all 0.
    int InitAusblendVektor(int n);

private:
    void PushChart();
};
