/*
 * Steps a zoom factor up or down through one ascending table and builds the menu from that same
 * table, so table index and menu position stay in step. A factor between two entries, such as 0.3,
 * moves in to 1/3 and out to 1/4.
 */
#include "capture/framework/util/ZoomSteps.h"

#include <cmath>
#include <cstdio>

// Single precision as stored: 1/6 is 0.16666667, 1/3 is 0.33333334.
const float kZoomArray[kZoomCount] = {1.0f / 8, 1.0f / 6, 1.0f / 5, 1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1.0f,
                                      2.0f,     3.0f,     4.0f,     5.0f,     6.0f,     7.0f,     8.0f};

int GetZoomIndex(float factor) {
    for (int i = 0; i < kZoomCount; ++i)
        if (std::fabs(kZoomArray[i] - factor) < 0.00001f)
            return i;
    return -1;
}

float GetZoomInFactor(float factor) {
    for (float f : kZoomArray)
        if (f > factor)
            return f;
    return factor;
}

float GetZoomOutFactor(float factor) {
    // Going down from 8, the first factor below the given one is also the nearest; an upward scan
    // would stop at 1/8.
    for (int i = kZoomCount - 1; i >= 0; --i)
        if (kZoomArray[i] < factor)
            return kZoomArray[i];
    return factor;
}

float GetIndexedZoomFactor(int16_t index) {
    return index >= 0 && index < kZoomCount ? kZoomArray[index] : kZoomArray[0];
}

CFStringRef BuildZoomString(float factor) {
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f %%", double(factor) * 100.0);
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

void BuildZoomMenu(MenuRef menu) {
    for (int i = 0; i < kZoomCount; ++i) {
        CFStringRef text = BuildZoomString(kZoomArray[i]);
        // The text goes in after item i, so index 0 becomes item 1.
        InsertMenuItemTextWithCFString(menu, text, MenuItemIndex(i), 0, 0);
        CFRelease(text);
    }
}
