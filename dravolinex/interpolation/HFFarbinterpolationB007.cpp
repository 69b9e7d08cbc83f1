/*
 * Runs both passes with this class's type, giving its own green steps and B004's colour steps.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB007.h"

HFFarbinterpolationB007::HFFarbinterpolationB007(int mode) : HFFarbinterpolationB004(mode) {}

void HFFarbinterpolationB007::InterpolateGreenRow() {
    RunGreenRow(*this);
}
void HFFarbinterpolationB007::InterpolateColourRow() {
    RunColourRow(*this);
}
