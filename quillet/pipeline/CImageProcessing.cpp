/*
 * Holds the set-up side of the frame pipeline: copying the caller's parameters, computing region
 * sizes, passing settings to the interpolation interface and sizing the pool of band workers. The
 * interface object is created in the constructor and owned here, and the calls that use it do
 * nothing once it has been closed. Worker settings take effect in two stages: the setters only
 * store them, and ensureBandPool later builds the pool that bandsFor relies on.
 */
#include "quillet/pipeline/CImageProcessing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"

namespace {

constexpr int kBlockInterpolation = 2000;
constexpr int kBlockMaximum = 2001;
constexpr int kBlockInterpolation2133 = 2133;
constexpr int kBlockHighFrame = 3001;
// Blocks are read whole before one element changes; every block fits in this.
constexpr int kMaxBlockValues = 256;

}  // namespace

// Tables, matrices and correction data are copied as pointers only, so the caller's data must
// outlive the use of target. The step list, factors and gains are copied by value. If either
// record is null, nothing changes.
void kopierprocessingprm(const QLET_PROCESS_PARA* source, PROCESS_PARA_INTERN* target) {
    if (source == nullptr || target == nullptr) return;
    for (int k = 0; k < kMaxSteps; ++k) target->ProcessList[k] = static_cast<uint32_t>(source->ProcessList[k]);
    target->pShadingData = source->pShadingData;
    target->pBlemishData = source->pBlemishData;
    target->pMatrix18 = static_cast<Matrix*>(source->pStep14);
    target->pColorMatrix = source->pColorMatrix;
    target->pTable1 = source->pStep11;
    target->pTable2 = source->pStep12;
    target->pTable3 = source->pStep12;
    target->ImagePart = source->ImagePart;
    target->SoftwarePart = source->SoftwarePart;
    for (int k = 0; k < 4; ++k) target->RawFactor[k] = source->RawFactor[k];
    for (int k = 0; k < 3; ++k) target->ColorGain[k] = source->ColorGain[k];
}

bool region_output_size(const QLET_IMAGE_PART& r, long W, long H, long* outWidth, long* outHeight) {
    if (r.X < 0 || r.X >= W || r.Y < 0 || r.Y >= H || r.Width <= 0 || r.Height <= 0) return false;
    // The start is rounded down to an even position before the fit is tested. With W = 100, X = 11
    // and Width = 90 the region counts from 10 and just fits.
    if (static_cast<long>(r.X & ~1) + r.Width > W || static_cast<long>(r.Y & ~1) + r.Height > H) return false;
    long s = r.Divisor;
    // An odd divisor above 1 is raised to the next even one. Divisor 3 becomes 4, so a width of
    // 100 gives 98 / 4 + 1 = 25 columns; divisors of 1 or less keep the full size.
    if (s > 1) s += s & 1;
    long w = r.Width;
    long h = r.Height;
    if (s >= 2) {
        w = (w - 2) / s + 1;
        h = (h - 2) / s + 1;
    }
    if (w <= 0 || h <= 0) return false;
    *outWidth = w;
    *outHeight = h;
    return true;
}

// Code 1 and any unknown code share phase 1.
int bayer_phase(int bayerCode) {
    switch (bayerCode) {
    case 2: return 0;
    case 3: return 2;
    case 4: return 3;
    default: return 1;
    }
}

// The interface must exist before the border is set, because set_oneshot_border returns at once
// without it.
CImageProcessing::CImageProcessing() : blemish_(kDefectListCapacity) {
    bv_ = CreateTolunInterpolationsInterface(0x3fff);
    set_oneshot_border(kDefaultOneshotBorder);
}

CImageProcessing::~CImageProcessing() { closetolunbv(); }

// Clearing the pointer makes a second call, or the destructor after an explicit close, harmless.
void CImageProcessing::closetolunbv() {
    delete bv_;
    bv_ = nullptr;
}

void CImageProcessing::setzmaxwert(int max) {
    if (bv_ == nullptr) return;
    int ints[1] = {max};
    double doubles[1] = {1.0};
    bv_->SetParameter(kBlockMaximum, ints, doubles);
    bv_->SetParameter(kBlockInterpolation2133, ints, doubles);
}

