#pragma once

#include "dravolinex/interfaces/piezo/CQSC_Interface.h"

// Piezo calibration over plain buffers: one calibration step of a grid of shots, or the shift between two shots,
// both with the gradient-histogram measurement. The mirror of block 11001 holds the position update variant and
// the smoothing half width in the opposite order of the block (ints 4 and 5).
class DLX_API CQSC_Piezo : public CQSC_Interface {
public:
    static constexpr int kMaxShots = 100;

    int ints[7] = {30, 1000, 10, 100, 2, 1, 1};
    double doubles[4] = {0.0, 255.0, 0.0, 255.0};

    explicit CQSC_Piezo(TolunInterpolationsInterface* ip = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    // Calibration step over nx x ny shots of width x height (shot k = row x nx + column): the measured pixel
    // positions into newPixelX/Y, the corrected piezo positions rounded half up into newPiezoX/Y. Returns the
    // measurement's result; -1 before any work without a piezo scan object, for missing arrays or a grid of fewer
    // than 1 or more than kMaxShots shots.
    virtual int CalibrationStep(CBereich_Offset* region, int nx, int ny, int width, int height, uint16_t** images,
                                int* piezoX, int* piezoY, double* pixelX, double* pixelY, int* newPiezoX,
                                int* newPiezoY, double* newPixelX, double* newPixelY);
    // Shift of second against first (a scene moved by (X, Y) gives about (-X, -Y)). Returns the measurement's
    // result, -1 without a piezo scan object.
    virtual int MeasureImageDistance(CBereich_Offset* region, int width, int height, uint16_t* first, uint16_t* second,
                                     double& dx, double& dy);
};
