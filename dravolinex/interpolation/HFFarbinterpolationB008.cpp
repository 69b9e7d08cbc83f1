/*
 * Runs both passes with this class's type, giving its own green steps and B004's colour steps.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"

HFFarbinterpolationB008::HFFarbinterpolationB008(int mode) : HFFarbinterpolationB004(mode) {}

void HFFarbinterpolationB008::InterpolateGreenRow() {
    RunGreenRow(*this);
}
void HFFarbinterpolationB008::InterpolateColourRow() {
    RunColourRow(*this);
}
