/*
 * Paints a window and its views into a Quartz context, giving the standard controls a plain look
 * of fills, outlines and text. A render lays down the ground, installs a painter and a draw hook,
 * and has the view tree drawn from its root. The hook clips and moves the context for a view, so
 * that the painter can work in the view's own coordinates and choose the look by its kind. The
 * helpers keep no state: what they show is read from the control and its window. Coordinates run y
 * down from the content's top-left.
 */
#include "platform/carbon/Rendering.h"

#include "platform/carbon/QuickDrawInternal.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/TextRuns.h"
#include "platform/carbon/Timing.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/QuartzStandIn.h"

#include <algorithm>
#include <cmath>

using carbon::Kind;
namespace text = carbon::text;

namespace {

// Splits 0xRRGGBB into channels from 0 to 1: 0xFF8000 gives 1, about 0.502 and 0. It only sets the
// colour that later fills use.
void fill(CGContextRef c, UInt32 rgb, double alpha = 1) {
    CGContextSetRGBFillColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void stroke(CGContextRef c, UInt32 rgb) {
    CGContextSetRGBStrokeColor(c, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

// A one-pixel outline inside r (on the pixel centres, so it stays sharp).
void frameRect(CGContextRef c, HIRect r, UInt32 rgb = kCarbonStandInRenderFrame) {
    // Under one pixel a side, the half-pixel insets below would make the size negative.
    if (r.size.width < 1 || r.size.height < 1)
        return;
    stroke(c, rgb);
    CGContextSetLineWidth(c, 1);
    CGContextStrokeRect(c, CGRectInset(r, 0.5, 0.5));
}

// Only builds the path, clockwise on screen from the top edge; the caller then fills, strokes or
// clips with it. Each of those uses the path up, so it has to be built again for the next one.
void roundedRectPath(CGContextRef c, HIRect r, CGFloat radius) {
    // Limited to half the shorter side so that opposite corners cannot overlap: a box 6 high asked
    // for radius 4 gets 3.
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

// Fills with whatever fill colour is current, so the caller sets it first.
void triangle(CGContextRef c, CGPoint a, CGPoint b, CGPoint d) {
    CGContextMoveToPoint(c, a.x, a.y);
    CGContextAddLineToPoint(c, b.x, b.y);
    CGContextAddLineToPoint(c, d.x, d.y);
    CGContextClosePath(c);
    CGContextFillPath(c);
}

// Drawn as the user reads a control that takes no input now: disabled, or in an inactive window (or a
// deactivated part of one, such as a drawer while a job runs).
bool dimmed(ControlRef v) {
    return !IsControlEnabled(v) || !IsControlActive(v);
}

// The text colour: the control's requested colour, grey while it is dimmed.
UInt32 ink(ControlRef v) {
    if (dimmed(v))
        return kCarbonStandInRenderDisabledText;
    // The requested colour has 16 bits a channel and the high byte of each is kept: red 0xFFFF
    // becomes 0xFF.
    if (v->font.flags & kControlUseForeColorMask)
        return (UInt32(v->font.foreColor.red >> 8) << 16) | (UInt32(v->font.foreColor.green >> 8) << 8) |
               UInt32(v->font.foreColor.blue >> 8);
    return kCarbonStandInRenderText;
}

// The control's own setting wins only when its flag is set and the value is one of the three known
// here; otherwise the caller's standard holds.
HIThemeTextHorizontalFlush justification(ControlRef v, HIThemeTextHorizontalFlush standard) {
    if (!(v->font.flags & kControlUseJustMask))
        return standard;
    switch (v->font.just) {
    case teCenter:
        return kHIThemeTextHorizontalFlushCenter;
    case teFlushRight:
        return kHIThemeTextHorizontalFlushRight;
    case teFlushLeft:
        return kHIThemeTextHorizontalFlushLeft;
    default:
        return standard;
    }
}

// A title or label on one line, in the control's face and colour.
void drawTitle(CGContextRef c, ControlRef v, CFStringRef s, HIRect box, HIThemeTextHorizontalFlush h, UInt32 colour) {
    if (!s || CFStringGetLength(s) == 0)
        return;
    text::drawBox(c, text::controlFace(v, kThemeSmallSystemFont), text::fromCF(s), box, justification(v, h),
                  kHIThemeTextVerticalFlushCenter, kHIThemeTextTruncationEnd, colour);
}

// Static text: one line (truncated as its 'trun' tag says), or, when the box holds more than one line
// and the control is multi-line, wrapped at spaces with the last line that fits cut with an ellipsis.
void drawStaticText(CGContextRef c, ControlRef v, HIRect b) {
    if (!v->text || CFStringGetLength(v->text) == 0)
        return;
    const text::Face face = text::controlFace(v, kThemeSmallSystemFont);
    const std::u16string s = text::fromCF(v->text);
    const UInt32 colour = ink(v);
    const HIThemeTextHorizontalFlush h = justification(v, kHIThemeTextHorizontalFlushLeft);
    const HIThemeTextTruncation cut =
        v->truncation == truncMiddle ? kHIThemeTextTruncationMiddle : kHIThemeTextTruncationEnd;
    // Rounded up to whole pixels so that successive lines start on whole-pixel steps.
    const double lineHeight = std::ceil(text::metrics(face).height());
    // The number of whole lines that fit: a box 40 high with lines of 14 has room for 2. A zero
    // line height counts as one line and avoids the division.
    const int room = lineHeight > 0 ? int(b.size.height / lineHeight) : 1;
    const std::vector<text::Line> lines =
        v->multiline && room >= 2 ? text::wrap(s, {}, face, b.size.width) : std::vector<text::Line>{};
    // Text that was not wrapped, or that wrapped to a single line, is drawn whole here, and this
    // is where the control's choice of middle or end truncation applies.
    if (lines.size() <= 1) {
        text::drawBox(c, face, s, b, h, kHIThemeTextVerticalFlushTop, cut, colour);
        return;
    }
    for (size_t i = 0; i < lines.size() && int(i) < room; ++i) {
        // The last row that fits, with more lines still to come, is given all the remaining text
        // so that the truncation adds the ellipsis. With 5 lines and room for 3, row 2 runs from
        // the third line's start to the end of the string.
        const bool last = int(i) == room - 1 && i + 1 < lines.size();
        const size_t end = last ? s.size() : lines[i].end;
        const HIRect box = CGRectMake(b.origin.x, b.origin.y + double(i) * lineHeight, b.size.width, lineHeight);
        text::drawBox(c, face, s.substr(lines[i].start, end - lines[i].start), box, h, kHIThemeTextVerticalFlushTop,
                      kHIThemeTextTruncationEnd, colour);
    }
}

// The caret blinks with the stand-in's clock: on for 32 ticks, off for 32 (so a frozen test clock
// keeps it on).
bool caretOn() {
    return (TickCount() / kCarbonStandInCaretBlinkTicks) % 2 == 0;
}

// A sheet or drawer is as active as the window it is attached to.
bool windowActive(WindowRef w) {
    // A sheet's parent is looked at before a drawer's, and a parent counts only while it is still
    // a known window; otherwise the window's own flag decides. Only one level is followed.
    if (w->sheetParent && carbon::isWindow(w->sheetParent))
        return w->sheetParent->active;
    if (w->drawerParent && carbon::isWindow(w->drawerParent))
        return w->drawerParent->active;
    return w->active;
}

// Decides whether the focus ring, the selection and the caret are shown: holding the focus is not
// enough while the window or the control is inactive.
bool focusedInActiveWindow(ControlRef v) {
    return v->window && v->window->focus == v && windowActive(v->window) && IsControlActive(v);
}

void drawEditText(CGContextRef c, ControlRef v, HIRect b) {
    fill(c, kCarbonStandInRenderField);
    CGContextFillRect(c, b);
    const bool focused = focusedInActiveWindow(v);
    frameRect(c, b);
    if (focused) {
        // The focus ring: two pixels of the accent inside the frame.
        stroke(c, kCarbonStandInRenderAccent);
        CGContextSetLineWidth(c, 2);
        CGContextStrokeRect(c, CGRectInset(b, 1, 1));
    }
    const text::Face face = text::controlFace(v, kThemeSmallSystemFont);
    std::u16string s = text::fromCF(v->text);
    // One bullet replaces each UTF-16 unit, so the length is unchanged and the selection offsets
    // below still fit the string.
    if (v->password)
        s.assign(s.size(), u'\u2022');
    const HIRect inner = CGRectInset(b, kCarbonStandInEditTextInset, 2);
    // The stored selection may lie outside the text, so the start is held within 0 and the length
    // and the end between the start and the length. A start of 5 with an end of 2 in ten
    // characters becomes an empty selection at 5.
    const size_t selStart = size_t(std::clamp<CFIndex>(v->selStart, 0, CFIndex(s.size())));
    const size_t selEnd = size_t(std::clamp<CFIndex>(v->selEnd, CFIndex(selStart), CFIndex(s.size())));
    // Scrolled so that the caret (the selection's end) stays in view.
    const double caretX = text::rangeWidth(s, {}, face, 0, selEnd);
    // The extra 1 is the caret's width: with the caret at 150 in a field 100 wide the scroll is
    // 51, which puts the caret at 99, the last visible pixel.
    const double scroll = std::max(0.0, caretX - inner.size.width + 1);
    const text::Metrics m = text::metrics(face);
    // The line is centred in the field, then the ascent leads down to the baseline: a height of
    // 20, a line of 14 and an ascent of 11 put it 3 + 11 = 14 below the top.
    const double baseline = inner.origin.y + (inner.size.height - m.height()) / 2 + m.ascent;
    // The clip keeps scrolled text and the highlight off the frame and focus ring, and is undone
    // by the restore at the end.
    CGContextSaveGState(c);
    CGContextClipToRect(c, inner);
    // Painted before the text so that the letters lie on top of the highlight.
    if (focused && selEnd > selStart) {
        const double startX = text::rangeWidth(s, {}, face, 0, selStart);
        fill(c, kCarbonStandInRenderHilite);
        CGContextFillRect(
            c, CGRectMake(inner.origin.x + startX - scroll, inner.origin.y, caretX - startX, inner.size.height));
    }
    text::paint(c, face, s, inner.origin.x - scroll, baseline, ink(v));
    // A caret shows only for an empty selection; a range shows its highlight instead.
    if (focused && selEnd == selStart && caretOn()) {
        fill(c, kCarbonStandInRenderText);
        CGContextFillRect(
            c, CGRectMake(std::floor(inner.origin.x + caretX - scroll), inner.origin.y, 1, inner.size.height));
    }
    CGContextRestoreGState(c);
}

// The box of a check box or radio: 12 square at the left, centred vertically.
HIRect markBox(HIRect b) {
    // A control 20 high has its box 4 down from the top; one smaller than 12 on either side
    // shrinks the box to fit.
    const CGFloat side = std::min<CGFloat>(12, std::min(b.size.width, b.size.height));
    return CGRectMake(b.origin.x + 1, b.origin.y + std::floor((b.size.height - side) / 2), side, side);
}

// A bevel button's picture or icon, centred at its own size (shrunk to fit); false without one.
bool drawBevelContent(CGContextRef c, ControlRef v, HIRect b) {
    carbon::PictureRaster raster;
    bool ok = false;
    // Both branches end with the image decoded into the raster, so the drawing below does not
    // depend on where it came from.
    switch (v->content.contentType) {
    case kControlContentPictHandle:
    case kControlContentPictRes: {
        PicHandle pic =
            v->content.contentType == kControlContentPictHandle ? v->content.u.picture : GetPicture(v->content.u.resID);
        auto h = reinterpret_cast<Handle>(pic);
        // The master pointer is tested as well as the handle, since a purged block leaves it null.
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
    // Never enlarged, and kept 2 pixels clear of each edge: a 32 × 32 image in a 20 × 20 button
    // has 16 to fill, so it is scaled by 0.5 to 16 × 16.
    const double scale = std::min({1.0, (double(b.size.width) - 4) / w, (double(b.size.height) - 4) / h});
    // A button 4 pixels or less on a side has no room for the image. Nothing is drawn, but the
    // answer is still true, so the title does not take its place.
    if (scale <= 0)
        return true;
    w = std::floor(w * scale);
    h = std::floor(h * scale);
    if (dimmed(v))
        CGContextSetAlpha(c, 0.5);
    carbon::drawRaster(c, raster,
                       CGRectMake(b.origin.x + std::floor((b.size.width - w) / 2),
                                  b.origin.y + std::floor((b.size.height - h) / 2), w, h));
    // No graphics state was saved here, so the alpha is put back by hand; otherwise later drawing
    // in this state would stay half transparent.
    CGContextSetAlpha(c, 1);
    return true;
}

// The segments' titles of a tabs control: its title split at '|', one per page (missing ones empty).
std::vector<std::u16string> segmentTitles(ControlRef v, int n) {
    // Sized in advance, so a title "A|B" for three pages gives "A", "B" and an empty string, and
    // parts beyond the last page are ignored.
    std::vector<std::u16string> titles(size_t(std::max(0, n)));
    const std::u16string all = text::fromCF(v->title);
    size_t at = 0;
    // After a trailing '|' the position equals the length, where substr still gives an empty
    // string; beyond the length it would throw.
    for (int i = 0; i < n && at <= all.size(); ++i) {
        const size_t bar = all.find(u'|', at);
        titles[size_t(i)] = all.substr(at, bar == std::u16string::npos ? std::u16string::npos : bar - at);
        if (bar == std::u16string::npos)
            break;
        at = bar + 1;
    }
    return titles;
}

void drawTabs(CGContextRef c, ControlRef v, HIRect b) {
    // At least one segment, so that the width can be divided and a control without pages still
    // shows its title.
    const int n = std::max(1, int(v->maximum));
    const std::vector<std::u16string> titles = segmentTitles(v, n);
    const text::Face face = text::controlFace(v, kThemeSmallSystemFont);
    const HIRect outline = CGRectInset(b, 0.5, 0.5);
    roundedRectPath(c, outline, 4);
    fill(c, kCarbonStandInRenderButtonFace);
    CGContextFillPath(c);
    // Kept unrounded; the loop rounds each edge from it, so neighbours share an edge and no gap
    // builds up. A width of 100 in three parts has edges at 0, 33, 67 and 100.
    const double w = b.size.width / n;
    for (int i = 0; i < n; ++i) {
        // Segment i covers the hit test's page i + 1 exactly.
        const HIRect seg = CGRectMake(b.origin.x + std::round(w * i), b.origin.y,
                                      std::round(w * (i + 1)) - std::round(w * i), b.size.height);
        // Both the value and the highlight count pages from 1, so 0 matches no segment.
        const bool current = v->value == i + 1;
        const bool pressed = v->hilite == i + 1;
        UInt32 colour = dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderText;
        if (current || pressed) {
            // The fill is a plain rectangle; clipping it to the outline keeps the first and last
            // segments inside the rounded corners. The clip is dropped again before the divider
            // and title.
            CGContextSaveGState(c);
            roundedRectPath(c, outline, 4);
            CGContextClip(c);
            fill(c, pressed ? kCarbonStandInRenderHilite
                            : (dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderAccent));
            CGContextFillRect(c, seg);
            CGContextRestoreGState(c);
            // Light text is needed on the accent fill; a pressed segment keeps the ordinary colour
            // because its fill is the highlight.
            if (current && !pressed)
                colour = kCarbonStandInRenderField;
        }
        if (i > 0) {
            fill(c, kCarbonStandInRenderFrame);
            CGContextFillRect(c, CGRectMake(seg.origin.x, b.origin.y, 1, b.size.height));
        }
        text::drawBox(c, face, titles[size_t(i)], CGRectInset(seg, 3, 0), kHIThemeTextHorizontalFlushCenter,
                      kHIThemeTextVerticalFlushCenter, kHIThemeTextTruncationEnd, colour);
    }
    // Stroked last, so that the segment fills and dividers do not cover the outline.
    roundedRectPath(c, outline, 4);
    stroke(c, kCarbonStandInRenderFrame);
    CGContextSetLineWidth(c, 1);
    CGContextStrokePath(c);
}

void drawPopup(CGContextRef c, ControlRef v, HIRect b) {
    roundedRectPath(c, CGRectInset(b, 0.5, 0.5), 4);
    fill(c, v->hilite ? kCarbonStandInRenderHilite : kCarbonStandInRenderButtonFace);
    stroke(c, kCarbonStandInRenderFrame);
    CGContextSetLineWidth(c, 1);
    CGContextDrawPath(c, kCGPathFillStroke);
    // The arrows' box at the right.
    const double arrows = std::min<double>(18, b.size.width / 3);
    // The arrows take 18 pixels, or a third of the width when the control is narrower than 54.
    const HIRect box = CGRectMake(b.origin.x + b.size.width - arrows, b.origin.y, arrows, b.size.height);
    fill(c, dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderAccent);
    // The block is square, so it is clipped to the same rounded shape as the button, and the
    // half-pixel inset keeps it off the outer half of the top and bottom outline.
    CGContextSaveGState(c);
    roundedRectPath(c, CGRectInset(b, 0.5, 0.5), 4);
    CGContextClip(c);
    CGContextFillRect(c, CGRectInset(box, 0, 0.5));
    CGContextRestoreGState(c);
    const double mx = box.origin.x + box.size.width / 2, my = box.origin.y + box.size.height / 2;
    fill(c, kCarbonStandInRenderField);
    triangle(c, CGPointMake(mx - 3, my - 1.5), CGPointMake(mx + 3, my - 1.5), CGPointMake(mx, my - 5));
    triangle(c, CGPointMake(mx - 3, my + 1.5), CGPointMake(mx + 3, my + 1.5), CGPointMake(mx, my + 5));
    // The chosen item's text (the control's title when no item is chosen).
    CFStringRef shown = nullptr;
    // Menu items count from 1, so a value of 0 means nothing is chosen. The copied string belongs
    // to this function and is released after the title is drawn.
    if (v->menu && v->value >= 1)
        CopyMenuItemTextAsCFString(v->menu, MenuItemIndex(v->value), &shown);
    // Starts 8 pixels in and stops 2 short of the arrows: in a control 100 wide it runs from 8 to
    // 80, and the arrows begin at 82.
    const HIRect label = CGRectMake(b.origin.x + 8, b.origin.y, b.size.width - arrows - 10, b.size.height);
    drawTitle(c, v, shown ? shown : v->title, label, kHIThemeTextHorizontalFlushLeft, ink(v));
    if (shown)
        CFRelease(shown);
}

void drawLittleArrows(CGContextRef c, ControlRef v, HIRect b) {
    // The lower half takes the odd pixel, so the two halves cover the height exactly: 23 splits
    // into 11 and 12.
    const CGFloat half = std::floor(b.size.height / 2);
    for (int i = 0; i < 2; ++i) {
        const ControlPartCode part = i == 0 ? kControlUpButtonPart : kControlDownButtonPart;
        const HIRect r =
            CGRectMake(b.origin.x, b.origin.y + half * i, b.size.width, i == 0 ? half : b.size.height - half);
        // The highlight holds a part code here, so only the arrow being pressed is lit.
        fill(c, v->hilite == part ? kCarbonStandInRenderHilite : kCarbonStandInRenderButtonFace);
        CGContextFillRect(c, r);
        frameRect(c, r);
        const CGFloat mx = r.origin.x + r.size.width / 2, my = r.origin.y + r.size.height / 2;
        fill(c, dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderMark);
        if (i == 0)
            triangle(c, CGPointMake(mx - 3, my + 2), CGPointMake(mx + 3, my + 2), CGPointMake(mx, my - 2));
        else
            triangle(c, CGPointMake(mx - 3, my - 2), CGPointMake(mx + 3, my - 2), CGPointMake(mx, my + 2));
    }
}

void paintStandard(HIViewRef v, CGContextRef c, void*) {
    // These are the view's own coordinates; viewHook has already moved the context to match, so
    // the cases below draw straight from the bounds.
    HIRect b{};
    HIViewGetBounds(v, &b);
    const bool pressed = v->hilite != 0;
    switch (v->kind) {
    case Kind::PushButton: {
        // The default button is filled with the accent, its title white.
        const bool marked = v->defaultButton && !dimmed(v);
        // The path is filled and stroked in one call further down, so both colours and the line
        // width must be set before it.
        roundedRectPath(c, CGRectInset(b, 0.5, 0.5), 4);
        fill(c, pressed ? kCarbonStandInRenderHilite
                        : (marked ? kCarbonStandInRenderAccent : kCarbonStandInRenderButtonFace));
        stroke(c, kCarbonStandInRenderFrame);
        CGContextSetLineWidth(c, 1);
        CGContextDrawPath(c, kCGPathFillStroke);
        drawTitle(c, v, v->title, CGRectInset(b, 4, 0), kHIThemeTextHorizontalFlushCenter,
                  marked && !pressed ? UInt32(kCarbonStandInRenderField) : ink(v));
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
            fill(c, dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderMark);
            // An inset of 3 leaves a mark 6 across in the usual box of 12.
            const HIRect mark = CGRectInset(box, 3, 3);
            if (round)
                CGContextFillEllipseInRect(c, mark);
            else
                CGContextFillRect(c, mark);
        }
        // The title starts 4 pixels after the box and takes the rest of the width: with bounds at
        // 0 and a box of 12 that is x = 17.
        const CGFloat textX = box.origin.x + box.size.width + 4;
        drawTitle(c, v, v->title, CGRectMake(textX, b.origin.y, b.origin.x + b.size.width - textX, b.size.height),
                  kHIThemeTextHorizontalFlushLeft, ink(v));
        break;
    }
    case Kind::StaticText:
        drawStaticText(c, v, b);
        break;
    case Kind::EditText:
        drawEditText(c, v, b);
        break;
    case Kind::Slider: {
        // The direction follows from the shape alone; a square slider counts as horizontal.
        const bool vertical = b.size.height > b.size.width;
        HIRect track = vertical
                           ? CGRectMake(b.origin.x + std::floor(b.size.width / 2) - 2, b.origin.y, 4, b.size.height)
                           : CGRectMake(b.origin.x, b.origin.y + std::floor(b.size.height / 2) - 2, b.size.width, 4);
        fill(c, kCarbonStandInRenderFrame);
        CGContextFillRect(c, track);
        HIRect thumb{};
        // The thumb's place is asked of the view rather than worked out here; when it has none,
        // the bare track is all that shows.
        if (HIViewGetPartBounds(v, kControlIndicatorPart, &thumb) == noErr) {
            fill(c, pressed ? kCarbonStandInRenderHilite
                            : (dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderAccent));
            CGContextFillRect(c, thumb);
            frameRect(c, thumb);
        }
        break;
    }
    case Kind::ProgressBar: {
        fill(c, kCarbonStandInRenderField);
        CGContextFillRect(c, b);
        // An indeterminate bar stays full. Otherwise the value is placed in its range and held
        // between 0 and 1: 50 in 0 to 200 gives 0.25, or 30 pixels of a bar 120 wide. An empty
        // range gives 0 instead of dividing by zero.
        double fraction = 1;
        if (!v->indeterminate)
            fraction = v->maximum > v->minimum
                           ? std::clamp(double(v->value - v->minimum) / double(v->maximum - v->minimum), 0.0, 1.0)
                           : 0.0;
        fill(c, dimmed(v) ? kCarbonStandInRenderDisabledText : kCarbonStandInRenderAccent);
        CGContextFillRect(c, CGRectMake(b.origin.x, b.origin.y, std::round(b.size.width * fraction), b.size.height));
        // Framed after the fill, which would otherwise cover the outline.
        frameRect(c, b);
        break;
    }
    case Kind::LittleArrows:
        drawLittleArrows(c, v, b);
        break;
    case Kind::Popup:
        drawPopup(c, v, b);
        break;
    case Kind::Bevel: {
        // A button that is switched on looks the same as one held down.
        fill(c, pressed || v->value != 0 ? kCarbonStandInRenderHilite : kCarbonStandInRenderButtonFace);
        CGContextFillRect(c, b);
        frameRect(c, b);
        // The title is only a fallback, drawn when no picture or icon could be read.
        if (!drawBevelContent(c, v, b))
            drawTitle(c, v, v->title, CGRectInset(b, 4, 0), kHIThemeTextHorizontalFlushCenter, ink(v));
        break;
    }
    case Kind::Tabs:
        drawTabs(c, v, b);
        break;
    case Kind::Group:
    case Kind::UserPane:
    case Kind::ScrollView:
        frameRect(c, b);
        break;
    case Kind::RadioGroup: // its radios are its look
    case Kind::Root:
    case Kind::Custom:
    case Kind::DataBrowser:
    case Kind::TextView:
        break;
    }
}

// Runs on the way into a view and again on the way out. Entering saves the graphics state and
// leaving restores it, so the two must stay paired or one view's clip and offset would carry over
// to the next.
void viewHook(HIViewRef v, CGContextRef c, HIRect frame, Boolean entering, void*) {
    if (!entering) {
        CGContextRestoreGState(c);
        return;
    }
    // The superviews' frames are in the window's coordinates, so their clips have to be set before
    // the origin moves to this view.
    CGContextSaveGState(c);
    // A view shows only within its superviews (a scrolled content larger than its scroll view).
    for (HIViewRef a = HIViewGetSuperview(v); a; a = HIViewGetSuperview(a))
        CGContextClipToRect(c, carbon::frameInWindow(a));
    // From here the view's top-left is 0, 0, and the next clip holds it to its own size.
    CGContextTranslateCTM(c, frame.origin.x, frame.origin.y);
    CGContextClipToRect(c, CGRectMake(0, 0, frame.size.width, frame.size.height));
    HIRect b{};
    HIViewGetBounds(v, &b);
    // Bounds that do not start at 0 mean scrolled content: with an origin of 0, 40 everything
    // moves up by 40 and the content's row 40 appears at the top. This follows the clip, so the
    // visible area itself does not move.
    CGContextTranslateCTM(c, -b.origin.x, -b.origin.y);
}

} // namespace

extern "C" {

// Expects a context with y down and its origin at the content's top-left. The state is saved and
// restored around the drawing, so the caller's clip and colours come back unchanged.
OSStatus CarbonStandInRenderWindowInto(WindowRef w, CGContextRef c) {
    if (!carbon::isWindow(w) || !c)
        return paramErr;
    // Only the size is taken from the content rectangle; the window's place on the screen has no
    // effect.
    const CGFloat width = w->content.right - w->content.left, height = w->content.bottom - w->content.top;
    CGContextSaveGState(c);
    if (w->cls == kOverlayWindowClass) {
        // An overlay has a clear ground: it shows what was drawn into its port over what lies beneath.
        CGContextClearRect(c, CGRectMake(0, 0, width, height));
        CGContextClipToRect(c, CGRectMake(0, 0, width, height));
        // The window's pointer also serves as its port. The port is drawn before the views, so any
        // views lie on top of it.
        carbon::drawWindowPort(reinterpret_cast<GrafPtr>(w), c);
    } else {
        fill(c, w->background == kThemeBrushDrawerBackground ? kCarbonStandInRenderDrawerBackground
                                                             : kCarbonStandInRenderBackground);
        CGContextFillRect(c, CGRectMake(0, 0, width, height));
        CGContextClipToRect(c, CGRectMake(0, 0, width, height));
    }
    // The painter and the hook are set for this one draw and removed straight after it, so a
    // return added in between would have to remove them too.
    CarbonStandInSetStandardPainter(paintStandard, nullptr);
    CarbonStandInSetViewDrawHook(viewHook, nullptr);
    // A window without a root view still shows its ground and counts as success.
    const OSStatus st = w->root ? CarbonStandInDrawView(w->root, c) : noErr;
    CarbonStandInSetViewDrawHook(nullptr, nullptr);
    CarbonStandInSetStandardPainter(nullptr, nullptr);
    CGContextRestoreGState(c);
    return st;
}

// Answers a new context that the caller has to release, or null for something that is not a window
// or has no area.
CGContextRef CarbonStandInRenderWindow(WindowRef w) {
    if (!carbon::isWindow(w))
        return nullptr;
    const int width = w->content.right - w->content.left, height = w->content.bottom - w->content.top;
    if (width <= 0 || height <= 0)
        return nullptr;
    // One pixel for each unit of the content, flipped so that y runs down as the drawing above
    // expects.
    CGContextRef c = QuartzStandInCreateImageContext(size_t(width), size_t(height), true);
    if (!c)
        return nullptr;
    CarbonStandInRenderWindowInto(w, c);
    return c;
}

} // extern "C"
