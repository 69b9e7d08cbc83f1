/*
 * Carries the geometry and label text that the measurement kinds have in common. The two points
 * stay in whatever order they were given, so a graphic may run in any direction; Offset and Scale
 * treat both alike, and GetRect puts them in order for callers that need a box. MakeString asks
 * the calibration code for a length and falls back to pixels when it gets none.
 */
#include "capture/windows/measure/Graphic.h"

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/windows/measure/GraphicDrawing.h"

CGraphic::CGraphic(CGPoint startPoint, CGPoint endPoint) : start(startPoint), end(endPoint) {}

CGraphic::CGraphic(CGRect rect)
    : start(CGPointMake(CGRectGetMinX(rect), CGRectGetMinY(rect))),
      end(CGPointMake(CGRectGetMaxX(rect), CGRectGetMaxY(rect))) {}

CGraphic& CGraphic::operator=(const CGraphic& other) {
    selected = other.selected;
    kind = other.kind;
    start = other.start;
    end = other.end;
    return *this;
}

void CGraphic::Move(unsigned char key) {
    CGPoint d{0, 0};
    switch (key) {
    case kKey_Left: d.x = -1; break;
    case kKey_Right: d.x = 1; break;
    case kKey_Up: d.y = -1; break;
    case kKey_Down: d.y = 1; break;
    default: return;
    }
    Offset(d);
}

void CGraphic::Offset(CGPoint delta) {
    start.x += delta.x;
    start.y += delta.y;
    end.x += delta.x;
    end.y += delta.y;
}

CGRect CGraphic::GetRect() const {
    // Width and height go negative when end lies left of or above start, hence the standardizing:
    // points (10,8) and (4,2) give origin (4,2) and size 6 × 6.
    return CGRectStandardize(CGRectMake(start.x, start.y, end.x - start.x, end.y - start.y));
}

bool CGraphic::ClickedPoint(CGPoint centre, float size, CGPoint point) {
    return CGRectContainsPoint(CGRectMake(centre.x - size / 2, centre.y - size / 2, size, size), point);
}

void CGraphic::Scale(CGAffineTransform t) {
    start = CGPointApplyAffineTransform(start, t);
    end = CGPointApplyAffineTransform(end, t);
}

CFStringRef CGraphic::MakeString(CMeasurementPrefs* prefs, unsigned long number, float pixels, float longSide) {
    CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
    if (prefs && prefs->showID.value && number != 0)
        CFStringAppendFormat(text, nullptr, CFSTR("%lu: "), number);
    float value = 0;
    CFStringRef unitName = nullptr;
    CFStringRef length = nullptr;
    if (measure::LengthInUnit(prefs, longSide, pixels, &value, &unitName)) {
        // unitName is lent and must not be released here; the pixel text in the other branch is a
        // new string and must be.
        length = FloatToCFString(value, "%7.2f ", unitName);
    } else {
        CFStringRef pixelText = measure::CopyPixelUnitText();
        length = FloatToCFString(pixels, "%7.0f ", pixelText);
        CFRelease(pixelText);
    }
    CFStringAppend(text, length);
    CFRelease(length);
    CFStringRef result = CFStringCreateCopy(nullptr, text);
    CFRelease(text);
    return result;
}
