/*
 * Draws a histogram with its levels shaded and keeps it in step with a two-thumb slider and two
 * number fields. A view's state lives in a HistogramViewData record, made on the construct event
 * and freed on the destruct event; the setters change the record and ask for a redraw, and
 * drawHistogram reads it at the next draw event. CHistogramView builds both views inside items of
 * a window. A slider change then goes through LevelHandler to the matching field, to the shading
 * and last to the owner's callback.
 */
#include "capture/framework/views/HIHistogramView.h"

#include "capture/framework/views/CustomViewClass.h"
#include "capture/framework/views/HIDoubleSlider.h"
#include "capture/framework/util/WindowItems.h"

#include <cstdio>

namespace {

struct HistogramViewData {
    HIViewRef view;
    bool grey;
    // Levels on a scale of 0 to 255. The parts left of lo and right of hi are shaded, so 0 and 255
    // shade nothing.
    SInt32 lo;
    SInt32 hi;
    // Borrowed, and may be null: the view then shows only its background, frame and shading.
    CHistogram* histogram;
};

CFStringRef HIViewGetClass();

void drawHistogram(HistogramViewData* d, CGContextRef ctx) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    // The flip and the shadow set further down last until the matching restore.
    CGContextSaveGState(ctx);
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    CGContextFillRect(ctx, bounds);
    CGContextSetRGBStrokeColor(ctx, 0, 0, 0, 1);
    CGContextStrokeRectWithWidth(ctx, bounds, 1);

    // With W = 510, a lo of 51 shades the left 102 points and a hi of 204 the right 102, from x =
    // 408. The shading is drawn before the shadow is set, so it casts none.
    CGContextSetGrayFillColor(ctx, 0.4, 0.3);
    if (d->lo > 0)
        CGContextFillRect(ctx, CGRectMake(bounds.origin.x, bounds.origin.y, W * d->lo / 255, H));
    if (d->hi < 255) {
        const CGFloat w = W * (255 - d->hi) / 255;
        CGContextFillRect(ctx, CGRectMake(bounds.origin.x + W - w, bounds.origin.y, w, H));
    }

    const CGFloat alpha = IsControlActive(d->view) ? 0.3 : 0.2;
    // View coordinates grow downwards. The flip puts y = 0 at the bottom edge, so larger counts
    // are drawn higher.
    CGContextTranslateCTM(ctx, 0, H);
    CGContextScaleCTM(ctx, 1, -1);
    CGContextSetShadow(ctx, CGSizeMake(2, 2), 1);
    // Bin 0 does not take part in the scale, so a large count there cannot flatten the rest; its
    // own point may then lie above H.
    const uint32_t M = d->histogram ? d->histogram->GetMaximum(1, 256) : 0;
    // All of bins 1-255 empty: no scale, so no curve.
    if (M > 0) {
        const CGFloat step = W / 256;
        const CGFloat colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int channel = 1; channel <= (d->grey ? 1 : 3); ++channel) {
            CGContextBeginPath(ctx);
            CGContextMoveToPoint(ctx, bounds.origin.x, bounds.origin.y);
            // The cast makes the division a floating one: a count of 50 with M = 200 and H = 100
            // gives y = 25. With W = 512 the step is 2, so bin 255 lies at x = 510 and the line
            // after the loop drops to the base at 512.
            for (int i = 0; i < 256; ++i)
                CGContextAddLineToPoint(ctx, i * step, CGFloat(d->histogram->GetValue(channel, i)) / M * H);
            CGContextAddLineToPoint(ctx, W, bounds.origin.y);
            CGContextClosePath(ctx);
            if (d->grey)
                CGContextSetGrayFillColor(ctx, 0.2, alpha);
            else
                CGContextSetRGBFillColor(ctx, colours[channel - 1][0], colours[channel - 1][1],
                                         colours[channel - 1][2], alpha);
            CGContextFillPath(ctx);
        }
    }
    CGContextRestoreGState(ctx);
}

OSStatus HistogramViewHandler(EventHandlerCallRef, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // Construct arrives before the object has a record, so it is handled before userData is read
    // as one; the new record is taken back out of the event.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        OSStatus err = capture_views::constructRecord<HistogramViewData>(event);
        HistogramViewData* d = nullptr;
        GetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof d, nullptr, &d);
        if (err == noErr && d)
            d->hi = 255;
        return err;
    }
    auto* d = static_cast<HistogramViewData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        // No destructor runs here, so the record must stay a plain struct without members that
        // need one.
        std::free(d);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlDraw) {
        CGContextRef ctx = capture_views::drawContext(event);
        if (!ctx)
            return eventNotHandledErr;
        drawHistogram(d, ctx);
        return noErr;
    }
    return eventNotHandledErr;
}

// Registers the class on the first call and returns the same id from then on; histogramDataOf
// needs it to find the record of a view.
CFStringRef HIViewGetClass() {
    static CFStringRef id = [] {
        const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassControl, kEventControlDraw}};
        // The count must match the array, and an event not listed there does not reach the
        // handler.
        return capture_views::registerViewClass("HIHistogramView", HistogramViewHandler, events, 3);
    }();
    return id;
}

HistogramViewData* histogramDataOf(HIViewRef view) {
    return capture_views::recordOf<HistogramViewData>(view, HIViewGetClass());
}

} // namespace

OSStatus HIHistogramViewCreate(HIViewRef* outView) {
    if (!outView)
        return paramErr;
    *outView = nullptr;
    HIObjectRef object = nullptr;
    OSStatus err = HIObjectCreate(HIViewGetClass(), nullptr, &object);
    if (err == noErr)
        *outView = HIViewRef(object);
    return err;
}

