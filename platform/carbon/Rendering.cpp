#include "platform/carbon/Rendering.h"

#include "platform/carbon/QuickDrawInternal.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/QuartzStandIn.h"

#include <algorithm>
#include <cmath>

using carbon::Kind;

namespace {

void fill(CGContextRef c, UInt32 rgb) {
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

void stroke(CGContextRef c, UInt32 rgb) {
    CGContextSetRGBStrokeColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

// A one-pixel outline inside r (on the pixel centres, so it stays sharp).
void frameRect(CGContextRef c, HIRect r) {
    if (r.size.width < 1 || r.size.height < 1)
        return;
    stroke(c, kCarbonStandInRenderFrame);
    CGContextSetLineWidth(c, 1);
    CGContextStrokeRect(c, CGRectInset(r, 0.5, 0.5));
}

void roundedRectPath(CGContextRef c, HIRect r, CGFloat radius) {
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    CGContextMoveToPoint(c, x0 + radius, y0);
    CGContextAddLineToPoint(c, x1 - radius, y0);
    CGContextAddQuadCurveToPoint(c, x1, y0, x1, y0 + radius);
    CGContextAddLineToPoint(c, x1, y1 - radius);
    CGContextAddQuadCurveToPoint(c, x1, y1, x1 - radius, y1);
    CGContextAddLineToPoint(c, x0 + radius, y1);
    CGContextAddQuadCurveToPoint(c, x0, y1, x0, y1 - radius);
    CGContextAddLineToPoint(c, x0, y0 + radius);
    CGContextAddQuadCurveToPoint(c, x0, y0, x0 + radius, y0);
    CGContextClosePath(c);
}

void drawText(CGContextRef c, ControlRef v, CFStringRef s, HIRect box, HIThemeTextHorizontalFlush h) {
    if (!s || CFStringGetLength(s) == 0 || box.size.width <= 0 || box.size.height <= 0)
        return;
    fill(c, IsControlEnabled(v) ? kCarbonStandInRenderText : kCarbonStandInRenderDisabledText);
    HIThemeTextInfo info{};
    info.version = 0;
    info.fontID = kThemeSmallSystemFont;
    info.horizontalFlushness = h;
    info.verticalFlushness = kHIThemeTextVerticalFlushCenter;
    info.truncationPosition = kHIThemeTextTruncationEnd;
    info.truncationMaxLines = 1;
    HIThemeDrawTextBox(s, &box, &info, c, kHIThemeOrientationNormal);
}

// The box of a check box or radio: 12 square at the left, centred vertically.
HIRect markBox(HIRect b) {
    const CGFloat side = std::min<CGFloat>(12, std::min(b.size.width, b.size.height));
    return CGRectMake(b.origin.x + 1, b.origin.y + std::floor((b.size.height - side) / 2), side, side);
}

// A bevel button's picture or icon, centred at its own size (shrunk to fit); false without one.
bool drawBevelContent(CGContextRef c, ControlRef v, HIRect b) {
    carbon::PictureRaster raster;
    bool ok = false;
    switch (v->content.contentType) {
    case kControlContentPictHandle:
    case kControlContentPictRes: {
        PicHandle pic =
            v->content.contentType == kControlContentPictHandle ? v->content.u.picture : GetPicture(v->content.u.resID);
        auto h = reinterpret_cast<Handle>(pic);
        ok = h && *h && carbon::readPicture(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), &raster);
        break;
    }
    case kControlContentIconSuiteRes: {
        Handle h = GetResource(0x69636e73 /* 'icns' */, v->content.u.resID);
        ok = h && *h && carbon::readIconFamily(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), &raster);
        break;
    }
    default:
        break;
    }
    if (!ok)
        return false;
    double w = double(raster.width), h = double(raster.height);
    const double scale = std::min({1.0, (double(b.size.width) - 4) / w, (double(b.size.height) - 4) / h});
    if (scale <= 0)
        return true;
    w = std::floor(w * scale);
    h = std::floor(h * scale);
    carbon::drawRaster(c, raster,
                       CGRectMake(b.origin.x + std::floor((b.size.width - w) / 2),
                                  b.origin.y + std::floor((b.size.height - h) / 2), w, h));
    return true;
}

void paintStandard(HIViewRef v, CGContextRef c, void*) {
    HIRect b{};
    HIViewGetBounds(v, &b);
    const bool pressed = v->hilite != 0;
    switch (v->kind) {
    case Kind::PushButton: {
        roundedRectPath(c, CGRectInset(b, 0.5, 0.5), 4);
        fill(c, pressed ? kCarbonStandInRenderHilite : kCarbonStandInRenderButtonFace);
        stroke(c, kCarbonStandInRenderFrame);
        CGContextSetLineWidth(c, 1);
        CGContextDrawPath(c, kCGPathFillStroke);
        drawText(c, v, v->title, CGRectInset(b, 4, 0), kHIThemeTextHorizontalFlushCenter);
        break;
    }
    case Kind::CheckBox:
    case Kind::RadioButton: {
        const HIRect box = markBox(b);
        const bool round = v->kind == Kind::RadioButton;
        fill(c, pressed ? kCarbonStandInRenderHilite : kCarbonStandInRenderField);
        stroke(c, kCarbonStandInRenderFrame);
        CGContextSetLineWidth(c, 1);
        if (round) {
            CGContextFillEllipseInRect(c, box);
            CGContextStrokeEllipseInRect(c, CGRectInset(box, 0.5, 0.5));
        } else {
            CGContextFillRect(c, box);
            frameRect(c, box);
        }
        if (v->value != 0) {
            fill(c, kCarbonStandInRenderMark);
            const HIRect mark = CGRectInset(box, 3, 3);
            if (round)
                CGContextFillEllipseInRect(c, mark);
            else
                CGContextFillRect(c, mark);
        }
        const CGFloat textX = box.origin.x + box.size.width + 4;
        drawText(c, v, v->title, CGRectMake(textX, b.origin.y, b.origin.x + b.size.width - textX, b.size.height),
                 kHIThemeTextHorizontalFlushLeft);
        break;
    }
    case Kind::StaticText: {
        fill(c, IsControlEnabled(v) ? kCarbonStandInRenderText : kCarbonStandInRenderDisabledText);
        if (v->text && CFStringGetLength(v->text) > 0) {
            HIThemeTextInfo info{};
            info.fontID = kThemeSmallSystemFont;
            info.horizontalFlushness = kHIThemeTextHorizontalFlushLeft;
            info.verticalFlushness = kHIThemeTextVerticalFlushTop;
            info.truncationPosition = kHIThemeTextTruncationEnd;
            info.truncationMaxLines = 1;
            HIThemeDrawTextBox(v->text, &b, &info, c, kHIThemeOrientationNormal);
        }
        break;
    }
    case Kind::EditText: {
        fill(c, kCarbonStandInRenderField);
        CGContextFillRect(c, b);
        frameRect(c, b);
        drawText(c, v, v->text, CGRectInset(b, 3, 1), kHIThemeTextHorizontalFlushLeft);
        break;
    }
    case Kind::Slider: {
        const bool vertical = b.size.height > b.size.width;
        HIRect track = vertical
                           ? CGRectMake(b.origin.x + std::floor(b.size.width / 2) - 2, b.origin.y, 4, b.size.height)
                           : CGRectMake(b.origin.x, b.origin.y + std::floor(b.size.height / 2) - 2, b.size.width, 4);
        fill(c, kCarbonStandInRenderFrame);
        CGContextFillRect(c, track);
        HIRect thumb{};
        if (HIViewGetPartBounds(v, kControlIndicatorPart, &thumb) == noErr) {
            fill(c, pressed ? kCarbonStandInRenderHilite : kCarbonStandInRenderAccent);
            CGContextFillRect(c, thumb);
            frameRect(c, thumb);
        }
        break;
    }
    case Kind::ProgressBar: {
        fill(c, kCarbonStandInRenderField);
        CGContextFillRect(c, b);
        double fraction = 1;
        if (!v->indeterminate)
            fraction = v->maximum > v->minimum
                           ? std::clamp(double(v->value - v->minimum) / double(v->maximum - v->minimum), 0.0, 1.0)
                           : 0.0;
        fill(c, kCarbonStandInRenderAccent);
        CGContextFillRect(c, CGRectMake(b.origin.x, b.origin.y, std::round(b.size.width * fraction), b.size.height));
        frameRect(c, b);
        break;
    }
    case Kind::LittleArrows: {
        fill(c, pressed ? kCarbonStandInRenderHilite : kCarbonStandInRenderButtonFace);
        CGContextFillRect(c, b);
        frameRect(c, b);
        const CGFloat mx = b.origin.x + b.size.width / 2, half = b.size.height / 2;
        fill(c, kCarbonStandInRenderMark);
        for (int i = 0; i < 2; ++i) {
            const CGFloat cy = b.origin.y + half * i + half / 2, d = i == 0 ? -2 : 2;
            CGContextMoveToPoint(c, mx - 3, cy - d);
            CGContextAddLineToPoint(c, mx + 3, cy - d);
            CGContextAddLineToPoint(c, mx, cy + d);
            CGContextClosePath(c);
            CGContextFillPath(c);
        }
        break;
    }
    case Kind::Popup:
    case Kind::Bevel:
    case Kind::Tabs: {
        fill(c, pressed || (v->kind == Kind::Bevel && v->value != 0) ? kCarbonStandInRenderHilite
                                                                     : kCarbonStandInRenderButtonFace);
        CGContextFillRect(c, b);
        frameRect(c, b);
        if (v->kind == Kind::Bevel && drawBevelContent(c, v, b))
            break;
        drawText(c, v, v->title, CGRectInset(b, 4, 0),
                 v->kind == Kind::Popup ? kHIThemeTextHorizontalFlushLeft : kHIThemeTextHorizontalFlushCenter);
        if (v->kind == Kind::Popup && b.size.width > 16) {
            const CGFloat x = b.origin.x + b.size.width - 12, y = b.origin.y + b.size.height / 2;
            fill(c, kCarbonStandInRenderMark);
            CGContextMoveToPoint(c, x, y - 2);
            CGContextAddLineToPoint(c, x + 7, y - 2);
            CGContextAddLineToPoint(c, x + 3.5, y + 2);
            CGContextClosePath(c);
            CGContextFillPath(c);
        }
        break;
    }
    case Kind::UserPane:
    case Kind::Group:
    case Kind::ScrollView:
    case Kind::RadioGroup:
        frameRect(c, b);
        break;
    case Kind::Root:
    case Kind::Custom:
    case Kind::DataBrowser:
    case Kind::TextView:
        break;
    }
}

void viewHook(HIViewRef v, CGContextRef c, HIRect frame, Boolean entering, void*) {
    if (!entering) {
        CGContextRestoreGState(c);
        return;
    }
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, frame.origin.x, frame.origin.y);
    CGContextClipToRect(c, CGRectMake(0, 0, frame.size.width, frame.size.height));
    HIRect b{};
    HIViewGetBounds(v, &b);
    CGContextTranslateCTM(c, -b.origin.x, -b.origin.y);
}

} // namespace

