#pragma once

// A custom view with two thumbs on one track: a low and a high value inside the view's range. Changes
// by the user or SetControlHiLoValue send DBSL/HVFC or DBSL/LVFC to the view.

#include "platform/carbon/Controls.h"

enum : UInt32 {
    kEventClassDoubleSlider = 0x4442534c,    // 'DBSL'
    kEventDoubleSliderHiChanged = 0x48564643, // 'HVFC'
    kEventDoubleSliderLoChanged = 0x4c564643  // 'LVFC'
};
enum : ControlPartCode { kDoubleSliderHiPart = 170, kDoubleSliderLoPart = 171 };

// The view is not in a window yet: the caller adds it as a subview.
OSStatus HIDoubleSliderCreate(const HIRect* frame, SInt32 minimum, SInt32 maximum, SInt32 lo, SInt32 hi,
                              HIViewRef* outView);
CFStringRef GetDoubleSliderClass();
// 0 for a view of another class.
SInt32 GetControlLoValue(HIViewRef view);
SInt32 GetControlHiValue(HIViewRef view);
void SetControlValues(HIViewRef view, SInt32 lo, SInt32 hi);
// Clamps hi, then lo, and redraws; sends no event.
void SetControlBothValues(HIViewRef view, SInt32 lo, SInt32 hi);
// Clamps and, when the value changed, stores it and sends the change event.
void SetControlHiLoValue(HIViewRef view, SInt32 value, Boolean hi);
