/*
 * Passes this class to the curvature row template, making its clamped KruemmungsInterpolation
 * selectable at compile time.
 */
#include "dravolinex/interpolation/BMFarbinterpolation037.h"

void BMFarbinterpolation037::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation037>();
}
