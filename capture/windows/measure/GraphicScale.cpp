/*
 * Gives scale bars their hit testing, corner dragging, resizing and drawing. The points start and
 * end stay in image pixels, while hit tests, cursors and drawing work in view coordinates, which
 * are image coordinates times zoom. SelectCorner leaves the number of the grabbed corner in
 * handle, and Track reads it to decide which coordinates follow the pointer. The horizontal and
 * vertical kinds share DrawBar and differ in the direction flag they pass and in the side of the
 * box that counts as the length.
 */
#include "capture/windows/measure/GraphicScale.h"

#include <algorithm>

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/windows/measure/GraphicDrawing.h"
#include "platform/quartz/CGPath.h"

// ---------------------------------------------------------------------------------------- CGraphic_Scale

CGRect CGraphic_Scale::ViewBox(float zoom) const {
    const CGRect r = GetRect();
    return CGRectMake(r.origin.x * zoom, r.origin.y * zoom, r.size.width * zoom, r.size.height * zoom);
}

bool CGraphic_Scale::SelectBody(CGPoint viewPoint, float zoom) {
    return CGRectContainsPoint(ViewBox(zoom), viewPoint);
}

// The corners are zoomed but the handle size is not, so handles keep their size on screen at any
// zoom. When a small box makes them overlap, the first match wins, start before end.
bool CGraphic_Scale::SelectCorner(CGPoint viewPoint, float zoom) {
    const CGPoint corners[4] = {start, end, CGPointMake(start.x, end.y), CGPointMake(end.x, start.y)};
    for (int n = 0; n < 4; ++n)
        if (ClickedPoint(measure::Zoomed(corners[n], zoom), measure::kHandleSize, viewPoint)) {
            handle = n + 1;
            return true;
        }
    return false;
}

bool CGraphic_Scale::SelectByPoint(CGPoint viewPoint, float zoom) {
    // The body is tested first, so a point inside the box near a corner does not set handle;
    // grabbing a corner needs a direct call to SelectCorner.
    return SelectBody(viewPoint, zoom) || SelectCorner(viewPoint, zoom);
}

bool CGraphic_Scale::SelectByRect(CGRect viewRect, float zoom) {
    return CGRectContainsRect(viewRect, ViewBox(zoom));
}

// Corners are taken by position, not by their handle numbers: start may be any corner of the box,
// while the cursor's diagonal depends on where the corner lies on screen.
bool CGraphic_Scale::HandleCursorForCorners(CGRect r, CGPoint p) {
    const struct {
        CGPoint corner;
        SInt16 cursor;
    } corners[4] = {
        {CGPointMake(CGRectGetMinX(r), CGRectGetMinY(r)), measure::kCursorMainDiagonal},
        {CGPointMake(CGRectGetMaxX(r), CGRectGetMinY(r)), measure::kCursorCrossDiagonal},
        {CGPointMake(CGRectGetMinX(r), CGRectGetMaxY(r)), measure::kCursorCrossDiagonal},
        {CGPointMake(CGRectGetMaxX(r), CGRectGetMaxY(r)), measure::kCursorMainDiagonal},
    };
    for (const auto& c : corners)
        if (ClickedPoint(c.corner, measure::kHandleSize, p)) {
            measure::SetApplicationCursor(c.cursor);
            return true;
        }
    return false;
}

bool CGraphic_Scale::HandleCursor(CGPoint viewPoint, float zoom) {
    const CGRect box = ViewBox(zoom);
    // Corners go before the body because the inner part of each handle square overlaps the box and
    // would otherwise show the move cursor.
    if (HandleCursorForCorners(box, viewPoint))
        return true;
    if (!CGRectContainsPoint(box, viewPoint))
        return false;
    measure::SetApplicationCursor(measure::kCursorBody);
    return true;
}

// The corner opposite the grabbed one stays put. With start (10, 10), end (50, 30) and handle 3, a
// point (5, 40) gives start (5, 10) and end (50, 40), leaving (50, 10) in place. Other handle
// values change nothing.
void CGraphic_Scale::Track(CGPoint p) {
    switch (handle) {
    case 1: start = p; break;
    case 2: end = p; break;
    case 3:
        start.x = p.x;
        end.y = p.y;
        break;
    case 4:
        end.x = p.x;
        start.y = p.y;
        break;
    default: break;
    }
}

void CGraphic_Scale::DrawSelection(CGRect r, CGContextRef context) {
    const CGPoint corners[4] = {
        CGPointMake(CGRectGetMinX(r), CGRectGetMinY(r)), CGPointMake(CGRectGetMaxX(r), CGRectGetMinY(r)),
        CGPointMake(CGRectGetMinX(r), CGRectGetMaxY(r)), CGPointMake(CGRectGetMaxX(r), CGRectGetMaxY(r))};
    measure::FillHandleSquares(context, corners, 4);
}

