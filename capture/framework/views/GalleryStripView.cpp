/*
 * Implements a horizontal strip of thumbnail cells as two custom HIView classes, the strip and the
 * cell, each with a record behind it. Selection lives in control values: the strip's value is the
 * 1-based number of the selected cell, 0 for none, and a cell's value is 1 while it is selected,
 * so both have to change together. A click on a cell is forwarded to the strip, which selects by
 * item and then tells the callback which file to show. Drawing a cell that has no thumbnail starts
 * the making of one, and its arrival triggers the redraw.
 */
#include "capture/framework/views/GalleryStripView.h"

#include "capture/framework/util/FilesAliases.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/views/CustomViewClass.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/ImageIO.h"
#include "platform/quicktime/Movies.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

// Thumbnails are made by background tasks that touch nothing of the cell: each gets a copy of the file
// reference, the cell's size and its serial, and posts its result to the main loop, where it is matched
// to the cell by serial (or dropped with the cell gone). A cell runs at most one making at a time.

namespace {

enum : UInt32 {
    kEventClassGallery = 0x5a51414d,    // 'ZQAM'
    kEventGalleryThumbnail = 0x5448424e // 'THBN': a making ended (thumbnail or none)
};
// The first three travel in the initialize event that creates a view; the serial and the thumbnail
// travel in the event that ends a making.
enum : OSType {
    kParamCallback = 0x6763626b, // 'gcbk'
    kParamFile = 0x6766696c,     // 'gfil'
    kParamMovie = 0x676d6f76,    // 'gmov'
    kParamSerial = 0x67736572,   // 'gser'
    kParamThumbnail = 0x6774686d // 'gthm'
};
// The one part code both views answer, for a hit test at any point as well as after tracking.
constexpr ControlPartCode kTrackEverything = -2;

// The record comes from calloc and goes back through free, so no constructor or destructor runs:
// members have to be plain data for which zero bits are a valid start. The view must stay the
// first field. count equals the number of cells and is mirrored in the strip's control maximum;
// callback is borrowed and may be null.
struct GalleryViewData {
    HIViewRef view;
    float originX, originY;
    int32_t count;
    CGalleryViewCallbackIF* callback;
};

// Zeroed and freed like the strip's record. The thumbnail is a reference this record owns, null
// until a making succeeds. The colour fields mean nothing while hasColour is false.
struct GalleryElementData {
    HIViewRef view;
    FSRef file;
    CGImageRef thumbnail;
    bool movie;
    bool hasColour;
    float red, green, blue;
    uint32_t serial;
    bool making;    // a task works on this cell
    bool makeAgain; // an update asked for while it ran
};

// Declared ahead because of a circle: finding a record needs the class identifier, registering the
// class needs the event handler, and the handler finds records.
CFStringRef stripClass();
CFStringRef elementClass();

// Gives null for a null view or one of another class, which is how the public functions below
// reject a wrong argument.
GalleryViewData* stripOf(ControlRef v) {
    return capture_views::recordOf<GalleryViewData>(v, stripClass());
}
GalleryElementData* elementOf(ControlRef v) {
    return capture_views::recordOf<GalleryElementData>(v, elementClass());
}

// Main thread only.
std::unordered_map<uint32_t, GalleryElementData*>& liveCells() {
    // A record enters at its construct event and leaves at its destruct event, just before it is
    // freed, so a pointer found here refers to an existing cell.
    static std::unordered_map<uint32_t, GalleryElementData*> cells;
    return cells;
}
uint32_t gLastSerial = 0;
// Makings whose end has not yet been handled by the main loop. It is a plain long because
// startMaking and thumbnailArrived, which change it, both run on the main thread.
long gMakings = 0;

// The counter may wrap: after 0xFFFFFFFF comes 0, which is passed over because it stands for no
// cell, then 1, unless a cell still carries that number. Without the lookup a late thumbnail could
// land in the wrong cell.
uint32_t newSerial() {
    do
        ++gLastSerial;
    while (gLastSerial == 0 || liveCells().count(gLastSerial));
    return gLastSerial;
}

// ---- Thumbnail making (background) ----

struct ThumbnailJob {
    FSRef file;
    bool movie;
    // The cell's size when the making started; a resize during the making does not reach the job.
    CGFloat width, height;
    uint32_t serial;
};

// Runs on a background task. The caller owns the image it gets; null means that the file could not
// be read as a picture or that the cell is too small.
CGImageRef imageThumbnail(const ThumbnailJob& job) {
    CFURLRef url = CFURLCreateFromFSRef(nullptr, &job.file);
    if (!url)
        return nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    CFRelease(url);
    if (!source)
        return nullptr;
    // The margin of 32 is the one drawElement leaves, so a cell of 120 by 100 asks for at most 68
    // pixels and draws the longer side 68 long. In a cell whose shorter side is 32 or less, no
    // size remains and no image is made.
    const int size = int(std::min(job.width, job.height) - 32);
    CGImageRef image = nullptr;
    if (size > 0) {
        CFNumberRef maxSize = CFNumberCreate(nullptr, kCFNumberIntType, &size);
        // The transform option applies the picture's stored orientation, so rotated photographs
        // come out upright. The second option takes a thumbnail embedded in the file when there is
        // one and otherwise makes it from the full picture.
        const void* keys[] = {kCGImageSourceCreateThumbnailWithTransform,
                              kCGImageSourceCreateThumbnailFromImageIfAbsent, kCGImageSourceThumbnailMaxPixelSize};
        const void* values[] = {kCFBooleanTrue, kCFBooleanTrue, maxSize};
        CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks);
        image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
        CFRelease(options);
        CFRelease(maxSize);
    }
    CFRelease(source);
    return image;
}

