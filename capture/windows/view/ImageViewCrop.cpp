// The crop rectangle (its frame, cursors, drag and select all) and the scanner calibration rectangle.

#include <algorithm>
#include <cmath>

#include "capture/windows/measure/GraphicDrawing.h"
#include "capture/windows/view/ImageViewFeedback.h"

namespace {

// Handles are 6 × 6 squares centred on the corners of the rectangle as drawn, whatever the zoom.
constexpr CGFloat kCropHandleSize = 6;
constexpr CGFloat kCropDash[] = {3, 3};

enum CropGrab { kGrabTopLeft, kGrabTopRight, kGrabBottomLeft, kGrabBottomRight, kGrabInside, kGrabNothing };

CGPoint cropCorner(CGRect r, int corner) {
    return CGPointMake(corner == kGrabTopLeft || corner == kGrabBottomLeft ? CGRectGetMinX(r) : CGRectGetMaxX(r),
                       corner == kGrabTopLeft || corner == kGrabTopRight ? CGRectGetMinY(r) : CGRectGetMaxY(r));
}

// The first handle under the point, in the order top-left, top-right, bottom-left, bottom-right.
CropGrab cropHandleAt(CGRect r, CGPoint p) {
    for (int corner = kGrabTopLeft; corner <= kGrabBottomRight; ++corner) {
        const CGPoint c = cropCorner(r, corner);
        if (CGRectContainsPoint(CGRectMake(c.x - kCropHandleSize / 2, c.y - kCropHandleSize / 2, kCropHandleSize,
                                           kCropHandleSize),
                                p))
            return CropGrab(corner);
    }
    return kGrabNothing;
}

// The closed range between two ends in each direction, whichever end is the smaller.
CGRect cropRange(CGFloat x0, CGFloat x1, CGFloat y0, CGFloat y1) {
    return CGRectMake(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

}  // namespace

void DrawCropRect(CGContextRef context, CGRect rect, unsigned char drawHandles, float fade) {
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    CGContextSetLineWidth(context, 1);
    CGContextSetLineDash(context, 0, kCropDash, 2);
    CGContextSetGrayStrokeColor(context, 0.9, 0.9f - fade);
    CGContextStrokeRect(context, rect);
    // The dark dashes fill the light ones' gaps: the frame shows on any image.
    CGContextSetLineDash(context, 3, kCropDash, 2);
    CGContextSetGrayStrokeColor(context, 0.1, 0.9f - fade);
    CGContextStrokeRect(context, rect);
    CGContextRestoreGState(context);
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    if (drawHandles) {
        CGContextSetGrayFillColor(context, 0.5, 1.0f - fade);
        for (int corner = kGrabTopLeft; corner <= kGrabBottomRight; ++corner) {
            const CGPoint c = cropCorner(rect, corner);
            CGContextFillRect(context, CGRectMake(c.x - 3, c.y - 3, kCropHandleSize, kCropHandleSize));
        }
    }
    CGContextRestoreGState(context);
}

// Centred on the image in image coordinates, drawn in the turned and mirrored context.
void CImageView::DrawRect_ScannerCalibration(CGContextRef context, float z) {
    CGContextSaveGState(context);
    CGContextSetShouldAntialias(context, false);
    CGImageRef shown = GetShownImage();
    const CGFloat width = shown ? CGFloat(CGImageGetWidth(shown)) : 0;
    const CGFloat height = shown ? CGFloat(CGImageGetHeight(shown)) : 0;
    const CGFloat sw = scannerCalibrationRect.size.width, sh = scannerCalibrationRect.size.height;
    const CGRect r = CGRectMake((width - sw) * 0.5 * z, (height - sh) * 0.5 * z, sw * z, sh * z);
    CGContextSetRGBStrokeColor(context, 0, 1, 0, 0.6);
    CGContextSetLineWidth(context, 3);
    CGContextStrokeRect(context, CGRectInset(r, 1.5, 1.5));
    CGContextRestoreGState(context);
}

CGRect CImageView::CropRectOnPane() const {
    return CGRectApplyAffineTransform(cropRect, CalcTransformation(PaneBounds(), true));
}

bool CImageView::HandleCursorForCorners(CGRect rect, CGPoint point) {
    switch (cropHandleAt(rect, point)) {
    case kGrabTopLeft:
    case kGrabBottomRight: measure::SetApplicationCursor(measure::kCursorMainDiagonal); return true;
    case kGrabTopRight:
    case kGrabBottomLeft: measure::SetApplicationCursor(measure::kCursorCrossDiagonal); return true;
    default: return false;
    }
}

bool CImageView::HandleCropCursor(CGPoint panePoint) {
    const CGRect r = CropRectOnPane();
    if (HandleCursorForCorners(r, panePoint))
        return true;
    if (!CGRectContainsPoint(r, panePoint))
        return false;
    measure::SetApplicationCursor(measure::kCursorBody);
    return true;
}

// The pointer is pinned so that the rectangle stays inside the displayed image and, dragged by a corner, at
// least m = minCropSize × zoom wide and high; the pointer's offset inside the grabbed handle is carried along.
bool CImageView::TrackCropRect(CGPoint panePoint) {
    const CGFloat sx = panePoint.x, sy = panePoint.y;
    const HIRect pane = PaneBounds();
    CGRect r = CropRectOnPane();
    const CGFloat m = minCropSize * zoom;
    CropGrab grab = cropHandleAt(r, panePoint);
    if (grab == kGrabNothing && CGRectContainsPoint(r, panePoint))
        grab = kGrabInside;
    if (grab == kGrabNothing)
        return false;

    const CGFloat minX = CGRectGetMinX(r), maxX = CGRectGetMaxX(r), minY = CGRectGetMinY(r), maxY = CGRectGetMaxY(r);
    const CGFloat leftLow = sx - minX, rightHigh = pane.size.width - (maxX - sx);
    const CGFloat topLow = sy - minY, bottomHigh = pane.size.height - (maxY - sy);
    CGRect pin{};
    switch (grab) {
    case kGrabTopLeft: pin = cropRange(leftLow, maxX - m, topLow, maxY - m); break;
    case kGrabTopRight: pin = cropRange(minX + m, rightHigh, topLow, maxY - m); break;
    case kGrabBottomLeft: pin = cropRange(leftLow, maxX - m, minY + m, bottomHigh); break;
    case kGrabBottomRight: pin = cropRange(minX + m, rightHigh, minY + m, bottomHigh); break;
    default: pin = cropRange(leftLow, rightHigh, topLow, bottomHigh); break;
    }
    r = CGRectStandardize(r);
    CGPoint last{};
    {
        Feedback feedback(window, imagePane, userPane);
        last = feedback.Track(panePoint, pin, [&](CGPoint now, CGPoint previous, CGContextRef context) {
            const CGFloat dx = now.x - previous.x, dy = now.y - previous.y;
            switch (grab) {
            case kGrabTopLeft:
                r.origin.x += dx;
                r.origin.y += dy;
                r.size.width -= dx;
                r.size.height -= dy;
                break;
            case kGrabTopRight:
                r.size.width += dx;
                r.origin.y += dy;
                r.size.height -= dy;
                break;
            case kGrabBottomLeft:
                r.origin.x += dx;
                r.size.width -= dx;
                r.size.height += dy;
                break;
            case kGrabBottomRight:
                r.size.width += dx;
                r.size.height += dy;
                break;
            default:
                r.origin.x += dx;
                r.origin.y += dy;
                break;
            }
            DrawCropRect(context, r, true, 0.2f);
        });
    }
    // A drag that ends where it started leaves the rectangle and the owner alone.
    const CGPoint start = CGPinPoint(pin, panePoint);
    if (last.x != start.x || last.y != start.y) {
        // The turns' single-precision angles can leave the converted rectangle a hair outside the image.
        const CGRect back = CGRectApplyAffineTransform(r, CalcTransformation_Back(pane, true));
        CGImageRef shown = GetShownImage();
        const CGRect inImage = shown ? CGRectIntersection(back, CGRectMake(0, 0, CGFloat(CGImageGetWidth(shown)),
                                                                           CGFloat(CGImageGetHeight(shown))))
                                     : CGRectNull;
        cropRect = CGRectIsNull(inImage) ? back : inImage;
        if (callback)
            callback->CropRectChanged(cropRect);
    }
    return true;
}

void CImageView::SelectAllCrop() {
    CGImageRef shown = GetShownImage();
    if (!shown)
        return;
    cropRect = CGRectMake(0, 0, CGFloat(CGImageGetWidth(shown)), CGFloat(CGImageGetHeight(shown)));
    if (callback)
        callback->CropRectChanged(cropRect);
    HIViewSetNeedsDisplay(imagePane, true);
}
