// A movie's clock on the process clock (simbus's, so a manual or scaled clock moves it), and the movie
// control: a view that draws the frame showing at the movie's present time above a controller bar and,
// while the movie plays, redraws itself at each new frame from a main-loop timer.

#include "platform/quicktime/MovieInternal.h"

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quartz/CoreGraphics.h"
#include "platform/simbus/simbus_time.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A Movie is a handle, so both a null handle and one whose block is gone give nullptr. The callers
// below rely on this one test.
MovieType* movieOf(Movie m) {
    return m && *m ? *m : nullptr;
}

// The present time; a movie that runs past its end stops there.
int64_t presentTime(MovieType& m) {
    if (!m.playing)
        return m.value;
    const uint64_t elapsed = simbus_time_now_us() - m.startUs;
    // Under 2^63 for any elapsed time below some 490 years at scales up to 600 000.
    const int64_t t = m.value + int64_t(elapsed * uint64_t(m.timeScale) / 1000000u);
    if (t >= m.duration) {
        m.playing = false;
        m.value = m.duration;
        return m.duration;
    }
    return t;
}

// Needs the samples sorted by time. With samples at 0, 100 and 200, time 150 gives 1 and time 100
// also gives 1, since a sample shows from its own start. A time before the first sample gives 0,
// and -1 means there are no samples.
long sampleAt(const MovieType& m, int64_t t) {
    if (m.samples.empty())
        return -1;
    // The last sample starting at or before t (the last one at the end).
    auto it = std::upper_bound(m.samples.begin(), m.samples.end(), t,
                               [](int64_t time, const qt::MovieSample& s) { return time < s.time; });
    return it == m.samples.begin() ? 0 : long(it - m.samples.begin()) - 1;
}

// Process microseconds until the movie reaches time t (0 when passed or stopped).
uint64_t microsecondsUntil(const MovieType& m, int64_t t) {
    if (!m.playing || t <= m.value)
        return 0;
    // Rounds up, because presentTime rounds down. One unit at scale 600 is 1666.67 microseconds:
    // after 1666 the movie would still read 0, while after 1667 it reads 1.
    const uint64_t due = m.startUs + (uint64_t(t - m.value) * 1000000u + uint64_t(m.timeScale) - 1) / uint64_t(m.timeScale);
    const uint64_t now = simbus_time_now_us();
    return due > now ? due - now : 0;
}

// ---- The control ----

struct MovieControlData {
    // The block comes from calloc and goes back through free, so it can hold only plain members
    // that need no constructor or destructor. The control owns picture, frame and timer; it does
    // not own movie.
    HIViewRef view;
    Movie movie;
    UInt32 options;
    // Index last drawn, or -1 before the first; timerFired compares it with the present sample to
    // see whether a redraw is due.
    long frameShown;
    long draws;
    long cachedIndex; // the sample decoded into frame (-1: none)
    PicHandle picture;
    CGImageRef frame;
    EventLoopTimerRef timer;
};

CFStringRef controlClass();

MovieControlData* controlOf(ControlRef v) {
    return v ? static_cast<MovieControlData*>(HIObjectDynamicCast(HIObjectRef(v), controlClass())) : nullptr;
}

bool hasBar(const MovieControlData* d) {
    return !(d->options & kMovieControlOptionHideController);
}

// The image goes before the picture because its pixels lie in the picture's raster. It can be
// called repeatedly, since it leaves every field it clears in the empty state.
void dropFrame(MovieControlData* d) {
    CGImageRelease(d->frame);
    d->frame = nullptr;
    if (d->picture)
        DisposeHandle(Handle(d->picture));
    d->picture = nullptr;
    d->cachedIndex = -1;
}

// Keeps one decoded sample, so redraws of the same frame cost no decoding. The image stays owned
// by d and is valid until the next call with another index.
CGImageRef frameImage(MovieControlData* d, long index) {
    if (index == d->cachedIndex)
        return d->frame;
    dropFrame(d);
    // Set before decoding, so a sample that yields no picture is remembered as a null frame and
    // not tried again at each redraw.
    d->cachedIndex = index;
    UInt32 w = 0, h = 0;
    const UInt8* argb = nullptr;
    d->picture = QTStandInGetMovieFramePict(d->movie, index);
    if (!d->picture || !QTStandInGetPictureRaster(d->picture, &w, &h, &argb))
        return nullptr;
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    // No copy and no release callback: the provider points into the picture's raster, which is why
    // d->picture must be kept as long as d->frame.
    CGDataProviderRef pixels = CGDataProviderCreateWithData(nullptr, argb, size_t(w) * h * 4, nullptr);
    d->frame = CGImageCreate(w, h, 8, 32, size_t(w) * 4, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big,
                             pixels, nullptr, false, kCGRenderingIntentDefault);
    // The image holds its own references to the provider and the colour space, so the local ones
    // can go.
    CGDataProviderRelease(pixels);
    CGColorSpaceRelease(rgb);
    return d->frame;
}