// The poster scaled so that its longer side is the size, drawn opaque.
CGImageRef posterOf(PicHandle picture, int size) {
    UInt32 w = 0, h = 0;
    const UInt8* argb = nullptr;
    if (size <= 0 || !QTStandInGetPictureRaster(picture, &w, &h, &argb) || w == 0 || h == 0)
        return nullptr;
    // For a poster of 640 by 480 and a size of 80, longer is 8 and the result 80 by 60. A very
    // flat poster can lose a side: 1000 by 5 gives 12.5, and 5 / 12.5 truncates to 0, for which no
    // bitmap could be made.
    const double longer = std::max(w, h) / double(size);
    const size_t dw = size_t(w / longer), dh = size_t(h / longer);
    if (dw == 0 || dh == 0)
        return nullptr;
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    // The provider neither copies the pixels nor frees them, having no release callback. They have
    // to stay valid until the frame has been drawn below, so the caller disposes of the picture
    // only after this function returns.
    CGDataProviderRef pixels = CGDataProviderCreateWithData(nullptr, argb, size_t(w) * h * 4, nullptr);
    CGImageRef frame =
        CGImageCreate(w, h, 8, 32, size_t(w) * 4, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big, pixels,
                      nullptr, true, kCGRenderingIntentDefault);
    CGImageRef scaled = nullptr;
    CGContextRef world =
        CGBitmapContextCreate(nullptr, dw, dh, 8, 0, rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big);
    if (frame && world) {
        // The mask world is black all over: every pixel of the poster shows.
        CGContextSetRGBFillColor(world, 0, 0, 0, 1);
        CGContextFillRect(world, CGRectMake(0, 0, dw, dh));
        CGContextDrawImage(world, CGRectMake(0, 0, dw, dh), frame);
        // The result is a picture of the bitmap context and no longer depends on the poster's
        // pixels.
        scaled = CGBitmapContextCreateImage(world);
    }
    // These release calls accept null, so a frame or context that could not be created needs no
    // branch of its own.
    CGContextRelease(world);
    CGImageRelease(frame);
    CGDataProviderRelease(pixels);
    CGColorSpaceRelease(rgb);
    return scaled;
}

// Opens the movie through a data reference, takes its poster picture and closes everything again
// on the task that runs it. The caller owns the result, which is null when the movie cannot be
// opened or has no usable poster.
CGImageRef movieThumbnail(const ThumbnailJob& job) {
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    if (QTNewDataReferenceFromFSRef(&job.file, 0, &dataRef, &dataRefType) != noErr)
        return nullptr;
    Movie movie = nullptr;
    // The error code is not looked at: movie starts as null and is tested below instead.
    NewMovieFromDataRef(&movie, newMovieActive | newMovieAsyncOK, nullptr, dataRef, dataRefType);
    DisposeHandle(dataRef);
    if (!movie)
        return nullptr;
    CGImageRef image = nullptr;
    if (PicHandle poster = GetMoviePosterPict(movie)) {
        // The margin here is 8, not the 32 of pictures: a cell of 120 by 100 gets a poster of 92
        // pixels, which drawElement then scales down to 68.
        image = posterOf(poster, int(std::min(job.width, job.height) - 8));
        DisposeHandle(Handle(poster));
    }
    DisposeMovie(movie);
    return image;
}

// Task bodies not yet returned (any thread), so that a waiter knows when nothing of a making is left.
std::atomic<long> gTaskBodies{0};

// The end is posted even when no image came out, because the main loop has to clear the cell's
// making flag before another attempt can start. A missing thumbnail parameter is what tells it of
// the failure.
void makeAndPost(const ThumbnailJob& job) {
    CGImageRef image = job.movie ? movieThumbnail(job) : imageThumbnail(job);
    EventRef done = nullptr;
    if (CreateEvent(nullptr, kEventClassGallery, kEventGalleryThumbnail, 0, 0, &done) == noErr) {
        SetEventParameter(done, kParamSerial, typeUInt32, sizeof job.serial, &job.serial);
        // The event holds its own reference: a flushed event leaks nothing.
        if (image)
            SetEventParameter(done, kParamThumbnail, typeCFTypeRef, sizeof image, &image);
    }
    CGImageRelease(image);
    if (done) {
        // The queue keeps its own reference to the event, so the one from CreateEvent is given up
        // right after posting.
        PostEventToQueue(GetMainEventQueue(), done, kEventPriorityStandard);
        ReleaseEvent(done);
    }
}

