#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface1.h"

#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/InterfaceMembers.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>

namespace ids = dlx::ids;
using namespace dlx::piezo;
using P1 = TolunPiezoScanKalibrierungsInterface1;

namespace {

constexpr int kMonitorId = 5;
constexpr int kVersionMajor = 1, kVersionMinor = 16, kVersionBuild = 9;
constexpr int kMaxGridShots = 4096; // the measurements refuse larger grids; keeps the expected total in range

// Parks the processing interface's progress functions for the scope of an operation.
class ParkScope {
public:
    explicit ParkScope(TolunPiezoScanKalibrierungsInterface& o) : o_(o) { o_.BindeTolunIP(); }
    ~ParkScope() { o_.LoeseTolunIP(); }
    ParkScope(const ParkScope&) = delete;
    ParkScope& operator=(const ParkScope&) = delete;

private:
    TolunPiezoScanKalibrierungsInterface& o_;
};

} // namespace

TolunPiezoScanKalibrierungsInterface* CreateTolunPiezoScanKalibrierungsInterface(TolunInterpolationsInterface* ip) {
    return new TolunPiezoScanKalibrierungsInterface1(ip);
}

P1::TolunPiezoScanKalibrierungsInterface1(TolunInterpolationsInterface* ip) {
    monitor_.id = kMonitorId;
    if (!ip) {
        ownedIp_.reset(CreateTolunInterpolationsInterface(16383));
        ip = ownedIp_.get();
    }
    ip_ = ip;
    gradient_ = std::make_unique<DistanceScanImage004>(ip);
    axis_ = std::make_unique<DistanceScanImage005>(ip);
    axisPerAxis_ = std::make_unique<DistanceScanImage006>(ip);
    timeTable_ = std::make_unique<CTimeTable>();
    gradient_->SetAblaufUeberwachung(&monitor_);
    axis_->SetAblaufUeberwachung(&monitor_);
    axisPerAxis_->SetAblaufUeberwachung(&monitor_);
    axisPerAxis_->GetParameter(measureInts_, measureDoubles_);
}

P1::~TolunPiezoScanKalibrierungsInterface1() {
    // The measurements hold the processing interface; they go before it.
    gradient_.reset();
    axis_.reset();
    axisPerAxis_.reset();
    timeTable_.reset();
    ownedIp_.reset();
}

int P1::GetVersion(int& major, int& minor, int& build) {
    major = kVersionMajor;
    minor = kVersionMinor;
    build = kVersionBuild;
    return 0;
}

int P1::GetLastError() {
    return 0;
}

int P1::SetParameter(int id, int* ints, double* doubles) {
    switch (id) {
    case ids::kParamReportInterval:
        if (ints)
            monitor_.reportInterval = std::max(1, ints[0]);
        break;
    case ids::kParamMaxGrey:
        if (ints) {
            maxGrauwert_ = ints[0];
            if (maxGrauwert_ > 0) {
                gradient_->maxGrauwert = maxGrauwert_;
                axis_->maxGrauwert = maxGrauwert_;
                axisPerAxis_->maxGrauwert = maxGrauwert_;
            }
        }
        break;
    case kParamMeasure:
        if (ints)
            std::copy_n(ints, kMeasureInts, measureInts_);
        if (doubles)
            std::copy_n(doubles, kMeasureDoubles, measureDoubles_);
        gradient_->SetParameter(ints, doubles);
        axis_->SetParameter(ints, doubles);
        axisPerAxis_->SetParameter(ints, doubles);
        break;
    case kParamScanFilter:
        if (ints)
            std::copy_n(ints, kScanFilterInts, scanFilter_);
        break;
    default:
        break;
    }
    return 0;
}

int P1::GetParameter(int id, int* ints, double* doubles) {
    switch (id) {
    case ids::kParamReportInterval:
        if (ints)
            ints[0] = monitor_.reportInterval;
        break;
    case ids::kParamMaxGrey:
        if (ints)
            ints[0] = maxGrauwert_;
        break;
    case kParamMeasure:
        if (ints)
            std::copy_n(measureInts_, kMeasureInts, ints);
        if (doubles)
            std::copy_n(measureDoubles_, kMeasureDoubles, doubles);
        break;
    default:
        break;
    }
    return 0;
}

