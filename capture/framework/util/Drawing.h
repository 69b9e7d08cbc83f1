#pragma once

// The grey gradient fill of the double slider's track.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacTypes.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/CGGeometry.h"

// Fills the rectangle with a grey gradient from startGrey (at the rectangle's origin) to endGrey (0..1):
// down to the maximum y, or with horizontal set across to the maximum x; nothing beyond the rectangle.
// The context's graphics state is as before.
CAPTURE_EXPORT void ShadeRect(float startGrey, float endGrey, CGRect rect, CGContextRef context, Boolean horizontal);
// The gradient's function: info points to {start, range} (floats); red, green and blue start + t * range,
// alpha 1.
CAPTURE_EXPORT void GrayscaleGradientEvaluate(void* info, const CGFloat* in, CGFloat* out);
