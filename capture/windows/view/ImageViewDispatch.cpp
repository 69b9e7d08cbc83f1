// What a press, a pointer movement or select all over the image means: pan, pick, crop or graphics, chosen
// from the tool, the space bar, the crop rectangle, the graphics and the fluorescence flag.

#include "capture/framework/util/SystemKeys.h"
#include "capture/windows/measure/GraphicDrawing.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/view/ImageView.h"
#include "platform/carbon/Appearance.h"

namespace {

// The application's picking cursors.
constexpr SInt16 kPickCursorColour = 128;
constexpr SInt16 kPickCursorGray = 129;

// Any part but none: every press in the image is handed to the track event.
constexpr ControlPartCode kImagePanePart = -2;

void replyPart(EventRef event, ControlPartCode part) {
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
}

}  // namespace

OSStatus CImageView::HandleImagePane(EventHandlerCallRef, EventRef event, void* data) {
    auto* view = static_cast<CImageView*>(data);
    if (!view || GetEventClass(event) != kEventClassControl)
        return eventNotHandledErr;
    switch (GetEventKind(event)) {
    case kEventControlHitTest: replyPart(event, kImagePanePart); return noErr;
    case kEventControlTrack: return view->TrackImagePane(event);
    case kEventControlDraw: return view->DrawImagePane(event);
    default: return eventNotHandledErr;
    }
}

OSStatus CImageView::TrackImagePane(EventRef event) {
    ClearKeyboardFocus(window);
    HIPoint p{0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof(p), nullptr, &p);
    if (GetShownImage()) {
        if (SpacePressed() || toolMode == 1) {
            HandleTracking(p);
        } else if (toolMode == 2 || toolMode == 3) {
            if (callback)
                callback->ClickCallback(PointToImageCGPoint(p));
        } else if (!fluorescenceMode) {
            if (showCropRect && TrackCropRect(p))
                HIViewSetNeedsDisplay(imagePane, true);
            else if (graphicList)
                HandleGraphic(p);
        }
    }
    // No part was hit: the press is not a click of the control.
    replyPart(event, kControlNoPart);
    return noErr;
}

void CImageView::HandleCursor(CGPoint windowPoint) {
    HIPoint p = windowPoint;
    HIViewConvertPoint(&p, nullptr, imagePane);
    if (SpacePressed() || toolMode == 1) {
        SetThemeCursor(kThemeOpenHandCursor);
    } else if (toolMode == 2) {
        measure::SetApplicationCursor(kPickCursorColour);
    } else if (toolMode == 3) {
        measure::SetApplicationCursor(kPickCursorGray);
    } else if (fluorescenceMode) {
        // left as it is
    } else if (showCropRect) {
        if (!HandleCropCursor(p) && !(graphicList && graphicList->HandleCursor(p, zoom)))
            SetThemeCursor(kThemeCrossCursor);
    } else if (graphicList) {
        if (!graphicList->HandleCursor(p, zoom))
            SetThemeCursor(kThemeArrowCursor);
    } else {
        SetThemeCursor(kThemeCrossCursor);
    }
}

void CImageView::HandleSelectAll() {
    if (fluorescenceMode)
        return;
    if (showCropRect)
        SelectAllCrop();
    else if (graphicList)
        graphicList->HandleSelectAll();
}
