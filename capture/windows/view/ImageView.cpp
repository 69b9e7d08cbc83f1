// The image view's panes: construction, scroll information, scrolling, zoom, the pan, drawing, the immediate
// redraw and the image point.

#include "capture/windows/view/ImageView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CResizeWindow.h"
#include "capture/windows/measure/GraphicList.h"
#include "dravolinex/foundation/SafeMath.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/quartz/HITheme.h"

namespace {

// An event kind reaches HandleUserPane only if it is listed here, so a new branch there needs an
// entry in this table as well.
const EventTypeSpec kMyUserPaneEvents[] = {{kEventClassScrollable, kEventScrollableGetInfo},
                                           {kEventClassScrollable, kEventScrollableInfoChanged},
                                           {kEventClassScrollable, kEventScrollableScrollTo},
                                           {kEventClassControl, kEventControlDraw}};
const EventTypeSpec kMyImagePaneEvents[] = {{kEventClassControl, kEventControlHitTest},
                                            {kEventClassControl, kEventControlTrack},
                                            {kEventClassControl, kEventControlDraw}};

constexpr UInt32 kImageViewScrollOptions =
    kHIScrollViewOptionsVertScroll | kHIScrollViewOptionsHorizScroll | kHIScrollViewOptionsAllowGrow;  // 7

// The message shown without an image: family 2, 40 points, bold.
constexpr SInt16 kMessageFontFamily = 2;
constexpr SInt16 kMessageFontSize = 40;

// The event is handled before SendEventToEventTarget returns, so callers can rely on the new
// layout or scroll position straight away. The origin is left out for notices that carry none. If
// the event cannot be created, nothing is sent.
void sendScrollable(HIViewRef target, UInt32 kind, const HIPoint* origin) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassScrollable, kind, 0, kEventAttributeNone, &e) != noErr)
        return;
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(target), &target);
    if (origin)
        SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof(*origin), origin);
    SendEventToEventTarget(e, GetControlEventTarget(target));
    ReleaseEvent(e);
}

// The control and the context of a draw event.
OSStatus readDrawEvent(EventRef event, ControlRef* control, CGContextRef* context) {
    // The first parameter that cannot be read ends the function, and the draw handlers return its
    // status without drawing.
    const OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof(*control), nullptr, control);
    if (status != noErr)
        return status;
    return GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(*context), nullptr,
                             context);
}

// An image coordinate as a QuickDraw one: whole pixels, a point left of or above the image below 0.
SInt16 imagePixelOf(CGFloat v) {
    // Rounding down matters just outside the image: -0.5 becomes -1, while a plain cast would give
    // 0, a real pixel. The clamp stops large values from wrapping: 40000 becomes 32767, not
    // -25536.
    return SInt16(std::clamp(dlx::SaturateToInt(std::floor(v)), -32768, 32767));
}

}  // namespace

CImageView::CImageView(CPrefsIF* prefs, CImageViewCallbackIF* callbackIF, WindowRef ownerWindow, int itemID,
                       unsigned char alwaysShowScrollBars)
    : CQuartzImage(prefs), callback(callbackIF) {
    CreateView(ownerWindow, itemID, alwaysShowScrollBars);
}

