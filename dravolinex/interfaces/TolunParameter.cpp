// The parameter protocol of the processing interface: blocks of ints and doubles set and read by id, the block
// lengths callers size their arrays by, and the progress function pointers.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>

using dlx::ifc::Block;
using namespace dlx::ifc;
namespace ids = dlx::ids;
namespace dd = dlx::defects;
namespace di = dlx::interp;

using I1 = TolunInterpolationsInterface1;

// Counts are what SetParameter reads and GetParameter writes; the slice of the block they address follows them.
// clang-format off
const I1::ParamRow I1::kParamRows[] = {
    {{1, 2, 5, 7, 9, 10}, Block::DefectSearch, 0, dd::kSearchBlockInts, 0, dd::kSearchBlockDoubles, kToDefectSearch,
     &I1::AfterDefectSearch, &I1::PatchDefectSearch},
    {{251, 252, 253, 254}, Block::Blinker, 0, dd::kBlinkerBlockInts, 0, dd::kBlinkerBlockDoubles, kToBlinker},
    {{501, 503, 504, 505, 506, 507, 508, 509}, Block::Correction, 0, dd::kCorrectionBlockInts, 0,
     dd::kCorrectionBlockDoubles, kToCorrection},
    {{ids::kParamSieveSwitches}, Block::Interpolation, di::kInterpSieveOn, 2, 0, 0, 0, &I1::AfterSieveSwitches},
    {{ids::kParamReportInterval}, Block::ReportInterval, 0, 1, 0, 0, 0, &I1::AfterReportInterval,
     &I1::PatchReportInterval},
    {{ids::kParamMaxGrey, ids::kParamMaxGrey2}, Block::MaxGrey, 0, 1, 0, 0, 0, &I1::AfterMaxGrey},
    {{ids::kParamInterpolation}, Block::Interpolation, 0, di::kInterpBlockInts, 0, di::kInterpBlockDoubles,
     kToInterpolation, &I1::AfterInterpolation},
    {{ids::kParamCurvatureSetting}, Block::Interpolation, di::kInterpCurvatureSetting, 1, 0, 0, kToCurvature},
    {{ids::kParamInterpDouble}, Block::Interpolation, 0, 0, di::kInterpDouble030, 1, kToInterpDouble},
    {{ids::kParam030Setting}, Block::Interpolation, di::kInterp030Setting, 1, 0, 0, kTo030Setting},
    {{ids::kParamHighFrameBorder}, Block::HighFrameBorder, 0, 1, 0, 0, 0, &I1::AfterHighFrameBorder},
    {{ids::kParamSieve}, Block::Sieve, 0, 8, 0, 0, kToSieve},
    {{ids::kParamSieveLow}, Block::Sieve, 0, 4, 0, 0, kToSieveLow},
    {{ids::kParamSieveHigh}, Block::Sieve, 4, 4, 0, 0, kToSieveHigh},
    {{ids::kParamBinning, ids::kParamBinning2}, Block::Binning, 0, 6, 0, 0, 0, &I1::AfterBinning},
    {{ids::kParamNoise}, Block::Noise, 0, 40, 0, 6, kToNoise},
    {{ids::kParamBandpass}, Block::Bandpass, 0, 4, 0, 0, kToBandpass},
    {{ids::kParamSigma}, Block::Sigma, 0, 2, 0, 0, kToSigma},
    {{ids::kParamSharpening}, Block::Sharpening, 0, 10, 0, 0},
    {{ids::kParamDesaturation}, Block::Desaturation, 0, 0, 0, 9},
    {{ids::kParamSmear}, Block::Smear, 0, 1, 0, 3},
    {{ids::kParamDynamics}, Block::Dynamics, 0, 0, 0, 5, 0, &I1::AfterDynamics},
    {{ids::kParamSeam}, Block::Seam, 0, 3, 0, 1},
    {{ids::kParamSubsampling}, Block::Subsampling, 0, 2, 0, 0},
};
// clang-format on

// The lengths a caller sizes its arrays by; every id not listed gets the largest pair, so such a caller always
// has room for any block.
const I1::LenRow I1::kLenRows[] = {
    {{1, 2, 5, 7, 9, 10}, 5, 11},
    {{251, 252, 253, 254}, 21, 3},
    {{501, 503, 504, 505, 506, 507, 508, 509}, 4, 1},
    {{ids::kParamMaxGrey}, 2, 0},
    {{ids::kParamInterpolation}, 9, 1},
    {{ids::kParamSieve}, 8, 0},
    {{ids::kParamBinning, ids::kParamBinning2}, 6, 0},
    {{ids::kParamNoise}, 40, 6},
    {{ids::kParamBandpass}, 4, 0},
    {{ids::kParamSharpening}, 10, 0},
};
namespace {
constexpr int kLenDefaultInts = 40, kLenDefaultDoubles = 11;
}

static_assert(dlx::ifc::kBlockInts >= 40 && dlx::ifc::kBlockDoubles >= 11);

