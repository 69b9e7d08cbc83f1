#pragma once
// What the graphic kinds share: lengths in the current unit, the drawing conventions (colours, line width,
// handles, labels) and the application's cursors. Private to the measurement graphics.

#include <cstddef>

#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/CGGeometry.h"

class CMeasurementPrefs;

namespace measure {

// The application's cursor resources over a graphic.
enum : SInt16 {
    kCursorBody = 130,            // over the body: move
    kCursorMainDiagonal = 131,    // over the top-left and bottom-right corners
    kCursorCrossDiagonal = 132    // over the top-right and bottom-left corners
};

// Handles are squares of this side centred on their point, in view pixels.
constexpr float kHandleSize = 6.0f;

// An image point in view pixels.
inline CGPoint Zoomed(CGPoint p, float zoom) {
    return CGPointMake(p.x * zoom, p.y * zoom);
}

// Image pixels per unit of the current calibration and unit, with the calibration's Pixels relative to
// longSide (in single precision: Pixels ÷ Distance × Millimeters × longSide). False when lengths stay in
// pixels: the pixel calibration (index 0), an index naming no entry, a Distance or Millimeters of 0 or
// less, or a factor that is not finite and positive. unitName (lent) may be null.
bool PixelsPerUnit(const CMeasurementPrefs* prefs, float longSide, float* k, CFStringRef* unitName);
// The length of pixels in the current unit (pixels ÷ k) and the unit's name (lent, may be null); false
// when lengths stay in pixels, also for a result that is not finite.
bool LengthInUnit(const CMeasurementPrefs* prefs, float longSide, float pixels, float* length, CFStringRef* unitName);
// The localized pixel text (a new string).
CFStringRef CopyPixelUnitText();

// The line colour (or its gray level) as stroke and fill colour with the line opacity less fade, and the
// line width LineWidth × zoom.
void SetLineStyle(const CMeasurementPrefs& prefs, CGContextRef context, float zoom, bool gray, float fade);
// The handles' fill colour: the line colour with its components rotated (red takes blue, green red, blue
// green), in colour whatever the rendering, at the line opacity less fade and 0.35.
void SetHandleColour(const CMeasurementPrefs& prefs, CGContextRef context, float fade);
// Filled handle squares centred on the view points, in the context's fill colour.
void FillHandleSquares(CGContextRef context, const CGPoint* centres, size_t count);

// Sets the current port's font to FontID, FontSize × zoom, and measures the label on one line without a
// width limit. False (nothing to draw) when it cannot be measured.
bool MeasureLabel(CFStringRef text, const CMeasurementPrefs& prefs, float zoom, CGFloat* width, CGFloat* height);
// Draws the label measured last centred at the top of box, in the font colour (or its gray level) with the
// font opacity less fade.
void DrawLabel(CFStringRef text, CGRect box, const CMeasurementPrefs& prefs, CGContextRef context, bool gray,
               float fade);

// Shows one of the application's cursor resources (the arrow when the resource cannot be read).
void SetApplicationCursor(SInt16 id);

}  // namespace measure
