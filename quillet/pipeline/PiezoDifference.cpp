// The position difference of two raw images, measured by the piezo scan interface's shot distance measurement
// (method 11004) over this object's processing interface.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"

#include <climits>
#include <memory>
#include <new>

int CImageProcessing::piezojust_difference(QLET_DispatchPosDiff* d) {
    if (d == nullptr || d->pImage1 == nullptr || d->pImage2 == nullptr || d->Width <= 0 || d->Height <= 0)
        return 1;
    // The region's last column and row as the measurement takes them; the subtraction is the caller's data.
    const long long lastColumn = static_cast<long long>(d->X1) - d->X0 - 1;
    const long long lastRow = static_cast<long long>(d->Y1) - d->Y0 - 1;
    if (lastColumn < INT_MIN || lastColumn > INT_MAX || lastRow < INT_MIN || lastRow > INT_MAX)
        return 1;
    CBereich_Offset region;
    region.Init(d->X0, d->Y0, int(lastColumn), int(lastRow));
    region.phase = bayer_phase(d->BayerCode);
    CI2Matrix first;
    CI2Matrix second;
    first.Init(d->Height, d->Width, d->pImage1);
    second.Init(d->Height, d->Width, d->pImage2);
    double dx = 0.0;
    double dy = 0.0;
    try {
        const std::unique_ptr<TolunPiezoScanKalibrierungsInterface> scan(
            CreateTolunPiezoScanKalibrierungsInterface(bv_));
        if (!scan || scan->DistanceMeasure(11004, &region, &first, &second, dx, dy) != 0)
            return 1;
    } catch (int) {
        return 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    d->Dx = dx;
    d->Dy = dy;
    return 0;
}
