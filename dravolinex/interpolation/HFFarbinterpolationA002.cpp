/*
 * Runs the inherited cell engine with this class as the step type.
 */
#include "dravolinex/interpolation/HFFarbinterpolationA002.h"

HFFarbinterpolationA002::HFFarbinterpolationA002(int mode) : HFFarbinterpolationA001(mode) {}

int HFFarbinterpolationA002::ParameterInitUndCheck() {
    // Comes first because it sets oc_ for accepted planes.
    HFFarbinterpolationA001::ParameterInitUndCheck();
    ocMinus1_ = oc_ - 1;
    ocPlus1_ = oc_ + 1;
    return 1;
}

void HFFarbinterpolationA002::InterpolateCellRow() {
    RunCellRow(*this);
}