int P1::SetParameter(int id, void** value) {
    if (!value)
        return 0;
    switch (id) {
    case ids::kParamProgressFn:
        monitor_.SetCountMsg(*value);
        break;
    case ids::kParamProgressFnCtx:
        monitor_.SetCountMsgmC(*value);
        break;
    case ids::kParamProgressContext:
        monitor_.context = *value;
        break;
    default:
        break;
    }
    return 0;
}

int P1::GetParameter(int id, void** value) {
    if (!value)
        return 0;
    monitor_.ReadPointerParameter(id, value);
    return 0;
}

// Block 1999 is 2 ints; every other id answers with the size of block 11001.
int P1::GetParameterLen(int id, int& ints, int& doubles) {
    if (id == ids::kParamMaxGrey) {
        ints = 2;
        doubles = 0;
    } else {
        ints = kMeasureInts;
        doubles = kMeasureDoubles;
    }
    return 0;
}

// Parks both progress functions of the processing interface: silencing only the plain one would leave a function
// with context reporting, and setting the plain one back would not bring a function with context back.
int P1::BindeTolunIP() {
    if (parked_)
        return 0;
    parkedFn_ = nullptr;
    parkedFnCtx_ = nullptr;
    ip_->GetParameter(ids::kParamProgressFn, &parkedFn_);
    ip_->GetParameter(ids::kParamProgressFnCtx, &parkedFnCtx_);
    void* none = nullptr;
    ip_->SetParameter(ids::kParamProgressFnCtx, &none);
    ip_->SetParameter(ids::kParamProgressFn, &none);
    parked_ = true;
    return 0;
}

// Gives the parked functions back; the plain one is set last, so it is the active one when both were installed.
// Without a parked state nothing changes.
int P1::LoeseTolunIP() {
    if (!parked_)
        return 0;
    parked_ = false;
    ip_->SetParameter(ids::kParamProgressFnCtx, &parkedFnCtx_);
    if (parkedFn_ || !parkedFnCtx_)
        ip_->SetParameter(ids::kParamProgressFn, &parkedFn_);
    return 0;
}

template <class Run> int P1::Framed(int expected, Run&& run) {
    ParkScope park(*this);
    return dlx::ifc::CatchInt([&] {
        monitor_.ResetCounter();
        monitor_.max = expected;
        const int result = run();
        monitor_.UpdatePixelCounter(expected);
        return result;
    });
}

// 11003: DistanceScanImage006; 11002: 005; 11004 and any other id: 004. Returns the measurement's result (0, -1
// for a grid or region it refuses), or 2, 9 or 5 as thrown inside.
int P1::PositionsKorrektur(int id, CBereich_Offset* region, int shotsPerRow, int rows, CI2Matrix* shots,
                           PiezoPxlPos* target, PiezoPxlPos* measured, double* means) {
    DistanceScanImage002& counter = id == kAxisPerAxis ? static_cast<DistanceScanImage002&>(*axisPerAxis_)
                                    : id == kAxis      ? static_cast<DistanceScanImage002&>(*axis_)
                                                       : *gradient_;
    const bool sane = shotsPerRow >= 0 && rows >= 0 && static_cast<long long>(shotsPerRow) * rows <= kMaxGridShots;
    const int expected = sane ? counter.GetMaxSendCount(shotsPerRow, rows) : 0;
    return Framed(expected, [&] {
        if (id == kAxisPerAxis)
            return axisPerAxis_->PositionsKorrektur(region, shotsPerRow, rows, shots, target, measured, means);
        if (id == kAxis)
            return axis_->PositionsKorrektur(region, shotsPerRow, rows, shots, target, measured, means);
        return gradient_->PositionsKorrektur(region, shotsPerRow, rows, shots, target, measured, means);
    });
}