OSStatus thumbnailTask(void* parameter) {
    {
        // Takes over the job that startMaking allocated. The inner block destroys it before the
        // counter falls, so whoever sees the counter at 0 knows that the job's memory is gone too.
        std::unique_ptr<ThumbnailJob> job(static_cast<ThumbnailJob*>(parameter));
        makeAndPost(*job);
    }
    gTaskBodies.fetch_sub(1);
    return noErr;
}

// Called when a cell without a thumbnail is drawn, when an update is asked for and when a finished
// making has to be repeated. The making flag turns repeated drawing into a single task.
void startMaking(GalleryElementData* d) {
    if (d->making)
        return;
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    // A copy of everything the task needs, so that it never reads the record, which the main
    // thread may free at any moment.
    auto* job = new ThumbnailJob{d->file, d->movie, bounds.size.width, bounds.size.height, d->serial};
    MPTaskID task = nullptr;
    // Counted before the task exists, because it may run to its end and subtract itself before
    // MPCreateTask returns.
    gTaskBodies.fetch_add(1);
    if (MPCreateTask(thumbnailTask, job, 0, nullptr, nullptr, nullptr, 0, &task) != noErr) {
        // No task took the job over, so it is deleted here and the count is undone. making stays
        // false, which lets the next drawing try again.
        gTaskBodies.fetch_sub(1);
        delete job;
        return;
    }
    // Setting the flag after the task has started loses nothing: the end of the making reaches the
    // record through the main loop, which cannot handle that event until this function has
    // returned.
    d->making = true;
    ++gMakings;
}

// The main loop's end of a making.
OSStatus thumbnailArrived(EventHandlerCallRef, EventRef event, void*) {
    uint32_t serial = 0;
    GetEventParameter(event, kParamSerial, typeUInt32, nullptr, sizeof serial, nullptr, &serial);
    // Counted down before the cell is looked up, since a making whose cell has gone has ended as
    // well.
    --gMakings;
    auto it = liveCells().find(serial);
    if (it == liveCells().end())
        return noErr; // the cell is gone; the event's release frees the thumbnail
    GalleryElementData* d = it->second;
    d->making = false;
    CFTypeRef image = nullptr;
    if (GetEventParameter(event, kParamThumbnail, typeCFTypeRef, nullptr, sizeof image, nullptr, &image) == noErr &&
        image) {
        // The event owns the image it carries, so the record takes a reference of its own; without
        // it the thumbnail would vanish with the event. The previous thumbnail, which stayed
        // visible until now, is released.
        CGImageRelease(d->thumbnail);
        d->thumbnail = CGImageRetain(CGImageRef(image));
        // No redraw after a failure: the next drawing asks again, so an unreadable file cannot loop.
        HIViewSetNeedsDisplay(d->view, true);
    }
    // An update that came during the making may concern a changed file, so the result just stored
    // can be stale. The flag is cleared first, then a new making starts with the cell's present
    // size.
    if (d->makeAgain) {
        d->makeAgain = false;
        startMaking(d);
    }
    return noErr;
}

// ---- Drawing ----

void selectionFrame(CGContextRef ctx, CGRect r) {
    CGContextSaveGState(ctx);
    CGContextSetShadow(ctx, CGSizeMake(5, -5), 3);
    CGContextSetRGBFillColor(ctx, 65 / 255.0, 140 / 255.0, 229 / 255.0, 1);
    CGContextFillRect(ctx, CGRectInset(r, -3.25, -3.25));
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
    CGContextFillRect(ctx, CGRectInset(r, -1.25, -1.25));
    CGContextRestoreGState(ctx);
}

