/*
 * Implements a slider with two thumbs, lo and hi, on one track, as a custom HIView. Two hidden
 * standard sliders supply the thumb geometry: drawing, hit testing and dragging all set them to
 * the current values and read back their indicator bounds. HIDoubleSliderCreate packs its
 * arguments into an event that initialize unpacks. A drag turns mouse positions into values for
 * SetControlHiLoValue, which limits them and sends a change event to the view; this class's own
 * handler answers that event by asking for a redraw.
 */
#include "capture/framework/views/HIDoubleSlider.h"

#include "capture/framework/util/Drawing.h"
#include "capture/framework/windows/CWindow.h"

#include <cstdlib>

namespace {

// Parameter names for the creation event. HIDoubleSliderCreate writes them and initialize reads
// them, so name and type must agree in both places.
enum : OSType {
    kParamLo = 0x4c4f564c,     // 'LOVL'
    kParamHi = 0x4849564c,     // 'HIVL'
    kParamMin = 0x6d696e20,    // 'min '
    kParamMax = 0x6d617820,    // 'max '
    kParamBounds = 0x626f756e  // 'boun'
};

// Allocated zeroed at construct and released with std::free, so it must stay plain data. The
// setters stop each thumb at the other one, so the thumbs can meet but not cross.
struct DoubleSliderData {
    HIViewRef view;
    SInt32 hi;
    SInt32 lo;
    ControlRef hiThumbSlider;
    ControlRef loThumbSlider;
    bool horizontal;
};

// The cast gives back the pointer that the construct event stored for this class, and null for a
// view of another class, which is how the public functions recognise a foreign view.
DoubleSliderData* sliderDataOf(HIViewRef view) {
    return view ? static_cast<DoubleSliderData*>(HIObjectDynamicCast(HIObjectRef(view), GetDoubleSliderClass()))
                : nullptr;
}

// The thumbs' rectangles, in the view's coordinates, from the hidden sliders set to lo and hi: their
// pointed thumbs' indicator bounds as they are.
void thumbRects(DoubleSliderData* d, HIRect* lo, HIRect* hi) {
    // The sliders hold no state of their own worth keeping: both are set afresh from d before each
    // reading. They sit at the view's origin, which is why their part bounds need no conversion.
    SetControl32BitValue(d->loThumbSlider, d->lo);
    SetControl32BitValue(d->hiThumbSlider, d->hi);
    HIViewGetPartBounds(d->loThumbSlider, kControlIndicatorPart, lo);
    HIViewGetPartBounds(d->hiThumbSlider, kControlIndicatorPart, hi);
}

ControlPartCode partAt(DoubleSliderData* d, HIPoint where) {
    // With both thumbs at the maximum, hi can move neither up nor below lo, so only lo is of use.
    // With a maximum of 100 and both at 100, any point gives lo, even one outside the thumbs;
    // otherwise hi would win the test below and the slider would be stuck.
    if (d->lo == d->hi && d->hi == GetControl32BitMaximum(d->view))
        return kDoubleSliderLoPart;
    HIRect lo, hi;
    thumbRects(d, &lo, &hi);
    // Where the thumbs overlap hi wins, matching draw, which paints it on top. With both at the
    // minimum this also picks the one that can still move.
    if (CGRectContainsPoint(hi, where))
        return kDoubleSliderHiPart;
    if (CGRectContainsPoint(lo, where))
        return kDoubleSliderLoPart;
    return 0;
}

// The event is sent, not posted, so its handlers have run when this returns, in a drag once for
// each changed value.
void sendChange(HIViewRef view, bool hi) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassDoubleSlider, hi ? kEventDoubleSliderHiChanged : kEventDoubleSliderLoChanged,
                    0, 0, &e) != noErr)
        return;
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof view, &view);
    SendEventToEventTarget(e, GetControlEventTarget(view));
    ReleaseEvent(e);
}