// 11004: DistanceScanImage004; 11003: 006; 11002 and any other id: 005 (not the default of PositionsKorrektur).
int P1::DistanceMeasure(int id, CBereich_Offset* region, CI2Matrix* raw1, CI2Matrix* raw2, double& dx, double& dy) {
    if (id == kGradient)
        return Framed(gradient_->GetMaxSendCount(0, 0),
                      [&] { return gradient_->DistanceMeasure(region, raw1, raw2, dx, dy); });
    if (id == kAxisPerAxis)
        return Framed(axisPerAxis_->GetMaxSendCount(0, 0),
                      [&] { return axisPerAxis_->DistanceMeasure(region, raw1, raw2, dx, dy); });
    return Framed(axis_->GetMaxSendCount(0, 0), [&] { return axis_->DistanceMeasure(region, raw1, raw2, dx, dy); });
}

// 15003: AssembleScanImage001, 15004: 002, any other id: 000.
int P1::AssembleStep(int id, int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return Framed(0, [&] {
        if (id == kAssembleRow)
            return AssembleScanImage001(phase, pos, raw, R, G, B);
        if (id == kAssembleCol)
            return AssembleScanImage002(phase, pos, raw, R, G, B);
        return AssembleScanImage000(phase, pos, raw, R, G, B);
    });
}

int P1::AssembleStep(int, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    return Framed(0, [&] { return AssembleScanImage000(phase, pos, raw, R, G, B); });
}

int P1::AssembleStep(int, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2,
                     CI2Matrix* B) {
    return Framed(0, [&] { return AssembleScanImage000(phase, pos, raw, R, G1, G2, B); });
}

int P1::AssembleStep(int, int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1, CI2Matrix* G2,
                     CI2Matrix* B, int limit, CI2Matrix* counts) {
    return Framed(0, [&] { return AssembleScanImage000(phase, pos, raw, R, G1, G2, B, limit, counts); });
}

// 15002 mirrors the borders; any other id changes nothing and returns 0.
int P1::CompleteAssemble(int id, int phase, RGBScanPosition* pos, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3,
                         CI2Matrix* Q4) {
    return Framed(0, [&] {
        if (id != kAssembleBase)
            return 0;
        return EvaluateScanBorderMirrow000(phase, pos, Q1, Q2, Q3, Q4);
    });
}

// The statistics over [low, high - 1].
int P1::EvaluateScanStatistik(int, RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* Q1, CI2Matrix* Q2,
                              CI2Matrix* Q3, CI2Matrix* Q4, int low, int high, int classes, double* S1, double* S2,
                              double* S3, double* S4) {
    const int upper = high == INT32_MIN ? high : high - 1;
    return Framed(
        0, [&] { return EvaluateScanStatistik000(pos, region, Q1, Q2, Q3, Q4, low, upper, classes, S1, S2, S3, S4); });
}

// Statistics over the whole of P1's size in [2 black, maximum - 1], gains, balance in place; the sum of the three
// results. -1 before any work for a missing record or plane, or a record of more shot positions than the gain
// tables hold.
int P1::ScanBalance(int, RGBScanPosition* pos, int black, int maximum, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3,
                    CI2Matrix* Q4) {
    if (!pos || !Q1)
        return -1;
    const long long classes = static_cast<long long>(pos->xStep) * pos->yStep;
    if (pos->xStep < 1 || pos->yStep < 1 || classes > kMaxScanClasses)
        return -1;
    const int n = static_cast<int>(classes);
    return Framed(0, [&] {
        double S[4][kMaxScanClasses] = {}, F[4][kMaxScanClasses] = {};
        CBereich_Offset whole;
        whole.Init(0, 0, Q1->columns - 1, Q1->rows - 1);
        const long long low = 2LL * black, high = static_cast<long long>(maximum) - 1;
        int sum = EvaluateScanStatistik000(pos, &whole, Q1, Q2, Q3, Q4, dlx::ClampTo<int>(low, INT32_MIN, INT32_MAX),
                                           dlx::ClampTo<int>(high, INT32_MIN, INT32_MAX), n, S[0], S[1], S[2], S[3]);
        sum += EvaluateScanBalance000(n, black, S[0], S[1], S[2], S[3], F[0], F[1], F[2], F[3]);
        sum += ScanBalance002(pos, black, maximum, n, F[0], F[1], F[2], F[3], Q1, Q2, Q3, Q4);
        return sum;
    });
}