// The placeholder item gives its place, layout and features to a scroll view, which holds the user
// pane, which in turn holds the image pane. An early return leaves the views not yet made null.
void CImageView::CreateView(WindowRef ownerWindow, int itemID, unsigned char alwaysShowScrollBars) {
    window = ownerWindow;
    ControlRef placeholder = GetWindowItem(window, itemID);
    if (!placeholder)
        return;
    HideControl(placeholder);
    if (HIScrollViewCreate(kImageViewScrollOptions, &scrollView) != noErr)
        return;
    HIViewSetVisible(scrollView, true);
    if (!alwaysShowScrollBars)
        HIScrollViewSetScrollBarAutoHide(scrollView, true);
    HIRect frame{}, bounds{};
    HIViewGetFrame(placeholder, &frame);
    HIViewGetBounds(placeholder, &bounds);
    HIViewSetFrame(scrollView, &frame);
    HILayoutInfo layout{kHILayoutInfoVersionZero, {}};
    // The layout info carries the placeholder's bindings over, so the scroll view follows a window
    // resize as the placeholder would.
    if (HIViewGetLayoutInfo(placeholder, &layout) == noErr)
        HIViewSetLayoutInfo(scrollView, &layout);
    // The frame copied above is in the coordinates of the placeholder's superview, so the scroll
    // view has to go into that same superview.
    HIViewAddSubview(HIViewGetSuperview(placeholder), scrollView);

    // The user pane embeds the image pane whatever the placeholder's own features.
    UInt32 features = 0;
    GetControlFeatures(placeholder, &features);
    const Rect none{0, 0, 0, 0};
    // Both panes are made with an empty rectangle and sized later: the user pane just below, the
    // image pane whenever AnswerScrollInfo runs.
    CreateUserPaneControl(nullptr, &none, features | kControlSupportsEmbedding, &userPane);
    const HIRect paneFrame = CGRectMake(0, 0, bounds.size.width, bounds.size.height);
    HIViewSetFrame(userPane, &paneFrame);
    HIViewSetBoundsOrigin(userPane, 0, 0);
    // The panes take negative item numbers derived from the placeholder's: item 5 gives -5 for the
    // user pane and -6 for the image pane.
    SetWindowItem(userPane, -itemID);
    HIViewAddSubview(scrollView, userPane);

    CreateUserPaneControl(nullptr, &none, 0, &imagePane);
    SetWindowItem(imagePane, -itemID - 1);
    HIViewAddSubview(userPane, imagePane);

    userPaneHandler = NewEventHandlerUPP(HandleUserPane);
    imagePaneHandler = NewEventHandlerUPP(HandleImagePane);
    // The view passes itself as the handler data, and HandleUserPane casts it back. The panes must
    // therefore not outlive this object, which the destructor ensures by disposing of them.
    InstallControlEventHandler(userPane, userPaneHandler, std::size(kMyUserPaneEvents), kMyUserPaneEvents,
                               this, nullptr);
    InstallControlEventHandler(imagePane, imagePaneHandler, std::size(kMyImagePaneEvents),
                               kMyImagePaneEvents, this, nullptr);
}

CImageView::~CImageView() {
    // Taken out first: closing the popup may answer its callback, which finds no popup then.
    CResizeWindow* popup = resizeWindow;
    resizeWindow = nullptr;
    delete popup;
    // The controls go before the handler UPPs, because the handlers installed on the panes still
    // refer to those UPPs until the panes are gone.
    if (scrollView)
        DisposeControl(scrollView);  // and both panes with it
    scrollView = userPane = imagePane = nullptr;
    if (userPaneHandler)
        DisposeEventHandlerUPP(userPaneHandler);
    if (imagePaneHandler)
        DisposeEventHandlerUPP(imagePaneHandler);
    if (message)
        CFRelease(message);
    // The context menu goes with the view that loaded it, so views made and closed again leave none behind.
    if (contextMenu) {
        // Another menu may stand in the menu list under the same ID, so the entry is removed only
        // if it is this very menu.
        if (GetMenuRef(GetMenuID(contextMenu)) == contextMenu)
            DeleteMenu(GetMenuID(contextMenu));
        ReleaseMenu(contextMenu);
    }
}

void CImageView::SetString(CFStringRef text) {
    if (message)
        CFRelease(message);
    // The view keeps its own copy, so a mutable string can change afterwards without affecting the
    // message. Null means no message, and DrawUserPane then draws the plain background.
    message = text ? CFStringCreateCopy(nullptr, text) : nullptr;
}

void CImageView::SetShowCropRect(unsigned char show) {
    showCropRect = show;
    HIViewSetNeedsDisplay(userPane, true);
}

// The list is borrowed: the destructor does not delete it, so the caller must pass null or another
// list before destroying this one. With null no graphics are drawn.
void CImageView::SetShowGraphics(CGraphicList* list) {
    graphicList = list;
    HIViewSetNeedsDisplay(userPane, true);
}

OSStatus CImageView::Allocate(unsigned long height, unsigned long width, CGPoint* scrollPosition) {
    const OSStatus status = CQuartzImage::Allocate(height, width);
    if (status != noErr) {
        // After any failure the view holds no image, even for a bad size, where the base class
        // alone would have kept the old one.
        CQuartzImage::Free();
        return status;
    }
    // This has to come before ScrollTo, which limits the position by the size of the image pane;
    // until the layout is done again, that is the size of the previous image.
    ForceRecalc();
    if (scrollPosition)
        ScrollTo(*scrollPosition);
    return status;
}

