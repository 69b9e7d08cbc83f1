#pragma once

// Device colour spaces (RGB and grey) and colours in them. Components are clamped to 0..1;
// a colour's last component is its alpha.

#include "platform/quartz/CGBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CGColorSpaceModel {
    kCGColorSpaceModelUnknown = -1,
    kCGColorSpaceModelMonochrome = 0,
    kCGColorSpaceModelRGB = 1
} CGColorSpaceModel;

QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
QUARTZ_EXPORT CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
QUARTZ_EXPORT void CGColorSpaceRelease(CGColorSpaceRef space);  // NULL is ignored
QUARTZ_EXPORT size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);  // without alpha; 0 for NULL
QUARTZ_EXPORT CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
QUARTZ_EXPORT CFTypeID CGColorSpaceGetTypeID(void);

// components: the space's components followed by alpha. NULL when an argument is NULL.
QUARTZ_EXPORT CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
QUARTZ_EXPORT CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
QUARTZ_EXPORT CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
QUARTZ_EXPORT CGColorRef CGColorRetain(CGColorRef color);
QUARTZ_EXPORT void CGColorRelease(CGColorRef color);
QUARTZ_EXPORT size_t CGColorGetNumberOfComponents(CGColorRef color);  // with alpha
QUARTZ_EXPORT const CGFloat* CGColorGetComponents(CGColorRef color);
QUARTZ_EXPORT CGFloat CGColorGetAlpha(CGColorRef color);
QUARTZ_EXPORT CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
QUARTZ_EXPORT CFTypeID CGColorGetTypeID(void);

#ifdef __cplusplus
}
#endif