void SetHIHistogramView(HIViewRef view, CHistogram* histogram) {
    if (HistogramViewData* d = histogramDataOf(view)) {
        d->histogram = histogram;
        HIViewSetNeedsDisplay(view, true);
    }
}

void SetHIHistogramGrayMode(HIViewRef view, unsigned char grey) {
    if (HistogramViewData* d = histogramDataOf(view)) {
        d->grey = grey != 0;
        HIViewSetNeedsDisplay(view, true);
    }
}

void SetHIHistogramLo(HIViewRef view, SInt32 level) {
    if (HistogramViewData* d = histogramDataOf(view)) {
        d->lo = level;
        HIViewSetNeedsDisplay(view, true);
    }
}

void SetHIHistogramHi(HIViewRef view, SInt32 level) {
    if (HistogramViewData* d = histogramDataOf(view)) {
        d->hi = level;
        HIViewSetNeedsDisplay(view, true);
    }
}

void SetValueToControl(ControlRef control, long value) {
    if (!control)
        return;
    // A 64-bit long takes at most 20 characters with its sign, plus the terminating zero.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    CFStringRef s = CFStringCreateWithCString(nullptr, digits, kCFStringEncodingUTF8);
    // The tag takes the address of the CFStringRef, hence the size of a reference and not of the
    // text.
    SetControlData(control, 0, kControlEditTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    HIViewSetNeedsDisplay(control, true);
}

// With n = 10 the items are -10 to -13. A container that is not found gets no view, and
// SetValueToControl ignores a null field.
CHistogramView::CHistogramView(WindowRef window, long n, unsigned char withSlider, long low, long high,
                               LevelChanged callback, void* refcon)
    : callback_(callback), refcon_(refcon) {
    ControlRef histogramBox = GetWindowItem(window, SInt32(-n));
    ControlRef sliderBox = GetWindowItem(window, SInt32(-(n + 1)));
    lowField_ = GetWindowItem(window, SInt32(-(n + 2)));
    highField_ = GetWindowItem(window, SInt32(-(n + 3)));
    if (histogramBox && HIHistogramViewCreate(&histogram_) == noErr) {
        HIRect bounds;
        HIViewGetBounds(histogramBox, &bounds);
        // A subview's frame is in its parent's coordinates, so the container's own bounds make the
        // view fill it.
        HIViewSetFrame(histogram_, &bounds);
        HIViewAddSubview(histogramBox, histogram_);
        HIViewSetVisible(histogram_, true);
    }
    if (!withSlider) {
        // Without a slider its items are hidden, and low and high are not used.
        for (ControlRef c : {sliderBox, lowField_, highField_})
            if (c)
                HIViewSetVisible(c, false);
        return;
    }
    if (sliderBox) {
        HIRect bounds;
        HIViewGetBounds(sliderBox, &bounds);
        if (HIDoubleSliderCreate(&bounds, 0, 255, SInt32(low), SInt32(high), &slider_) == noErr) {
            HIViewAddSubview(sliderBox, slider_);
            HIViewSetVisible(slider_, true);
            const EventTypeSpec changes[] = {{kEventClassDoubleSlider, kEventDoubleSliderLoChanged},
                                             {kEventClassDoubleSlider, kEventDoubleSliderHiChanged}};
            // Installed once the slider has its first values, so creating it cannot reach the
            // callback. The handler keeps this object's address, so the object must outlive the
            // slider.
            InstallControlEventHandler(slider_, LevelHandler, 2, changes, this, nullptr);
        }
    }
    SetValueToControl(lowField_, low);
    SetValueToControl(highField_, high);
    SetHIHistogramLo(histogram_, SInt32(low));
    SetHIHistogramHi(histogram_, SInt32(high));
}

// Disposing the slider also removes its handler, which holds a pointer to this object.
CHistogramView::~CHistogramView() {
    if (histogram_)
        DisposeControl(histogram_);
    if (slider_)
        DisposeControl(slider_);
}

// The slider itself holds the levels; no second copy is kept here that could differ.
long CHistogramView::GetLevel_Lo() const {
    return slider_ ? GetControlLoValue(slider_) : 0;
}

long CHistogramView::GetLevel_Hi() const {
    return slider_ ? GetControlHiValue(slider_) : 0;
}

void CHistogramView::SetLevels(long low, long high) {
    if (!slider_)
        return;
    SetControlValues(slider_, SInt32(low), SInt32(high));
    SetHIHistogramLo(histogram_, SInt32(low));
    SetHIHistogramHi(histogram_, SInt32(high));
    SetValueToControl(lowField_, low);
    SetValueToControl(highField_, high);
}

OSStatus CHistogramView::LevelHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CHistogramView*>(data);
    // Both values are read from the slider because the callback gets the pair, whichever thumb
    // moved.
    const long lo = GetControlLoValue(self->slider_), hi = GetControlHiValue(self->slider_);
    if (GetEventKind(event) == kEventDoubleSliderLoChanged) {
        SetValueToControl(self->lowField_, lo);
        SetHIHistogramLo(self->histogram_, SInt32(lo));
    } else {
        SetValueToControl(self->highField_, hi);
        SetHIHistogramHi(self->histogram_, SInt32(hi));
    }
    // Comes last, so the field and the histogram already have the new level when the owner is
    // told.
    if (self->callback_)
        self->callback_(lo, hi, self->refcon_);
    // The slider's other handlers still run.
    return eventNotHandledErr;
}