// Needs prefs and context to be non-null, which DrawBar checks. The line style set here stays in
// the context, so the caller saves and restores the state around the call.
void CGraphic_Scale::DrawBox(CGRect r, unsigned char horizontal, CMeasurementPrefs* prefs, CGContextRef context,
                             unsigned char drawHandles, float zoom, bool gray, float fade) {
    // The preferences window keeps at least one segment; a count below 1 draws one.
    const int32_t n = std::max<int32_t>(prefs->subdivisons.value, 1);
    // The line width is in image pixels and grows with the zoom, as the bar does.
    const CGFloat lw = float(prefs->lineWidth.value) * zoom;
    measure::SetLineStyle(*prefs, context, zoom, gray, fade);
    const CGFloat minX = CGRectGetMinX(r), maxX = CGRectGetMaxX(r), minY = CGRectGetMinY(r), maxY = CGRectGetMaxY(r);
    if (prefs->showFrame.value) {
        // The box with holes for the odd segments: even-odd filled, the even segments are solid and the
        // odd ones keep a border lw thick at top and bottom (and at the right end when the last is hollow).
        CGMutablePathRef path = CGPathCreateMutable();
        CGPathAddRect(path, nullptr, r);
        // For a horizontal box 200 wide with lw 2 and 4 segments, step is 50: the holes run from
        // 50 to 100 and from 150 to 198, and the other two segments stay solid. An odd count ends
        // on a solid segment, so no hole needs shortening.
        const CGFloat step = (horizontal ? r.size.width : r.size.height) / n;
        CGRect cell = horizontal ? CGRectMake(minX, minY + lw, step, r.size.height - 2 * lw)
                                 : CGRectMake(minX + lw, minY, r.size.width - 2 * lw, step);
        for (int32_t i = 0; i < n; ++i) {
            if (i % 2 == 1) {
                CGRect hole = cell;
                if (i == n - 1 && horizontal)
                    hole.size.width -= lw;
                else if (i == n - 1)
                    hole.size.height -= lw;
                CGPathAddRect(path, nullptr, hole);
            }
            if (horizontal)
                cell.origin.x += step;
            else
                cell.origin.y += step;
        }
        CGContextSaveGState(context);
        CGContextAddPath(context, path);
        // The even-odd rule is what opens the holes: the rectangles all run the same way round, so
        // a nonzero winding fill would paint over them.
        CGContextEOFillPath(context);
        CGContextRestoreGState(context);
        CGPathRelease(path);
    } else {
        // A baseline through the middle and n + 1 ticks across, the outer ones lw/2 inside the box.
        CGContextBeginPath(context);
        if (horizontal) {
            // One line width is taken off first so that the outer ticks fit. A width of 202 with
            // lw 2 and 4 segments gives step 50 and tick centres at 1, 51, 101, 151 and 201, the
            // last covering 200 to 202.
            const CGFloat step = (r.size.width - lw) / n;
            CGContextMoveToPoint(context, minX, CGRectGetMidY(r));
            CGContextAddLineToPoint(context, maxX, CGRectGetMidY(r));
            for (int32_t i = 0; i <= n; ++i) {
                const CGFloat x = minX + step * i + lw / 2;
                CGContextMoveToPoint(context, x, minY);
                CGContextAddLineToPoint(context, x, maxY);
            }
        } else {
            // The same spacing as above, measured down the height.
            const CGFloat step = (r.size.height - lw) / n;
            CGContextMoveToPoint(context, CGRectGetMidX(r), minY);
            CGContextAddLineToPoint(context, CGRectGetMidX(r), maxY);
            for (int32_t i = 0; i <= n; ++i) {
                const CGFloat y = minY + step * i + lw / 2;
                CGContextMoveToPoint(context, minX, y);
                CGContextAddLineToPoint(context, maxX, y);
            }
        }
        CGContextStrokePath(context);
    }
    // Drawn last so that the squares lie over the bar; the saved state keeps the handle colour
    // from reaching what is drawn afterwards.
    if (drawHandles && selected) {
        CGContextSaveGState(context);
        measure::SetHandleColour(*prefs, context, fade);
        DrawSelection(r, context);
        CGContextRestoreGState(context);
    }
}

