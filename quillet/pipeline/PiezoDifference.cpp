// The position difference of two raw images, measured by the shot distance measurement that the piezo scan
// interface runs for its method 11004, with that measurement's own parameters.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/piezo/DistanceScanImage.h"
#include "quillet/pipeline/CImageProcessing.h"

#include <climits>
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
        DistanceScanImage004 measure(bv_);
        if (measure.DistanceMeasure(&region, &first, &second, dx, dy) != 0)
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