// Paints from back to front: frame or shadow, then placeholder or thumbnail, then the colour mark,
// then the title. markRect is set by both branches, so the mark fits whichever of the two was
// drawn.
void drawElement(GalleryElementData* d, CGContextRef ctx) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    const bool selected = GetControl32BitValue(d->view) != 0;
    CGContextSaveGState(ctx);
    CGContextSetShouldAntialias(ctx, false);
    CGRect markRect;
    if (!d->thumbnail) {
        const CGRect placeholder = CGRectInset(bounds, 25, 25);
        CGContextSaveGState(ctx);
        if (selected)
            selectionFrame(ctx, placeholder);
        else
            CGContextSetShadow(ctx, CGSizeMake(5, -5), 3);
        CGContextSetRGBFillColor(ctx, 0.4, 0.4, 0.4, 0.8);
        CGContextFillRect(ctx, placeholder);
        CGContextRestoreGState(ctx);
        markRect = placeholder;
        // Thumbnails are made on demand: a cell that is never drawn costs no task, and one whose
        // making failed gets another chance here.
        startMaking(d);
    } else {
        const CGFloat iw = CGImageGetWidth(d->thumbnail), ih = CGImageGetHeight(d->thumbnail);
        // In a cell of 120 by 100, s is 68. A thumbnail of 68 by 34 keeps its size and lands at x
        // = trunc(52 / 2) = 26 and y = trunc(33 - 2.5) = 30, slightly above the middle because the
        // title takes the bottom edge.
        const CGFloat s = std::min(W, H) - 32, scale = s / std::max(iw, ih);
        const CGFloat dw = std::floor(scale * iw), dh = std::floor(scale * ih);
        const CGRect image = CGRectMake(bounds.origin.x + std::trunc((W - dw) / 2),
                                        bounds.origin.y + std::trunc((H - dh) / 2 - 2.5), dw, dh);
        CGContextSaveGState(ctx);
        if (selected)
            selectionFrame(ctx, image);
        else
            CGContextSetShadow(ctx, CGSizeMake(5, -5), 3);
        markRect = CGRectInset(image, -0.25, -0.25);
        CGContextSetRGBFillColor(ctx, 0.2, 0.2, 0.2, 0.8);
        // This dark ground lies under the image and shows through where the thumbnail is
        // transparent.
        CGContextFillRect(ctx, markRect);
        CGContextDrawImage(ctx, image, d->thumbnail);
        CGContextRestoreGState(ctx);
    }
    if (d->hasColour) {
        CGContextSetRGBFillColor(ctx, d->red, d->green, d->blue, 0.8);
        // Three corners make a triangle that covers the half of the picture towards its right edge
        // and the edge of smallest y; the diagonal runs from the first corner to the last.
        CGContextBeginPath(ctx);
        CGContextMoveToPoint(ctx, CGRectGetMinX(markRect), CGRectGetMinY(markRect));
        CGContextAddLineToPoint(ctx, CGRectGetMaxX(markRect), CGRectGetMinY(markRect));
        CGContextAddLineToPoint(ctx, CGRectGetMaxX(markRect), CGRectGetMaxY(markRect));
        CGContextClosePath(ctx);
        CGContextFillPath(ctx);
    }
    CFStringRef title = nullptr;
    if (CopyControlTitleAsCFString(d->view, &title) == noErr && title) {
        if (CFStringGetLength(title) > 0) {
            // The title takes the last 14 units of the height: in a cell of 120 by 100 the box
            // starts at 2.25, 87 and measures 115.5 by 12.
            HIRect box = CGRectInset(CGRectMake(bounds.origin.x, bounds.origin.y + H - 14, W, 14), 2.25, 1);
            CGContextSetRGBFillColor(ctx, 1, 1, 1, 1);
            CGContextFillRect(ctx, box);
            CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
            HIThemeTextInfo info{};
            info.version = 0;
            info.state = kThemeStateActive;
            info.fontID = kThemeViewsFont;
            info.fontSize = 10;
            info.horizontalFlushness = kHIThemeTextHorizontalFlushCenter;
            info.verticalFlushness = kHIThemeTextVerticalFlushTop;
            // Cut in the middle, a long file name keeps both its beginning and its extension.
            info.truncationPosition = kHIThemeTextTruncationMiddle;
            info.truncationMaxLines = 1;
            HIThemeDrawTextBox(title, &box, &info, ctx, kHIThemeOrientationNormal);
        }
        CFRelease(title);
    }
    CGContextRestoreGState(ctx);
}

// ---- The strip's items ----

ControlRef cellAt(ControlRef strip, SInt32 item) {
    if (item < 1)
        return nullptr;
    SInt32 k = 0;
    for (HIViewRef v = HIViewGetFirstSubview(strip); v; v = HIViewGetNextView(v))
        if (elementOf(v) && ++k == item)
            return v;
    return nullptr;
}

// The inverse of cellAt, counting in the same way; 0 when the cell is not in this strip.
SInt32 itemOf(ControlRef strip, ControlRef cell) {
    SInt32 k = 0;
    for (HIViewRef v = HIViewGetFirstSubview(strip); v; v = HIViewGetNextView(v))
        if (elementOf(v)) {
            ++k;
            if (v == cell)
                return k;
        }
    return 0;
}

// Tells the view that holds the strip that the content's size may have changed, so that it can ask
// for the figures scrollInfo gives. A strip without a superview has nobody to tell.
void scrollInfoChanged(GalleryViewData* d) {
    HIViewRef scroll = HIViewGetSuperview(d->view);
    if (!scroll)
        return;
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassScrollable, kEventScrollableInfoChanged, 0, 0, &e) != noErr)
        return;
    SendEventToEventTarget(e, GetControlEventTarget(scroll));
    ReleaseEvent(e);
}

// Needed after every change in the number, order or height of cells. Frames follow from the
// subview order alone, so cells close the gap a removed one leaves.
void layout(GalleryViewData* d) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    SInt32 k = 0;
    for (HIViewRef v = HIViewGetFirstSubview(d->view); v; v = HIViewGetNextView(v))
        if (elementOf(v)) {
            const HIRect frame = CGRectMake(k++ * kGalleryElementWidth, 0, kGalleryElementWidth, bounds.size.height);
            HIViewSetFrame(v, &frame);
        }
    scrollInfoChanged(d);
    HIViewSetNeedsDisplay(d->view, true);
}