bool I1::ParamRow::Names(int id) const noexcept {
    return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

const I1::ParamRow* I1::FindParam(int id) noexcept {
    for (const ParamRow& row : kParamRows)
        if (row.Names(id))
            return &row;
    return nullptr;
}

void I1::HandOnTo(uint32_t receivers) {
    if (receivers == 0)
        return;
    for (const MemberRow& row : rows_)
        if ((row.facts.receives & receivers) != 0)
            row.port->HandOnBlock(Store(row.facts.block).ints, Store(row.facts.block).doubles);
}

// Returns 0 for every id. Unlisted ids change nothing; so does a call whose array is null where the id's row
// reads from it.
int I1::SetParameter(int id, int* ints, double* doubles) {
    const ParamRow* row = FindParam(id);
    if (!row || (row->intCount > 0 && !ints) || (row->doubleCount > 0 && !doubles))
        return 0;
    BlockStore& s = Store(row->block);
    std::copy_n(ints, row->intCount, s.ints + row->intFirst);
    std::copy_n(doubles, row->doubleCount, s.doubles + row->doubleFirst);
    if (row->afterSet)
        (this->*row->afterSet)();
    HandOnTo(row->handOn);
    return 0;
}

// Returns 0 for every id. Unlisted ids, and a null array where the id's row writes into it, write nothing.
int I1::GetParameter(int id, int* ints, double* doubles) {
    const ParamRow* row = FindParam(id);
    if (!row || (row->intCount > 0 && !ints) || (row->doubleCount > 0 && !doubles))
        return 0;
    const BlockStore& s = Store(row->block);
    std::copy_n(s.ints + row->intFirst, row->intCount, ints);
    std::copy_n(s.doubles + row->doubleFirst, row->doubleCount, doubles);
    if (row->patchGet)
        (this->*row->patchGet)(ints, doubles);
    return 0;
}

int I1::GetParameterLen(int id, int& ints, int& doubles) {
    ints = kLenDefaultInts;
    doubles = kLenDefaultDoubles;
    for (const LenRow& row : kLenRows)
        if (id != 0 && std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end()) {
            ints = row.ints;
            doubles = row.doubles;
        }
    return 0;
}

void I1::AfterDefectSearch() {
    const BlockStore& s = Store(Block::DefectSearch);
    clusterSwitch_ = s.ints[dd::kSearchPixelStepOn] != 0;
    columnSwitch_ = s.ints[dd::kSearchColumnStepOn] != 0;
}

void I1::PatchDefectSearch(int* ints, double*) {
    ints[dd::kSearchColumnStepOn] = columnSwitch_ ? 1 : 0;
    ints[dd::kSearchPixelStepOn] = clusterSwitch_ ? 1 : 0;
}

void I1::AfterSieveSwitches() {
    const BlockStore& s = Store(Block::Interpolation);
    sieveSwitch_ = s.ints[di::kInterpSieveOn] != 0;
    sieveVariant_ = s.ints[di::kInterpSieveVariant] != 0;
}

void I1::AfterReportInterval() {
    int& v = Store(Block::ReportInterval).ints[0];
    v = std::max(v, 1);
    monitor_.reportInterval = v;
    for (const MemberRow& row : rows_)
        if (row.facts.ownCounter)
            row.port->SetReportInterval(v);
}

void I1::PatchReportInterval(int* ints, double*) {
    ints[0] = monitor_.reportInterval;
}

// The interface's maximum takes the value in any case; the algorithms only a usable one.
void I1::AfterMaxGrey() {
    maxChanged_ = true;
    const int maximum = Store(Block::MaxGrey).ints[0];
    if (maximum >= 1)
        GiveMaximumToSinks(maximum, false);
}

void I1::AfterInterpolation() {
    AfterSieveSwitches();
    borderSwitch_ = Store(Block::Interpolation).ints[di::kInterpBorderOn];
}

void I1::AfterHighFrameBorder() {
    highFrameBorder_ = Store(Block::HighFrameBorder).ints[0];
}

void I1::AfterBinning() {
    const BlockStore& s = Store(Block::Binning);
    binning_.SetFactor(s.ints[0]);
    binningLowPass_ = s.ints[kBinningLowPass] != 0;
    std::copy_n(s.ints + kBinningSettingsFirst, kBinningSettings, binningInts_);
}

void I1::AfterDynamics() {
    dynamicsChanged_ = true;
}

// The pointer ids reach the monitor and every member with its own counter. Returns 0; unlisted ids and a null
// argument change nothing.
int I1::SetParameter(int id, void** pointer) {
    if (!pointer)
        return 0;
    void* p = *pointer;
    switch (id) {
    case ids::kParamProgressFn:
        monitor_.SetCountMsg(p);
        for (const MemberRow& row : rows_)
            if (row.facts.ownCounter)
                row.port->InstallCountFn(p);
        break;
    case ids::kParamProgressFnCtx:
        monitor_.SetCountMsgmC(p);
        for (const MemberRow& row : rows_)
            if (row.facts.ownCounter)
                row.port->InstallCountFnCtx(p);
        break;
    case ids::kParamProgressContext:
        monitor_.context = p;
        for (const MemberRow& row : rows_)
            if (row.facts.ownCounter)
                row.port->SetCountContext(p);
        break;
    default:
        break;
    }
    return 0;
}

// Returns 0; writes the monitor's pointer for 1002, 1004 and 1005 only.
int I1::GetParameter(int id, void** pointer) {
    if (!pointer)
        return 0;
    monitor_.ReadPointerParameter(id, pointer);
    return 0;
}
