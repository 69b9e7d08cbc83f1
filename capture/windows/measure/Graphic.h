#pragma once
// A measurement graphic: two points in image pixels of the image its list belongs to, a selection flag and
// the handle a drag moves. Hit tests and drawing work in view coordinates (image pixels × zoom, y down).
// The kinds are the length line and the horizontal and vertical scale bars. Main thread.

#include <cstdint>

#include "capture/framework/interfaces/CGraphic.h"
#include "capture/framework/prefs/CObjectList.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/CGGeometry.h"

class CMeasurementPrefs;

enum : int32_t { kGraphicKind_Line = 1, kGraphicKind_ScaleHor = 2, kGraphicKind_ScaleVer = 3 };

// The arrow characters Move understands.
enum : unsigned char { kKey_Left = 0x1C, kKey_Right = 0x1D, kKey_Up = 0x1E, kKey_Down = 0x1F };

class CGraphic : private CListObject {
    friend class CGraphicList;  // the list owns its graphics as list objects

public:
    CGraphic() = default;
    CGraphic(CGPoint start, CGPoint end);
    // start the rectangle's minimum corner, end its maximum one.
    explicit CGraphic(CGRect rect);
    CGraphic(const CGraphic&) = delete;
    // Copies selected, kind and the points; not handle.
    CGraphic& operator=(const CGraphic& other);
    ~CGraphic() override = default;

    // number: the 1-based position in the list (0 drawn alone); longSide: the list's; gray: the gray
    // rendering of the colours; fade is taken from the opacities.
    virtual void Draw(unsigned long number, CMeasurementPrefs* prefs, CGContextRef context, unsigned char drawHandles,
                      float zoom, float longSide, bool gray, float fade) = 0;
    virtual bool SelectByPoint(CGPoint viewPoint, float zoom) = 0;
    virtual bool SelectBody(CGPoint viewPoint, float zoom) = 0;
    // Sets handle when a handle is hit.
    virtual bool SelectCorner(CGPoint viewPoint, float zoom) = 0;
    virtual bool SelectByRect(CGRect viewRect, float zoom) = 0;
    // Sets the cursor and answers true when the point is on the graphic.
    virtual bool HandleCursor(CGPoint viewPoint, float zoom) = 0;
    // Moves the grabbed handle to a point in image pixels.
    virtual void Track(CGPoint imagePoint) = 0;
    // The length in image pixels.
    virtual float GetPixels() const = 0;
    virtual void SetPixels(float pixels) = 0;

    // One image pixel along the arrow key's direction; other characters leave the graphic alone.
    void Move(unsigned char key);
    void Offset(CGPoint delta);
    // The rectangle spanned by the points, standardized.
    CGRect GetRect() const;
    // Whether point lies in the size × size square centred on centre (its right and bottom edges excluded).
    static bool ClickedPoint(CGPoint centre, float size, CGPoint point);
    void Scale(CGAffineTransform t);
    // The label drawn beside a graphic (a new string): "number: " when ShowID is set and number is not 0,
    // then the length in the current unit and the unit's name, or in pixels and the pixel text.
    static CFStringRef MakeString(CMeasurementPrefs* prefs, unsigned long number, float pixels, float longSide);

    unsigned char selected = 0;
    int32_t kind = 0;
    CGPoint start{0, 0};
    CGPoint end{0, 0};
    int32_t handle = 0;  // the kind's handle numbers; set by SelectCorner, read by Track
};