void CImageView::Free(CGPoint* scrollPosition) {
    // The position is read out before the image goes. Passed to a later Allocate, it brings the
    // new image up at the same place.
    if (scrollPosition)
        *scrollPosition = UserBounds().origin;
    CQuartzImage::Free();
    ForceRecalc();
}

void CImageView::ForceRecalc() {
    // The notice makes the scroll view ask the user pane for its sizes again. AnswerScrollInfo
    // replies and lays out the image pane on the way.
    sendScrollable(scrollView, kEventScrollableInfoChanged, nullptr);
    HIViewSetNeedsDisplay(userPane, true);
}

CGSize CImageView::DisplayedSize(float z) const {
    CGImageRef shown = GetShownImage();
    if (!shown)
        return CGSizeMake(0, 0);
    float w = float(CGImageGetWidth(shown)), h = float(CGImageGetHeight(shown));
    // A quarter turn either way swaps the sides: 400 by 300 at zoom 2 is shown as 600 by 800.
    // Without an image the size is 0 by 0.
    if (rotation == kRotationQuarter || rotation == kRotationThreeQuarters)
        std::swap(w, h);
    return CGSizeMake(w * z, h * z);
}

HIRect CImageView::PaneBounds() const {
    HIRect r = CGRectZero;
    HIViewGetBounds(imagePane, &r);
    return r;
}

// The origin of these bounds is the scroll position. No separate copy is kept, so the scrolling
// and zooming code reads it here and writes it with HIViewSetBoundsOrigin.
HIRect CImageView::UserBounds() const {
    HIRect r = CGRectZero;
    HIViewGetBounds(userPane, &r);
    return r;
}

OSStatus CImageView::HandleUserPane(EventHandlerCallRef, EventRef event, void* data) {
    auto* view = static_cast<CImageView*>(data);
    if (!view)
        return eventNotHandledErr;
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // A request for information and a notice of change take the same path, so either one also
    // places the image pane anew.
    if (cls == kEventClassScrollable && (kind == kEventScrollableGetInfo || kind == kEventScrollableInfoChanged))
        return view->AnswerScrollInfo(event);
    if (cls == kEventClassScrollable && kind == kEventScrollableScrollTo)
        return view->ScrollToEvent(event);
    if (cls == kEventClassControl && kind == kEventControlDraw)
        return view->DrawUserPane(event);
    return eventNotHandledErr;
}

// The scroll size is the displayed image; the image pane sits centred while it is smaller than the visible
// area and at its top or left edge while it is larger.
OSStatus CImageView::AnswerScrollInfo(EventRef event) {
    const CGSize image = DisplayedSize(zoom);
    const HIRect user = UserBounds();
    const HISize line{10, 10};
    SetEventParameter(event, kEventParamImageSize, typeHISize, sizeof(image), &image);
    SetEventParameter(event, kEventParamViewSize, typeHISize, sizeof(user.size), &user.size);
    SetEventParameter(event, kEventParamLineSize, typeHISize, sizeof(line), &line);
    SetEventParameter(event, kEventParamOrigin, typeHIPoint, sizeof(user.origin), &user.origin);
    // In a visible area 500 wide, an image of 300 starts at 100 and one of 800 starts at 0. The
    // frame is in user pane coordinates, so the image pane moves with the scroll position without
    // being placed again.
    const HIRect frame = CGRectMake(std::max<CGFloat>(0, (user.size.width - image.width) * 0.5),
                                    std::max<CGFloat>(0, (user.size.height - image.height) * 0.5), image.width,
                                    image.height);
    HIViewSetFrame(imagePane, &frame);
    return noErr;
}