void draw(MovieControlData* d, CGContextRef ctx) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    const CGFloat bar = hasBar(d) ? CGFloat(kQTStandInControllerBarHeight) : 0;
    const CGRect area = CGRectMake(bounds.origin.x, bounds.origin.y, bounds.size.width,
                                   std::max<CGFloat>(0, bounds.size.height - bar));
    MovieType* m = movieOf(d->movie);
    // Taken before the bar is drawn, because it clears playing when the movie has run out and the
    // bar then shows the play triangle.
    const int64_t now = m ? presentTime(*m) : 0;
    const long index = m ? sampleAt(*m, now) : -1;
    CGContextSaveGState(ctx);
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    CGContextFillRect(ctx, area);
    if (CGImageRef image = index >= 0 ? frameImage(d, index) : nullptr) {
        // The frame fills the area keeping its shape, from the top left.
        const double iw = double(CGImageGetWidth(image)), ih = double(CGImageGetHeight(image));
        // The smaller ratio makes the whole frame fit: 320 by 240 in an area of 640 by 360 gives
        // min(2, 1.5) = 1.5, so it is drawn at 480 by 360 and the rest stays black.
        const double s = std::min(area.size.width / iw, area.size.height / ih);
        CGContextDrawImage(ctx, CGRectMake(area.origin.x, area.origin.y, iw * s, ih * s), image);
        d->frameShown = index;
    }
    if (bar > 0) {
        const CGRect barRect = CGRectMake(bounds.origin.x, bounds.origin.y + area.size.height, bounds.size.width, bar);
        CGContextSetRGBFillColor(ctx, 0.82, 0.82, 0.82, 1);
        CGContextFillRect(ctx, barRect);
        CGContextSetRGBFillColor(ctx, 0.15, 0.15, 0.15, 1);
        const CGFloat x = barRect.origin.x + 4, y = barRect.origin.y + 3;
        if (m && m->playing) {
            CGContextFillRect(ctx, CGRectMake(x, y, 3, bar - 6));
            CGContextFillRect(ctx, CGRectMake(x + 6, y, 3, bar - 6));
        } else {
            CGContextBeginPath(ctx);
            CGContextMoveToPoint(ctx, x, y);
            CGContextAddLineToPoint(ctx, x + 9, y + (bar - 6) / 2);
            CGContextAddLineToPoint(ctx, x, y + bar - 6);
            CGContextClosePath(ctx);
            CGContextFillPath(ctx);
        }
        // The time line and where the movie is on it.
        const CGFloat left = barRect.origin.x + CGFloat(kQTStandInPlayButtonWidth) + 4;
        const CGFloat width = std::max<CGFloat>(0, barRect.size.width - left + barRect.origin.x - 6);
        CGContextSetRGBFillColor(ctx, 0.55, 0.55, 0.55, 1);
        CGContextFillRect(ctx, CGRectMake(left, y + (bar - 6) / 2 - 1, width, 2));
        if (m && m->duration > 0) {
            CGContextSetRGBFillColor(ctx, 0.15, 0.15, 0.15, 1);
            const CGFloat at = left + width * CGFloat(double(now) / double(m->duration));
            CGContextFillRect(ctx, CGRectMake(at - 2, y, 4, bar - 6));
        }
    }
    CGContextRestoreGState(ctx);
    ++d->draws;
}

void timerFired(EventLoopTimerRef, void* data);

// Arms the timer for the next frame while the movie plays.
void schedule(MovieControlData* d) {
    if (!d->timer)
        return;
    MovieType* m = movieOf(d->movie);
    // presentTime may stop the movie here, so playing is tested again on the next line instead of
    // being remembered.
    const long index = m && m->playing ? sampleAt(*m, presentTime(*m)) : -1;
    if (!m || !m->playing) {
        // Stopped, or at the end: no firing until played again.
        SetEventLoopTimerNextFireTime(d->timer, kEventDurationForever);
        return;
    }
    // On the last sample the next event is the end of the movie, so the timer fires once more and
    // the bar can change.
    const int64_t next = size_t(index + 1) < m->samples.size() ? m->samples[size_t(index + 1)].time : m->duration;
    const uint64_t us = microsecondsUntil(*m, next);
    // Half a microsecond early: the loop's dates are calendar seconds in doubles, whose rounding could
    // otherwise put the firing a clock tick after the frame changed. A firing before it only reschedules.
    SetEventLoopTimerNextFireTime(d->timer, (us > 0 ? double(us) - 0.5 : 0.0) * kEventDurationMicrosecond);
}

