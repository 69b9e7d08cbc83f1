#pragma once
// The image rotation in quarter turns clockwise on the screen, as the image view applies them; owners pass
// only these four (any other value shows the image upright).

#include <cstdint>

enum Rotation : int32_t { kRotationNone = 0, kRotationQuarter = 1, kRotationHalf = 2, kRotationThreeQuarters = 3 };