void CGraphic_Scale::DrawText(CGRect r, unsigned char horizontal, CFStringRef text, CMeasurementPrefs* prefs,
                              CGContextRef context, float zoom, bool gray, float fade) {
    CGFloat w = 0, h = 0;
    // MeasureLabel supplies the size the placement depends on; when it fails there is no label.
    if (!text || !measure::MeasureLabel(text, *prefs, zoom, &w, &h))
        return;
    // View y grows downwards, so above the bar means a smaller y. A horizontal bar from x 100 to
    // 300 with its top at 50, lw 2 and a label 40 by 12 puts the label at (180, 36).
    const CGFloat lw = zoom * float(prefs->lineWidth.value);
    // Horizontal: centred over the bar, its lower edge lw above it. Vertical: lw and one pixel right of the
    // bar, centred on its middle.
    const CGRect box = horizontal ? CGRectMake(CGRectGetMidX(r) - w / 2, CGRectGetMinY(r) - (lw + h), w, h)
                                  : CGRectMake(CGRectGetMaxX(r) + lw + 1.0, CGRectGetMidY(r) - h / 2, w, h);
    measure::DrawLabel(text, box, *prefs, context, gray, fade);
}

void CGraphic_Scale::DrawBar(unsigned char horizontal, CMeasurementPrefs* prefs, CGContextRef context,
                             unsigned char drawHandles, float zoom, float longSide, bool gray, float fade) {
    if (!prefs || !context)
        return;
    CGContextSaveGState(context);
    // Antialiasing is off for both the bar and its label request; the restore at the end gives the
    // caller its own setting back.
    CGContextSetShouldAntialias(context, false);
    const CGRect r = ViewBox(zoom);
    DrawBox(r, horizontal, prefs, context, drawHandles, zoom, gray, fade);
    // GetPixels is virtual and yields the width or height in image pixels, so the label shows the
    // same length at any zoom.
    if (prefs->showLength.value) {
        // A scale bar's label never carries an ID.
        CFStringRef label = MakeString(prefs, 0, GetPixels(), longSide);
        DrawText(r, horizontal, label, prefs, context, zoom, gray, fade);
        CFRelease(label);
    }
    CGContextRestoreGState(context);
}

// ---------------------------------------------------------------------------------------- the two kinds

namespace {

// The new length about the old centre along one axis, in single precision; an end left of (or above) 0
// moves the bar so that it ends at 10.
void resizeAboutCentre(float pixels, CGFloat lo, CGFloat hi, CGFloat* newLo, CGFloat* newHi) {
    // Half of the change goes to each end. A bar from 100 to 200 set to 50 gives a = 125 and b =
    // 175, still centred on 150.
    const float length = float(hi - lo);
    float a = (pixels - length) * -0.5f + float(lo);
    float b = pixels + a;
    if (b < 0) {
        // A bar from -60 to -20 set to 20 first gives -50 to -30; the shift of 40 makes it -10 to
        // 10, so its end is back in view and the length is kept.
        const float shift = 10 - b;
        a += shift;
        b += shift;
    }
    *newLo = a;
    *newHi = b;
}

}  // namespace

void CGraphic_ScaleHor::Draw(unsigned long, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                             float zoom, float longSide, bool gray, float fade) {
    DrawBar(1, prefs, context, drawHandles, zoom, longSide, gray, fade);
}

float CGraphic_ScaleHor::GetPixels() const {
    return float(GetRect().size.width);
}

// The vertical extent is kept. Since start and end are rewritten as top-left and bottom-right, a
// bar drawn in another direction has its handle numbers moved to other corners.
void CGraphic_ScaleHor::SetPixels(float pixels) {
    const CGRect r = GetRect();
    CGFloat x0 = 0, x1 = 0;
    resizeAboutCentre(pixels, CGRectGetMinX(r), CGRectGetMaxX(r), &x0, &x1);
    start = CGPointMake(x0, CGRectGetMinY(r));
    end = CGPointMake(x1, CGRectGetMaxY(r));
}

void CGraphic_ScaleVer::Draw(unsigned long, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                             float zoom, float longSide, bool gray, float fade) {
    DrawBar(0, prefs, context, drawHandles, zoom, longSide, gray, fade);
}

float CGraphic_ScaleVer::GetPixels() const {
    return float(GetRect().size.height);
}

// The counterpart along y: the left and right edges are kept, and start and end again become the
// top-left and bottom-right corners.
void CGraphic_ScaleVer::SetPixels(float pixels) {
    const CGRect r = GetRect();
    CGFloat y0 = 0, y1 = 0;
    resizeAboutCentre(pixels, CGRectGetMinY(r), CGRectGetMaxY(r), &y0, &y1);
    start = CGPointMake(CGRectGetMinX(r), y0);
    end = CGPointMake(CGRectGetMaxX(r), y1);
}
