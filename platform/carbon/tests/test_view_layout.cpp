// What custom views hear of their state: the initialise event whose features they answer, the
// visibility event when they or a superview are shown or hidden; edge bindings to the superview;
// scroll view navigation to the ends and by pages.

#include "ToolboxFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Name under which probe() puts its Heard pointer into the initialise event and ProbeHandler takes
// it out again. Both sides must agree on the name and on typeVoidPtr.
constexpr EventParamName kHearParam = 0x68656172; // 'hear'

// One Heard may serve several probes of a test, so the vector shows which views heard the event
// and also in what order.
struct Heard {
    std::vector<ControlRef> visibility;
};

// The instance data of one probe, allocated at construct and freed at destruct. A null heard means
// visibility events go unrecorded, and imageWidth stays 0 until a test sets it.
struct ProbeData {
    HIViewRef view;
    Heard* heard;
    float imageWidth;
};

// Serves as the class handler for each probe. The construct branch has to come before the cast of
// data, because the instance it would point to is made there; the later events get that instance
// as data.
OSStatus ProbeHandler(EventHandlerCallRef call, EventRef e, void* data) {
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        auto* d = new ProbeData{};
        GetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof d->view, nullptr, &d->view);
        // The parameter that brought the HIObjectRef in carries the new instance out, now as
        // typeVoidPtr. Without this the later events would have no ProbeData to work on.
        SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof d, &d);
        return noErr;
    }
    auto* d = static_cast<ProbeData*>(data);
    if (cls == kEventClassHIObject && kind == kEventHIObjectInitialize) {
        // The superclass initialises first. The Heard pointer is then read from the event that
        // probe() handed to HIObjectCreate.
        CallNextEventHandler(call, e);
        GetEventParameter(e, kHearParam, typeVoidPtr, nullptr, sizeof d->heard, nullptr, &d->heard);
        return noErr;
    }
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        delete d;
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlInitialize) {
        UInt32 features = 0;
        GetEventParameter(e, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr, &features);
        // Adds its bit to the features already in the event instead of replacing them, then writes
        // the sum back.
        features |= kControlSupportsEmbedding;
        SetEventParameter(e, kEventParamControlFeatures, typeUInt32, sizeof features, &features);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlVisibilityChanged) {
        if (d->heard)
            d->heard->visibility.push_back(d->view);
        return noErr;
    }
    if (cls == kEventClassScrollable && (kind == kEventScrollableGetInfo || kind == kEventScrollableInfoChanged)) {
        HIRect b;
        HIViewGetBounds(d->view, &b);
        // The image is as high as the view, so there is nothing to scroll vertically. Sideways the
        // range is the image width less the view width: 250 - 100 gives origins from 0 to 150.
        const HISize image = CGSizeMake(d->imageWidth, b.size.height), line = CGSizeMake(10, 10);
        // The bounds origin is the scroll position itself: the scroll-to branch writes it and this
        // branch reports it, so there is no second copy to keep in step.
        const HIPoint origin = b.origin;
        SetEventParameter(e, kEventParamImageSize, typeHISize, sizeof image, &image);
        SetEventParameter(e, kEventParamViewSize, typeHISize, sizeof b.size, &b.size);
        SetEventParameter(e, kEventParamLineSize, typeHISize, sizeof line, &line);
        SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof origin, &origin);
        return noErr;
    }
    if (cls == kEventClassScrollable && kind == kEventScrollableScrollTo) {
        HIPoint o{};
        GetEventParameter(e, kEventParamOrigin, typeHIPoint, nullptr, sizeof o, nullptr, &o);
        HIViewSetBoundsOrigin(d->view, o.x, o.y);
        return noErr;
    }
    return eventNotHandledErr;
}

// Registration happens in the initialiser of a static, so it runs once however often this is
// called, and later calls just return the identifier.
CFStringRef probeClass() {
    static CFStringRef id = [] {
        const EventTypeSpec events[] = {{kEventClassControl, kEventControlInitialize},
                                        {kEventClassControl, kEventControlVisibilityChanged},
                                        {kEventClassScrollable, kEventScrollableGetInfo},
                                        {kEventClassScrollable, kEventScrollableInfoChanged},
                                        {kEventClassScrollable, kEventScrollableScrollTo}};
        HIObjectRegisterSubclass(CFSTR("test.ViewProbe"), kHIViewClassID, 0, ProbeHandler, std::size(events), events,
                                 nullptr, nullptr);
        return CFSTR("test.ViewProbe");
    }();
    return id;
}