OSStatus CImageView::ScrollToEvent(EventRef event) {
    // The origin stays at 0, 0 if the event carries none.
    HIPoint origin{0, 0};
    GetEventParameter(event, kEventParamOrigin, typeHIPoint, nullptr, sizeof(origin), nullptr, &origin);
    // Written as a negated comparison so that NaN becomes 0 along with negative values. Negative
    // ones do arrive: ScrollTo computes them when the image is smaller than the visible area. The
    // far limit is not checked here; ScrollTo applies it.
    if (!(origin.x > 0))
        origin.x = 0;
    if (!(origin.y > 0))
        origin.y = 0;
    const HIRect user = UserBounds();
    if (origin.x == user.origin.x && origin.y == user.origin.y)
        return noErr;
    // The pointer stays where it is on the screen, over another pixel now.
    if (imagePointValid)
        HIViewConvertPoint(&trackedPoint, imagePane, nullptr);
    HIViewSetBoundsOrigin(userPane, origin.x, origin.y);
    if (imagePointValid)
        ConvertImagePoint();
    HIViewSetNeedsDisplay(imagePane, true);
    return noErr;
}

void CImageView::ScrollTo(CGPoint origin) {
    const HIRect pane = PaneBounds(), user = UserBounds();
    // The far limit is where the image's right or bottom edge meets that of the visible area: 800
    // shown in 500 allows at most 300. A smaller image gives a negative value, which ScrollToEvent
    // raises to 0.
    const HIPoint to = CGPointMake(std::min(origin.x, pane.size.width - user.size.width),
                                   std::min(origin.y, pane.size.height - user.size.height));
    sendScrollable(userPane, kEventScrollableScrollTo, &to);
    // The pane has moved by now, so the scroll view reads the new origin and sets its scroll bars
    // to match.
    sendScrollable(scrollView, kEventScrollableInfoChanged, nullptr);
}

void CImageView::SetZoom(float z) {
    // Zero, negative, infinite and NaN factors are ignored and the old zoom stays. CalcOptimalZoom
    // divides by it, so it must never become 0.
    if (!std::isfinite(z) || !(z > 0))
        return;
    zoom = z;
    const CGSize image = DisplayedSize(zoom);
    const HIRect user = UserBounds();
    CGFloat x = user.origin.x, y = user.origin.y;
    // The limits come from the size at the new zoom, because the image pane still has its old
    // frame here. With a 400-pixel image in a view of 500, scrolled to 300 at zoom 2, zoom 1.5
    // gives a limit of 100 and x moves there; zoom 1 gives -100 and x becomes 0.
    const CGFloat maxX = image.width - user.size.width, maxY = image.height - user.size.height;
    if (maxX < x) {
        x = maxX;
        if (maxX < 0) {
            x = 0;
            HIScrollViewNavigate(scrollView, kHIScrollViewScrollToLeft);
        }
    }
    if (maxY < y) {
        y = maxY;
        if (maxY < 0) {
            y = 0;
            HIScrollViewNavigate(scrollView, kHIScrollViewScrollToTop);
        }
    }
    // The origin is set before the recalculation so that AnswerScrollInfo already reports the new
    // position.
    HIViewSetBoundsOrigin(userPane, x, y);
    ForceRecalc();
}

float CImageView::CalcOptimalZoom() {
    if (!GetShownImage())
        return 1.0f;
    const HIRect pane = PaneBounds(), user = UserBounds();
    // Dividing the pane by the current zoom gives back the image's size with the rotation already
    // applied, provided the pane was laid out at that zoom. A pane of 800 by 600 at zoom 2 stands
    // for 400 by 300; in a view of 500 by 500 the smaller ratio, 1.25, shows it whole. The zoom
    // itself is not changed.
    const float w = float(pane.size.width) / zoom, h = float(pane.size.height) / zoom;
    if (!(w > 0) || !(h > 0))
        return 1.0f;
    return std::min(float(user.size.width) / w, float(user.size.height) / h);
}

// To keep the image under the pointer, start must be the scroll position plus the pointer's
// position at the click. Scrolled to 100 and clicked at 50 gives 150; dragging to 30 then scrolls
// to 120.
void CImageView::HandleTracking(CGPoint start) {
    SetThemeCursor(kThemeClosedHandCursor);
    std::optional<CGPoint> previous;
    for (bool down = true; down;) {
        // The button is read before the pointer, so the loop runs once more after the release and
        // applies the final position.
        down = StillDown();
        Point global{};
        GetGlobalMouse(&global);
        // The pointer is measured against the scroll view, which stays put. In the coordinates of
        // a scrolling pane, each scroll would itself change the reading.
        const CGPoint p = ConvertGlobalQDPointToViewHIPoint(global, scrollView);
        if (previous && previous->x == p.x && previous->y == p.y)
            continue;
        previous = p;
        ScrollTo(CGPointMake(start.x - p.x, start.y - p.y));
    }
    SetThemeCursor(kThemeOpenHandCursor);
}

