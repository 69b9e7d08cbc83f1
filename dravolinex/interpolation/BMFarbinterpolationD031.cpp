#include "dravolinex/interpolation/BMFarbinterpolationD031.h"

void BMFarbinterpolationD031::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD031>();
}

void BMFarbinterpolationD032::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD032>();
}
