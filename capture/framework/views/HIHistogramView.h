#pragma once

// A 256-bin histogram in grey or in translucent red, green and blue, the parts outside the low and high
// levels shaded; and the window object that joins it with a level slider and two number fields.

#include "capture/framework/views/CHistogram.h"
#include "platform/carbon/Controls.h"

OSStatus HIHistogramViewCreate(HIViewRef* outView);
// The view does not own the histogram: set null before freeing it. Views of another class are ignored.
void SetHIHistogramView(HIViewRef view, CHistogram* histogram);
void SetHIHistogramGrayMode(HIViewRef view, unsigned char grey);
void SetHIHistogramLo(HIViewRef view, SInt32 level);
void SetHIHistogramHi(HIViewRef view, SInt32 level);

// The control's text becomes the decimal value.
void SetValueToControl(ControlRef control, long value);

class CHistogramView {
public:
    typedef void (*LevelChanged)(long low, long high, void* refcon);

    // Items -n (the histogram's container), -(n+1) (the slider's), -(n+2) and -(n+3) (the low and high
    // fields) of the window.
    CHistogramView(WindowRef window, long n, unsigned char withSlider, long low, long high, LevelChanged callback,
                   void* refcon);
    virtual ~CHistogramView();
    CHistogramView(const CHistogramView&) = delete;
    CHistogramView& operator=(const CHistogramView&) = delete;

    // 0 without slider.
    long GetLevel_Lo() const;
    long GetLevel_Hi() const;
    void SetLevels(long low, long high);

    HIViewRef histogramView() const { return histogram_; }
    HIViewRef sliderView() const { return slider_; }

private:
    static OSStatus LevelHandler(EventHandlerCallRef call, EventRef event, void* data);

    HIViewRef histogram_ = nullptr;
    HIViewRef slider_ = nullptr;
    ControlRef lowField_ = nullptr;
    ControlRef highField_ = nullptr;
    LevelChanged callback_;
    void* refcon_;
};
