// The measurement graphics at work in the image view: select by click or band, move the selection or a
// handle, duplicate while dragging, create by dragging, keys, and the context menu with its length entry.
// Graphic points are display coordinates: every pointer position is divided by the zoom before a graphic
// gets it, and the list gets the zoom with every hit test and draw.

#include <cmath>
#include <memory>

#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/SystemKeys.h"
#include "capture/framework/windows/CResizeWindow.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/GraphicScale.h"
#include "capture/windows/view/ImageViewFeedback.h"

namespace {

// The items of the menu "Measurement"; item 4 does nothing.
enum : MenuItemIndex {
    kMeasureItemDuplicate = 1,
    kMeasureItemDelete = 2,
    kMeasureItemDeleteAll = 3,
    kMeasureItemLength = 5
};
// Where item 1 puts the copies, display coordinates.
constexpr CGFloat kDuplicateOffset = 10;

CGPoint displayPoint(CGPoint panePoint, float zoom) {
    return CGPointMake(panePoint.x / zoom, panePoint.y / zoom);
}

bool isScaleBar(const CGraphic* g) {
    return g && (g->kind == kGraphicKind_ScaleHor || g->kind == kGraphicKind_ScaleVer);
}

}  // namespace

void CImageView::HandleGraphic(CGPoint panePoint) {
    if (!graphicList)
        return;
    const unsigned char extend = ShiftPressed(), duplicate = OptionPressed();
    unsigned char changed = 0;
    const bool hit = graphicList->SelectByPoint(extend, panePoint, zoom, &changed);
    if (changed)
        ImediateDrawGraphic();
    if (hit) {
        TrackGraphic(duplicate, panePoint);
    } else if (CommandPressed() || graphTool == 1) {
        const CGRect band = TrackGraphicSelection(panePoint);
        graphicList->SelectByRect(extend, band, zoom);
    } else {
        TrackGraphicCreation(panePoint);
    }
    HIViewSetNeedsDisplay(imagePane, true);
}

void CImageView::TrackGraphic(unsigned char duplicate, CGPoint start) {
    if (!graphicList)
        return;
    const HIRect pane = PaneBounds();
    Feedback feedback(window, imagePane, userPane);
    if (CGraphic* g = graphicList->StartTracking(start, zoom)) {
        // A handle of the one selected graphic: it follows the pointer, drawn in the gray rendering.
        feedback.Track(start, pane, [&](CGPoint now, CGPoint, CGContextRef context) {
            g->Track(displayPoint(now, zoom));
            graphicList->DrawGraphic(g, context, zoom, 0.4f);
        });
        graphicList->StopTracking();
        return;
    }
    // The selection moves; with duplicate its copies move and the originals stay behind. A press that
    // never moves copies nothing.
    bool first = true;
    feedback.Track(start, pane, [&](CGPoint now, CGPoint previous, CGContextRef context) {
        if (first && duplicate)
            graphicList->DuplicateSelection(nullptr);
        first = false;
        graphicList->HandleTracking(displayPoint(CGPointMake(now.x - previous.x, now.y - previous.y), zoom), context,
                                    zoom);
    });
}

CGRect CImageView::TrackGraphicSelection(CGPoint start) {
    CGRect band = CGRectMake(start.x, start.y, 0, 0);
    Feedback feedback(window, imagePane, userPane);
    feedback.Track(start, PaneBounds(), [&](CGPoint now, CGPoint, CGContextRef context) {
        band = CGRectMake(start.x, start.y, now.x - start.x, now.y - start.y);
        DrawCropRect(context, band, false, 0);
    });
    return band;
}

void CImageView::TrackGraphicCreation(CGPoint start) {
    if (!graphicList)
        return;
    const CGPoint p0 = displayPoint(start, zoom);
    std::unique_ptr<CGraphic> graphic;
    switch (graphTool) {
    case 2: graphic = std::make_unique<CGraphic_Line>(p0, p0); break;
    case 3: graphic = std::make_unique<CGraphic_ScaleHor>(p0, p0); break;
    case 4: graphic = std::make_unique<CGraphic_ScaleVer>(p0, p0); break;
    default: return;
    }
    graphic->selected = 1;
    {
        Feedback feedback(window, imagePane, userPane);
        feedback.Track(start, PaneBounds(), [&](CGPoint now, CGPoint, CGContextRef context) {
            graphic->end = displayPoint(now, zoom);
            graphicList->DrawGraphic(graphic.get(), context, zoom, 0);
        });
    }
    // A click without a drag makes nothing.
    if (graphic->start.x != graphic->end.x || graphic->start.y != graphic->end.y)
        graphicList->AddGraphic(graphic.release());
}

