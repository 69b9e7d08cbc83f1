#pragma once
// Scale bars: a box over the image whose length (its width, or its height for the vertical kind) the user
// can set in the current unit, drawn as a framed bar of solid and hollow segments or as a baseline with
// ticks, labelled with its length. Handles are the box's corners: 1 start, 2 end, 3 (start.x, end.y),
// 4 (end.x, start.y). Main thread.

#include "capture/windows/measure/Graphic.h"

class CGraphic_Scale : public CGraphic {
public:
    CGraphic_Scale() = default;
    CGraphic_Scale(CGPoint start, CGPoint end) : CGraphic(start, end) {}

    void Draw(unsigned long, CMeasurementPrefs*, CGContextRef, unsigned char, float, float, bool, float) override {}
    // Inside the box, else on a corner (a click inside leaves handle as it was).
    bool SelectByPoint(CGPoint viewPoint, float zoom) override;
    bool SelectBody(CGPoint viewPoint, float zoom) override;
    // Corners 1 to 4 in this order, each a 6 × 6 square centred on it.
    bool SelectCorner(CGPoint viewPoint, float zoom) override;
    // The box wholly inside the rectangle.
    bool SelectByRect(CGRect viewRect, float zoom) override;
    // A corner's resize cursor, else over the box the move cursor.
    bool HandleCursor(CGPoint viewPoint, float zoom) override;
    void Track(CGPoint imagePoint) override;
    float GetPixels() const override { return 0.0f; }
    void SetPixels(float) override {}

    // The subdivided box in view coordinates (horizontal 1: along x), with the handles when asked for and
    // selected.
    void DrawBox(CGRect viewRect, unsigned char horizontal, CMeasurementPrefs* prefs, CGContextRef context,
                 unsigned char drawHandles, float zoom, bool gray, float fade);
    // The label centred over a horizontal bar, or right of a vertical one; nothing for a null text.
    void DrawText(CGRect viewRect, unsigned char horizontal, CFStringRef text, CMeasurementPrefs* prefs,
                  CGContextRef context, float zoom, bool gray, float fade);
    // Four filled 6 × 6 squares centred on the corners (the fill colour is the caller's).
    void DrawSelection(CGRect viewRect, CGContextRef context);
    // Sets a corner's resize cursor (131 top-left and bottom-right, 132 the others) when the point is on one.
    bool HandleCursorForCorners(CGRect viewRect, CGPoint viewPoint);

protected:
    CGRect ViewBox(float zoom) const;
    void DrawBar(unsigned char horizontal, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                 float zoom, float longSide, bool gray, float fade);
};

class CGraphic_ScaleHor : public CGraphic_Scale {
public:
    CGraphic_ScaleHor() { kind = kGraphicKind_ScaleHor; }
    CGraphic_ScaleHor(CGPoint start, CGPoint end) : CGraphic_Scale(start, end) { kind = kGraphicKind_ScaleHor; }

    void Draw(unsigned long number, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
              float zoom, float longSide, bool gray, float fade) override;
    float GetPixels() const override;  // the box's width
    // The new width about the box's centre; a right end left of 0 is moved to x 10. start comes out the
    // top-left corner.
    void SetPixels(float pixels) override;
};

class CGraphic_ScaleVer : public CGraphic_Scale {
public:
    CGraphic_ScaleVer() { kind = kGraphicKind_ScaleVer; }
    CGraphic_ScaleVer(CGPoint start, CGPoint end) : CGraphic_Scale(start, end) { kind = kGraphicKind_ScaleVer; }

    void Draw(unsigned long number, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
              float zoom, float longSide, bool gray, float fade) override;
    float GetPixels() const override;  // the box's height
    // The new height about the box's centre; a bottom above 0 is moved to y 10.
    void SetPixels(float pixels) override;
};
