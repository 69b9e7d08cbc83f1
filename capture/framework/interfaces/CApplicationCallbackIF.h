#pragma once
// What the application object offers the camera drawer and the preferences window (main thread).

#include "capture/framework/interfaces/CGraphic.h"
#include "platform/quartz/CGBase.h"

class CApplicationCallbackIF {
public:
    // The live display image (not retained; null while none is allocated).
    virtual CGImageRef GetLiveImage() = 0;
    // Enables or disables the menu commands a calibration job must not meet.
    virtual void EnableCameraMenu(unsigned char on) = 0;
    // The live image's measurement list (owned by the application).
    virtual CGraphicList* GetGraphicList() = 0;
    virtual void StartCamera() = 0;
    virtual void StopCamera() = 0;
    virtual ~CApplicationCallbackIF() = default;
};
