/*
 * Shows a QuickTime movie in a custom HIView inside a scroll view, scaled to fit and centred. The
 * view's record remembers the file separately from the open movie: the movie and its control exist
 * only while the view is visible, are closed when it is hidden and are opened again from the file
 * when it returns. CMovieView hands over the file and then asks for a recalculation; the scroll
 * view's resulting question reaches the event handler, which fits the movie before it answers.
 * Record, movie and control end together when the view is destroyed.
 */
#include "capture/windows/gallery/MovieView.h"

#include "capture/framework/views/CustomViewClass.h"
#include "capture/windows/gallery/Placeholder.h"
#include "platform/carbon/MacMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

enum : OSType { kMovieViewParamWindow = 0x6d767764 }; // 'mvwd'
// Placed at the top left of its rectangle, keys enabled; the controller bar shows.
constexpr UInt32 kMovieViewControlOptions = kMovieControlOptionLocateTopLeft | kMovieControlOptionSetKeysEnabled;

// One record per view, passed to the handler as its user data and released with std::free, so its
// members must not need destructors. movie and movieControl are either both set or both null once
// openMovie or closeMovie has finished. hasMovie means that file is valid, and can be true while
// no movie is open.
struct HIMovieViewData {
    HIViewRef view;
    float originX, originY;
    WindowRef window;
    ControlRef movieControl;
    Movie movie;
    Rect movieBox;
    FSRef file;
    bool hasMovie;
};

CFStringRef movieViewClass();

HIMovieViewData* movieViewOf(ControlRef v) {
    return capture_views::recordOf<HIMovieViewData>(v, movieViewClass());
}

// The control goes before the movie it plays. Clearing both pointers makes a second call harmless,
// for instance when the view is destroyed after HIMovieClearMovie.
void closeMovie(HIMovieViewData* d) {
    if (d->movieControl)
        DisposeControl(d->movieControl);
    d->movieControl = nullptr;
    if (d->movie)
        DisposeMovie(d->movie);
    d->movie = nullptr;
}

// The movie control over the movie's box, fitted at the next size request.
void openMovie(HIMovieViewData* d) {
    d->movie = OpenMovie(&d->file);
    if (!d->movie)
        return;
    GetMovieBox(d->movie, &d->movieBox);
    // The control gets a copy, so movieBox keeps the movie's own size, from which every later fit
    // starts; repeated resizing therefore adds up no rounding.
    Rect r = d->movieBox;
    if (CreateMovieControl(d->window, &r, d->movie, kMovieViewControlOptions, &d->movieControl) != noErr) {
        d->movieControl = nullptr;
        // A movie without a control is not kept: movie back at null lets the next visibility
        // change try again.
        DisposeMovie(d->movie);
        d->movie = nullptr;
    }
}

void fitMovie(HIMovieViewData* d) {
    if (!d->movie || !d->movieControl)
        return;
    HIRect frame;
    HIViewGetFrame(d->view, &frame);
    // The movie control is created in the window and not inside this view, so the view's frame is
    // turned from its parent's coordinates into the window's.
    HIViewConvertRect(&frame, HIViewGetSuperview(d->view), nullptr);
    const double W = std::trunc(frame.size.width), H = std::trunc(frame.size.height);
    // Written as a negation so that a NaN size is refused as well.
    if (!(W >= 1) || !(H >= 1))
        return; // an empty area fits nothing
    unsigned long w = (unsigned long)std::max(0, d->movieBox.right - d->movieBox.left);
    unsigned long h = (unsigned long)std::max(0, d->movieBox.bottom - d->movieBox.top);
    if (w == 0 || h == 0)
        return;
    // A 640 by 480 movie in a 500 by 500 area becomes 500 by 375; with the area at 0, 0 the top is
    // 125 * 0.5 = 62.5, cut to 62.
    RescaleImage(&w, &h, (unsigned long)W, (unsigned long)H);
    const HIRect to = CGRectMake(std::trunc(frame.origin.x + (W - double(w)) * 0.5),
                                 std::trunc(frame.origin.y + (H - double(h)) * 0.5), double(w), double(h));
    HIViewSetFrame(d->movieControl, &to);
}