extern "C" {

OSStatus CarbonStandInRenderWindowInto(WindowRef w, CGContextRef c) {
    if (!carbon::isWindow(w) || !c)
        return paramErr;
    const CGFloat width = w->content.right - w->content.left, height = w->content.bottom - w->content.top;
    CGContextSaveGState(c);
    fill(c, w->background == kThemeBrushDrawerBackground ? kCarbonStandInRenderDrawerBackground
                                                         : kCarbonStandInRenderBackground);
    CGContextFillRect(c, CGRectMake(0, 0, width, height));
    CGContextClipToRect(c, CGRectMake(0, 0, width, height));
    CarbonStandInSetStandardPainter(paintStandard, nullptr);
    CarbonStandInSetViewDrawHook(viewHook, nullptr);
    const OSStatus st = w->root ? CarbonStandInDrawView(w->root, c) : noErr;
    CarbonStandInSetViewDrawHook(nullptr, nullptr);
    CarbonStandInSetStandardPainter(nullptr, nullptr);
    CGContextRestoreGState(c);
    return st;
}

CGContextRef CarbonStandInRenderWindow(WindowRef w) {
    if (!carbon::isWindow(w))
        return nullptr;
    const int width = w->content.right - w->content.left, height = w->content.bottom - w->content.top;
    if (width <= 0 || height <= 0)
        return nullptr;
    CGContextRef c = QuartzStandInCreateImageContext(size_t(width), size_t(height), true);
    if (!c)
        return nullptr;
    CarbonStandInRenderWindowInto(w, c);
    return c;
}

} // extern "C"