// Puts the pending drawing on the screen now, without waiting for the event loop to come round.
void flushWindow(ControlRef view) {
    if (WindowRef w = HIViewGetWindow(view))
        HIWindowFlush(w);
}

// ---- Event handlers ----

void setPart(EventRef event, ControlPartCode part) {
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
}

void scrollInfo(GalleryViewData* d, EventRef event) {
    HIRect bounds;
    HIViewGetBounds(d->view, &bounds);
    // The content is as wide as all cells together, while the view size reported below is just the
    // visible part; the difference is what can be scrolled.
    const HISize image = CGSizeMake(d->count * kGalleryElementWidth, bounds.size.height);
    const HISize line = CGSizeMake(20, 20);
    const HIPoint origin = CGPointMake(d->originX, d->originY);
    SetEventParameter(event, kEventParamImageSize, typeHISize, sizeof image, &image);
    SetEventParameter(event, kEventParamLineSize, typeHISize, sizeof line, &line);
    SetEventParameter(event, kEventParamViewSize, typeHISize, sizeof bounds.size, &bounds.size);
    SetEventParameter(event, kEventParamOrigin, typeHIPoint, sizeof origin, &origin);
}

// Turns a click into a selection and reports the file to the callback. Nothing is reported when
// the selection step answers false, as for the cell already selected or when the callback holds on
// to a dirty one.
OSStatus stripTrack(GalleryViewData* d, EventRef event) {
    HIPoint where{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    setPart(event, kTrackEverything);
    // An infinite or NaN coordinate has no item number and could not be converted to an integer
    // below.
    if (!std::isfinite(where.x))
        return noErr;
    // A click 2.5 cell widths from the left gives trunc(3.5) = item 3. The number stays a double
    // until it has passed the range check, so a far-off coordinate cannot overflow the conversion
    // to SInt32.
    const double item = std::trunc(where.x / kGalleryElementWidth + 1);
    if (item < GetControl32BitMinimum(d->view) || item > GetControl32BitMaximum(d->view))
        return noErr;
    FSRef file{};
    unsigned char movie = 0, dirty = 0;
    if (HIGallerySelectElementByItem(d->view, SInt32(item), &file, &movie, &dirty) && d->callback) {
        if (movie)
            d->callback->Gallery_ShowMovie(&file);
        else
            d->callback->Gallery_ShowImage(&file);
    }
    return noErr;
}

OSStatus StripHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    // Handled ahead of the rest, because at this point the record that userData normally points to
    // is still to be made.
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct)
        return capture_views::constructRecord<GalleryViewData>(event);
    auto* d = static_cast<GalleryViewData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectInitialize) {
            // The base class initializes first; the control values set below need a working
            // control.
            OSStatus err = CallNextEventHandler(call, event);
            if (err != noErr && err != eventNotHandledErr)
                return err;
            GetEventParameter(event, kParamCallback, typeVoidPtr, nullptr, sizeof d->callback, nullptr, &d->callback);
            // From here on the range is 0 to the number of cells, and the value is the selected
            // item.
            SetControl32BitMinimum(d->view, 0);
            SetControl32BitMaximum(d->view, 0);
            SetControl32BitValue(d->view, 0);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) {
            std::free(d);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (cls == kEventClassScrollable) {
        switch (kind) {
        case kEventScrollableGetInfo:
        case kEventScrollableInfoChanged:
            scrollInfo(d, event);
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
    case kEventControlInitialize:
        return capture_views::addEmbedding(call, event);
    case kEventControlDraw: {
        CGContextRef ctx = capture_views::drawContext(event);
        if (!ctx)
            return eventNotHandledErr;
        HIRect bounds;
        HIViewGetBounds(d->view, &bounds);
        CGContextSaveGState(ctx);
        CGContextSetGrayFillColor(ctx, 0.85, 0.75);
        CGContextFillRect(ctx, bounds);
        CGContextRestoreGState(ctx);
        return noErr;
    }
    case kEventControlHitTest:
        setPart(event, kTrackEverything);
        return noErr;
    case kEventControlTrack:
        return stripTrack(d, event);
    default:
        return eventNotHandledErr;
    }
}

// The strip does the selecting: the click goes on to it in its own coordinates.
OSStatus elementTrack(GalleryElementData* d, EventRef event) {
    // Set before the checks, so that the tracking event has an answer on each of the ways out.
    setPart(event, kTrackEverything);
    HIViewRef strip = HIViewGetSuperview(d->view);
    // A cell can also be created by itself, outside a strip; a click on it then selects nothing.
    if (!stripOf(strip))
        return noErr;
    HIPoint where{};
    UInt32 modifiers = 0;
    ControlActionUPP action = nullptr;
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    GetEventParameter(event, kEventParamControlAction, typeControlActionUPP, nullptr, sizeof action, nullptr, &action);
    // A point 10 from the left edge of the third cell becomes two cell widths plus 10, from which
    // stripTrack works out item 3.
    HIViewConvertPoint(&where, d->view, strip);
    EventRef track = nullptr;
    if (CreateEvent(nullptr, kEventClassControl, kEventControlTrack, 0, 0, &track) != noErr)
        return noErr;
    SetEventParameter(track, kEventParamDirectObject, typeControlRef, sizeof strip, &strip);
    SetEventParameter(track, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
    SetEventParameter(track, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    SetEventParameter(track, kEventParamControlAction, typeControlActionUPP, sizeof action, &action);
    SendEventToEventTarget(track, GetControlEventTarget(strip));
    ReleaseEvent(track);
    return noErr;
}

OSStatus ElementHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        OSStatus err = capture_views::constructRecord<GalleryElementData>(event);
        GalleryElementData* d = nullptr;
        // constructRecord has replaced the object reference in this parameter with the new
        // record's address, which is read back here to number and register the record.
        GetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof d, nullptr, &d);
        if (err == noErr && d) {
            d->serial = newSerial();
            liveCells()[d->serial] = d;
        }
        return err;
    }
    auto* d = static_cast<GalleryElementData*>(userData);
    if (!d)
        return eventNotHandledErr;
    if (cls == kEventClassHIObject) {
        if (kind == kEventHIObjectInitialize) {
            OSStatus err = CallNextEventHandler(call, event);
            if (err != noErr && err != eventNotHandledErr)
                return err;
            Boolean movie = false;
            GetEventParameter(event, kParamFile, typeFSRef, nullptr, sizeof d->file, nullptr, &d->file);
            // Read into a Boolean of the parameter's own type and then assigned, since the
            // record's field is a C++ bool.
            GetEventParameter(event, kParamMovie, typeBoolean, nullptr, sizeof movie, nullptr, &movie);
            d->movie = movie;
            SetControl32BitMinimum(d->view, 0);
            SetControl32BitMaximum(d->view, 1);
            SetControl32BitValue(d->view, 0);
            return noErr;
        }
        if (kind == kEventHIObjectDestruct) {
            // Unregistered before it is freed: a making may still be under way, and its end must
            // find no entry for this serial.
            liveCells().erase(d->serial);
            CGImageRelease(d->thumbnail);
            std::free(d);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (cls != kEventClassControl)
        return eventNotHandledErr;
    switch (kind) {
    case kEventControlInitialize:
        return capture_views::addEmbedding(call, event);
    case kEventControlDraw: {
        CGContextRef ctx = capture_views::drawContext(event);
        if (!ctx)
            return eventNotHandledErr;
        drawElement(d, ctx);
        return noErr;
    }
    // Selecting and deselecting set the cell's value, so this redraw is what makes the frame
    // appear and disappear.
    case kEventControlValueFieldChanged:
        HIViewSetNeedsDisplay(d->view, true);
        return noErr;
    case kEventControlHitTest:
        setPart(event, kTrackEverything);
        return noErr;
    case kEventControlTrack:
        return elementTrack(d, event);
    default:
        return eventNotHandledErr;
    }
}

const EventTypeSpec kControlEvents[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectInitialize},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassScrollable, kEventScrollableGetInfo},
                                        {kEventClassScrollable, kEventScrollableInfoChanged},
                                        {kEventClassScrollable, kEventScrollableScrollTo},
                                        {kEventClassControl, kEventControlDraw},
                                        {kEventClassControl, kEventControlInitialize},
                                        {kEventClassControl, kEventControlHitTest},
                                        {kEventClassControl, kEventControlTrack}};