void answerScrollInfo(HIMovieViewData* d, EventRef event) {
    // Fitting happens here because this question follows a change of size or content.
    fitMovie(d);
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    // The content is reported 20 smaller than the view each way, 480 by 380 for 500 by 400, so
    // there is nothing to scroll and the auto-hiding bars can stay away.
    const HISize image = CGSizeMake(bounds.size.width - 20, bounds.size.height - 20);
    const HISize line = CGSizeMake(20, 20);
    const HIPoint origin = CGPointMake(d->originX, d->originY);
    SetEventParameter(event, kEventParamImageSize, typeHISize, sizeof image, &image);
    SetEventParameter(event, kEventParamLineSize, typeHISize, sizeof line, &line);
    SetEventParameter(event, kEventParamViewSize, typeHISize, sizeof bounds.size, &bounds.size);
    SetEventParameter(event, kEventParamOrigin, typeHIPoint, sizeof origin, &origin);
}

OSStatus MovieViewHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // Must come before the cast below: during construction the user data is not yet this view's
    // record, which this very call creates.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct)
        return capture_views::constructRecord<HIMovieViewData>(event);
    auto* d = static_cast<HIMovieViewData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectInitialize) {
            // The base class initialises first; eventNotHandledErr only means that nobody else had
            // anything to do.
            const OSStatus err = CallNextEventHandler(call, event);
            if (err != noErr && err != eventNotHandledErr)
                return err;
            GetEventParameter(event, kMovieViewParamWindow, typeVoidPtr, nullptr, sizeof d->window, nullptr,
                              &d->window);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) {
            // The movie is closed while the record still holds its pointers; d is invalid after
            // the free.
            closeMovie(d);
            std::free(d);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (cls == kEventClassScrollable) {
        switch (kind) {
        case kEventScrollableGetInfo:
        case kEventScrollableInfoChanged:
            answerScrollInfo(d, event);
            return noErr;
        case kEventScrollableScrollTo:
            capture_views::scrollTo(d->view, event, &d->originX, &d->originY);
            return noErr;
        default:
            return eventNotHandledErr;
        }
    }
    if (cls != kEventClassControl)
        return eventNotHandledErr;
    switch (kind) {
    case kEventControlDraw: {
        CGContextRef ctx = capture_views::drawContext(event);
        if (!ctx)
            return eventNotHandledErr;
        HIRect bounds;
        HIViewGetBounds(d->view, &bounds);
        // Saving and restoring the state keeps the fill colour from leaking into whatever is drawn
        // next in this context.
        CGContextSaveGState(ctx);
        CGContextSetGrayFillColor(ctx, 0.85, 0.75);
        CGContextFillRect(ctx, bounds);
        CGContextRestoreGState(ctx);
        return noErr;
    }
    case kEventControlInitialize:
        return capture_views::addEmbedding(call, event);
    case kEventControlVisibilityChanged:
        // Without a file, showing or hiding the view has nothing to open or close.
        if (!d->hasMovie)
            return noErr;
        if (!HIViewIsVisible(d->view)) {
            // The play position is not saved, so a movie shown again is a freshly opened one.
            closeMovie(d);
        } else if (!d->movie) {
            openMovie(d);
            // Fitted at once, since this path does not ask the scroll view to recalculate.
            fitMovie(d);
        }
        return noErr;
    default:
        return eventNotHandledErr;
    }
}

CFStringRef movieViewClass() {
    // The static runs the registration once, on first use, and later calls return the same class.
    // The handler receives only the kinds listed here, so a new case in it needs an entry too.
    static CFStringRef id = [] {
        const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectInitialize},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassScrollable, kEventScrollableGetInfo},
                                        {kEventClassScrollable, kEventScrollableInfoChanged},
                                        {kEventClassScrollable, kEventScrollableScrollTo},
                                        {kEventClassControl, kEventControlDraw},
                                        {kEventClassControl, kEventControlInitialize},
                                        {kEventClassControl, kEventControlVisibilityChanged}};
        return capture_views::registerViewClass("HIMovieView", MovieViewHandler, events, std::size(events));
    }();
    return id;
}

// The scroll view's content changed: it asks the movie view again, which fits the movie.
void recalc(ControlRef scrollView) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassScrollable, kEventScrollableInfoChanged, 0, 0, &e) == noErr) {
        SendEventToEventTarget(e, GetControlEventTarget(scrollView));
        ReleaseEvent(e);
    }
    HIViewSetNeedsDisplay(scrollView, true);
}

} // namespace

