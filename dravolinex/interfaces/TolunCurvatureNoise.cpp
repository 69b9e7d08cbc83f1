// Curvature-smoothing noise filters of the processing interface (6016 to 6018): the id's class, kept with its
// quarter planes while the same class is asked for, on the caller's planes or on the region copied out.

#include "dravolinex/filters/RauschfilterKrmGlt000.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <memory>
#include <typeinfo>

namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

bool HasRegionSize(const CBereich_Offset& region, const CI2Matrix* out) noexcept {
    return out && out->data && region.height() == out->rows && region.width() == out->columns;
}

bool WindowInside(const CBereich_Offset& region, const CI2Matrix* in) noexcept {
    return in && in->data && region.firstRow >= 0 && region.firstColumn >= 0 &&
           region.lastRow < static_cast<long long>(in->rows) && region.lastColumn < static_cast<long long>(in->columns);
}

template <class Filter> void Keep(std::unique_ptr<RauschfilterKrmGlt000>& kept) {
    const RauschfilterKrmGlt000* current = kept.get();
    if (!current || typeid(*current) != typeid(Filter)) {
        kept.reset();
        kept = std::make_unique<Filter>();
    }
}

} // namespace

// The kept filter on the caller's images when input and output have one size (the inputs are then the filter's
// work space), else on the region copied into the auxiliary planes; the block's pass counts and offset, the
// interface's monitor and algorithm table. Returns the filter's result: 0, 8 (nothing written) when an output
// lacks the region's size on the copy path, the region leaves an input or the planes differ in shape, 2 without
// memory, the monitor's 5 on a cancel. After a failed call nothing is kept.
int I1::NoiseCurvature(NoiseForm form, int method, const NoiseArgs& a) {
    if (method == ids::kNoiseCurvature001) {
        lastRan_ = "RauschfilterKrmGlt001";
        Keep<RauschfilterKrmGlt001>(curvature_);
    } else if (method == ids::kNoiseCurvature002) {
        lastRan_ = "RauschfilterKrmGlt002";
        Keep<RauschfilterKrmGlt002>(curvature_);
    } else {
        lastRan_ = "RauschfilterKrmGlt000";
        Keep<RauschfilterKrmGlt000>(curvature_);
    }
    RauschfilterKrmGlt000& f = *curvature_;
    const int planes = form == kNoiseRgb ? 3 : 1;
    const bool direct = a.in[0]->sameSize(*a.out[0]);
    if (!direct)
        for (int k = 0; k < planes; ++k)
            if (!HasRegionSize(*a.region, a.out[k]) || !WindowInside(*a.region, a.in[k]))
                return dlx::kErrSizeMismatch;
    f.SetParameter(Store(Block::Noise).ints, Store(Block::Noise).doubles);
    f.SetAblaufUeberwachung(&monitor_);
    f.SetZeitTabelle(algorithmTable_.get());
    CI2Matrix* source[3] = {a.in[0], a.in[1], a.in[2]};
    if (!direct) {
        if (const int rc = form == kNoiseRgb ? CreateRGBHilfsbilder(a.region) : CreateGruenHilfsbild(a.region);
            rc != 0) {
            curvature_.reset();
            return rc;
        }
        if (form == kNoiseRgb) {
            for (int k = 0; k < 3; ++k) {
                BVA_CopyMatrix(a.region, a.in[k], aux_[k].get());
                source[k] = aux_[k].get();
            }
        } else {
            BVA_CopyMatrix(a.region, a.in[0], aux_[1].get());
            source[0] = aux_[1].get();
        }
    }
    monitor_.ResetCounter();
    monitor_.max = form == kNoiseRgb     ? f.GetMaxSendCount(nullptr, source[0])
                   : form == kNoiseBayer ? 4 * f.GetMaxSendCount0(nullptr, source[0])
                                         : f.GetMaxSendCount0(nullptr, source[0]);
    const int result = form == kNoiseBayer ? f.FilterungBayermask(source[0], a.out[0])
                       : form == kNoisePlane
                           ? f.Filterung(source[0], a.out[0])
                           : f.Filterung(source[0], source[1], source[2], a.out[0], a.out[1], a.out[2]);
    if (!direct)
        DeleteHilfsbilder();
    if (result != 0) {
        curvature_.reset();
        return result;
    }
    try {
        monitor_.CompleteMonitoring();
    } catch (...) {
        curvature_.reset();
        throw;
    }
    return 0;
}