class ViewLayout : public Toolbox {
protected:
    static void SetUpTestSuite() { probeClass(); }
    // Makes a probe and sets its frame before embedding it, so the parent gets it with its final
    // geometry. The event is released once HIObjectCreate has used it. With a null parent the view
    // stands alone and the test must dispose of it; embedded probes go with the outermost view,
    // the one the tests dispose of.
    ControlRef probe(Heard* heard, ControlRef parent, HIRect frame) {
        EventRef init = nullptr;
        CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
        SetEventParameter(init, kHearParam, typeVoidPtr, sizeof heard, &heard);
        HIObjectRef o = nullptr;
        EXPECT_EQ(HIObjectCreate(probeClass(), init, &o), noErr);
        ReleaseEvent(init);
        ControlRef v = ControlRef(o);
        HIViewSetFrame(v, &frame);
        if (parent)
            HIViewAddSubview(parent, v);
        return v;
    }
};

TEST_F(ViewLayout, ACustomViewAnswersItsFeaturesAtItsInitialisation) {
    ControlRef v = probe(nullptr, nullptr, CGRectMake(0, 0, 10, 10));
    UInt32 features = 0;
    ASSERT_EQ(GetControlFeatures(v, &features), noErr);
    // Masked, so other feature bits on the view make no difference.
    EXPECT_EQ(features & kControlSupportsEmbedding, UInt32(kControlSupportsEmbedding));
    DisposeControl(v);
}

TEST_F(ViewLayout, ViewsWhoseShownStateChangesHearOfIt) {
    Heard heard;
    ControlRef outer = probe(&heard, nullptr, CGRectMake(0, 0, 100, 100));
    ControlRef inner = probe(&heard, outer, CGRectMake(0, 0, 50, 50));
    ControlRef hiddenInner = probe(&heard, outer, CGRectMake(0, 0, 50, 50));
    HIViewSetVisible(hiddenInner, false);
    // The exact match also shows that creating and embedding the three probes recorded nothing.
    EXPECT_EQ(heard.visibility, (std::vector<ControlRef>{hiddenInner}));
    heard.visibility.clear();
    HIViewSetVisible(outer, false); // the hidden one's state does not change
    // The superview is heard before its subview.
    EXPECT_EQ(heard.visibility, (std::vector<ControlRef>{outer, inner}));
    heard.visibility.clear();
    HIViewSetVisible(outer, false); // no change, nothing heard
    HIViewSetVisible(inner, false); // under a hidden superview: still not shown
    EXPECT_TRUE(heard.visibility.empty());
    // inner was itself hidden in the meantime, so showing outer does not bring it back, and outer
    // alone changes.
    HIViewSetVisible(outer, true);
    EXPECT_EQ(heard.visibility, (std::vector<ControlRef>{outer}));
    DisposeControl(outer);
}