// Maps an id to the first id of its block: 300 gives 251 and 5000 gives 4001. Ids 1002, 1003, 1999
// and those up to 0 stand for themselves. Calls inside this class that name blocks 2001, 2133 or
// 3001 go straight to the interface, since this mapping would turn all three into 2000.
int CImageProcessing::parametertyp(int id) {
    if (id <= 0 || id == 1002 || id == 1003 || id == 1999) return id;
    if (id <= 250) return 1;
    if (id <= 500) return 251;
    if (id < 2000) return 501;
    if (id <= 4000) return 2000;
    if (id < 5001) return 4001;
    if (id < 6001) return 5001;
    return 6001;
}

int CImageProcessing::SetBVParameter(int id, int* ints, double* doubles) {
    if (bv_ != nullptr) bv_->SetParameter(parametertyp(id), ints, doubles);
    return 0;
}

// Works in two modes: with both arrays given it fills in the values and leaves the counts alone;
// if either is null it reports the lengths instead. A caller can thus ask for the sizes first and
// then fetch the values. The result is 0 even without an interface, and then no output is written.
int CImageProcessing::GetBVParameter(int id, int* ints, int* intCount, double* doubles, int* doubleCount) {
    if (bv_ == nullptr) return 0;
    const int block = parametertyp(id);
    if (ints != nullptr && doubles != nullptr) {
        bv_->GetParameter(block, ints, doubles);
    } else {
        int ni = 0;
        int nd = 0;
        bv_->GetParameterLen(block, ni, nd);
        if (intCount != nullptr) *intCount = ni;
        if (doubleCount != nullptr) *doubleCount = nd;
    }
    return 0;
}

void CImageProcessing::set_offset(const int offsets[4]) {
    if (offsets == nullptr) return;
    for (int k = 0; k < 4; ++k) offsets_[k] = offsets[k];
}

// Two settings share one value: the high byte must be exactly 1 to set the high-frame flag, and
// bit 0 sets the interpolation flag. The default 257 is 0x101 and sets both. Each block is read,
// changed in one element and written back, so its other values survive.
void CImageProcessing::set_oneshot_border(int value) {
    if (bv_ == nullptr) return;
    oneshotBorder_ = value;
    int ints[kMaxBlockValues] = {};
    double doubles[kMaxBlockValues] = {};
    bv_->GetParameter(kBlockHighFrame, ints, doubles);
    ints[0] = (value & 0xff00) == 0x100 ? 1 : 0;
    bv_->SetParameter(kBlockHighFrame, ints, doubles);
    bv_->GetParameter(kBlockInterpolation, ints, doubles);
    ints[8] = value & 1;
    bv_->SetParameter(kBlockInterpolation, ints, doubles);
}

void CImageProcessing::setShadingBinning(int mode, int binningX, int binningY, int subsamplingX, int subsamplingY) {
    shadingBinningMode_ = mode;
    shadingBinningX_ = binningX;
    shadingBinningY_ = binningY;
    shadingSubsamplingX_ = subsamplingX;
    shadingSubsamplingY_ = subsamplingY;
}

// ---- band workers

void CImageProcessing::setBandWorkers(int workers) {
    bandWorkers_ = std::max(0, workers);
    bandPool_.reset();
}

// The lower limit also keeps the division in bandsFor away from zero.
void CImageProcessing::setMinBandRows(int rows) { minBandRows_ = std::max(2, rows); }

int CImageProcessing::bandsFor(long height) const {
    if (!bandPool_ || height <= 0) return 1;
    // With 64 rows as the minimum and 8 workers, 200 rows give 3 bands, 1000 rows give 8 and 50
    // rows still give 1.
    const long byRows = std::max(1L, height / minBandRows_);
    return static_cast<int>(std::min<long>(bandPool_->workers(), byRows));
}

// Made at a preparation, so that frames start no thread and allocate nothing for it; an object that cannot
// have its pool runs on one band.
void CImageProcessing::ensureBandPool() {
    const int want = bandWorkers_ > 0 ? std::min(bandWorkers_, kMaxBandWorkers) : band_worker_count();
    if (want <= 1) {
        bandPool_.reset();
        return;
    }
    // A pool of the right size is kept, so repeated preparations do not restart its threads.
    if (bandPool_ && bandPool_->workers() == want) return;
    // The old pool is released before the new one is made, so the two never exist together.
    bandPool_.reset();
    try {
        bandPool_ = std::make_unique<BandPool>(want);
    } catch (const std::bad_alloc&) {
        bandPool_.reset();
    }
}
