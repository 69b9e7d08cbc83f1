#pragma once

// Functions (a callback sampled over its domain) and axial shadings. A shading is drawn by
// sampling the function at 256 evenly spaced inputs into a linear gradient; without extension
// nothing is painted beyond that end of the axis.

#include "platform/quartz/CGGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*CGFunctionEvaluateCallback)(void* info, const CGFloat* in, CGFloat* out);
typedef void (*CGFunctionReleaseInfoCallback)(void* info);
typedef struct CGFunctionCallbacks {
    unsigned int version;  // 0
    CGFunctionEvaluateCallback evaluate;
    CGFunctionReleaseInfoCallback releaseInfo;
} CGFunctionCallbacks;

// domain: 2 × domainDimension bounds (NULL: 0..1); range: 2 × rangeDimension bounds the outputs are
// clamped to (NULL: no clamp). Shadings need domainDimension 1 and an output per colour component
// plus alpha (alpha may be left out: 1). NULL without callbacks, an evaluate callback or dimensions.
QUARTZ_EXPORT CGFunctionRef CGFunctionCreate(void* info, size_t domainDimension, const CGFloat* domain,
                                             size_t rangeDimension, const CGFloat* range,
                                             const CGFunctionCallbacks* callbacks);
QUARTZ_EXPORT CGFunctionRef CGFunctionRetain(CGFunctionRef function);
QUARTZ_EXPORT void CGFunctionRelease(CGFunctionRef function);  // releaseInfo runs with the last release

// The function's input runs over its domain from start to end. NULL on a NULL space or function.
QUARTZ_EXPORT CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                                CGFunctionRef function, bool extendStart, bool extendEnd);
QUARTZ_EXPORT CGShadingRef CGShadingRetain(CGShadingRef shading);
QUARTZ_EXPORT void CGShadingRelease(CGShadingRef shading);
QUARTZ_EXPORT CFTypeID CGShadingGetTypeID(void);

#ifdef __cplusplus
}
#endif