TEST_F(ViewLayout, BoundEdgesFollowTheSuperviewsSize) {
    ControlRef outer = probe(nullptr, nullptr, CGRectMake(0, 0, 200, 100));
    ControlRef fill = probe(nullptr, outer, CGRectMake(10, 10, 180, 80));
    ControlRef corner = probe(nullptr, outer, CGRectMake(150, 60, 40, 30));
    // Gets no layout info, so it should keep its frame whatever the superview does.
    ControlRef loose = probe(nullptr, outer, CGRectMake(5, 5, 20, 20));
    // Each edge keeps its distance from the same edge of the superview. The right margin is 200 -
    // 10 - 180 = 10 and the bottom one 100 - 10 - 80 = 10, so at 300 × 150 the view becomes 280 ×
    // 130.
    HILayoutInfo all{};
    all.binding.top = {nullptr, kHILayoutBindTop, 0};
    all.binding.left = {nullptr, kHILayoutBindLeft, 0};
    all.binding.bottom = {nullptr, kHILayoutBindBottom, 0};
    all.binding.right = {nullptr, kHILayoutBindRight, 0};
    ASSERT_EQ(HIViewSetLayoutInfo(fill, &all), noErr);
    // Both horizontal edges follow the right side and both vertical ones the bottom, so the view
    // moves without changing size. The superview grows by 100 and 50, which takes (150, 60) to
    // (250, 110).
    HILayoutInfo pinned{};
    pinned.binding.left = pinned.binding.right = {nullptr, kHILayoutBindRight, 0};
    pinned.binding.top = pinned.binding.bottom = {nullptr, kHILayoutBindBottom, 0};
    ASSERT_EQ(HIViewSetLayoutInfo(corner, &pinned), noErr);
    HILayoutInfo back{};
    ASSERT_EQ(HIViewGetLayoutInfo(fill, &back), noErr);
    EXPECT_EQ(back.binding.right.kind, kHILayoutBindRight);
    const HIRect bigger = CGRectMake(0, 0, 300, 150);
    // The frames are read straight after this call with no turn of the event loop, so the layout
    // has to be done within it.
    HIViewSetFrame(outer, &bigger);
    struct Want {
        ControlRef v;
        HIRect frame;
    } wants[] = {{fill, CGRectMake(10, 10, 280, 130)}, {corner, CGRectMake(250, 110, 40, 30)},
                 {loose, CGRectMake(5, 5, 20, 20)}};
    for (const Want& w : wants) {
        HIRect f;
        HIViewGetFrame(w.v, &f);
        EXPECT_TRUE(CGRectEqualToRect(f, w.frame)) << f.origin.x << "," << f.origin.y << " " << f.size.width << "x"
                                                   << f.size.height;
    }
    DisposeControl(outer);
}

TEST_F(ViewLayout, AScrollViewNavigatesToItsEndsAndByPages) {
    HIViewRef scroll = nullptr;
    ASSERT_EQ(HIScrollViewCreate(kHIScrollViewOptionsHorizScroll, &scroll), noErr);
    EXPECT_EQ(CarbonStandInScrollViewOptions(scroll), OptionBits(kHIScrollViewOptionsHorizScroll));
    ASSERT_EQ(HIScrollViewSetScrollBarAutoHide(scroll, true), noErr);
    EXPECT_TRUE(HIScrollViewGetScrollBarAutoHide(scroll));
    EXPECT_EQ(HIScrollViewNavigate(scroll, kHIScrollViewPageRight), paramErr); // no content yet
    const HIRect frame = CGRectMake(0, 0, 100, 50);
    HIViewSetFrame(scroll, &frame);
    ControlRef content = probe(nullptr, scroll, frame);
    // The cast by class identifier yields the probe's ProbeData. The width is set here because
    // probe() has no argument for it.
    static_cast<ProbeData*>(HIObjectDynamicCast(HIObjectRef(content), probeClass()))->imageWidth = 250;
    auto originX = [&] {
        HIRect b;
        HIViewGetBounds(content, &b);
        return b.origin.x;
    };
    EXPECT_TRUE(HIScrollViewCanNavigate(scroll, kHIScrollViewPageRight));
    EXPECT_FALSE(HIScrollViewCanNavigate(scroll, kHIScrollViewPageLeft));
    ASSERT_EQ(HIScrollViewNavigate(scroll, kHIScrollViewPageRight), noErr);
    EXPECT_EQ(originX(), 100);
    // A second whole page would reach 200, but the last origin that still fills the view is 250 -
    // 100 = 150.
    ASSERT_EQ(HIScrollViewNavigate(scroll, kHIScrollViewPageRight), noErr);
    EXPECT_EQ(originX(), 150); // kept at the end
    EXPECT_FALSE(HIScrollViewCanNavigate(scroll, kHIScrollViewPageRight));
    ASSERT_EQ(HIScrollViewNavigate(scroll, kHIScrollViewScrollToLeft), noErr);
    EXPECT_EQ(originX(), 0);
    ASSERT_EQ(HIScrollViewNavigate(scroll, kHIScrollViewScrollToRight), noErr);
    EXPECT_EQ(originX(), 150);
    DisposeControl(scroll);
}

} // namespace