// An early firing finds the same sample and a movie still playing, so it draws nothing and only
// sets the timer again.
void timerFired(EventLoopTimerRef, void* data) {
    auto* d = static_cast<MovieControlData*>(data);
    MovieType* m = movieOf(d->movie);
    // A new frame, or the end (the bar shows the play button again).
    if (!m || sampleAt(*m, presentTime(*m)) != d->frameShown || !m->playing)
        HIViewSetNeedsDisplay(d->view, true);
    schedule(d);
}

void togglePlay(MovieControlData* d) {
    MovieType* m = movieOf(d->movie);
    if (!m)
        return;
    if (m->playing)
        StopMovie(d->movie);
    else
        StartMovie(d->movie);
    HIViewSetNeedsDisplay(d->view, true);
    // Comes after the start or stop, as schedule reads the playing flag to choose between the next
    // frame and no firing at all.
    schedule(d);
}

// The button is the left end of the bar over its full height. The right and bottom edges are
// outside, and with the controller hidden there is no button.
bool inPlayButton(MovieControlData* d, HIPoint p) {
    if (!hasBar(d))
        return false;
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    return p.x >= bounds.origin.x && p.x < bounds.origin.x + CGFloat(kQTStandInPlayButtonWidth) &&
           p.y >= bounds.origin.y + bounds.size.height - CGFloat(kQTStandInControllerBarHeight) &&
           p.y < bounds.origin.y + bounds.size.height;
}

void setPart(EventRef event, ControlPartCode part) {
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
}

OSStatus ControlHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // Handled before userData is used, because the instance does not exist yet. The block stored
    // in the event here is what later events receive as userData. Zeroed memory leaves movie,
    // picture, frame and timer null, so events that arrive before CreateMovieControl fills in the
    // movie find no movie rather than garbage.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        auto* d = static_cast<MovieControlData*>(std::calloc(1, sizeof(MovieControlData)));
        if (!d)
            return memFullErr;
        GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof d->view, nullptr,
                          &d->view);
        d->frameShown = -1;
        d->cachedIndex = -1;
        SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof d, &d);
        return noErr;
    }
    auto* d = static_cast<MovieControlData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectInitialize) {
            // The base class initialises first. Having no handler for the event counts as success;
            // another error ends the creation.
            const OSStatus err = CallNextEventHandler(call, event);
            if (err != noErr && err != eventNotHandledErr)
                return err;
            // Installed idle, with no first firing and an interval of 0, so that it fires only
            // when schedule sets a time.
            InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, timerFired, d, &d->timer);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) {
            // The timer carries d as its data, so it must be gone before d is freed.
            if (d->timer)
                RemoveEventLoopTimer(d->timer);
            dropFrame(d);
            std::free(d);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (cls == kEventClassKeyboard && kind == kEventRawKeyDown) {
        char c = 0;
        GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof c, nullptr, &c);
        // Other keys, and the space bar when keys are not enabled, are reported as not handled so
        // that they can go elsewhere.
        if (c != ' ' || !(d->options & kMovieControlOptionSetKeysEnabled))
            return eventNotHandledErr;
        togglePlay(d);
        return noErr;
    }
    if (cls != kEventClassControl)
        return eventNotHandledErr;
    switch (kind) {
    case kEventControlDraw: {
        CGContextRef ctx = nullptr;
        GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof ctx, nullptr, &ctx);
        if (!ctx)
            return eventNotHandledErr;
        draw(d, ctx);
        return noErr;
    }
    case kEventControlHitTest: {
        HIPoint p{};
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
        setPart(event, inPlayButton(d, p) ? kControlButtonPart : kControlNoPart);
        return noErr;
    }
    case kEventControlTrack: {
        HIPoint p{};
        GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
        // The movie toggles as soon as tracking starts, without waiting for the mouse to be
        // released.
        const bool button = inPlayButton(d, p);
        if (button)
            togglePlay(d);
        setPart(event, button ? kControlButtonPart : kControlNoPart);
        return noErr;
    }
    default:
        return eventNotHandledErr;
    }
}

CFStringRef controlClass() {
    // The static initialiser registers the class once, on first use. controlOf and
    // CreateMovieControl both go through here, so the class exists before either needs it.
    static CFStringRef id = [] {
        CFStringRef classID = CFSTR("com.orvanta.quicktime.MovieControl");
        const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectInitialize},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassControl, kEventControlDraw},
                                        {kEventClassControl, kEventControlHitTest},
                                        {kEventClassControl, kEventControlTrack},
                                        {kEventClassKeyboard, kEventRawKeyDown}};
        HIObjectRegisterSubclass(classID, kHIViewClassID, 0, ControlHandler, std::size(events), events, nullptr,
                                 nullptr);
        return classID;
    }();
    return id;
}

} // namespace