OSStatus CImageView::HandleKey(EventRef event) {
    if (!graphicList)
        return eventNotHandledErr;
    char c = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof(c), nullptr, &c);
    switch (static_cast<unsigned char>(c)) {
    case kKey_Left:
    case kKey_Right:
    case kKey_Up:
    case kKey_Down: graphicList->MoveSelection(static_cast<unsigned char>(c)); break;
    case 0x7F:  // forward delete
    case 0x08:  // backspace
        graphicList->RemoveSelection();
        break;
    default: return eventNotHandledErr;
    }
    HIViewSetNeedsDisplay(userPane, true);
    return noErr;
}

void CImageView::HandleContextMenu(Point globalPoint, CGPoint panePoint) {
    if (!graphicList)
        return;
    unsigned char changed = 0;
    const bool hit = graphicList->SelectByPoint(ShiftPressed(), panePoint, zoom, &changed);
    if (changed)
        ImediateDrawGraphic();
    if (!hit)
        return;
    if (!contextMenu)
        contextMenu = InstallContextMenu(CFSTR("Measurement"));
    if (!contextMenu)
        return;
    CGraphic* selection = graphicList->GetSelection();
    const bool oneScaleBar = graphicList->GetSelectedCount() == 1 && isScaleBar(selection);
    DisableMenuItem(contextMenu, kMeasureItemLength);
    if (oneScaleBar)
        EnableMenuItem(contextMenu, kMeasureItemLength);
    UInt32 type = kCMNothingSelected;
    MenuID menu = 0;
    MenuItemIndex item = 0;
    if (ContextualMenuSelect(contextMenu, globalPoint, false, kCMHelpItemRemoveHelp, nullptr, nullptr, &type, &menu,
                             &item) != noErr ||
        type != kCMMenuItemSelected)
        return;
    switch (item) {
    case kMeasureItemDuplicate: {
        CGPoint offset = CGPointMake(kDuplicateOffset, kDuplicateOffset);
        graphicList->DuplicateSelection(&offset);
        HIViewSetNeedsDisplay(userPane, true);
        break;
    }
    case kMeasureItemDelete:
        graphicList->RemoveSelection();
        HIViewSetNeedsDisplay(userPane, true);
        break;
    case kMeasureItemDeleteAll:
        graphicList->HandleSelectAll();
        graphicList->RemoveSelection();
        HIViewSetNeedsDisplay(userPane, true);
        break;
    case kMeasureItemLength:
        if (oneScaleBar)  // a disabled item does nothing, whoever chose it
            OpenLengthEntry(globalPoint, selection);
        break;
    default: break;
    }
}

void CImageView::OpenLengthEntry(Point globalPoint, CGraphic* scaleBar) {
    CResizeWindow* old = resizeWindow;
    resizeWindow = nullptr;
    delete old;
    CFMutableStringRef length = CFStringCreateMutable(nullptr, 0);
    CFMutableStringRef unit = CFStringCreateMutable(nullptr, 0);
    graphicList->GetLengthAsString(scaleBar, &length, &unit);
    resizeWindow = new CResizeWindow(globalPoint, scaleBar, length, unit, Resize_Ready, this);
    CFRelease(length);
    CFRelease(unit);
    resizeWindow->Show();
}

bool CImageView::HoldsGraphic(const CGraphic* graphic) const {
    for (uint32_t i = 0; graphicList && graphic && i < graphicList->GetNumGraphics(); ++i)
        if (graphicList->GetGraphic(i) == graphic)
            return true;
    return false;
}

// The popup stays open on its own while the user works on: its scale bar may be gone by the time it answers.
void CImageView::Resize_Ready(unsigned char ok, CGraphic* graphic, float length, void* refcon) {
    auto* view = static_cast<CImageView*>(refcon);
    if (!view)
        return;
    if (ok && std::isfinite(length) && length > 0 && view->HoldsGraphic(graphic)) {
        view->graphicList->SetLength(graphic, length);
        HIViewSetNeedsDisplay(view->userPane, true);
    }
    if (view->resizeWindow)
        view->resizeWindow->Hide();
}
