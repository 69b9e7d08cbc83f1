#pragma once
// What the application object offers the camera manager. Every call comes on the main thread,
// from the camera manager's timer.

class CCamera;

class CCameraMgrCallbackIF {
public:
    // A camera came (null: one the catalogue lacks or whose type cannot be read).
    virtual void CameraAttached(CCamera* camera) = 0;
    // Called after the camera was closed; the object is destroyed right after the call returns.
    virtual void CameraRemoved(CCamera* camera) = 0;
    // The camera API reported a bus reset; camera is the current one.
    virtual void ContinueCamera(CCamera* camera) = 0;
    virtual ~CCameraMgrCallbackIF() = default;
};
