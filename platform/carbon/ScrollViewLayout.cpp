// Scroll view navigation and the edge bindings of the layout information.

#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>

using carbon::Kind;

namespace {

// A scroll view without children does not pass, so both navigation calls refuse it; the option and
// auto-hide calls below test only the kind and accept it.
bool isScrollView(HIViewRef v) {
    return carbon::isView(v) && v->kind == Kind::ScrollView && !v->children.empty();
}

// Where the action would take the origin; the scroll view's facts are asked anew first.
bool navigationTarget(HIViewRef v, HIScrollViewAction action, HIPoint* to) {
    if (!isScrollView(v))
        return false;
    HIPoint now{};
    HIScrollViewScrollTo(v, v->origin, &now);
    // Read after the scroll call above, which brings the sizes up to date. An image 500 high in a
    // view 200 high gives maxY 300; an image smaller than the view gives 0.
    const double maxX = std::max(0.0, double(v->imageSize.width - v->viewSize.width));
    const double maxY = std::max(0.0, double(v->imageSize.height - v->viewSize.height));
    double x = now.x, y = now.y;
    // The flags combine in this order: edges set the position, a later edge overriding an earlier
    // one, and pages then move from there. At y 250 with maxY 300 and a view 200 high, a page down
    // gives 450, which the clamp below brings back to 300.
    if (action & kHIScrollViewScrollToTop)
        y = 0;
    if (action & kHIScrollViewScrollToBottom)
        y = maxY;
    if (action & kHIScrollViewScrollToLeft)
        x = 0;
    if (action & kHIScrollViewScrollToRight)
        x = maxX;
    if (action & kHIScrollViewPageUp)
        y -= v->viewSize.height;
    if (action & kHIScrollViewPageDown)
        y += v->viewSize.height;
    if (action & kHIScrollViewPageLeft)
        x -= v->viewSize.width;
    if (action & kHIScrollViewPageRight)
        x += v->viewSize.width;
    to->x = std::clamp(x, 0.0, maxX);
    to->y = std::clamp(y, 0.0, maxY);
    return true;
}

} // namespace

// Moves the children's bound edges after v has gone from oldSize to its present frame. An edge
// bound to the right or bottom shifts by the whole change in size, and the others stay. If v grows
// from 100 to 140 wide, a child spanning 10 to 90 becomes 10 to 130 with only its right edge
// bound, or 50 to 130 with both.
void carbon::followLayout(ControlRef v, HISize oldSize) {
    const CGFloat dw = v->frame.size.width - oldSize.width, dh = v->frame.size.height - oldSize.height;
    // Loops over a copy, so a change to the list of children during HIViewSetFrame does not upset
    // the iteration.
    for (ControlRef c : std::vector<ControlRef>(v->children)) {
        const HIBinding& b = c->layout.binding;
        // A binding without a toView means the parent; one that names another view is ignored
        // here.
        auto bound = [v](const HISideBinding& s, HIBindingKind kind) {
            return s.kind == kind && (!s.toView || s.toView == v);
        };
        HIRect f = c->frame;
        CGFloat left = f.origin.x, right = f.origin.x + f.size.width;
        CGFloat top = f.origin.y, bottom = f.origin.y + f.size.height;
        if (bound(b.left, kHILayoutBindRight))
            left += dw;
        if (bound(b.right, kHILayoutBindRight))
            right += dw;
        if (bound(b.top, kHILayoutBindBottom))
            top += dh;
        if (bound(b.bottom, kHILayoutBindBottom))
            bottom += dh;
        if (left == f.origin.x && right == f.origin.x + f.size.width && top == f.origin.y &&
            bottom == f.origin.y + f.size.height)
            continue;
        // Shrinking the parent can carry the right edge past the left; the size then stops at 0
        // instead of going negative.
        f = CGRectMake(left, top, std::max<CGFloat>(0, right - left), std::max<CGFloat>(0, bottom - top));
        HIViewSetFrame(c, &f);
    }
}

extern "C" {

OptionBits CarbonStandInScrollViewOptions(HIViewRef v) {
    return carbon::isView(v) && v->kind == Kind::ScrollView ? v->scrollOptions : 0;
}

OSStatus HIScrollViewSetScrollBarAutoHide(HIViewRef v, Boolean autoHide) {
    if (!carbon::isView(v) || v->kind != Kind::ScrollView)
        return paramErr;
    v->scrollBarAutoHide = autoHide;
    carbon::invalidate(v);
    return noErr;
}

Boolean HIScrollViewGetScrollBarAutoHide(HIViewRef v) {
    return carbon::isView(v) && v->kind == Kind::ScrollView && v->scrollBarAutoHide;
}

OSStatus HIScrollViewNavigate(HIViewRef v, HIScrollViewAction action) {
    HIPoint to{};
    if (!navigationTarget(v, action, &to))
        return paramErr;
    return HIScrollViewScrollTo(v, to, nullptr);
}

// True only if the clamped target differs from the present origin, so a page down at the bottom
// edge answers false.
Boolean HIScrollViewCanNavigate(HIViewRef v, HIScrollViewAction action) {
    HIPoint to{};
    return navigationTarget(v, action, &to) && (to.x != v->origin.x || to.y != v->origin.y);
}

OSStatus HIViewGetLayoutInfo(HIViewRef v, HILayoutInfo* out) {
    if (!carbon::isView(v) || !out)
        return paramErr;
    *out = v->layout;
    return noErr;
}

// Only stores the bindings; the view does not move until followLayout next runs for its parent.
OSStatus HIViewSetLayoutInfo(HIViewRef v, const HILayoutInfo* in) {
    if (!carbon::isView(v) || !in || in->version != kHILayoutInfoVersionZero)
        return paramErr;
    v->layout = *in;
    return noErr;
}

} // extern "C"
