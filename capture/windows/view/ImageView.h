#pragma once
// The scrolling, zooming image pane of the live, gallery and scaling windows. The view is the display image
// (its base), or shows an image its owner hands in, inside a scroll view: turned by quarter turns, mirrored,
// zoomed and centred while it is smaller than the visible area, with the scanner calibration rectangle, the
// measurement graphics and the crop rectangle over it. Presses, pointer movements and select all are
// dispatched by tool (pan, pick, crop, graphics); drags show their feedback on an overlay window and run
// their own pointer loop until the button goes up. Main thread only.
//
// Coordinate spaces, x right and y down: image coordinates (pixels of the shown image before rotation and
// mirroring: cropRect, pick points, the image point), image pane coordinates (the displayed image, screen
// pixels), display coordinates (image pane coordinates ÷ zoom: the measurement graphics), user pane
// coordinates (image pane + the centring offset; the bounds origin is the scroll position), window and
// global coordinates.

#include <cstdint>

#include "capture/ImgLib/QuartzImage.h"
#include "capture/windows/view/ImageViewCallbackIF.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Menus.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/quartz/CGGeometry.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/CGImage.h"

class CGraphic;
class CGraphicList;
class CPrefsIF;
class CResizeWindow;

// Quarter turns clockwise on the screen; owners pass only 0 to 3 (any other value shows the image upright).
enum Rotation : int32_t { kRotationNone = 0, kRotationQuarter = 1, kRotationHalf = 2, kRotationThreeQuarters = 3 };

class CImageView : private CQuartzImage {
public:
    // Builds the scroll view and its two panes in place of the window's placeholder {'ZQAM', itemID}
    // (hidden); alwaysShowScrollBars 0 lets the bars hide while they are not needed.
    CImageView(CPrefsIF* prefs, CImageViewCallbackIF* callback, WindowRef window, int itemID,
               unsigned char alwaysShowScrollBars);
    ~CImageView() override;

    // The display image the owners render into, under its critical region (QuartzImage.h).
    using CQuartzImage::Calc_ExposureWarning;
    using CQuartzImage::GetCriticalRegion;
    using CQuartzImage::GetHeight;
    using CQuartzImage::GetImage;
    using CQuartzImage::GetPixels;
    using CQuartzImage::GetRowBytes;
    using CQuartzImage::GetWidth;

    // ---- Panes, scrolling and zoom ----
    // The text shown while there is no image (a copy; null: none). No redraw.
    void SetString(CFStringRef text);
    void SetShowCropRect(unsigned char show);
    // The measurement graphics shown (not owned; null: none).
    void SetShowGraphics(CGraphicList* list);
    // The base's Allocate (height first); then the new scroll information and, with a position, a scroll
    // there (clamped to the new image). 0, or the base's error (-108, -50) with the view left without an
    // image of its own.
    OSStatus Allocate(unsigned long height, unsigned long width, CGPoint* scrollPosition);
    // Stores the scroll position first when asked, frees the display image and recomputes the panes.
    void Free(CGPoint* scrollPosition);
    // The scroll view asks the panes again (after externalImage changed); the view is redrawn.
    void ForceRecalc();
    // Keeps the visible area's top-left corner unless it would lie beyond the image. A zoom that is not a
    // finite number above 0 is ignored.
    void SetZoom(float zoom);
    // The zoom at which the whole image fits the visible area (not rounded to a zoom step); 1 without an image.
    float CalcOptimalZoom();
    // Scrolls to origin, kept within the image.
    void ScrollTo(CGPoint origin);
    // The hand: scrolls with the pointer until the button goes up, keeping the grabbed pixel under it
    // (start in image pane coordinates).
    void HandleTracking(CGPoint start);
    // The image pixel under the pointer (window coordinates); GetImagePoint answers it (zero-based) while it
    // lies inside the image.
    void SetImagePoint(CGPoint windowPoint);
    bool GetImagePoint(Point* result);
    void ResetImagePoint();
    void ConvertImagePoint();
    // Draws the image, the graphics and the crop rectangle into the window's port at once, outside the
    // update: a changed selection shows before the drag of the same press begins.
    void ImediateDrawGraphic();

    // ---- Orientation and coordinate transforms ----
    // Scrolls to the top-left corner; the pane's size follows the turn.
    void SetRotation(Rotation rotation);
    void SetFlipHor(unsigned char flip);
    void SetFlipVer(unsigned char flip);
    // From image coordinates (× zoom when withZoom) to image pane coordinates, and back; paneRect is the image
    // pane's size at the current zoom (its position is not used).
    CGAffineTransform CalcTransformation(CGRect paneRect, unsigned char withZoom) const;
    CGAffineTransform CalcTransformation_Back(CGRect paneRect, unsigned char withZoom) const;
    CGPoint PointToImageCGPoint(CGPoint panePoint) const;

    // ---- Crop and scanner calibration rectangles ----
    void DrawRect_ScannerCalibration(CGContextRef context, float zoom);
    // Sets the resize cursor (131 top-left and bottom-right, 132 the others) when point lies on a handle.
    bool HandleCursorForCorners(CGRect rect, CGPoint point);
    bool HandleCropCursor(CGPoint panePoint);
    // A drag of a handle or of the inside; false when the press hit neither.
    bool TrackCropRect(CGPoint panePoint);

