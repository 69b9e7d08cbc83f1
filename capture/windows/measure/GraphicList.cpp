/*
 * Keeps measurement graphics in list order with a running count of the selected ones, and tells a
 * listener whether a single scale bar is selected. Clicks and rectangles ask the graphics whether
 * they are hit, change the selected flags and the count together, then go through ReportSelection.
 * Lengths go from a graphic's pixels through MakeString to text, and from a given length through
 * CalcPixels to SetPixels; both directions depend on prefs_ and longSide. HandleTracking and
 * MoveSelection change graphics without a report, so a drag ends with StopTracking.
 */
#include "capture/windows/measure/GraphicList.h"

#include <cmath>
#include <vector>

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/windows/measure/GraphicDrawing.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicScale.h"

CGraphicList::CGraphicList(CMeasurementPrefs* prefs, CGraphicListCallbackIF* callback)
    : prefs_(prefs), callback_(callback) {}

CGraphicList& CGraphicList::operator=(const CGraphicList& other) {
    // Without this test DestroyObjects would destroy the very graphics about to be copied.
    if (this == &other)
        return *this;
    prefs_ = other.prefs_;
    origin = other.origin;
    locked = other.locked;
    DestroyObjects();
    selectedCount_ = 0;
    for (uint32_t i = 0; i < other.GetNumGraphics(); ++i) {
        // The object is created by kind and then filled through the base class assignment, which
        // suffices because the line and scale bar classes add no fields of their own.
        const CGraphic* source = other.GetGraphic(i);
        CGraphic* copy = NewGraphicOfKind(source->kind);
        if (!copy)
            continue;
        *copy = *source;
        // AddObject rather than AddGraphic, which would report each selected copy to the old
        // listener. The count is rebuilt from the copies, so a skipped kind cannot leave it too
        // high.
        AddObject(copy);
        if (copy->selected)
            ++selectedCount_;
    }
    // Last, and without a report: the listener keeps the graphics of the list it was told about.
    callback_ = other.callback_;
    return *this;
}

CGraphic* CGraphicList::GetGraphic(unsigned long index) const {
    // The cast holds because the base list is inherited privately and receives its objects here as
    // CGraphic pointers.
    return static_cast<CGraphic*>(GetObjectByIndex(index));
}

// Assignment and duplication both create their copies here and skip a null result, so a kind
// without a case is left out of copies.
CGraphic* CGraphicList::NewGraphicOfKind(int32_t kind) {
    switch (kind) {
    case kGraphicKind_Line: return new CGraphic_Line;
    case kGraphicKind_ScaleHor: return new CGraphic_ScaleHor;
    case kGraphicKind_ScaleVer: return new CGraphic_ScaleVer;
    default: return nullptr;
    }
}

// Keeps the flag and selectedCount_ in step; the early return stops a repeated call from counting
// a graphic twice. It reports nothing, so callers do that once their change is complete.
void CGraphicList::Select(CGraphic* graphic, bool on) {
    if ((graphic->selected != 0) == on)
        return;
    graphic->selected = on;
    if (on)
        ++selectedCount_;
    else
        --selectedCount_;
}

void CGraphicList::ReportSelection() {
    if (!callback_)
        return;
    // With two or more graphics selected g is null, and the listener is told the same as for an
    // empty selection or a lone line.
    CGraphic* g = selectedCount_ == 1 ? GetSelection() : nullptr;
    if (!g || g->kind == kGraphicKind_Line) {
        callback_->SelectionChanged(this, nullptr, nullptr, nullptr);
        return;
    }
    if (g->kind != kGraphicKind_ScaleHor && g->kind != kGraphicKind_ScaleVer)
        return;
    // MakeString appends to existing strings, so empty ones are made first. They are released
    // right after the call.
    CFMutableStringRef value = CFStringCreateMutable(nullptr, 0);
    CFMutableStringRef unit = CFStringCreateMutable(nullptr, 0);
    MakeString(g->GetPixels(), &value, &unit);
    callback_->SelectionChanged(this, g, value, unit);
    CFRelease(value);
    CFRelease(unit);
}