OSStatus initialize(EventHandlerCallRef call, EventRef event, DoubleSliderData* d) {
    // The base class must set the view up before limits, frame and subviews are given to it.
    OSStatus err = CallNextEventHandler(call, event);
    if (err != noErr && err != eventNotHandledErr)
        return err;
    SInt32 minimum = 0, maximum = 0;
    HIRect frame{};
    // A parameter missing from the event leaves its variable as it was, which is zero for all
    // five.
    GetEventParameter(event, kParamLo, typeSInt32, nullptr, sizeof d->lo, nullptr, &d->lo);
    GetEventParameter(event, kParamHi, typeSInt32, nullptr, sizeof d->hi, nullptr, &d->hi);
    GetEventParameter(event, kParamMin, typeSInt32, nullptr, sizeof minimum, nullptr, &minimum);
    GetEventParameter(event, kParamMax, typeSInt32, nullptr, sizeof maximum, nullptr, &maximum);
    GetEventParameter(event, kParamBounds, typeHIRect, nullptr, sizeof frame, nullptr, &frame);
    // The setters read their limits from the view itself, not from the hidden sliders, so both get
    // the same pair.
    SetControl32BitMinimum(d->view, minimum);
    SetControl32BitMaximum(d->view, maximum);
    HIViewSetFrame(d->view, &frame);
    // The hidden sliders cover the view from its origin, one point less in height.
    Rect bounds{0, 0, SInt16(frame.size.height - 1), SInt16(frame.size.width)};
    CreateSliderControl(nullptr, &bounds, 0, minimum, maximum, kControlSliderPointsDownOrRight, 0, false, nullptr,
                        &d->loThumbSlider);
    CreateSliderControl(nullptr, &bounds, 0, minimum, maximum, kControlSliderPointsUpOrLeft, 0, false, nullptr,
                        &d->hiThumbSlider);
    for (ControlRef s : {d->loThumbSlider, d->hiThumbSlider})
        if (s) {
            // Hidden, they neither draw nor take clicks; draw paints its own triangles where their
            // indicators would be.
            HideControl(s);
            HIViewAddSubview(d->view, s);
        }
    // A square frame counts as vertical. This is decided once, so a later resize does not turn the
    // slider.
    d->horizontal = frame.size.height < frame.size.width;
    return noErr;
}

void draw(DoubleSliderData* d, CGContextRef ctx) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    const bool active = IsControlActive(d->view);
    const ControlPartCode hilite = GetControlHilite(d->view);
    CGContextSetLineWidth(ctx, 0.5);
    CGContextSetGrayStrokeColor(ctx, active ? 0 : 0.5, 1);

    const float dark = active ? 0 : 0.5f;
    if (d->horizontal) {
        // The track fills the first 0.4 of the height less one point, and ends 7 points short of
        // each side. In a view 20 high it is 7 high, and the thumbs' area starts at 8.
        CGRect track = CGRectMake(bounds.origin.x + 7, bounds.origin.y, W - 14, 0.4 * H - 1);
        ShadeRect(dark, 1, track, ctx, true);
    } else {
        CGRect track = CGRectMake(bounds.origin.x, bounds.origin.y + 7, 0.4 * W - 1, H - 14);
        ShadeRect(1, dark, track, ctx, false);
    }

    HIRect loRect, hiRect;
    thumbRects(d, &loRect, &hiRect);
    // At rest lo is dark and hi light, so they can be told apart; the pressed one turns to 0.6. An
    // inactive view ignores the highlight and halves the opacity. The order matters: hi comes
    // second and so lies on top.
    struct Thumb {
        HIRect rect;
        CGFloat grey, alpha;
    } thumbs[2] = {
        {loRect, active ? (hilite == kDoubleSliderLoPart ? 0.6 : 0.1) : 0.1, active ? 0.99 : 0.5},
        {hiRect, active ? (hilite == kDoubleSliderHiPart ? 0.6 : 0.9) : 0.9, active ? 0.99 : 0.5},
    };
    for (const Thumb& t : thumbs) {
        CGRect r = t.rect;
        // Only the position along the track comes from the hidden slider; across it, the thumb is
        // moved to just past the track.
        if (d->horizontal)
            r.origin.y = bounds.origin.y + 0.4 * H;
        else
            r.origin.x = bounds.origin.x + 0.4 * W;
        CGContextSetGrayFillColor(ctx, t.grey, t.alpha);
        CGContextBeginPath(ctx);
        if (d->horizontal) {
            // The inset and the cut of 12 shrink the indicator's rectangle to a small triangle
            // whose tip, at the top edge, points at the track. The vertical case does the same
            // with the axes swapped and the tip at the left.
            r = CGRectInset(r, 5, 1);
            r.size.height -= 12;
            CGContextMoveToPoint(ctx, CGRectGetMinX(r), CGRectGetMaxY(r));
            CGContextAddLineToPoint(ctx, CGRectGetMidX(r), CGRectGetMinY(r));
            CGContextAddLineToPoint(ctx, CGRectGetMaxX(r), CGRectGetMaxY(r));
        } else {
            r = CGRectInset(r, 1, 5);
            r.size.width -= 12;
            CGContextMoveToPoint(ctx, CGRectGetMaxX(r), CGRectGetMaxY(r));
            CGContextAddLineToPoint(ctx, CGRectGetMinX(r), CGRectGetMidY(r));
            CGContextAddLineToPoint(ctx, CGRectGetMaxX(r), CGRectGetMinY(r));
        }
        CGContextClosePath(ctx);
        CGContextDrawPath(ctx, kCGPathFillStroke);
    }
}

