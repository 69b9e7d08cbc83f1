#pragma once
// What an image view reports to the window that owns it (the live, gallery and scaling windows). Main thread.

#include "platform/quartz/CGGeometry.h"

class CImageViewCallbackIF {
public:
    virtual ~CImageViewCallbackIF() = default;
    // A press while a pick tool is on; the point in image coordinates, not rounded.
    virtual void ClickCallback(CGPoint imagePoint) = 0;
    // Asked on every draw of the image pane: whether the scanner calibration rectangle shows.
    virtual bool GetShowScannerCalibrationRect() = 0;
    // The user moved or resized the crop rectangle (image coordinates, width and height not negative).
    virtual void CropRectChanged(CGRect cropRect) = 0;
};
