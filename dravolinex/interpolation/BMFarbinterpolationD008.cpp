/*
 * Binds the hue passes to this class's float correlation and curvature-weighted interpolation.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD008.h"

void BMFarbinterpolationD008::RunPasses() {
    RunHueSequence<BMFarbinterpolationD008>();
}