// Runs the whole drag before returning. A press outside both thumbs is left unhandled, so clicking
// the track does not move a thumb.
OSStatus track(EventRef event, DoubleSliderData* d) {
    HIPoint where{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    const ControlPartCode part = partAt(d, where);
    if (part != kDoubleSliderHiPart && part != kDoubleSliderLoPart)
        return eventNotHandledErr;
    // The highlight names the dragged thumb, which draw shows in its pressed grey; the resulting
    // highlight event asks for the redraw.
    if (GetControlHilite(d->view) != part)
        HiliteControl(d->view, part);
    ControlRef slider = part == kDoubleSliderHiPart ? d->hiThumbSlider : d->loThumbSlider;
    const SInt32 R = GetControl32BitMaximum(slider) - GetControl32BitMinimum(slider);
    WindowRef window = HIViewGetWindow(d->view);
    HIRect frame;
    HIViewGetFrame(slider, &frame);
    HIViewConvertRect(&frame, d->view, window ? HIViewGetRoot(window) : nullptr);
    HIRect loRect, hiRect;
    thumbRects(d, &loRect, &hiRect);
    // Along the track, a and b are the slider's start and end, s is the thumb's length and P the
    // point of the press, moved from the view's coordinates by adding a.
    SInt32 a, b, s, P;
    if (d->horizontal) {
        a = SInt32(frame.origin.x);
        b = a + SInt32(frame.size.width);
        s = SInt32(CGRectGetMaxX(hiRect) - CGRectGetMinX(hiRect));
        P = SInt32(where.x) + a;
    } else {
        a = SInt32(frame.origin.y);
        b = a + SInt32(frame.size.height);
        s = SInt32(CGRectGetMaxY(hiRect) - CGRectGetMinY(hiRect));
        P = SInt32(where.y) + a;
    }
    // The thumb can travel the track's length less its own, so range points of movement cover the
    // R values.
    const SInt32 half = s / 2, range = (b - a) - s;
    const SInt32 S = part == kDoubleSliderHiPart ? d->hi : d->lo;

    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (window)
        SetPort(GrafPtr(GetWindowPort(window)));
    // Each value is reckoned from S, the value at the press, and not from the last one, so a mouse
    // that overshoots a limit and returns finds the thumb under it again.
    MouseTrackingResult result = 0;
    do {
        Point p{};
        TrackMouseLocation(window ? GrafPtr(GetWindowPort(window)) : nullptr, &p, &result);
        // A track no longer than its thumb has no positions to map.
        if (range <= 0)
            continue;
        // The start value plus the movement scaled by R / range; b and half cancel out. With R
        // 100, range 200, half 10, b 240, S 30, a press at 100 and the mouse now at 140, it is 30
        // + 75 - 55 = 50. In the vertical case the value grows upwards, so the signs turn round.
        // The products are 64-bit because a wide R times a distance can exceed 32 bits.
        SInt64 value;
        if (d->horizontal)
            value = SInt64(S) - (SInt64(P - b - half) * R) / range + (SInt64(R) * (p.h - b - half)) / range;
        else
            value = SInt64(S) - (SInt64(b - P - half) * R) / range + (SInt64(R) * (b - p.v - half)) / range;
        // Narrowing to SInt32 could otherwise wrap a far overshoot to the opposite end. The real
        // limits are applied by SetControlHiLoValue.
        if (value > INT32_MAX)
            value = INT32_MAX;
        if (value < INT32_MIN)
            value = INT32_MIN;
        SetControlHiLoValue(d->view, SInt32(value), part == kDoubleSliderHiPart);
    } while (result != kMouseTrackingMouseReleased && result != kMouseTrackingUserCancelled);
    // A cancelled drag ends like a released one: the last value stays, and S is not put back.
    SetPort(saved);
    HiliteControl(d->view, 0);
    ControlPartCode answered = part;
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof answered, &answered);
    return noErr;
}