void CGraphicList::AddGraphic(CGraphic* graphic) {
    if (!AddObject(graphic))  // null, or held already
        return;
    // The graphic may arrive with its flag already set, so it is counted directly; Select would
    // see no change and leave the count short.
    if (graphic->selected) {
        ++selectedCount_;
        ReportSelection();
    }
}

CGraphic* CGraphicList::GetSelection() const {
    if (selectedCount_ == 0)
        return nullptr;
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected)
            return g;
    return nullptr;
}

// Where graphics overlap, the one with the lowest index wins. The test can also set that graphic's
// handle when a corner or end is hit.
CGraphic* CGraphicList::ClickedGraphic(CGPoint viewPoint, float zoom) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->SelectByPoint(viewPoint, zoom))
            return g;
    return nullptr;
}

bool CGraphicList::SelectByPoint(unsigned char extend, CGPoint viewPoint, float zoom, unsigned char* changed) {
    unsigned char ignored = 0;
    if (!changed)
        changed = &ignored;
    *changed = 0;
    CGraphic* g = ClickedGraphic(viewPoint, zoom);
    if (!g) {
        if (!extend) {
            // DeslectAll makes the report itself. The click counts as a change even if nothing was
            // selected before.
            DeslectAll();
            *changed = 1;
        }
        return false;
    }
    if (extend) {
        const bool on = !g->selected;
        Select(g, on);
        *changed = 1;
        ReportSelection();
        return on;
    }
    if (g->selected)
        return true;  // a click on the selection keeps it, so that a drag can move it all
    // The listener is first told of an empty selection, then of the new one.
    DeslectAll();
    Select(g, true);
    *changed = 1;
    ReportSelection();
    return true;
}

// Graphics outside the rectangle keep their state, even without extend; a caller wanting a fresh
// selection clears the old one first.
void CGraphicList::SelectByRect(unsigned char extend, CGRect viewRect, float zoom) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i) {
        CGraphic* g = GetGraphic(i);
        if (!g->SelectByRect(viewRect, zoom))
            continue;
        const bool on = extend ? !g->selected : true;
        if ((g->selected != 0) == on)
            continue;
        Select(g, on);
        ReportSelection();
    }
}

void CGraphicList::HandleSelectAll() {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        GetGraphic(i)->selected = 1;
    selectedCount_ = GetNumGraphics();
    ReportSelection();
}

void CGraphicList::DeslectAll() {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        GetGraphic(i)->selected = 0;
    selectedCount_ = 0;
    ReportSelection();
}

void CGraphicList::MoveSelection(unsigned char key) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected)
            g->Move(key);
}

void CGraphicList::RemoveSelection() {
    if (locked)
        return;
    // Gathered first, since deleting during the walk could change the indexes it relies on.
    std::vector<CGraphic*> doomed;
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected)
            doomed.push_back(g);
    for (CGraphic* g : doomed) {
        DeleteObject(g);
        --selectedCount_;
    }
    if (!doomed.empty())
        ReportSelection();
}

void CGraphicList::RemoveAll() {
    if (locked)
        return;
    // Read before the count is cleared, so that emptying a list with no selection stays silent.
    const bool hadSelection = selectedCount_ != 0;
    DestroyObjects();
    selectedCount_ = 0;
    if (hadSelection)
        ReportSelection();
}

void CGraphicList::DuplicateSelection(CGPoint* offset) {
    if (locked)
        return;
    // The sources are fixed before copying: the copies are appended selected, so a walk over the
    // live list would reach them and go on duplicating without end.
    std::vector<CGraphic*> sources;
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected)
            sources.push_back(g);
    for (CGraphic* source : sources) {
        CGraphic* copy = NewGraphicOfKind(source->kind);
        if (!copy)
            continue;
        *copy = *source;  // selected, like its source
        // Deselecting the source offsets the count AddGraphic adds for its copy: with two selected
        // it runs 2, 1, 2, 1, 2.
        Select(source, false);
        AddGraphic(copy);
        ReportSelection();
    }
    if (!offset)
        return;
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected)
            g->Offset(*offset);
}