    // ---- Measurement graphics ----
    void HandleGraphic(CGPoint panePoint);
    void TrackGraphic(unsigned char duplicate, CGPoint start);
    // The band, anchored at start (its width and height may be negative).
    CGRect TrackGraphicSelection(CGPoint start);
    void TrackGraphicCreation(CGPoint start);
    // Arrows move the selection, Delete and Backspace remove it: 0; other keys and no graphics: -9874.
    OSStatus HandleKey(EventRef event);
    void HandleContextMenu(Point globalPoint, CGPoint panePoint);
    // The length popup's answer (refcon: the view).
    static void Resize_Ready(unsigned char ok, CGraphic* graphic, float length, void* refcon);

    // ---- Pointer dispatch ----
    static OSStatus HandleImagePane(EventHandlerCallRef call, EventRef event, void* view);
    void HandleCursor(CGPoint windowPoint);
    void HandleSelectAll();

    // ---- State ----
    float GetZoom() const { return zoom; }
    Rotation GetRotation() const { return rotation; }
    unsigned char GetFlipHor() const { return flipHor; }
    unsigned char GetFlipVer() const { return flipVer; }
    CGraphicList* GetGraphicList() const { return graphicList; }
    HIViewRef GetScrollView() const { return scrollView; }
    HIViewRef GetUserPane() const { return userPane; }
    HIViewRef GetImagePane() const { return imagePane; }
    CResizeWindow* GetResizeWindow() const { return resizeWindow; }
    // The base's display image when it holds one, else externalImage; null: no image.
    CGImageRef GetShownImage() const { return GetImage() ? GetImage() : externalImage; }

    // Written by the owners.
    float minCropSize = 10.0f;  // the smallest crop side a corner drag leaves, image pixels
    int32_t graphTool = 1;      // what a drag on no graphic does: 1 band, 2 line, 3 and 4 scale bars
    int32_t toolMode = 0;       // 0 none, 1 hand, 2 and 3 pick; others as 0
    unsigned char showCropRect = 0;
    unsigned char fluorescenceMode = 0;  // while set, presses with no tool, select all and cursors do nothing
    CGRect scannerCalibrationRect{};     // only its size is used
    CGRect cropRect{};                   // image coordinates
    CGImageRef externalImage = nullptr;  // neither retained nor released

private:
    class Feedback;

    void CreateView(WindowRef window, int itemID, unsigned char alwaysShowScrollBars);
    static OSStatus HandleUserPane(EventHandlerCallRef call, EventRef event, void* view);
    OSStatus AnswerScrollInfo(EventRef event);
    OSStatus ScrollToEvent(EventRef event);
    OSStatus DrawUserPane(EventRef event);
    OSStatus DrawImagePane(EventRef event);
    OSStatus TrackImagePane(EventRef event);
    // The shown image's size, turned for rotations 1 and 3, × z; (0, 0) without an image.
    CGSize DisplayedSize(float z) const;
    HIRect PaneBounds() const;
    HIRect UserBounds() const;
    // The rectangle at (0, 0) the shown image is drawn into under the forward transform without zoom: the
    // pane's size, turned back for rotations 1 and 3.
    CGRect UprightRect(HIRect pane) const;
    // Draws the shown image into rect under the base's critical region.
    void DrawShownImage(CGContextRef context, CGRect rect);
    // The crop rectangle in image pane coordinates (its bounding box under the forward transform).
    CGRect CropRectOnPane() const;
    void SelectAllCrop();
    void OpenLengthEntry(Point globalPoint, CGraphic* scaleBar);
    bool HoldsGraphic(const CGraphic* graphic) const;

    CImageViewCallbackIF* callback = nullptr;  // not owned
    WindowRef window = nullptr;
    CResizeWindow* resizeWindow = nullptr;  // owned
    float zoom = 1.0f;
    Rotation rotation = kRotationNone;
    unsigned char flipHor = 0;
    unsigned char flipVer = 0;
    unsigned char imagePointValid = 0;
    CFStringRef message = nullptr;  // owned
    HIViewRef scrollView = nullptr;
    HIViewRef userPane = nullptr;   // the scroll view's content; its bounds origin is the scroll position
    HIViewRef imagePane = nullptr;  // the displayed image, userPane's only subview
    EventHandlerUPP userPaneHandler = nullptr;
    EventHandlerUPP imagePaneHandler = nullptr;
    Point imagePoint{0, 0};
    CGPoint trackedPoint{0, 0};       // image pane coordinates
    MenuRef contextMenu = nullptr;    // loaded on the first context click on a graphic
    CGraphicList* graphicList = nullptr;  // not owned
};

// The global point made local to the view's window, then converted from the window's content into the view.
CGPoint ConvertGlobalQDPointToViewHIPoint(Point globalPoint, HIViewRef view);
// point with each coordinate clamped into the rectangle's closed range [minimum, maximum].
CGPoint CGPinPoint(CGRect rect, CGPoint point);
// A shown overlay window over those global bounds that ignores clicks and hides while the application is
// behind; the status of its creation.
OSStatus CreateOverlayWindow(Rect* globalBounds, WindowRef* result);
// A frame of light and dark 3-pixel dashes (alpha 0.9 − fade), with 6 × 6 handles on its corners when asked.
void DrawCropRect(CGContextRef context, CGRect rect, unsigned char drawHandles, float fade);