OSStatus DoubleSliderHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        // Zeroed memory, so the sliders are null and the values 0 until initialize has run.
        auto* d = static_cast<DoubleSliderData*>(std::calloc(1, sizeof(DoubleSliderData)));
        if (!d)
            return memFullErr;
        GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof d->view, nullptr,
                          &d->view);
        // The event brings in the object and takes back the record, which later events receive as
        // userData.
        SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof d, &d);
        return noErr;
    }
    auto* d = static_cast<DoubleSliderData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject && kind == kEventHIObjectInitialize)
        return initialize(call, event, d);
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        // The hidden sliders are subviews: the view's own disposal frees them with it.
        std::free(d);
        return noErr;
    }
    if (cls == kEventClassDoubleSlider) {
        // This is what makes a thumb move on screen after SetControlHiLoValue. A handler installed
        // on the view runs before this one, so it must answer eventNotHandledErr for the redraw to
        // follow.
        HIViewSetNeedsDisplay(d->view, true);
        return noErr;
    }
    if (cls != kEventClassControl)
        return eventNotHandledErr;
    switch (kind) {
    case kEventControlInitialize: {
        OSStatus err = CallNextEventHandler(call, event);
        if (err != noErr && err != eventNotHandledErr)
            return err;
        UInt32 features = 0;
        GetEventParameter(event, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr, &features);
        // The view needs this to hold the hidden sliders as subviews. The features set by the base
        // class are kept.
        features |= kControlSupportsEmbedding;
        SetEventParameter(event, kEventParamControlFeatures, typeUInt32, sizeof features, &features);
        return noErr;
    }
    case kEventControlDraw: {
        CGContextRef ctx = nullptr;
        GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof ctx, nullptr, &ctx);
        if (!ctx)
            return eventNotHandledErr;
        // draw changes line width and colours, which must not leak into whatever uses the context
        // next.
        CGContextSaveGState(ctx);
        draw(d, ctx);
        CGContextRestoreGState(ctx);
        return noErr;
    }
    case kEventControlHitTest: {
        HIPoint where{};
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
        // Part 0, for a point on neither thumb, is a valid answer and is reported as such.
        ControlPartCode part = partAt(d, where);
        SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        return noErr;
    }
    case kEventControlTrack:
        return track(event, d);
    case kEventControlHiliteChanged:
    case kEventControlActivate:
    case kEventControlDeactivate:
        HIViewSetNeedsDisplay(d->view, true);
        return noErr;
    default:
        return eventNotHandledErr;
    }
}

} // namespace

CFStringRef GetDoubleSliderClass() {
    // Registered at the first call only. The string is kept for good, since it is the class's name
    // in every later creation and cast.
    static CFStringRef classID = [] {
        CFStringRef id = CFStringCreateWithCString(nullptr, kApplicationBundleIdentifierText ".HIDoubleSlider",
                                                   kCFStringEncodingUTF8);
        // The handler is called only for the kinds listed here, so a new case in it needs an entry
        // too.
        const EventTypeSpec events[] = {
            {kEventClassHIObject, kEventHIObjectConstruct},     {kEventClassHIObject, kEventHIObjectInitialize},
            {kEventClassHIObject, kEventHIObjectDestruct},      {kEventClassDoubleSlider, kEventDoubleSliderHiChanged},
            {kEventClassDoubleSlider, kEventDoubleSliderLoChanged}, {kEventClassControl, kEventControlInitialize},
            {kEventClassControl, kEventControlHitTest},         {kEventClassControl, kEventControlTrack},
            {kEventClassControl, kEventControlHiliteChanged},   {kEventClassControl, kEventControlActivate},
            {kEventClassControl, kEventControlDeactivate},      {kEventClassControl, kEventControlDraw}};
        HIObjectClassRef cls = nullptr;
        HIObjectRegisterSubclass(id, kHIViewClassID, 0, NewEventHandlerUPP(DoubleSliderHandler),
                                 sizeof events / sizeof events[0], events, nullptr, &cls);
        return id;
    }();
    return classID;
}