CGraphic* CGraphicList::StartTracking(CGPoint viewPoint, float zoom) {
    if (selectedCount_ != 1)
        return nullptr;
    CGraphic* g = GetSelection();
    return g && g->SelectCorner(viewPoint, zoom) ? g : nullptr;
}

// The offsets add up: two calls with a delta of (3, 0) move the selection by 6, so the caller
// passes the movement since the last call, not since the start of the drag.
void CGraphicList::HandleTracking(CGPoint imageDelta, CGContextRef context, float zoom) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i) {
        CGraphic* g = GetGraphic(i);
        if (!g->selected)
            continue;
        g->Offset(imageDelta);
        g->Draw(i + 1, prefs_, context, 1, zoom, longSide, true, 0);
    }
}

void CGraphicList::StopTracking() {
    ReportSelection();
}

bool CGraphicList::HandleCursor(CGPoint viewPoint, float zoom) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        if (CGraphic* g = GetGraphic(i); g->selected && g->HandleCursor(viewPoint, zoom))
            return true;
    return false;
}

// The number handed to a graphic is its place counted from 1, so removing the first one turns
// number 3 into number 2.
void CGraphicList::Draw(CGContextRef context, unsigned char drawHandles, float zoom, bool gray) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        GetGraphic(i)->Draw(i + 1, prefs_, context, drawHandles, zoom, longSide, gray, 0);
}

void CGraphicList::DrawGraphic(CGraphic* graphic, CGContextRef context, float zoom, float grayIfNonZero) {
    if (graphic)
        graphic->Draw(0, prefs_, context, 1, zoom, longSide, grayIfNonZero != 0, 0);
}

// Applies to unselected graphics too. longSide is left alone and nothing is reported, though the
// lengths may change.
void CGraphicList::ScaleGraphic(CGAffineTransform t) {
    for (uint32_t i = 0; i < GetNumGraphics(); ++i)
        GetGraphic(i)->Scale(t);
}

float CGraphicList::CalcPixels(float length) const {
    float k = 1;
    // With k at 20 pixels per unit, a length of 2.5 becomes 50 pixels.
    return measure::PixelsPerUnit(prefs_, longSide, &k, nullptr) ? length * k : length;
}

void CGraphicList::MakeString(float pixels, CFMutableStringRef* valueText, CFMutableStringRef* unitText) const {
    float length = 0;
    CFStringRef unitName = nullptr;
    const bool calibrated = measure::LengthInUnit(prefs_, longSide, pixels, &length, &unitName);
    if (valueText && *valueText) {
        CFStringRef text = calibrated ? FloatToCFString(length, "%7.2f") : FloatToCFString(pixels, "%7.0f");
        CFStringAppend(*valueText, text);
        CFRelease(text);
    }
    // The pixel text is a copy and is released here; unitName is only borrowed. A calibrated unit
    // without a name appends nothing.
    if (unitText && *unitText) {
        if (!calibrated) {
            CFStringRef pixelText = measure::CopyPixelUnitText();
            CFStringAppend(*unitText, pixelText);
            CFRelease(pixelText);
        } else if (unitName) {
            CFStringAppend(*unitText, unitName);
        }
    }
}

void CGraphicList::GetLengthAsString(CGraphic* graphic, CFMutableStringRef* valueText,
                                     CFMutableStringRef* unitText) const {
    if (graphic)
        MakeString(graphic->GetPixels(), valueText, unitText);
}

void CGraphicList::SetLength(CGraphic* graphic, float length) {
    if (!graphic)
        return;
    const float pixels = CalcPixels(length);
    // A result that is infinite or not a number leaves the graphic as it was; the report below
    // still goes out, giving the listener the length in force.
    if (std::isfinite(pixels))
        graphic->SetPixels(pixels);
    ReportSelection();
}
