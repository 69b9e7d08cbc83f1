/*
 * Instantiates the row loops for this class, so its green shortcut and thresholded recursion
 * replace 030's non-virtual steps.
 */
#include "dravolinex/interpolation/BMFarbinterpolation033.h"

void BMFarbinterpolation033::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation033>();
}

void BMFarbinterpolation033::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation033>();
}

void BMFarbinterpolation033::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation033>();
}
