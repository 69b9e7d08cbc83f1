/*
 * Runs the cell row with this class's own type, so its green steps apply.
 */
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"

HFFarbinterpolationA003::HFFarbinterpolationA003(int mode) : HFFarbinterpolationA002(mode) {}

void HFFarbinterpolationA003::InterpolateCellRow() {
    RunCellRow(*this);
}
