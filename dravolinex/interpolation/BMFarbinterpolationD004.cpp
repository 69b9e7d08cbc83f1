/*
 * Instantiates the hue sequence with this class, so its integer correlation runs.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD004.h"

void BMFarbinterpolationD004::RunPasses() {
    RunHueSequence<BMFarbinterpolationD004>();
}
