/*
 * Passes a non-null, non-empty image to HorizontalSeam, and returns 0 even when skipped.
 */
#include "dravolinex/interpolation/CDualOutputCorrectionRR01.h"

int CDualOutputCorrectionRR01::Destitch(CI2Matrix* image) {
    if (image && image->data && image->rows > 0 && image->columns > 0)
        HorizontalSeam(*image, false);
    return 0;
}
