// The drag feedback overlay and the free functions of the view's pointer loops.

#include "capture/windows/view/ImageViewFeedback.h"

#include <algorithm>
#include <cmath>

#include "platform/carbon/QuickDraw.h"

CGPoint ConvertGlobalQDPointToViewHIPoint(Point globalPoint, HIViewRef view) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(HIViewGetWindow(view));
    GlobalToLocal(&globalPoint);
    SetPort(saved);
    HIPoint p = CGPointMake(globalPoint.h, globalPoint.v);
    HIViewConvertPoint(&p, nullptr, view);
    return p;
}

CGPoint CGPinPoint(CGRect rect, CGPoint point) {
    return CGPointMake(std::clamp(point.x, CGRectGetMinX(rect), CGRectGetMaxX(rect)),
                       std::clamp(point.y, CGRectGetMinY(rect), CGRectGetMaxY(rect)));
}

OSStatus CreateOverlayWindow(Rect* globalBounds, WindowRef* result) {
    const OSStatus status = CreateNewWindow(kOverlayWindowClass, kWindowIgnoreClicksAttribute | kWindowHideOnSuspendAttribute,
                                            globalBounds, result);
    if (status == noErr)
        ShowWindow(*result);
    return status;
}

namespace {

// A window-relative rectangle in global coordinates, as QuickDraw keeps window bounds.
Rect globalRectOf(WindowRef window, HIRect r) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(window);
    auto clamp16 = [](CGFloat v) { return SInt16(std::clamp<CGFloat>(v, -32768, 32767)); };
    Point topLeft{clamp16(CGRectGetMinY(r)), clamp16(CGRectGetMinX(r))};
    Point bottomRight{clamp16(CGRectGetMaxY(r)), clamp16(CGRectGetMaxX(r))};
    LocalToGlobal(&topLeft);
    LocalToGlobal(&bottomRight);
    SetPort(saved);
    return Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

}  // namespace

// The overlay covers only what shows of the pane: a pane zoomed far beyond the view would otherwise ask for a
// window many times the screen's size.
CImageView::Feedback::Feedback(WindowRef window, HIViewRef imagePane, HIViewRef userPane) : imagePane_(imagePane) {
    HIRect pane{}, user{};
    HIViewGetBounds(imagePane, &pane);
    HIViewGetBounds(userPane, &user);
    HIViewConvertRect(&user, userPane, imagePane);
    visible_ = CGRectIntersection(pane, user);
    if (CGRectIsEmpty(visible_))
        return;
    const HIRect local = CGRectIntegral(visible_);
    HIRect inWindow = local;
    HIViewConvertRect(&inWindow, imagePane, nullptr);
    Rect global = globalRectOf(window, inWindow);
    if (CreateOverlayWindow(&global, &overlay_) != noErr) {
        overlay_ = nullptr;
        return;
    }
    if (QDBeginCGContext(GetWindowPort(overlay_), &context_) != noErr) {
        context_ = nullptr;
        return;
    }
    // The port is y up from its bottom-left corner; image pane coordinates are y down from the pane's origin.
    CGContextTranslateCTM(context_, -CGRectGetMinX(local), CGRectGetHeight(local) + CGRectGetMinY(local));
    CGContextScaleCTM(context_, 1, -1);
    CGContextClipToRect(context_, visible_);
}

CImageView::Feedback::~Feedback() {
    if (context_)
        QDEndCGContext(GetWindowPort(overlay_), &context_);
    if (overlay_)
        DisposeWindow(overlay_);
}
