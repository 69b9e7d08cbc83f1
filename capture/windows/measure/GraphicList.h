#pragma once
// The measurement graphics of one image: owns them in order, keeps their selection, hit-tests, drags and
// draws them, turns pixel lengths into lengths in the current unit and back, and tells its listener which
// scale bar alone is selected. Nothing of it is stored. Main thread; no lock (captures work on copies).

#include <cstdint>

#include "capture/framework/prefs/CObjectList.h"
#include "capture/windows/measure/Graphic.h"
#include "capture/windows/measure/GraphicListCallbackIF.h"

class CMeasurementPrefs;

class CGraphicList : private CObjectList {
public:
    CGraphicList() = default;
    CGraphicList(CMeasurementPrefs* prefs, CGraphicListCallbackIF* callback);
    CGraphicList(const CGraphicList&) = delete;
    ~CGraphicList() override = default;  // destroys every graphic
    // Copies prefs, origin and locked, then copies of the other list's graphics (the selection with them),
    // then the listener; reports nothing. longSide stays this list's.
    CGraphicList& operator=(const CGraphicList& other);

    void SetCallback(CGraphicListCallbackIF* callback) { callback_ = callback; }
    void SetMeasurementPrefs(CMeasurementPrefs* prefs) { prefs_ = prefs; }
    CGraphicListCallbackIF* GetCallback() const { return callback_; }
    CMeasurementPrefs* GetMeasurementPrefs() const { return prefs_; }
    uint32_t GetSelectedCount() const { return selectedCount_; }
    uint32_t GetNumGraphics() const { return GetNumObjects(); }
    CGraphic* GetGraphic(unsigned long index) const;  // null when index is not below the count

    // Appends and takes ownership (null, or a graphic already held, is not added); a selected graphic
    // joins the selection, which is reported.
    void AddGraphic(CGraphic* graphic);
    // The first selected graphic in list order, or null.
    CGraphic* GetSelection() const;
    // The first graphic under the point, or null.
    CGraphic* ClickedGraphic(CGPoint viewPoint, float zoom);
    // A click: with extend (Shift) it toggles the graphic under the point, else it makes that graphic the
    // selection (a click on a selected graphic keeps the selection; on empty space it clears it). True when
    // a selected graphic lies under the point; *changed (may be null) tells whether the selection changed.
    bool SelectByPoint(unsigned char extend, CGPoint viewPoint, float zoom, unsigned char* changed);
    // The graphics inside the band are selected (toggled with extend), each change reported.
    void SelectByRect(unsigned char extend, CGRect viewRect, float zoom);
    void HandleSelectAll();
    void DeslectAll();
    void MoveSelection(unsigned char key);
    // Nothing while locked.
    void RemoveSelection();
    void RemoveAll();
    // Nothing while locked: copies of the selected line and scale bars at the end of the list become the
    // selection, moved by offset when one is given.
    void DuplicateSelection(CGPoint* offset);

    // The graphic whose handle is under the point when it alone is selected (its handle then names the one
    // grabbed), else null.
    CGraphic* StartTracking(CGPoint viewPoint, float zoom);
    // Moves the selection by imageDelta and draws it as drag feedback (handles, gray rendering).
    void HandleTracking(CGPoint imageDelta, CGContextRef context, float zoom);
    void StopTracking();  // reports the selection: a handle drag has changed a length
    // True when a selected graphic under the point has set the cursor.
    bool HandleCursor(CGPoint viewPoint, float zoom);

    void Draw(CGContextRef context, unsigned char drawHandles, float zoom, bool gray);
    void DrawGraphic(CGraphic* graphic, CGContextRef context, float zoom, float grayIfNonZero);
    void ScaleGraphic(CGAffineTransform t);

    // A length in the current unit as image pixels (unchanged while lengths are in pixels).
    float CalcPixels(float length) const;
    // Appends the length of pixels in the current unit ("%7.2f", or "%7.0f" in pixels, trimmed) and the
    // unit's name (or the pixel text) to the caller's strings; either may be null.
    void MakeString(float pixels, CFMutableStringRef* valueText, CFMutableStringRef* unitText) const;
    void GetLengthAsString(CGraphic* graphic, CFMutableStringRef* valueText, CFMutableStringRef* unitText) const;
    // Gives the graphic the length in the current unit (a scale bar; a line keeps its own), then reports.
    void SetLength(CGraphic* graphic, float length);

    // Offset of an exported image within the image the points refer to (the crop's top-left corner).
    CGPoint origin{0, 0};
    // The longer side in pixels of that image; its owner sets it before lengths are converted.
    float longSide = 0;
    // While set, removing and duplicating do nothing.
    unsigned char locked = 0;

private:
    void ReportSelection();
    void Select(CGraphic* graphic, bool on);
    static CGraphic* NewGraphicOfKind(int32_t kind);

    CMeasurementPrefs* prefs_ = nullptr;         // not owned
    CGraphicListCallbackIF* callback_ = nullptr;  // not owned
    uint32_t selectedCount_ = 0;                  // the number of graphics with selected set
};
