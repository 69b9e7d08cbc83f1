#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/interfaces/piezo/DistanceScanImage.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface.h"

#include <memory>

// The piezo scan object: three shift measurements sharing this object's monitor, and the scan assembly routines
// dispatched by method id. Every operation parks the processing interface's progress functions while it runs, so
// the green interpolations inside report nothing of their own, and gives them back on every way out.
class DLX_API TolunPiezoScanKalibrierungsInterface1 : public TolunPiezoScanKalibrierungsInterface {
public:
    explicit TolunPiezoScanKalibrierungsInterface1(TolunInterpolationsInterface* ip);
    ~TolunPiezoScanKalibrierungsInterface1() override;

    int GetVersion(int& major, int& minor, int& build) override;
    int GetLastError() override;
    int SetParameter(int id, int* ints, double* doubles) override;
    int GetParameter(int id, int* ints, double* doubles) override;
    int SetParameter(int id, void** value) override;
    int GetParameter(int id, void** value) override;
    int GetParameterLen(int id, int& ints, int& doubles) override;

    int PositionsKorrektur(int id, CBereich_Offset* region, int shotsPerRow, int rows, CI2Matrix* shots,
                           PiezoPxlPos* target, PiezoPxlPos* measured, double* means) override;
    int DistanceMeasure(int id, CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, double& dx,
                        double& dy) override;

    int AssembleStep(int id, int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                     CI2Matrix* B) override;
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                     CI2Matrix* B) override;
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                     CI2Matrix* G2, CI2Matrix* B) override;
    int AssembleStep(int id, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                     CI2Matrix* G2, CI2Matrix* B, int limit, CI2Matrix* counts) override;
    int CompleteAssemble(int id, int phase, RGBScanPosition* pos, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                         CI2Matrix* P4) override;
    int EvaluateScanStatistik(int id, RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* P1, CI2Matrix* P2,
                              CI2Matrix* P3, CI2Matrix* P4, int low, int high, int classes, double* S1, double* S2,
                              double* S3, double* S4) override;
    int ScanBalance(int id, RGBScanPosition* pos, int black, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                    CI2Matrix* P4) override;
    int ScanFilter(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                   CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) override;
    int ScanOut(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) override;
    int ScanFilter(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                   CI2Matrix* P4) override;
    int ScanOut(int id, CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                CI2Matrix* P4) override;

    CTimeTable* GetZeittabelle(int id) override;
    int BindeTolunIP() override;
    int LoeseTolunIP() override;

    // The measurement objects, for callers that read their state.
    DistanceScanImage004& Gradient() noexcept { return *gradient_; }
    DistanceScanImage005& Axis() noexcept { return *axis_; }
    DistanceScanImage006& AxisPerAxis() noexcept { return *axisPerAxis_; }
    AblaufUeberwachung& Monitor() noexcept { return monitor_; }

private:
    // The common frame: park, reset, expected total, run, add the total on a normal return, give back. A thrown
    // int or failed allocation is returned instead.
    template <class Run> int Framed(int expected, Run&& run);

    std::unique_ptr<TolunInterpolationsInterface> ownedIp_; // destroyed last: the measurements use it
    std::unique_ptr<DistanceScanImage004> gradient_;
    std::unique_ptr<DistanceScanImage005> axis_;
    std::unique_ptr<DistanceScanImage006> axisPerAxis_;
    int measureInts_[dlx::piezo::kMeasureInts] = {};
    double measureDoubles_[dlx::piezo::kMeasureDoubles] = {};
    int scanFilter_[dlx::piezo::kScanFilterInts] = {};
    int maxGrauwert_ = 0;
    std::unique_ptr<CTimeTable> timeTable_;
    AblaufUeberwachung monitor_{0};
    TolunInterpolationsInterface* ip_ = nullptr;
    // The processing interface's progress functions while an operation runs.
    void* parkedFn_ = nullptr;
    void* parkedFnCtx_ = nullptr;
    bool parked_ = false;
};