extern "C" {

TimeScale GetMovieTimeScale(Movie m) {
    MovieType* movie = movieOf(m);
    return movie ? TimeScale(movie->timeScale) : 0;
}

TimeValue GetMovieDuration(Movie m) {
    MovieType* movie = movieOf(m);
    return movie ? TimeValue(movie->duration) : 0;
}

TimeValue GetMovieTime(Movie m, TimeRecord* record) {
    MovieType* movie = movieOf(m);
    const int64_t t = movie ? presentTime(*movie) : 0;
    if (record) {
        record->value = t;
        record->scale = movie ? TimeScale(movie->timeScale) : 0;
        record->base = nullptr;
    }
    return TimeValue(t);
}

// Sets value and startUs together, so a playing movie goes on from the new time. With a duration
// of 1200, -5 becomes 0, and 2000 becomes 1200 and stops the movie.
void SetMovieTimeValue(Movie m, TimeValue t) {
    MovieType* movie = movieOf(m);
    if (!movie)
        return;
    movie->value = std::clamp<int64_t>(t, 0, movie->duration);
    movie->startUs = simbus_time_now_us();
    if (movie->value >= movie->duration)
        movie->playing = false;
}

void GoToBeginningOfMovie(Movie m) {
    SetMovieTimeValue(m, 0);
}

void StartMovie(Movie m) {
    MovieType* movie = movieOf(m);
    // A movie already playing is left alone: a new startUs without first adding the elapsed time
    // to value would throw it back.
    if (!movie || movie->playing || movie->duration <= 0)
        return;
    // Starting at the end plays again from the beginning; otherwise presentTime would stop the
    // movie at once.
    if (movie->value >= movie->duration)
        movie->value = 0;
    movie->startUs = simbus_time_now_us();
    movie->playing = true;
}

void StopMovie(Movie m) {
    MovieType* movie = movieOf(m);
    if (!movie || !movie->playing)
        return;
    // Must come before playing is cleared, since presentTime returns the old value for a stopped
    // movie and the time played would be lost.
    movie->value = presentTime(*movie);
    movie->playing = false;
}

Fixed GetMovieRate(Movie m) {
    MovieType* movie = movieOf(m);
    if (!movie)
        return 0;
    // Called for its effect: it clears playing if the end has passed, so the rate drops to 0 by
    // itself. The other answer, 0x10000, is 1.0 in 16.16 fixed point.
    presentTime(*movie);
    return movie->playing ? 0x10000 : 0;
}

// A null movie counts as done, and so does one of zero duration. A movie stopped halfway does not.
Boolean IsMovieDone(Movie m) {
    MovieType* movie = movieOf(m);
    return !movie || presentTime(*movie) >= movie->duration;
}

long QTStandInGetMovieSampleAtTime(Movie m, TimeValue t) {
    MovieType* movie = movieOf(m);
    return movie && t >= 0 ? sampleAt(*movie, t) : -1;
}

// The control keeps the movie handle without taking ownership: nothing here disposes of it, so the
// movie has to outlive the control. out is cleared first, so the caller finds null after any
// failure.
OSErr CreateMovieControl(WindowRef window, Rect* rect, Movie movie, UInt32 options, ControlRef* out) {
    if (out)
        *out = nullptr;
    if (!window || !rect || !movie || !*movie || !out)
        return paramErr;
    HIObjectRef object = nullptr;
    const OSStatus err = HIObjectCreate(controlClass(), nullptr, &object);
    if (err != noErr)
        return OSErr(err);
    ControlRef control = ControlRef(object);
    MovieControlData* d = controlOf(control);
    // Set before the view joins the window and becomes visible, so its first drawing already has
    // the movie and its options.
    d->movie = movie;
    d->options = options;
    // A rectangle with its edges reversed gives an empty frame instead of a negative size.
    const HIRect frame = CGRectMake(rect->left, rect->top, std::max(0, rect->right - rect->left),
                                    std::max(0, rect->bottom - rect->top));
    HIViewSetFrame(control, &frame);
    HIViewAddSubview(HIViewGetRoot(window), control);
    HIViewSetVisible(control, true);
    *out = control;
    return noErr;
}

Boolean QTStandInGetMovieControlState(ControlRef control, QTStandInMovieControlState* state) {
    MovieControlData* d = controlOf(control);
    if (!d || !state)
        return false;
    MovieType* m = movieOf(d->movie);
    state->movie = d->movie;
    state->options = d->options;
    state->controllerVisible = hasBar(d);
    // The comma expression updates the movie first, so a movie that has just run out reads as not
    // playing.
    state->playing = m && (presentTime(*m), m->playing);
    state->frameShown = d->frameShown;
    state->draws = d->draws;
    return true;
}

} // extern "C"
