// Desaturation of the processing interface: the routine of the method id over three planes in place, with block
// 12001's nine doubles in the order each routine takes them.

#include "dravolinex/filters/FarbEntsaettigung.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <climits>
#include <cmath>

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// The brightness limit of 007 and 008: trunc(trunc(d2) x d8), held in the int range; -1 when either is NaN,
// infinite or negative.
int BrightnessLimit(double d2, double d8) noexcept {
    if (!std::isfinite(d2) || !std::isfinite(d8) || d2 < 0.0 || d8 < 0.0)
        return -1;
    const double k = std::trunc(std::trunc(d2) * d8);
    return k >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(k);
}

} // namespace

// 12002 to 12009 run 001 to 008, every other id 003. Returns the routine's result: 0; -1 (nothing changed) for a
// NaN, infinite or negative block double, or a maximum below 0 where it sizes a table; 8 without the region or a
// plane, or for planes of different shape; 2 when a table cannot be allocated.
int I1::FarbEntsaettigung(int method, CBereich_Offset* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (!region)
        return dlx::kErrSizeMismatch;
    const CBereich_Offset& g = *region;
    const long long dr = static_cast<long long>(g.lastRow) - g.firstRow;
    const long long dc = static_cast<long long>(g.lastColumn) - g.firstColumn;
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", dr, dc, g.firstRow, g.firstColumn);
    FlagScope busy(busyFlag_);
    const double* d = Store(Block::Desaturation).doubles;
    const int maximum = MaxGrauwert();
    const int result = CatchInt([&] {
        switch (method) {
        case ids::kDesaturation001:
            lastRan_ = "FarbEntsaettigung001";
            return FarbEntsaettigung001(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        case ids::kDesaturation002:
            lastRan_ = "FarbEntsaettigung002";
            return FarbEntsaettigung002(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        case ids::kDesaturation004:
            lastRan_ = "FarbEntsaettigung004";
            return FarbEntsaettigung004(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        case ids::kDesaturation005:
            lastRan_ = "FarbEntsaettigung005";
            return FarbEntsaettigung005(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        case ids::kDesaturation006:
            lastRan_ = "FarbEntsaettigung006";
            return FarbEntsaettigung006(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        case ids::kDesaturation007:
        case ids::kDesaturation008: {
            const int k = BrightnessLimit(d[2], d[8]);
            lastDesaturationLimit_ = k;
            if (k < 0)
                return -1;
            if (method == ids::kDesaturation007) {
                lastRan_ = "FarbEntsaettigung007";
                return FarbEntsaettigung007(region, k, d[2], d[3], d[4], d[7], d[5], d[6], red, green, blue);
            }
            lastRan_ = "FarbEntsaettigung008";
            return FarbEntsaettigung008(region, k, d[2], d[3], d[4], d[7], d[5], d[6], red, green, blue);
        }
        default:
            lastRan_ = "FarbEntsaettigung003";
            return FarbEntsaettigung003(region, maximum, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], red, green,
                                        blue);
        }
    });
    AddStep(stepTable_.get(), 1, "Ende : %d %d %d %d", dr, dc, g.firstRow, g.firstColumn);
    return result;
}