// The static makes the first call register the class; later calls return the same identifier.
CFStringRef stripClass() {
    static CFStringRef id =
        capture_views::registerViewClass("HIGalleryView", StripHandler, kControlEvents, std::size(kControlEvents));
    return id;
}

CFStringRef elementClass() {
    static CFStringRef id = [] {
        const EventTypeSpec events[] = {
            {kEventClassHIObject, kEventHIObjectConstruct},       {kEventClassHIObject, kEventHIObjectInitialize},
            {kEventClassHIObject, kEventHIObjectDestruct},        {kEventClassControl, kEventControlDraw},
            {kEventClassControl, kEventControlValueFieldChanged}, {kEventClassControl, kEventControlInitialize},
            {kEventClassControl, kEventControlHitTest},           {kEventClassControl, kEventControlTrack}};
        const EventTypeSpec arrived{kEventClassGallery, kEventGalleryThumbnail};
        // Installed in the static's initializer along with the class, so it happens once. A second
        // installation could count one making down twice.
        InstallApplicationEventHandler(thumbnailArrived, 1, &arrived, nullptr, nullptr);
        return capture_views::registerViewClass("HIGalleryElementView", ElementHandler, events, std::size(events));
    }();
    return id;
}

// The file and its kind go in through the initialize event, where ElementHandler copies them into
// the record. No thumbnail is started here; the first drawing does that. *outCell stays null on
// failure.
OSStatus createElement(const FSRef* file, bool movie, const HIRect* frame, ControlRef* outCell) {
    if (outCell)
        *outCell = nullptr;
    if (!file || !frame || !outCell)
        return paramErr;
    EventRef init = nullptr;
    OSStatus err = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    if (err != noErr)
        return err;
    const Boolean isMovie = movie;
    SetEventParameter(init, kParamFile, typeFSRef, sizeof *file, file);
    SetEventParameter(init, kParamMovie, typeBoolean, sizeof isMovie, &isMovie);
    HIObjectRef object = nullptr;
    err = HIObjectCreate(elementClass(), init, &object);
    ReleaseEvent(init);
    if (err != noErr)
        return err;
    ControlRef cell = ControlRef(object);
    HIViewSetFrame(cell, frame);
    HIGalleryElementUpdateName(cell);
    *outCell = cell;
    return noErr;
}

