#pragma once

// Registration of the application's custom view classes under "<bundle identifier>.<name>", and the
// instance record's round trip through the construct event.

#include "capture/framework/windows/CWindow.h"
#include "platform/carbon/Controls.h"
#include "platform/quartz/CoreGraphics.h"

#include <cstdio>
#include <cstdlib>

namespace capture_views {

// Registers the class once per call site (the caller keeps the answer in a function-local static).
inline CFStringRef registerViewClass(const char* name, EventHandlerProcPtr handler, const EventTypeSpec* events,
                                     ItemCount count) {
    char id[256];
    std::snprintf(id, sizeof id, "%s.%s", kApplicationBundleIdentifierText, name);
    CFStringRef classID = CFStringCreateWithCString(nullptr, id, kCFStringEncodingUTF8);
    HIObjectClassRef cls = nullptr;
    HIObjectRegisterSubclass(classID, kHIViewClassID, 0, NewEventHandlerUPP(handler), count, events, nullptr, &cls);
    return classID;
}

// Answers a zeroed record of type T whose first field is the view, as the construct event's instance.
template <typename T>
OSStatus constructRecord(EventRef event) {
    auto* record = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!record)
        return memFullErr;
    GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof record->view, nullptr,
                      &record->view);
    SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof record, &record);
    return noErr;
}

inline CGContextRef drawContext(EventRef event) {
    CGContextRef ctx = nullptr;
    GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof ctx, nullptr, &ctx);
    return ctx;
}

template <typename T>
T* recordOf(HIViewRef view, CFStringRef classID) {
    return view ? static_cast<T*>(HIObjectDynamicCast(HIObjectRef(view), classID)) : nullptr;
}

// kEventControlInitialize of a view that holds others: the next handler's features plus embedding.
inline OSStatus addEmbedding(EventHandlerCallRef call, EventRef event) {
    OSStatus err = CallNextEventHandler(call, event);
    if (err != noErr && err != eventNotHandledErr)
        return err;
    UInt32 features = 0;
    GetEventParameter(event, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr, &features);
    features |= kControlSupportsEmbedding;
    SetEventParameter(event, kEventParamControlFeatures, typeUInt32, sizeof features, &features);
    return noErr;
}

// kEventScrollableScrollTo: the origin asked for (a coordinate not above 0, NaN included, is 0) is kept
// in *x and *y and becomes the view's bounds origin; the view is redrawn.
inline void scrollTo(HIViewRef view, EventRef event, float* x, float* y) {
    HIPoint origin{};
    GetEventParameter(event, kEventParamOrigin, typeHIPoint, nullptr, sizeof origin, nullptr, &origin);
    *x = origin.x > 0 ? float(origin.x) : 0;
    *y = origin.y > 0 ? float(origin.y) : 0;
    HIViewSetBoundsOrigin(view, *x, *y);
    HIViewSetNeedsDisplay(view, true);
}

} // namespace capture_views
