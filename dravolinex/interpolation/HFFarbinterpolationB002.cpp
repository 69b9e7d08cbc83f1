/*
 * Runs both passes with this class's type, giving its own green steps and B001's colour steps.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB002.h"

HFFarbinterpolationB002::HFFarbinterpolationB002(int mode) : HFFarbinterpolationB001(mode) {}

void HFFarbinterpolationB002::InterpolateGreenRow() {
    RunGreenRow(*this);
}
void HFFarbinterpolationB002::InterpolateColourRow() {
    RunColourRow(*this);
}