OSStatus HIDoubleSliderCreate(const HIRect* frame, SInt32 minimum, SInt32 maximum, SInt32 lo, SInt32 hi,
                              HIViewRef* outView) {
    // Cleared before the arguments are checked, so a null frame also leaves the caller with a null
    // view.
    if (outView)
        *outView = nullptr;
    if (!frame || !outView)
        return paramErr;
    EventRef init = nullptr;
    OSStatus err = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    if (err != noErr)
        return err;
    SetEventParameter(init, kParamLo, typeSInt32, sizeof lo, &lo);
    SetEventParameter(init, kParamHi, typeSInt32, sizeof hi, &hi);
    SetEventParameter(init, kParamMin, typeSInt32, sizeof minimum, &minimum);
    SetEventParameter(init, kParamMax, typeSInt32, sizeof maximum, &maximum);
    SetEventParameter(init, kParamBounds, typeHIRect, sizeof *frame, frame);
    HIObjectRef object = nullptr;
    err = HIObjectCreate(GetDoubleSliderClass(), init, &object);
    // initialize has copied the values by the time HIObjectCreate returns, so the event can go.
    ReleaseEvent(init);
    *outView = err == noErr ? HIViewRef(object) : nullptr;
    return err;
}

// A foreign view gives 0, which cannot be told from a true value of 0; the same holds for the hi
// value.
SInt32 GetControlLoValue(HIViewRef view) {
    DoubleSliderData* d = sliderDataOf(view);
    return d ? d->lo : 0;
}

SInt32 GetControlHiValue(HIViewRef view) {
    DoubleSliderData* d = sliderDataOf(view);
    return d ? d->hi : 0;
}

void SetControlValues(HIViewRef view, SInt32 lo, SInt32 hi) {
    SetControlBothValues(view, lo, hi);
}

void SetControlBothValues(HIViewRef view, SInt32 lo, SInt32 hi) {
    DoubleSliderData* d = sliderDataOf(view);
    if (!d)
        return;
    const SInt32 minimum = GetControl32BitMinimum(view), maximum = GetControl32BitMaximum(view);
    if (hi > maximum)
        hi = maximum;
    if (hi < d->lo)
        hi = d->lo;
    d->hi = hi;
    if (lo < minimum)
        lo = minimum;
    if (lo > d->hi)
        lo = d->hi;
    d->lo = lo;
    // Asks for the redraw directly and sends no change event, so handlers waiting for one hear
    // nothing of values set this way.
    HIViewSetNeedsDisplay(view, true);
}

// Moves one thumb, limited by the view's end on its own side and by the other thumb. With lo 20,
// hi 60 and a maximum of 100, setting hi to 10 gives 20 and setting it to 150 gives 100.
void SetControlHiLoValue(HIViewRef view, SInt32 value, Boolean hi) {
    DoubleSliderData* d = sliderDataOf(view);
    if (!d)
        return;
    if (hi) {
        if (value > GetControl32BitMaximum(view))
            value = GetControl32BitMaximum(view);
        if (value < d->lo)
            value = d->lo;
        // Compared after limiting, so pushing against a limit sends no repeated events.
        if (value == d->hi)
            return;
        d->hi = value;
    } else {
        if (value < GetControl32BitMinimum(view))
            value = GetControl32BitMinimum(view);
        if (value > d->hi)
            value = d->hi;
        if (value == d->lo)
            return;
        d->lo = value;
    }
    // Sent after the value is stored, so a handler that asks for it gets the new one.
    sendChange(view, hi);
}
