/*
 * Turns the measurement preferences into lengths, Quartz colours and Carbon text settings for the
 * graphics. LengthInUnit builds on PixelsPerUnit, and both answer false rather than give an
 * unusable number, so that callers can show pixels instead. Labels take two calls in a fixed
 * order: MeasureLabel sets the font of the current port, and DrawLabel draws with whatever font
 * that port then holds.
 */
#include "capture/windows/measure/GraphicDrawing.h"

#include <algorithm>
#include <cmath>

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Cursors.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/Resources.h"
#include "platform/quartz/HITheme.h"

namespace measure {

namespace {

struct ColourFractions {
    double r, g, b;
};

ColourFractions fractionsOf(const RGBColor& c) {
    return {c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0};
}

// The gray rendering: luma weights in double precision, used in single.
float grayOf(const ColourFractions& c) {
    // The weights add up to 1, so white stays 1 and black 0; pure red becomes 0.299.
    return float(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
}

// Measuring and drawing share this record: the current port font, centred, flush top, one line.
HIThemeTextInfo labelTextInfo() {
    HIThemeTextInfo info{};
    info.version = 0;
    info.state = kThemeStateActive;
    info.fontID = kThemeCurrentPortFont;
    info.horizontalFlushness = kHIThemeTextHorizontalFlushCenter;
    info.verticalFlushness = kHIThemeTextVerticalFlushTop;
    info.options = kHIThemeTextBoxOptionStronglyVertical;  // the box options value 2
    info.truncationPosition = kHIThemeTextTruncationNone;
    info.truncationMaxLines = 0;
    return info;
}

}  // namespace

bool PixelsPerUnit(const CMeasurementPrefs* prefs, float longSide, float* k, CFStringRef* unitName) {
    // Calibration 0 means pixels, but unit 0 is a real entry, hence the two different comparisons.
    // Both signs are checked before the casts, which would turn a negative index into a huge one.
    if (!prefs || prefs->currentCalibration.value <= 0 || prefs->currentUnit.value < 0)
        return false;
    const CCalibration* cal = prefs->calibrations.GetCalibration(static_cast<unsigned long>(prefs->currentCalibration.value));
    const CUnit* unit = prefs->units.GetUnit(static_cast<unsigned long>(prefs->currentUnit.value));
    if (!cal || !unit)
        return false;
    // With Pixels 0.5, Distance 100, Millimeters 10 and a long side of 2000, f goes 0.005, 0.05,
    // 100: one unit spans 100 image pixels, and 250 pixels measure 2.5 units.
    float f = cal->pixels.value / cal->distance.value;  // fraction of the long side per millimetre
    f = f * unit->millimeters.value;                     // per unit
    f = f * longSide;                                    // image pixels per unit
    // A Distance or Millimeters of 0 or less (and a Pixels or long side of 0) leaves no such factor.
    if (!(f > 0) || !std::isfinite(f))
        return false;
    // The outputs are written only after the checks, so a failure leaves the caller's values as
    // they were.
    if (k)
        *k = f;
    if (unitName)
        *unitName = unit->name.GetValue();
    return true;
}

bool LengthInUnit(const CMeasurementPrefs* prefs, float longSide, float pixels, float* length, CFStringRef* unitName) {
    float k = 1;
    if (!PixelsPerUnit(prefs, longSide, &k, unitName))
        return false;
    const float value = pixels / k;
    // A very small k can push the quotient out of range. unitName is already set by then, so
    // callers must go by the result and not by the name.
    if (!std::isfinite(value))
        return false;
    *length = value;
    return true;
}

CFStringRef CopyPixelUnitText() {
    return MyCFCopyLocalizedString(CFSTR("k_UnitString_Pix"));
}

void SetLineStyle(const CMeasurementPrefs& prefs, CGContextRef context, float zoom, bool gray, float fade) {
    const ColourFractions c = fractionsOf(prefs.lineColor.GetValue());
    const CGFloat alpha = prefs.lineTransparency.value - fade;
    if (gray) {
        const float level = grayOf(c);
        CGContextSetGrayStrokeColor(context, level, alpha);
        CGContextSetGrayFillColor(context, level, alpha);
    } else {
        CGContextSetRGBStrokeColor(context, c.r, c.g, c.b, alpha);
        CGContextSetRGBFillColor(context, c.r, c.g, c.b, alpha);
    }
    CGContextSetLineWidth(context, float(prefs.lineWidth.value) * zoom);
}

void SetHandleColour(const CMeasurementPrefs& prefs, CGContextRef context, float fade) {
    const ColourFractions c = fractionsOf(prefs.lineColor.GetValue());
    // A pure red line gets green handles, at opacity 0.65 when the line is opaque and fade is 0. A
    // gray line colour has equal components, so there only the lower opacity sets the handles
    // apart.
    CGContextSetRGBFillColor(context, c.b, c.r, c.g, double(prefs.lineTransparency.value - fade) - 0.35);
}

void FillHandleSquares(CGContextRef context, const CGPoint* centres, size_t count) {
    // Half of 6 is 3, so a handle at (10,10) covers 7 to 13 both ways, the same square
    // ClickedPoint tests when given kHandleSize.
    const CGFloat half = kHandleSize / 2;
    for (size_t i = 0; i < count; ++i)
        CGContextFillRect(context, CGRectMake(centres[i].x - half, centres[i].y - half, kHandleSize, kHandleSize));
}

bool MeasureLabel(CFStringRef text, const CMeasurementPrefs& prefs, float zoom, CGFloat* width, CGFloat* height) {
    FMFontFamily family = kInvalidFontFamily;
    FMFontStyle style = normal;
    const FMFont font = prefs.fontID.value >= 0 ? FMFont(prefs.fontID.value) : FMFont(0xFFFFFFFFu);
    if (FMGetFontFamilyInstanceFromFont(font, &family, &style) != noErr) {
        family = applFont;  // a font that is gone: the application's default family
        style = normal;
    }
    // These calls change the current port and are not undone here; DrawLabel relies on that to
    // draw in the measured font.
    TextFont(family);
    TextFace(style);
    // Points truncated to an integer; at least 1, so that a label never grows as the view zooms out.
    const float points = float(prefs.fontSize.value) * zoom;
    // 12 points at zoom 0.3 give 3.6 and so size 3; at zoom 0.05 they give 0.6, raised from 0 to 1
    // because QuickDraw takes size 0 as its default size. The upper bound is the largest SInt16,
    // and the finite test keeps a NaN from reaching the conversion.
    TextSize(SInt16(std::clamp(std::isfinite(points) ? std::trunc(points) : 1.0f, 1.0f, 32767.0f)));
    HIThemeTextInfo info = labelTextInfo();
    CGFloat w = 0, h = 0;
    if (HIThemeGetTextDimensions(text, 0, &info, &w, &h, nullptr) != noErr)
        return false;
    *width = w;
    *height = h;
    return true;
}

void DrawLabel(CFStringRef text, CGRect box, const CMeasurementPrefs& prefs, CGContextRef context, bool gray,
               float fade) {
    const ColourFractions c = fractionsOf(prefs.fontColor.GetValue());
    const CGFloat alpha = prefs.fontTransparency.value - fade;
    if (gray)
        CGContextSetGrayFillColor(context, grayOf(c), alpha);
    else
        CGContextSetRGBFillColor(context, c.r, c.g, c.b, alpha);
    HIThemeTextInfo info = labelTextInfo();
    HIThemeDrawTextBox(text, &box, &info, context, kHIThemeOrientationNormal);
}

void SetApplicationCursor(SInt16 id) {
    // The application's own resources come first, whether or not its map is open already.
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    const ResFileRefNum refNum = bundle ? CFBundleOpenBundleResourceMap(bundle) : -1;
    CursHandle cursor = GetCursor(id);
    // The handle can exist while its data is purged, so both levels are tested. The map is closed
    // only after SetCursor, since closing it can dispose of the cursor being read.
    if (cursor && *cursor)
        SetCursor(*cursor);
    else
        SetThemeCursor(kThemeArrowCursor);
    if (bundle)
        CFBundleCloseBundleResourceMap(bundle, refNum);
}

}  // namespace measure
