#pragma once

// Quartz 2D stand-in: base types shared by every header. All Quartz objects are CoreFoundation
// objects of the stand-in, so CFRetain/CFRelease work on them and leaks show in
// CFStandInLiveObjectCount. The headers compile as C.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/corefoundation/CoreFoundation.h"

#if defined(QUARTZ_BUILD)
#define QUARTZ_EXPORT __attribute__((visibility("default")))
#else
#define QUARTZ_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGFloat;

typedef struct CGContext* CGContextRef;
typedef struct CGImage* CGImageRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGColor* CGColorRef;
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGFunction* CGFunctionRef;
typedef struct CGShading* CGShadingRef;
typedef const struct CGPath* CGPathRef;
typedef struct CGPath* CGMutablePathRef;

#ifdef __cplusplus
}
#endif
