/*
 * Turns plain pixel buffers and position arrays into the image views and position records the
 * piezo scan object works on, then copies the results back. Both measuring calls first push the
 * mirror into the object, so edits to ints, doubles or maxValue take effect with the next call.
 */
#include "dravolinex/interfaces/piezo/CQSC_Piezo.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>

namespace {
// Mirror position of block entry k: the block has ints 4 and 5 swapped.
constexpr int kBlockOrder[7] = {0, 1, 2, 3, 5, 4, 6};

// value + 0.5 truncated, held inside the int range (an actuator bound may be any double).
int RoundHalfUp(double v) noexcept {
    // 10.4 becomes 10.9 and so 10, while 10.5 becomes 11.
    return dlx::SaturateToInt(v + 0.5);
}
} // namespace

CQSC_Piezo::CQSC_Piezo(TolunInterpolationsInterface* given) : CQSC_Interface(given) {}

int CQSC_Piezo::UpdateParameterToInterface() {
    if (!piezo)
        return -1;
    ReadBlock(dlx::piezo::kParamMeasure);
    // The table is its own inverse, so both directions use it: the defaults ints[4] = 2 and
    // ints[5] = 1 land in block ints 5 and 4.
    for (int k = 0; k < 7; ++k)
        scratchInts_[k] = ints[kBlockOrder[k]];
    std::copy_n(doubles, 4, scratchDoubles_);
    WriteBlock(dlx::piezo::kParamMeasure);
    // Comes last because the base call reloads the same scratch arrays with another block.
    return CQSC_Interface::UpdateParameterToInterface();
}

int CQSC_Piezo::UpdateParameterFromInterface() {
    if (!piezo)
        return -1;
    ReadBlock(dlx::piezo::kParamMeasure);
    for (int k = 0; k < 7; ++k)
        ints[kBlockOrder[k]] = scratchInts_[k];
    std::copy_n(scratchDoubles_, 4, doubles);
    return CQSC_Interface::UpdateParameterFromInterface();
}

int CQSC_Piezo::CalibrationStep(CBereich_Offset* region, int nx, int ny, int width, int height, uint16_t** images,
                                int* piezoX, int* piezoY, double* pixelX, double* pixelY, int* newPiezoX,
                                int* newPiezoY, double* newPixelX, double* newPixelY) {
    if (!piezo)
        return -1;
    // Widened before multiplying, so a huge grid cannot overflow into an accepted count.
    const long long count = static_cast<long long>(nx) * ny;
    if (nx < 1 || ny < 1 || count > kMaxShots || !images || !piezoX || !piezoY || !pixelX || !pixelY || !newPiezoX ||
        !newPiezoY || !newPixelX || !newPixelY)
        return -1;
    const int n = static_cast<int>(count);
    CI2Matrix shots[kMaxShots];
    PiezoPxlPos target[kMaxShots], measured[kMaxShots];
    double means[kMaxShots] = {};
    for (int k = 0; k < n; ++k) {
        shots[k] = View(width, height, images[k]);
        target[k].Init(piezoX[k], piezoY[k], pixelX[k], pixelY[k]);
        measured[k] = target[k];
    }
    UpdateParameterToInterface();
    const int result = piezo->PositionsKorrektur(dlx::piezo::kGradient, region, nx, ny, shots, target, measured, means);
    // Runs whatever the result is: the piezo positions come from target, the pixel positions from
    // measured, and the means are dropped.
    for (int k = 0; k < n; ++k) {
        newPiezoX[k] = RoundHalfUp(target[k].piezoX);
        newPiezoY[k] = RoundHalfUp(target[k].piezoY);
        newPixelX[k] = measured[k].pixelX;
        newPixelY[k] = measured[k].pixelY;
    }
    return result;
}

int CQSC_Piezo::MeasureImageDistance(CBereich_Offset* region, int width, int height, uint16_t* first, uint16_t* second,
                                     double& dx, double& dy) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    CI2Matrix a = View(width, height, first), b = View(width, height, second);
    return piezo->DistanceMeasure(dlx::piezo::kGradient, region, &a, &b, dx, dy);
}
