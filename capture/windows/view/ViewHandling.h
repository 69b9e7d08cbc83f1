#pragma once
// The rotation and zoom handling a window with an image view shares: the rotation button, the zoom-in and
// zoom-out buttons and the context menus of rotation (with the two flips) and of zoom. It keeps no view
// state: it asks its owner for the rotation, zoom and flips and tells it the new values. Main thread.

#include "capture/windows/view/Rotation.h"
#include "platform/carbon/Menus.h"

class CViewHandlingCallbackIF {
public:
    virtual Rotation GetRotation() = 0;
    virtual void RotationChanged(Rotation rotation) = 0;
    // The zoom at which the whole image fits the view.
    virtual float CalcOptimalZoom() = 0;
    // 1.0: one image pixel per view point.
    virtual float GetZoom() = 0;
    virtual void ZoomChanged(float zoom) = 0;
    virtual unsigned char GetFlipHor() = 0;
    virtual void FlipHorChanged(unsigned char on) = 0;
    virtual unsigned char GetFlipVer() = 0;
    virtual void FlipVerChanged(unsigned char on) = 0;
    virtual ~CViewHandlingCallbackIF() {}
};

class CViewHandling {
public:
    explicit CViewHandling(CViewHandlingCallbackIF* callback);
    // Takes its two menus out of the menu list and releases them.
    virtual ~CViewHandling();
    CViewHandling(const CViewHandling&) = delete;
    CViewHandling& operator=(const CViewHandling&) = delete;

    // One quarter turn back; with Command held the zoom is fitted too.
    void HandleButton_Rotation();
    // The next zoom step up (down); with Command held the fitting zoom.
    void HandleButton_ZoomIn();
    void HandleButton_ZoomOut();
    // where: the menu's place in global coordinates.
    void HandleContextMenu_Rotation(Point where);
    void HandleContextMenu_Zoom(Point where);

private:
    MenuRef rotationMenu_ = nullptr;
    MenuRef zoomMenu_ = nullptr;
    CViewHandlingCallbackIF* callback_;
};