OSStatus CImageView::DrawUserPane(EventRef event) {
    ControlRef control = nullptr;
    CGContextRef context = nullptr;
    if (const OSStatus status = readDrawEvent(event, &control, &context); status != noErr)
        return status;
    HIRect bounds{};
    HIViewGetBounds(control, &bounds);
    CGContextSaveGState(context);
    CGContextSetGrayFillColor(context, 0.85, 0.75);
    // The background is filled before the shadow is set, so that it casts none itself.
    CGContextFillRect(context, bounds);
    // 3 right and 3 down on the screen: the shadow's offset is y up.
    CGContextSetShadow(context, CGSizeMake(3, -3), 5);
    if (GetShownImage()) {
        HIRect frame{};
        HIViewGetFrame(imagePane, &frame);
        CGContextSetRGBFillColor(context, 1, 1, 1, 1);
        // The white rectangle lies exactly behind the image pane. It is there to cast the shadow
        // around the image, which the image pane then draws over it.
        CGContextFillRect(context, frame);
    } else if (message) {
        // The text is drawn with kThemeCurrentPortFont, which takes its font from the port, so
        // these three calls decide how the message looks.
        TextFont(kMessageFontFamily);
        TextSize(kMessageFontSize);
        TextFace(bold);
        const bool active = IsControlActive(control);
        CGContextSetRGBFillColor(context, 0.6, 0, 0, active ? 1.0 : 0.6);
        CGContextSetRGBStrokeColor(context, 1, 1, 1, 1);
        HIThemeTextInfo info{};
        info.version = 0;
        info.state = active ? kThemeStateActive : kThemeStateInactive;
        info.fontID = kThemeCurrentPortFont;
        info.horizontalFlushness = kHIThemeTextHorizontalFlushCenter;
        info.verticalFlushness = kHIThemeTextVerticalFlushCenter;
        info.options = kHIThemeTextBoxOptionStronglyVertical;  // 2
        info.truncationPosition = kHIThemeTextTruncationNone;
        HIThemeDrawTextBox(message, &bounds, &info, context, kHIThemeOrientationNormal);
    }
    CGContextRestoreGState(context);
    return noErr;
}

CGRect CImageView::UprightRect(HIRect pane) const {
    CGSize upright = pane.size;
    // The image is drawn before rotation, in a rectangle of its own proportions, and the context's
    // transformation turns it to fit the pane: a pane of 600 by 800 after a quarter turn needs 800
    // by 600 here.
    if (rotation == kRotationQuarter || rotation == kRotationThreeQuarters)
        std::swap(upright.width, upright.height);
    return CGRectMake(0, 0, upright.width, upright.height);
}

void CImageView::DrawShownImage(CGContextRef context, CGRect rect) {
    MPCriticalRegionID region = GetCriticalRegion();
    // The region is held until the drawing is done, because Quartz reads the pixel buffer while it
    // draws and a writer using the same region has to wait. There must be no return before the
    // exit below, or the region would stay locked.
    if (region)
        MPEnterCriticalRegion(region, kDurationForever);
    if (CGImageRef shown = GetShownImage()) {
        CGImageRef copy = CGImageCreateCopy(shown);
        CGContextDrawImage(context, rect, copy);
        CGImageRelease(copy);
    }
    if (region)
        MPExitCriticalRegion(region);
}

// Stacking order: image, scanner calibration rectangle, graphics, crop rectangle.
OSStatus CImageView::DrawImagePane(EventRef event) {
    ControlRef control = nullptr;
    CGContextRef context = nullptr;
    if (const OSStatus status = readDrawEvent(event, &control, &context); status != noErr)
        return status;
    const HIRect pane = PaneBounds();
    const CGAffineTransform t = CalcTransformation(pane, false);
    CGContextSaveGState(context);
    CGContextConcatCTM(context, t);
    DrawShownImage(context, UprightRect(pane));
    if (callback && callback->GetShowScannerCalibrationRect())
        DrawRect_ScannerCalibration(context, zoom);
    if (graphicList) {
        // The graphics follow neither the rotation nor the mirroring.
        CGContextRestoreGState(context);
        graphicList->Draw(context, 1, zoom, false);
        CGContextSaveGState(context);
        CGContextConcatCTM(context, t);
    }
    if (showCropRect)
        DrawCropRect(context,
                     CGRectMake(cropRect.origin.x * zoom, cropRect.origin.y * zoom, cropRect.size.width * zoom,
                                cropRect.size.height * zoom),
                     true, 0);
    CGContextRestoreGState(context);
    return noErr;
}

