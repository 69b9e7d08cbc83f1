// Binning operations of the processing interface: colour planes or a mosaic from a binned raw frame (optionally
// low-passed first, optionally skipping defect columns), a binned frame simulated from a full one, thinning, and
// the defect columns the reconstructions skip.

#include "dravolinex/defects/BlemishMatrixTools.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <climits>

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// Settings of the binned correction block the column correction borrows for one call.
constexpr int kRowOffset = 0, kColumnOffset = 1;

enum BinningSetting { kBoxRadius, kLowPassCount, kLowPassSetting, kColumnMode };

} // namespace

// The work image the reconstructions read. With the low-pass switch: the binned frame box-filtered (and blended
// by the low-pass count and setting) into the kept buffer, reallocated only when the frame's size changes.
// Without: a view of the binned frame itself. Returns 0; 2 when the buffer cannot be had; 7 (nothing written
// anywhere) when the box filter refuses its radius for this frame, which would leave the buffer unfilled.
int I1::PrepareBinningWork(CI2Matrix* binned) {
    if (!binningLowPass_) {
        binningBuffer_.Release();
        binningWork_.Init(binned->rows, binned->columns, binned->data);
        return 0;
    }
    if (!binningBuffer_ || binningBuffer_->rows != binned->rows || binningBuffer_->columns != binned->columns)
        if (binningBuffer_.Allocate(binned->rows, binned->columns) != 0)
            return dlx::kErrNoMemory;
    binningWork_ = *binningBuffer_.get();
    const int box =
        CatchInt([&] { return binningBox_.KastenMittelung(binningInts_[kBoxRadius], binned, &binningWork_); });
    if (box != 1)
        return box == dlx::kErrNoMemory ? box : dlx::kErrRefusedRadius;
    if (binningInts_[kLowPassCount] > 0)
        BildTiefpass(binningInts_[kLowPassCount], binningInts_[kLowPassSetting], binned, &binningWork_);
    return 0;
}

// A view of the caller's frame does not outlive the call; a low-passed buffer stays for the next one.
void I1::DetachBinningWork() noexcept {
    if (!binningLowPass_)
        binningWork_.Init(0, 0, nullptr);
}

// Three planes from a binned raw frame, the planes handed to the reconstruction as (third, second, first): 5003
// one cell every 2f columns, every other id one cell per output pixel; with the defect switch the cells step
// over the defect columns. Returns 0 (also when the reconstruction refuses the sizes and writes nothing); 8
// without a binned frame; 2 or 7 as the work image's preparation, with the planes untouched.
int I1::BinningInterpolation(int method, int phase, CI2Matrix* binned, CI2Matrix* first, CI2Matrix* second,
                             CI2Matrix* third) {
    if (!binned)
        return dlx::kErrSizeMismatch;
    if (const int rc = PrepareBinningWork(binned); rc != 0)
        return rc;
    const bool every2f = method == ids::kBinningEveryOtherCell;
    if (every2f && binningDefects_)
        binning_.ReconstructionCI3(&binningWork_, third, second, first, phase);
    else if (every2f)
        binning_.ReconstructionCI1(&binningWork_, third, second, first, phase);
    else if (binningDefects_)
        binning_.ReconstructionCI4(&binningWork_, third, second, first, phase);
    else
        binning_.ReconstructionCI2(&binningWork_, third, second, first, phase);
    DetachBinningWork();
    return 0;
}

// Three full-width planes. With the defect switch the defect columns are first corrected in the caller's binned
// frame (the binned correction's column offset raised by the factor - 1 for the call in column mode 1). Returns as
// BinningInterpolation.
int I1::BinningInterpolationOhneSubsampling(int, int phase, CI2Matrix* binned, CI2Matrix* first, CI2Matrix* second,
                                            CI2Matrix* third) {
    if (!binned)
        return dlx::kErrSizeMismatch;
    if (binningDefects_) {
        int ints[kBlockInts] = {};
        double doubles[kBlockDoubles] = {};
        korrektur2_.GetParameter(ints, doubles);
        const int saved[2] = {ints[kRowOffset], ints[kColumnOffset]};
        // The factor the reconstruction runs with: block 5001 starts at 5 while the factory gave the object 3, and
        // the two agree from the first set of the block on.
        const int factor = binning_.Factor;
        if (binningInts_[kColumnMode] == 1) {
            const long long raised = static_cast<long long>(saved[1]) + factor - 1;
            ints[kColumnOffset] = raised > INT_MAX ? INT_MAX : (raised < INT_MIN ? INT_MIN : int(raised));
            korrektur2_.SetParameter(ints, doubles);
        }
        korrektur2_.BinningKorrektur(binned, binningDefectList_.SpaltenDefektListe, factor);
        ints[kRowOffset] = saved[0];
        ints[kColumnOffset] = saved[1];
        korrektur2_.SetParameter(ints, doubles);
    }
    if (const int rc = PrepareBinningWork(binned); rc != 0)
        return rc;
    binning_.ReconstructionCI7(&binningWork_, third, second, first, phase);
    DetachBinningWork();
    return 0;
}

// One mosaic plane from a binned frame, skipping the defect columns with the defect switch. Returns 0.
int I1::BinningReconstruction(int, int phase, CI2Matrix* input, CI2Matrix* output) {
    if (binningDefects_)
        binning_.ReconstructionCI6(input, output, phase);
    else
        binning_.ReconstructionCI5(input, output, phase);
    return 0;
}

// A binned frame from a full one at the current factor. Returns 0 (also when the binning refuses).
int I1::BinningCreate(int, CI2Matrix* input, CI2Matrix* output) {
    binning_.CreateBinning(input, output, binning_.Factor);
    return 0;
}

// Every f-th column of every row at the current factor f. Returns 0 (also when the thinning refuses).
int I1::BinningSubsampling(int, CI2Matrix* input, CI2Matrix* output) {
    binning_.Thinning(input, output, binning_.Factor, 1);
    return 0;
}

// Null switches the defect columns off and keeps the list. Otherwise the caller's column defects, each double
// column as its two columns, become the own list, whose columns the reconstructions then step over. Returns 0.
int I1::BinningActivateBlemishKorrektur(CBlemishPixel2* list) {
    if (!list) {
        binningDefects_ = false;
        return 0;
    }
    binningDefects_ = true;
    SetSpaBlemish2(list, &binningDefectList_);
    binning_.SetRowDefect(binningDefectList_.SpaltenDefektListe);
    return 0;
}
