/*
 * Implements the length line: hit tests, dragging, and drawing of the stroke, end handles and
 * label. The body is hit through a band that widens with the zoom, while the end handles keep a
 * fixed size in view pixels. A drag needs SelectCorner first, since it records in handle which end
 * Track then moves. Draw strokes the line, adds the handles when asked to for a selected graphic,
 * and places the label last.
 */
#include "capture/windows/measure/GraphicLine.h"

#include <cmath>

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/windows/measure/GraphicDrawing.h"
#include "platform/quartz/CGPath.h"

namespace {

// Half the band's width, in image pixels.
constexpr float kBandHalfWidth = 5.0f;

}  // namespace

// The caller owns the returned path and must release it, the empty one included.
CGPathRef CGraphic_Line::MakePath(float zoom) const {
    CGMutablePathRef path = CGPathCreateMutable();
    const float dx = float(end.x - start.x), dy = float(end.y - start.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coincident ends have no normal: the band is empty and only the ends can be hit.
    if (!(length > 0) || !std::isfinite(length))
        return path;
    // The normal is the direction turned by a right angle and scaled to 5. From (0,0) to (30,40)
    // the length is 50 and the normal (-4,3), so the band's corners are (-4,3), (26,43), (34,37)
    // and (4,-3), before zooming.
    const float nx = -dy / length * kBandHalfWidth, ny = dx / length * kBandHalfWidth;
    const CGPoint corners[5] = {start, CGPointMake(start.x + nx, start.y + ny), CGPointMake(end.x + nx, end.y + ny),
                                CGPointMake(end.x - nx, end.y - ny), CGPointMake(start.x - nx, start.y - ny)};
    CGPathMoveToPoint(path, nullptr, corners[0].x * zoom, corners[0].y * zoom);
    for (int i = 1; i < 5; ++i)
        CGPathAddLineToPoint(path, nullptr, corners[i].x * zoom, corners[i].y * zoom);
    CGPathCloseSubpath(path);
    return path;
}

bool CGraphic_Line::SelectBody(CGPoint viewPoint, float zoom) {
    CGPathRef band = MakePath(zoom);
    const bool inside = CGPathContainsPoint(band, nullptr, viewPoint, false);
    CGPathRelease(band);
    return inside;
}

// start is tested first and wins where the two squares overlap. A miss leaves handle at its
// earlier value, so only a true result makes it meaningful.
bool CGraphic_Line::SelectCorner(CGPoint viewPoint, float zoom) {
    if (ClickedPoint(measure::Zoomed(start, zoom), measure::kHandleSize, viewPoint)) {
        handle = 1;
        return true;
    }
    if (ClickedPoint(measure::Zoomed(end, zoom), measure::kHandleSize, viewPoint)) {
        handle = 2;
        return true;
    }
    return false;
}

bool CGraphic_Line::SelectByPoint(CGPoint viewPoint, float zoom) {
    // A hit on the band skips SelectCorner and leaves handle unchanged, so a caller about to drag
    // an end must call SelectCorner itself.
    return SelectBody(viewPoint, zoom) || SelectCorner(viewPoint, zoom);
}

bool CGraphic_Line::SelectByRect(CGRect viewRect, float zoom) {
    // A rectangle is convex, so with both ends inside it the whole line between them is too.
    return CGRectContainsPoint(viewRect, measure::Zoomed(start, zoom)) && CGRectContainsPoint(viewRect, measure::Zoomed(end, zoom));
}

bool CGraphic_Line::HandleCursor(CGPoint viewPoint, float zoom) {
    if (!SelectBody(viewPoint, zoom))
        return false;
    measure::SetApplicationCursor(measure::kCursorBody);
    return true;
}

void CGraphic_Line::Track(CGPoint p) {
    // The ends are not swapped when one is dragged past the other, so handle keeps naming the same
    // point throughout a drag. With handle still 0 nothing moves.
    if (handle == 1)
        start = p;
    else if (handle == 2)
        end = p;
}

float CGraphic_Line::GetPixels() const {
    const CGRect r = GetRect();
    const float w = float(r.size.width), h = float(r.size.height);
    return std::sqrt(w * w + h * h);
}

void CGraphic_Line::Draw(unsigned long number, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                         float zoom, float longSide, bool gray, float fade) {
    if (!prefs || !context)
        return;
    // Antialiasing, colours and line width all change below; saving the state here returns the
    // context to the caller as it was.
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    DrawLine(measure::Zoomed(start, zoom), measure::Zoomed(end, zoom), prefs, context, drawHandles, zoom, gray, fade);
    if (prefs->showLength.value) {
        CFStringRef label = MakeString(prefs, number, GetPixels(), longSide);
        DrawText(label, prefs, context, zoom, gray, fade);
        CFRelease(label);
    }
    CGContextRestoreGState(context);
}

void CGraphic_Line::DrawLine(CGPoint p1, CGPoint p2, CMeasurementPrefs* prefs, CGContextRef context,
                             unsigned char drawHandles, float zoom, bool gray, float fade) {
    measure::SetLineStyle(*prefs, context, zoom, gray, fade);
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, p1.x, p1.y);
    CGContextAddLineToPoint(context, p2.x, p2.y);
    CGContextStrokePath(context);
    if (drawHandles && selected) {
        CGContextSaveGState(context);
        measure::SetHandleColour(*prefs, context, fade);
        DrawSelection(p1, p2, context);
        CGContextRestoreGState(context);
    }
}

void CGraphic_Line::DrawText(CFStringRef text, CMeasurementPrefs* prefs, CGContextRef context, float zoom, bool gray,
                             float fade) {
    CGFloat w = 0, h = 0;
    // Besides giving the size, this call sets the port font that DrawLabel uses, so it has to come
    // first.
    if (!text || !measure::MeasureLabel(text, *prefs, zoom, &w, &h))
        return;
    const CGFloat lw = zoom * float(prefs->lineWidth.value);
    const CGRect g = GetRect();
    const CGRect r = CGRectMake(g.origin.x * zoom, g.origin.y * zoom, g.size.width * zoom, g.size.height * zoom);
    const CGFloat width = r.size.width, height = r.size.height;
    CGRect box;
    // Past this test height exceeds the text height, so the division below cannot be by zero. For
    // a box 100 wide and 50 high, text 10 high and lw 2, the text starts 2 + 100 × 10 × 0.5 / 50 =
    // 12 right of the midpoint; the line itself strays 10 over half the text's height.
    if (height <= h) {
        // Flatter than the text is tall: centred above the line's box, lw clear of it.
        box = CGRectMake(CGRectGetMidX(r) - w / 2, CGRectGetMinY(r) - (lw + h), w, h);
    } else {
        // Beside the midpoint, far enough right that the line (slope height/width through the midpoint)
        // stays left of the text over the text's whole height.
        box = CGRectMake(CGRectGetMidX(r) + lw + (width * h * 0.5) / height, CGRectGetMidY(r) - h / 2, w, h);
    }
    measure::DrawLabel(text, box, *prefs, context, gray, fade);
}

void CGraphic_Line::DrawSelection(CGPoint p1, CGPoint p2, CGContextRef context) {
    const CGPoint ends[2] = {p1, p2};
    measure::FillHandleSquares(context, ends, 2);
}