// Paints the image pane's content straight into the window's port, without waiting for a draw
// event. Without a list or an image pane it does nothing.
void CImageView::ImediateDrawGraphic() {
    if (!graphicList || !imagePane)
        return;
    const HIRect pane = PaneBounds();
    HIRect inWindow = pane;
    HIViewConvertRect(&inWindow, imagePane, nullptr);
    HIRect user = UserBounds();
    // The visible area is converted into image pane coordinates for the clip below. When the image
    // is larger than the view, drawing the full pane would otherwise spill over the scroll bars
    // and the rest of the window.
    HIViewConvertRect(&user, userPane, imagePane);
    CGrafPtr port = GetWindowPort(window);
    CGContextRef context = nullptr;
    if (QDBeginCGContext(port, &context) != noErr)
        return;
    Rect portBounds{};
    GetPortBounds(port, &portBounds);
    // The port's context has its origin at the bottom left with y up, while the views have y down.
    // In a port 600 high, a pane whose top is 100 down starts at 500; the flip then makes y run
    // down from there.
    CGContextTranslateCTM(context, CGRectGetMinX(inWindow), (portBounds.bottom - portBounds.top) - CGRectGetMinY(inWindow));
    CGContextScaleCTM(context, 1, -1);
    CGContextClipToRect(context, CGRectIntersection(CGRectMake(0, 0, inWindow.size.width, inWindow.size.height), user));
    CGContextSaveGState(context);
    CGContextConcatCTM(context, CalcTransformation(pane, false));
    DrawShownImage(context, UprightRect(pane));
    CGContextRestoreGState(context);
    graphicList->Draw(context, 1, zoom, false);
    // The transformation was dropped after the image, so CropRectOnPane supplies the rectangle in
    // pane coordinates, unlike DrawImagePane, which draws it under the transformation.
    if (showCropRect)
        DrawCropRect(context, CropRectOnPane(), true, 0);
    // The flush comes before the context is given back to the port, so that the drawing appears at
    // once.
    CGContextFlush(context);
    QDEndCGContext(port, &context);
}

void CImageView::SetImagePoint(CGPoint windowPoint) {
    imagePointValid = 1;
    trackedPoint = windowPoint;
    ConvertImagePoint();
}

void CImageView::ConvertImagePoint() {
    // The tracked point has to be in window coordinates on entry and is left in image pane
    // coordinates. Before another call it must be set anew or converted back, as ScrollToEvent
    // does.
    HIViewConvertPoint(&trackedPoint, nullptr, imagePane);
    const CGPoint p = PointToImageCGPoint(trackedPoint);
    // A QuickDraw Point holds v before h, hence y first.
    imagePoint = Point{imagePixelOf(p.y), imagePixelOf(p.x)};
}

// Zero-based, as the colour queries that read it: column and row 0 are pixels of the image.
bool CImageView::GetImagePoint(Point* result) {
    CGImageRef shown = GetShownImage();
    // The negative coordinates are refused before the casts, since size_t would turn -1 into a
    // huge number. The far edge is outside: an image 100 wide has columns 0 to 99.
    if (!imagePointValid || !shown || imagePoint.h < 0 || imagePoint.v < 0 ||
        size_t(imagePoint.h) >= CGImageGetWidth(shown) || size_t(imagePoint.v) >= CGImageGetHeight(shown))
        return false;
    // A null result is allowed, for callers that just want to know whether the pointer is over a
    // pixel.
    if (result)
        *result = imagePoint;
    return true;
}

void CImageView::ResetImagePoint() {
    // Clearing the flag is enough: GetImagePoint then answers false, and scrolling no longer
    // converts the stale point.
    imagePointValid = 0;
}
