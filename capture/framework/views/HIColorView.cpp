/*
 * Fills a view with one RGBA colour, and builds inside a window item a row of texts for a position
 * and three colour components, ending in such a swatch. The view's state is a record made by the
 * construct event, handed to later events as userData and changed by HIColorSetColor, which then
 * asks for a redraw. CColorView makes its controls once, in the constructor; if the pane cannot be
 * made, pane_ stays null and the other methods do nothing. SetColorView and ResetColorView share
 * cleared_, so repeated resets do no work.
 */
#include "capture/framework/views/HIColorView.h"

#include "capture/framework/views/CustomViewClass.h"
#include "capture/framework/util/WindowItems.h"

#include <cstdio>

namespace {

// Released with std::free, which runs no destructors, so it must stay plain data.
struct ColorViewData {
    HIViewRef view;
    float red, green, blue, alpha;
};

CFStringRef HIViewGetClass();

OSStatus ColorViewHandler(EventHandlerCallRef, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // Handled before userData is looked at, because the record does not exist until this event has
    // made it.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct)
        return capture_views::constructRecord<ColorViewData>(event);
    auto* d = static_cast<ColorViewData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        std::free(d);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlDraw) {
        CGContextRef ctx = capture_views::drawContext(event);
        if (!ctx)
            return eventNotHandledErr;
        HIRect bounds;
        HIViewGetBounds(d->view, &bounds);
        CGContextSetRGBFillColor(ctx, d->red, d->green, d->blue, d->alpha);
        CGContextFillRect(ctx, bounds);
        return noErr;
    }
    return eventNotHandledErr;
}

CFStringRef HIViewGetClass() {
    // The lambda runs at the first call only, so the class is registered once however many views
    // are made.
    static CFStringRef id = [] {
        const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassControl, kEventControlDraw}};
        // The 3 is the length of events and must change with it.
        return capture_views::registerViewClass("HIColorView", ColorViewHandler, events, 3);
    }();
    return id;
}

void setNumber(ControlRef text, int value) {
    // The longest int, -2147483648, needs 11 characters and the ending null, so 16 is enough.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    CFStringRef s = CFStringCreateWithCString(nullptr, digits, kCFStringEncodingUTF8);
    // The tag takes the string reference itself, hence its address and the size of a pointer.
    SetControlData(text, 0, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
}

void clearText(ControlRef text) {
    CFStringRef s = CFSTR("");
    SetControlData(text, 0, kControlStaticTextCFStringTag, sizeof s, &s);
}

} // namespace

OSStatus HIColorCreate(HIViewRef* outView) {
    if (!outView)
        return paramErr;
    *outView = nullptr;
    HIObjectRef object = nullptr;
    OSStatus err = HIObjectCreate(HIViewGetClass(), nullptr, &object);
    if (err == noErr)
        *outView = HIViewRef(object);
    return err;
}

void HIColorSetColor(HIViewRef view, float red, float green, float blue, float alpha) {
    auto* d = capture_views::recordOf<ColorViewData>(view, HIViewGetClass());
    if (!d)
        return;
    d->red = red;
    d->green = green;
    d->blue = blue;
    d->alpha = alpha;
    HIViewSetNeedsDisplay(view, true);
}

CColorView::CColorView(WindowRef window, SInt32 itemNumber) {
    ControlRef base = GetWindowItem(window, itemNumber);
    if (!base)
        return;
    HIRect bounds;
    HIViewGetBounds(base, &bounds);
    UInt32 features = 0;
    GetControlFeatures(base, &features);
    Rect paneRect{SInt16(bounds.origin.y), SInt16(bounds.origin.x), SInt16(CGRectGetMaxY(bounds)),
                  SInt16(CGRectGetMaxX(bounds))};
    if (CreateUserPaneControl(nullptr, &paneRect, features, &pane_) != noErr)
        return;
    // The Rect above holds whole 16-bit numbers; setting the frame gives the pane the item's exact
    // bounds.
    HIViewSetFrame(pane_, &bounds);
    HIViewAddSubview(base, pane_);

    const ControlFontStyleRec style{kControlUseFontMask | kControlUseJustMask, kControlFontMiniSystemFont, 0, 0, 0,
                                    teFlushDefault, {}, {}};
    struct Field {
        const char* label;
        ControlRef* value;
    } fields[] = {{"x:", &xText_}, {"y:", &yText_}, {"r:", &rText_}, {"g:", &gText_}, {"b:", &bText_}};
    const CGFloat y = bounds.origin.y + 2;
    CGFloat x = bounds.origin.x + 4;
    // Places a text at x and moves x past it with a gap of 2. A label and its value take 10 + 2 +
    // 23 + 2 = 37 points, so with an origin of 0 the labels start at 4, 41, 78, 115 and 152 and
    // the swatch at 189. A text that cannot be made gives null and leaves x where it was.
    auto addText = [&](CFStringRef text, CGFloat width) {
        ControlRef c = nullptr;
        Rect r{0, 0, 11, SInt16(width)};
        if (CreateStaticTextControl(nullptr, &r, text, &style, &c) != noErr)
            return c;
        HIRect frame = CGRectMake(x, y, width, 11);
        HIViewSetFrame(c, &frame);
        HIViewAddSubview(pane_, c);
        x += width + 2;
        return c;
    };
    for (const Field& f : fields) {
        CFStringRef label = CFStringCreateWithCString(nullptr, f.label, kCFStringEncodingUTF8);
        addText(label, 10);
        CFRelease(label);
        *f.value = addText(CFSTR(""), 23);
    }
    if (HIColorCreate(&swatch_) == noErr) {
        HIRect frame = CGRectMake(x, y, 46, 11);
        HIViewSetFrame(swatch_, &frame);
        HIViewAddSubview(pane_, swatch_);
        // A view made with HIObjectCreate starts hidden.
        HIViewSetVisible(swatch_, true);
    }
}

CColorView::~CColorView() {
    // The texts and the swatch are embedded in the pane and go with it.
    if (pane_)
        DisposeControl(pane_);
}

void CColorView::SetColorView(Point where, const Pixel* pixel) {
    if (!pane_ || !pixel)
        return;
    // 1/256, as the readout has always shown it (255 is not quite full).
    const float k = 0.00390625f;
    // Alpha 1 makes the swatch visible again after a reset.
    HIColorSetColor(swatch_, pixel->red * k, pixel->green * k, pixel->blue * k, 1);
    setNumber(xText_, where.h);
    setNumber(yText_, where.v);
    setNumber(rText_, pixel->red);
    setNumber(gText_, pixel->green);
    setNumber(bText_, pixel->blue);
    cleared_ = false;
}

void CColorView::ResetColorView() {
    // cleared_ starts true, so a reset before the first SetColorView does nothing.
    if (cleared_ || !pane_)
        return;
    // With alpha 0 the fill leaves no trace, so the swatch disappears instead of turning white.
    HIColorSetColor(swatch_, 1, 1, 1, 0);
    for (ControlRef t : {xText_, yText_, rText_, gText_, bText_})
        clearText(t);
    cleared_ = true;
}
