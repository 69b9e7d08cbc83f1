#pragma once

// The CIE white points the colour tests use: on the 0 .. 1 scale (Y = 1) and on the charts' 0 .. 100 scale.

#include "dravolinex/foundation/CIE_Types.h"

inline const CIE_XYZ kD50(0.9642, 1.0, 0.8249);
inline const CIE_XYZ kD65(0.9505, 1.0, 1.0891);
inline const CIE_XYZ kD50Percent(96.42, 100.0, 82.49);