ControlRef addElement(ControlRef strip, const FSRef* file, bool movie) {
    GalleryViewData* d = stripOf(strip);
    if (!d || !file)
        return nullptr;
    HIRect bounds;
    HIViewGetBounds(strip, &bounds);
    const HIRect frame = CGRectMake(d->count * kGalleryElementWidth, 0, kGalleryElementWidth, bounds.size.height);
    ControlRef cell = nullptr;
    if (createElement(file, movie, &frame, &cell) != noErr)
        return nullptr;
    // The serial doubles as the control ID, which makes the ID unique among existing cells.
    const ControlID id{kWindowItemSignature, SInt32(elementOf(cell)->serial)};
    SetControlID(cell, &id);
    HIViewAddSubview(strip, cell);
    // A newly created view is hidden until told otherwise.
    HIViewSetVisible(cell, true);
    // The count rises before layout runs, because layout makes the surrounding scroll view ask for
    // the content's width, which is computed from the count.
    ++d->count;
    SetControl32BitMaximum(strip, d->count);
    layout(d);
    return cell;
}

} // namespace

// A null callback is accepted: cells can then be selected, but no file is reported and no cell
// counts as dirty.
OSStatus HIGalleryCreate(CGalleryViewCallbackIF* callback, ControlRef* outView) {
    if (!outView)
        return paramErr;
    *outView = nullptr;
    EventRef init = nullptr;
    OSStatus err = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &init);
    if (err != noErr)
        return err;
    SetEventParameter(init, kParamCallback, typeVoidPtr, sizeof callback, &callback);
    elementClass(); // the thumbnails' handler is in place before any cell exists
    HIObjectRef object = nullptr;
    err = HIObjectCreate(stripClass(), init, &object);
    ReleaseEvent(init);
    if (err == noErr)
        *outView = ControlRef(object);
    return err;
}

ControlRef HIGalleryAddElement_Image(ControlRef strip, const FSRef* file) {
    return addElement(strip, file, false);
}

ControlRef HIGalleryAddElement_Movie(ControlRef strip, const FSRef* file) {
    return addElement(strip, file, true);
}

// True means that a neighbouring cell has been selected and the outputs describe it. False covers
// a wrong argument, a strip now empty and a selection step that changed nothing or was refused, so
// it does not tell whether a cell was removed.
bool HIGalleryRemoveElement(ControlRef strip, ControlRef cell, FSRef* file, unsigned char* isMovie,
                            unsigned char* dirty) {
    GalleryViewData* d = stripOf(strip);
    if (!d || !elementOf(cell) || HIViewGetSuperview(cell) != strip)
        return false;
    // Both numbers are read first, since the cell has no position once it is disposed of.
    const SInt32 position = itemOf(strip, cell), selected = GetControl32BitValue(strip);
    // Without this the strip's value would afterwards name whichever cell moves into the freed
    // place, and the selection below would take that one for the current cell.
    if (position == selected) {
        SetControl32BitValue(cell, 0);
        SetControl32BitValue(strip, 0);
    }
    DisposeControl(cell);
    --d->count;
    SetControl32BitMaximum(strip, d->count);
    // A selected cell right of the removed one keeps its selection under its new number.
    if (selected > position)
        SetControl32BitValue(strip, selected - 1);
    layout(d);
    if (d->count == 0)
        return false;
    // With four cells and the third removed, the former fourth is now item 3 and is chosen; with
    // the fourth removed, min(4, 3) picks the new last one. If item 3 was selected and item 2
    // removed, the value is already 2 and the call leaves it so.
    return HIGallerySelectElementByItem(strip, std::min(position, SInt32(d->count)), file, isMovie, dirty);
}

void HIGalleryMoveElement(ControlRef strip, ControlRef cell, ControlRef after) {
    GalleryViewData* d = stripOf(strip);
    if (!d || !elementOf(cell) || HIViewGetSuperview(cell) != strip || cell == after)
        return;
    if (after && (!elementOf(after) || HIViewGetSuperview(after) != strip))
        return;
    // The strip's value names an item: it follows the selected cell to its new number.
    ControlRef selected = cellAt(strip, GetControl32BitValue(strip));
    HIViewPlaceInSuperviewAbove(cell, after);
    // The cell's own value stays 1 throughout; its number alone may have changed, even when
    // another cell was the one moved.
    if (selected)
        SetControl32BitValue(strip, itemOf(strip, selected));
    layout(d);
}

