/*
 * Runs both passes with this class's type, giving its own green steps and B004's colour steps.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB006.h"

HFFarbinterpolationB006::HFFarbinterpolationB006(int mode) : HFFarbinterpolationB004(mode) {}

void HFFarbinterpolationB006::InterpolateGreenRow() {
    RunGreenRow(*this);
}
void HFFarbinterpolationB006::InterpolateColourRow() {
    RunColourRow(*this);
}
