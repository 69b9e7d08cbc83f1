#pragma once
// Texts of the two delay sheets. Main thread.

#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/Timing.h"

#include <cstdio>

// Local seconds since 1904 in the short date form, ", " and the time with seconds (12/17/26, 6:40:05 PM).
inline CFStringRef CopyDateTimeText(unsigned long long localSeconds1904) {
    // The seconds are local already: read them as GMT.
    const CFAbsoluteTime at = double(localSeconds1904) - 3061152000.0;
    const CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(at, nullptr);
    const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%02d, %d:%02d:%02d %s", int(d.month), int(d.day), int(d.year % 100),
                  hour12, int(d.minute), int(d.second), d.hour < 12 ? "AM" : "PM");
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

inline void SetDateTimeItem(WindowRef window, SInt32 number, unsigned long long localSeconds1904) {
    CFStringRef text = CopyDateTimeText(localSeconds1904);
    SetWindowItemText(window, number, text);
    CFRelease(text);
}

// hh:mm:ss
inline void SetTimeItem(WindowRef window, SInt32 number, unsigned long long hours, unsigned minutes,
                        unsigned seconds) {
    Str255 text;
    BuildTimeString(SInt16(hours > 32767 ? 32767 : hours), SInt16(minutes), SInt16(seconds), 0, text, false);
    CFStringRef s = CFStringCreateWithPascalString(kCFAllocatorDefault, text, kCFStringEncodingMacRoman);
    SetWindowItemText(window, number, s);
    CFRelease(s);
}

inline unsigned long long NowSeconds1904() {
    unsigned long now = 0;
    GetDateTime(&now);
    return now;
}
