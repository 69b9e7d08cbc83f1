/* The public headers compile as C, and a C caller draws through them. */
#include "platform/quartz/CoreGraphics.h"
#include "platform/quartz/ImageIO.h"
#include "platform/quartz/QuartzStandIn.h"

int quartz_c_caller_draws(void) {
    CGContextRef c = QuartzStandInCreateImageContext(4, 4, true);
    HIRect r = CGRectMake(0, 0, 2, 2);
    uint32_t px;
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectInset(r, 0, 0));
    px = QuartzStandInGetPixel(c, 1, 1);
    CGContextRelease(c);
    return px == 0xFF0000FFu && (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little) == 0x2006u;
}
