#pragma once

// Public interface of the piezo scan object: calibration of a sensor-shift scan (the shift between two shots and,
// over a grid of shots, corrected actuator positions) and assembly of the shots into full-colour planes. Every
// operation takes a method id that picks the variant; parameters are set and read as numbered blocks. Callers
// create the object with CreateTolunPiezoScanKalibrierungsInterface and delete it through this base.
//
// No thrown integer leaves an operation: a failed allocation returns 2, too little structure in a measurement 9,
// a cancel through the progress function 5. One caller at a time; the processing interface the object uses must
// not run elsewhere during a call, because its progress functions are parked meanwhile.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/interfaces/piezo/PiezoPxlPos.h"
#include "dravolinex/interfaces/piezo/ScanAssembly.h"

class TolunInterpolationsInterface;

namespace dlx::piezo {

// Parameter ids.
inline constexpr int kParamMeasure = 11001;    // 7 ints, 4 doubles: measurement settings and actuator bounds
inline constexpr int kParamScanFilter = 15001; // 2 ints: green detail shift, curvature smoothing setting
inline constexpr int kMeasureInts = 7;
inline constexpr int kMeasureDoubles = 4;
inline constexpr int kScanFilterInts = 2;

// Method ids.
inline constexpr int kAxis = 11002;         // axis shift measurement
inline constexpr int kAxisPerAxis = 11003;  // axis measurement with a threshold per axis
inline constexpr int kGradient = 11004;     // gradient-histogram measurement
inline constexpr int kAssembleBase = 15002; // placement, border mirror, statistics, plain output
inline constexpr int kAssembleRow = 15003;  // rotation placement of the row green; ScanFilter001; averaging 000
inline constexpr int kAssembleCol = 15004;  // rotation placement of the column green; ScanFilter002; averaging 001
inline constexpr int kThresholded = 15005;  // thresholded colour averaging; ScanFilter003
inline constexpr int kSmoothed = 15006;     // ScanFilter004 with the curvature smoothing

} // namespace dlx::piezo

class DLX_API TolunPiezoScanKalibrierungsInterface {
public:
    TolunPiezoScanKalibrierungsInterface() = default;
    TolunPiezoScanKalibrierungsInterface(const TolunPiezoScanKalibrierungsInterface&) = delete;
    TolunPiezoScanKalibrierungsInterface& operator=(const TolunPiezoScanKalibrierungsInterface&) = delete;
    virtual ~TolunPiezoScanKalibrierungsInterface() = default;

    virtual int GetVersion(int& major, int& minor, int& build) = 0;
    virtual int GetLastError() = 0;
    virtual int SetParameter(int id, int* ints, double* doubles) = 0;
    virtual int GetParameter(int id, int* ints, double* doubles) = 0;
    virtual int SetParameter(int id, void** value) = 0;
    virtual int GetParameter(int id, void** value) = 0;
    virtual int GetParameterLen(int id, int& ints, int& doubles) = 0;

    virtual int PositionsKorrektur(int id, CBereich_Offset* region, int shotsPerRow, int rows, CI2Matrix* shots,
                                   PiezoPxlPos* target, PiezoPxlPos* measured, double* means) = 0;
    virtual int DistanceMeasure(int id, CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, double& dx,
                                double& dy) = 0;

    virtual int AssembleStep(int id, int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                             CI2Matrix* B) = 0;
    virtual int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                             CI2Matrix* B) = 0;
    virtual int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                             CI2Matrix* G2, CI2Matrix* B) = 0;
    virtual int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                             CI2Matrix* G2, CI2Matrix* B, int limit, CI2Matrix* counts) = 0;
    virtual int CompleteAssemble(int id, int phase, RGBScanPosition* pos, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                                 CI2Matrix* P4) = 0;
    virtual int EvaluateScanStatistik(int id, RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* P1,
                                      CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, int low, int high, int classes,
                                      double* S1, double* S2, double* S3, double* S4) = 0;
    virtual int ScanBalance(int id, RGBScanPosition* pos, int black, int maximum, CI2Matrix* P1, CI2Matrix* P2,
                            CI2Matrix* P3, CI2Matrix* P4) = 0;
    virtual int ScanFilter(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                           CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) = 0;
    virtual int ScanOut(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                        CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) = 0;
    virtual int ScanFilter(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                           CI2Matrix* P4) = 0;
    virtual int ScanOut(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                        CI2Matrix* P4) = 0;

    virtual CTimeTable* GetZeittabelle(int id) = 0;
    virtual int BindeTolunIP() = 0;
    virtual int LoeseTolunIP() = 0;
};

// A new piezo scan object over ip (not owned), or over a processing interface of its own (maximum 16383) when ip
// is null. Throws std::bad_alloc when the object cannot be built.
DLX_API TolunPiezoScanKalibrierungsInterface*
CreateTolunPiezoScanKalibrierungsInterface(TolunInterpolationsInterface* ip = nullptr);
