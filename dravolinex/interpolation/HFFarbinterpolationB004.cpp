/*
 * Runs both passes with this class's type, so its green and colour steps are used.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB004.h"

HFFarbinterpolationB004::HFFarbinterpolationB004(int mode) : HFFarbinterpolationB001(mode) {}

void HFFarbinterpolationB004::InterpolateGreenRow() {
    RunGreenRow(*this);
}
void HFFarbinterpolationB004::InterpolateColourRow() {
    RunColourRow(*this);
}
