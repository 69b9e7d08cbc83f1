#pragma once
// The length line: the straight distance from start to end, hit inside a band 5 image pixels wide on each
// side of it or on its two end handles (1 start, 2 end). Its length is dragged, never set. Main thread.

#include "capture/windows/measure/Graphic.h"

class CGraphic_Line : public CGraphic {
public:
    CGraphic_Line() { kind = kGraphicKind_Line; }
    CGraphic_Line(CGPoint start, CGPoint end) : CGraphic(start, end) { kind = kGraphicKind_Line; }
    explicit CGraphic_Line(CGRect rect) : CGraphic(rect) { kind = kGraphicKind_Line; }

    void Draw(unsigned long number, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
              float zoom, float longSide, bool gray, float fade) override;
    // Inside the band, else on an end (a click inside leaves handle as it was).
    bool SelectByPoint(CGPoint viewPoint, float zoom) override;
    bool SelectBody(CGPoint viewPoint, float zoom) override;
    bool SelectCorner(CGPoint viewPoint, float zoom) override;
    // Both ends inside the rectangle.
    bool SelectByRect(CGRect viewRect, float zoom) override;
    // The move cursor over the band (the ends have none of their own).
    bool HandleCursor(CGPoint viewPoint, float zoom) override;
    void Track(CGPoint imagePoint) override;
    float GetPixels() const override;  // the Euclidean length, in single precision
    void SetPixels(float) override {}  // a line's length is only dragged

    // The band in view coordinates as a closed path (a new one, the caller releases it): start, start + n,
    // end + n, end − n, start − n, n the unit normal × 5, all × zoom. Empty for a line whose ends coincide.
    CGPathRef MakePath(float zoom) const;
    void DrawLine(CGPoint p1, CGPoint p2, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                  float zoom, bool gray, float fade);
    // The label centred above a line flatter than the text is tall, else right of its midpoint, clear of
    // the line over the text's height; nothing for a null text.
    void DrawText(CFStringRef text, CMeasurementPrefs* prefs, CGContextRef context, float zoom, bool gray, float fade);
    // A filled 6 × 6 square centred on each end (the fill colour is the caller's).
    void DrawSelection(CGPoint p1, CGPoint p2, CGContextRef context);
};
