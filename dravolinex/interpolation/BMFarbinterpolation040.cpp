/*
 * Member templates cannot be virtual, so the row template needs this class to reach its green
 * steps.
 */
#include "dravolinex/interpolation/BMFarbinterpolation040.h"

void BMFarbinterpolation040::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation040>();
}
