// Dynamic range adaptation of the processing interface: one dynamics object kept between calls and replaced when
// the variant changes; its settings and the maximum grey value reach it lazily, at the first call after they
// changed.

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/RGBDynamikanpassung000.h"
#include "dravolinex/interpolation/RGBDynamikanpassung001.h"

#include <new>

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

// 14003 runs the single-precision variant, every other id the double-precision one. 14002 itself hands a changed
// block over together with the maximum; the other ids hand the maximum over only when it was set since, so a new
// object for them keeps its own 16383 until then. Returns 0; 8 without the planes; 2 when a new object cannot be
// made (the old one is gone then, and the next call tries again).
int I1::RGBDynamikanpassung(int method, int reference, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (!red || !green || !blue)
        return dlx::kErrSizeMismatch;
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", red->rows, red->columns, 0, 0);
    FlagScope busy(busyFlag_);
    const int wanted = method == ids::kDynamics001 ? ids::kDynamics001 : ids::kDynamics000;
    int result = 0;
    if (dynamicsMethod_ != wanted) {
        dynamics_.reset();
        dynamicsMethod_ = -1;
        if (wanted == ids::kDynamics001)
            dynamics_.reset(new (std::nothrow) RGBDynamikanpassung001());
        else
            dynamics_.reset(new (std::nothrow) RGBDynamikanpassung000());
        if (dynamics_) {
            dynamicsMethod_ = wanted;
            dynamicsChanged_ = true;
        } else {
            result = dlx::kErrNoMemory;
        }
    }
    if (dynamics_) {
        BlockStore& block = Store(Block::Dynamics);
        int general[kBlockInts] = {MaxGrauwert()};
        double generalDoubles[kBlockDoubles] = {};
        if (dynamicsChanged_) {
            dynamics_->SetParameter(block.ints, block.doubles);
            if (method == ids::kDynamics000)
                dynamics_->SetParameterAllgemein(general, generalDoubles);
            dynamicsChanged_ = false;
        }
        if (maxChanged_) {
            dynamics_->SetParameterAllgemein(general, generalDoubles);
            maxChanged_ = false;
        }
        dynamics_->DynamikanpassungMitEntsaettigung(reference, red, green, blue);
    }
    AddStep(stepTable_.get(), 1, "Ende : %d %d %d %d", red->rows, red->columns, 0, 0);
    return result;
}
