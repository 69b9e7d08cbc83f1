#pragma once
// The application's one list of attached cameras. It starts and stops the camera API, builds a camera
// for every attached camera whose model the catalogue knows, keeps the current camera, and turns the
// library's camera events into calls of the application's camera interface on the main thread, 0.2 s
// after each.
//
// Notices wait in arrival order and each timer firing handles the oldest, so a burst of notices is
// handled completely and in order (none replaces another). Only CameraCallback runs on the library's
// thread; everything else is main thread.

#include <cstdint>
#include <deque>
#include <set>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/interfaces/CCameraMgrCallbackIF.h"
#include "capture/framework/prefs/CObjectList.h"
#include "platform/carbon/CarbonEvents.h"

class CAPTURE_EXPORT CCameraManager : public CObjectList {
public:
    static CCameraManager& GetInstance();
    // Installs the notice handler and starts the camera API (tests make their own).
    CCameraManager();
    ~CCameraManager() override;

    CListObject* CreateListObject(CFDictionaryRef dict) override;  // null: never built from a dictionary

    void Init(CCameraMgrCallbackIF* callback, CModels& models);
    void FindCameras();
    // The camera of that GUID, made when needed; null for a camera that cannot be used.
    CCamera* AddCamera(uint64_t guid);
    unsigned long GetNumCameras() const { return GetNumObjects(); }
    CCamera* GetCameraByIndex(unsigned long index) const;
    CCamera* GetCameraByGUID(uint64_t guid) const;
    void SetCurrentCamera(CCamera* camera) { currentCamera_ = camera; }
    CCamera* GetCurrentCamera() const { return currentCamera_; }
    void ResetCamera(CCamera* camera);
    // Destroys every camera (each closes and writes its files).
    void Exit();

    // The library's event callback (its thread): events 0, 2 and 3 become notices while the application
    // is initialized; others and earlier ones are dropped.
    static void CameraCallback(int32_t event, void* refcon, uint64_t guid);
    // Posts one notice (any thread).
    void PostCameraEvent(unsigned long event, uint64_t guid);
    void HandleCameraEvent(unsigned long event, uint64_t guid);

    static constexpr UInt32 kEventClassCamera = 0x5A51414D;  // 'ZQAM'
    static constexpr UInt32 kEventKindCamera = 0x52455354;   // 'REST'
    static constexpr double kNoticeDelay = 0.2;              // seconds

private:
    struct Notice {
        unsigned long event;
        uint64_t guid;
    };
    static OSStatus CameraEventHandler(EventHandlerCallRef call, EventRef event, void* userData);
    static void TimerProc(EventLoopTimerRef timer, void* userData);
    void Handle_NewCamera(uint64_t guid);
    void Handle_RemovedCamera(uint64_t guid);

    EventLoopTimerUPP timerProc_ = nullptr;
    EventLoopTimerRef timer_ = nullptr;  // the last one installed
    std::set<EventLoopTimerRef> timers_;  // installed and not yet fired
    EventHandlerUPP handlerProc_ = nullptr;
    EventHandlerRef handler_ = nullptr;
    CCamera* currentCamera_ = nullptr;
    std::deque<Notice> pending_;
    CModels* models_ = nullptr;
    CCameraMgrCallbackIF* callback_ = nullptr;
};
