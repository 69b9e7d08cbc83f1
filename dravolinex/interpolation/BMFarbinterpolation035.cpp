/*
 * Each override passes this class to an inherited row template, because virtual dispatch cannot
 * reach the non-virtual cell steps redefined here.
 */
#include "dravolinex/interpolation/BMFarbinterpolation035.h"

void BMFarbinterpolation035::RotBlauZeile() {
    QuotientenZeileT<BMFarbinterpolation035>();
}

void BMFarbinterpolation035::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation035>();
}

void BMFarbinterpolation035::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation035>();
}