// 15003 to 15006: ScanFilter001 to 004 (15005 and 15006 with block 15001's shift, 15006 with its setting); any
// other id ScanFilter000.
int P1::ScanFilter(int id, CBereich* region, int maximum, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3, CI2Matrix* Q4,
                   CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    return Framed(0, [&] {
        switch (id) {
        case kAssembleRow:
            return ScanFilter001(region, maximum, Q1, Q2, Q3, Q4, O1, O2, O3);
        case kAssembleCol:
            return ScanFilter002(region, maximum, Q1, Q2, Q3, Q4, O1, O2, O3);
        case kThresholded:
            return ScanFilter003(region, maximum, scanFilter_[0], Q1, Q2, Q3, Q4, O1, O2, O3);
        case kSmoothed:
            return ScanFilter004(region, maximum, scanFilter_[0], scanFilter_[1], Q1, Q2, Q3, Q4, O1, O2, O3);
        default:
            return ScanFilter000(region, Q1, Q2, Q3, Q4, O1, O2, O3);
        }
    });
}

// 15003 to 15005: the green merge into O2 (plain mean into O3), then red into O1 and blue into O3 refined with O2
// by ScanMittelungFarbe000 to 002 (002 with block 15001's shift); the first refusal ends the call. Any other id:
// ScanOut000.
int P1::ScanOut(int id, CBereich* region, int maximum, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3, CI2Matrix* Q4,
                CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3) {
    return Framed(0, [&] {
        if (id != kAssembleRow && id != kAssembleCol && id != kThresholded)
            return ScanOut000(region, Q1, Q2, Q3, Q4, O1, O2, O3);
        auto colour = [&](CI2Matrix* K, CI2Matrix* out) {
            if (id == kAssembleRow)
                return ScanMittelungFarbe000(region, maximum, K, O2, out);
            if (id == kAssembleCol)
                return ScanMittelungFarbe001(region, maximum, K, O2, out);
            return ScanMittelungFarbe002(region, maximum, scanFilter_[0], K, O2, out);
        };
        if (const int rc = ScanMittelungGruen000(region, Q2, Q3, O2, O3); rc != 0)
            return rc;
        if (const int rc = colour(Q1, O1); rc != 0)
            return rc;
        return colour(Q4, O3);
    });
}

// The four-plane filter with block 15001's shift and setting.
int P1::ScanFilter(int, CBereich* region, int maximum, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3, CI2Matrix* Q4) {
    return Framed(0, [&] { return ScanFilter004(region, maximum, scanFilter_[0], scanFilter_[1], Q1, Q2, Q3, Q4); });
}

// 15005: greens merged into P2, then red P1 and blue P4 refined in place with P2 and block 15001's shift; the
// first refusal ends the call. Any other id: P2 := (P3 + P2) >> 1, 0 (-1 for missing or unequal planes).
int P1::ScanOut(int id, CBereich* region, int maximum, CI2Matrix* Q1, CI2Matrix* Q2, CI2Matrix* Q3, CI2Matrix* Q4) {
    return Framed(0, [&] {
        if (id == kThresholded) {
            if (const int rc = ScanMittelungGruen001(region, Q2, Q3); rc != 0)
                return rc;
            if (const int rc = ScanMittelungFarbe003(region, maximum, scanFilter_[0], Q1, Q2); rc != 0)
                return rc;
            return ScanMittelungFarbe003(region, maximum, scanFilter_[0], Q4, Q2);
        }
        if (!Q2 || !Q3 || Q2->empty() || Q3->empty())
            return -1;
        return BildSummeShift(1, Q3, Q2) == 0 ? 0 : -1;
    });
}

CTimeTable* P1::GetZeittabelle(int id) {
    switch (id) {
    case kAxis:
        return axis_->ZeitTabelle();
    case kAxisPerAxis:
        return axisPerAxis_->ZeitTabelle();
    case kGradient:
        return gradient_->ZeitTabelle();
    default:
        return timeTable_.get();
    }
}
