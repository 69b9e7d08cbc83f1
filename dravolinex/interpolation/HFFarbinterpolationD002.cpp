/*
 * Runs the inherited green row loop with this class's own green rule.
 */
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"

HFFarbinterpolationD002::HFFarbinterpolationD002(int mode) : HFFarbinterpolationD001(mode) {}

void HFFarbinterpolationD002::InterpolateGreenRow() {
    RunGreenRow(*this);
}