SInt32 HIGalleryCountItems(ControlRef strip) {
    GalleryViewData* d = stripOf(strip);
    return d ? d->count : 0;
}

ControlRef HIGalleryGetSelectedElement(ControlRef strip) {
    return stripOf(strip) ? cellAt(strip, GetControl32BitValue(strip)) : nullptr;
}

// All selecting ends up here. Item 0 is accepted and clears the selection, but the answer is still
// false because there is no cell to report; file and isMovie are written only when the answer is
// true.
bool HIGallerySelectElementByItem(ControlRef strip, SInt32 item, FSRef* file, unsigned char* isMovie,
                                  unsigned char* dirty) {
    GalleryViewData* d = stripOf(strip);
    if (!d)
        return false;
    const SInt32 current = GetControl32BitValue(strip);
    if (item == current || item < 0 || item > d->count)
        return false;
    ControlRef currentCell = cellAt(strip, current);
    // The callback may veto leaving the current cell, for instance while it has unsaved changes.
    // It is asked with a null cell when nothing is selected.
    const bool keep = d->callback && d->callback->IsDirty(currentCell);
    if (dirty)
        *dirty = keep;
    if (keep)
        return false;
    // The old frame is removed and flushed before the new one is drawn, so the two cells do not
    // appear selected together.
    if (currentCell && GetControl32BitValue(currentCell) != 0) {
        SetControl32BitValue(currentCell, 0);
        SetControl32BitValue(strip, 0);
        flushWindow(strip);
    }
    SetControl32BitValue(strip, item);
    ControlRef cell = cellAt(strip, item);
    GalleryElementData* e = elementOf(cell);
    // Item 0 leaves here with the previous selection already cleared.
    if (!e || GetControl32BitValue(cell) != 0)
        return false;
    SetControl32BitValue(cell, 1);
    if (file)
        *file = e->file;
    if (isMovie)
        *isMovie = e->movie;
    flushWindow(strip);
    return true;
}

bool HIGallerySelectElementByControl(ControlRef strip, ControlRef cell, FSRef* file, unsigned char* isMovie,
                                     unsigned char* dirty) {
    if (!stripOf(strip) || !elementOf(cell) || HIViewGetSuperview(cell) != strip)
        return false;
    return HIGallerySelectElementByItem(strip, itemOf(strip, cell), file, isMovie, dirty);
}

OSStatus HIGalleryElementCreate_Image(const FSRef* file, const HIRect* frame, ControlRef* outCell) {
    return createElement(file, false, frame, outCell);
}

OSStatus HIGalleryElementCreate_Movie(const FSRef* file, const HIRect* frame, ControlRef* outCell) {
    return createElement(file, true, frame, outCell);
}

bool HIGalleryElementIsMovie(ControlRef cell) {
    GalleryElementData* e = elementOf(cell);
    return e && e->movie;
}

void HIGalleryElementGetFileRef(ControlRef cell, FSRef* file) {
    GalleryElementData* e = elementOf(cell);
    if (e && file)
        *file = e->file;
}

// The title is a copy of the file's name, so it has to be fetched again after a rename. When no
// name can be had, the old title stays.
void HIGalleryElementUpdateName(ControlRef cell) {
    GalleryElementData* e = elementOf(cell);
    if (!e)
        return;
    if (CFStringRef name = GetFileName(&e->file)) {
        SetControlTitleWithCFString(cell, name);
        CFRelease(name);
        HIViewSetNeedsDisplay(cell, true);
    }
}

void HIGalleryElementUpdateThumbnail(ControlRef cell) {
    GalleryElementData* e = elementOf(cell);
    if (!e)
        return;
    // Several updates during one making merge into a single repeat, started by thumbnailArrived.
    // The present thumbnail remains on show until a new one arrives.
    if (e->making)
        e->makeAgain = true;
    else
        startMaking(e);
}

void HIGalleryElementSetColor(ControlRef cell, float red, float green, float blue) {
    GalleryElementData* e = elementOf(cell);
    if (!e)
        return;
    e->red = red;
    e->green = green;
    e->blue = blue;
    e->hasColour = true;
    HIViewSetNeedsDisplay(cell, true);
}

// 0 means that the view is not a cell, as no cell is given that serial.
uint32_t HIGalleryElementGetSerial(ControlRef cell) {
    GalleryElementData* e = elementOf(cell);
    return e ? e->serial : 0;
}

// Lets a caller keep a number instead of a view that may be disposed of in the meantime; a serial
// whose cell has gone gives null.
ControlRef HIGalleryElementFindBySerial(uint32_t serial) {
    auto it = liveCells().find(serial);
    return it == liveCells().end() ? nullptr : it->second->view;
}

long HIGalleryThumbnailsInProgress() {
    // The two counts end at different moments: one when the main loop has handled the result, the
    // other when the task's body has finished. If the result is handled first, they are 0 and 1,
    // and the larger one still reports work in progress.
    return std::max(gMakings, gTaskBodies.load());
}