OSStatus HIMovieCreate(ControlRef* view, WindowRef window) {
    if (!view)
        return paramErr;
    *view = nullptr;
    EventRef init = nullptr;
    OSStatus err = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    if (err != noErr)
        return err;
    // The window travels inside the initialisation event, because the view needs it for creating
    // movie controls and reads it only while being initialised.
    SetEventParameter(init, kMovieViewParamWindow, typeVoidPtr, sizeof window, &window);
    HIObjectRef object = nullptr;
    err = HIObjectCreate(movieViewClass(), init, &object);
    ReleaseEvent(init);
    if (err == noErr)
        *view = ControlRef(object);
    return err;
}

void HIMovieSetMovie(ControlRef view, const FSRef* file) {
    HIMovieViewData* d = movieViewOf(view);
    if (!d || !file)
        return;
    // The earlier movie is closed before file is overwritten. A hidden view only remembers the new
    // file, which the visibility event opens later; a null file leaves the earlier movie in place.
    closeMovie(d);
    d->hasMovie = true;
    d->file = *file;
    if (HIViewIsVisible(view))
        openMovie(d);
}

void HIMovieClearMovie(ControlRef view) {
    HIMovieViewData* d = movieViewOf(view);
    if (!d)
        return;
    // Cleared so that showing the view again does not reopen the old file.
    d->hasMovie = false;
    closeMovie(d);
}

ControlRef HIMovieGetMovieControl(ControlRef view) {
    HIMovieViewData* d = movieViewOf(view);
    // Null while the view is hidden or nothing could be opened. The control stays the view's and
    // is gone after the next closeMovie, so callers should not keep it.
    return d ? d->movieControl : nullptr;
}

Movie OpenMovie(const FSRef* file) {
    Handle dataRef = nullptr;
    OSType type = 0;
    if (!file || QTNewDataReferenceFromFSRef(file, 0, &dataRef, &type) != noErr)
        return nullptr;
    Movie movie = nullptr;
    // The result code is not needed: movie starts as null, and null is what the caller tests. The
    // caller owns a returned movie and must dispose of it.
    NewMovieFromDataRef(&movie, newMovieActive | newMovieAsyncOK, nullptr, dataRef, type);
    DisposeHandle(dataRef);
    return movie;
}

void RescaleImage(unsigned long* width, unsigned long* height, unsigned long maxWidth, unsigned long maxHeight) {
    if (!width || !height || *width == 0 || *height == 0 || maxWidth == 0 || maxHeight == 0)
        return;
    // In whole numbers, so that the side that fills comes out exact (1360 / (1360 / 500.0) is 499.99...).
    using Wide = unsigned __int128;
    const Wide w = *width, h = *height;
    // Comparing the cross products finds the side that fills without dividing, and 128 bits hold
    // them without overflow. For 100 by 50 in 400 by 400, 40000 >= 20000, so the width becomes 400
    // and the height 50 * 400 / 100 = 200: small images are enlarged too. The other side is
    // rounded down.
    if (w * maxHeight >= h * maxWidth) {
        *height = (unsigned long)(h * maxWidth / w);
        *width = maxWidth;
    } else {
        *width = (unsigned long)(w * maxHeight / h);
        *height = maxHeight;
    }
}

CMovieView::CMovieView(WindowRef window, int placeholder) {
    HIScrollViewCreate(kHIScrollViewOptionsVertScroll | kHIScrollViewOptionsHorizScroll, &scrollView);
    HIScrollViewSetScrollBarAutoHide(scrollView, true);
    PlaceInPlaceholder(window, placeholder, scrollView);
    if (HIMovieCreate(&movieView, window) == noErr && movieView) {
        HIRect bounds;
        HIViewGetBounds(scrollView, &bounds);
        HIViewSetFrame(movieView, &bounds);
        HIViewAddSubview(scrollView, movieView);
        // No file is set yet, so the visibility event this causes opens nothing.
        HIViewSetVisible(movieView, true);
    }
}

CMovieView::~CMovieView() {
    // The embedded movie view is disposed of along with the scroll view, and its destruct event
    // closes the movie.
    DisposeControl(scrollView);
}

OSStatus CMovieView::Allocate(const FSRef* file) {
    HIMovieSetMovie(movieView, file);
    ForceRecalc();
    // Says only that the file was handed on; whether a movie opened shows in
    // HIMovieGetMovieControl.
    return noErr;
}

void CMovieView::Free() {
    HIMovieClearMovie(movieView);
    // Makes the scroll view query and redraw the area the movie has left.
    ForceRecalc();
}

void CMovieView::ForceRecalc() {
    recalc(scrollView);
}
