#pragma once

#include "platform/quartz/CoreGraphics.h"

// An axial grey gradient over the rectangle: from its origin to its far vertical edge, or with horizontal
// set to its far horizontal edge. The context's state is restored.
void ShadeRect(float startGrey, float endGrey, CGRect rect, CGContextRef context, bool horizontal);
