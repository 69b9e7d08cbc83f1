#pragma once
// The live acquisition of the current camera: its parameter block, start, halt and stop, exposure and
// shading changes while it runs, the camera's automatic exposure and the optimal exposure measurement.
// Every frame is copied into the owner's display data on the camera thread and drawn on the main thread
// when its "LIVE" event is handled; a frame that comes while that event still waits is dropped.
//
// Main thread, except the camera library's callbacks (frames, exposure reports, the measurement's result).

#include <atomic>
#include <cstdint>

#include "capture/framework/interfaces/CLiveImageIF.h"
#include "capture/windows/live/LiveImageCallbackIF.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Multiprocessing.h"
#include "stelmar/tvr.h"

class CLiveImage : public CLiveImageIF {
public:
    // region: taken around the frame hand-over and start, halt and stop; null: no locking here (the owner
    // guards its display data itself).
    CLiveImage(CLiveImageCallbackIF* callback, MPCriticalRegionID region);
    ~CLiveImage() override;
    CLiveImage(const CLiveImage&) = delete;
    CLiveImage& operator=(const CLiveImage&) = delete;

    void PrepareLiveImage(CCamera* camera, CLiveImageAcqMode mode, unsigned char ciCode, int exposureFactor,
                          float exposureMs, CLiveImageProgressProc progress, uintptr_t progressRefcon,
                          unsigned long* outHeight, unsigned long* outWidth) override;
    int StartLiveImage(unsigned char startFlag) override;
    void CameraRemoved() override;
    void StopLiveImage() override;
    void HaltLiveImage() override;
    void ChangeExposure(float exposureMs) override;
    void ChangeLiveBools() override;
    void ChangeWhiteShading() override;
    void ChangeBlackShading() override;
    // An error of the measurement is answered, and AutoExposureCallback(0, 0, 0) made; the live image is
    // then left halted.
    int StartGetOptimalExposure(unsigned char optimizeGain, CLiveImageProgressProc progress,
                                uintptr_t progressRefcon) override;
    void ActiveAutoExposure() override;
    void DeactiveAutoExposure() override;
    unsigned long GetCurrentExposureTicks() override;

    // The parameter block as last filled (the exposure word as the camera thread may have changed it).
    tvrAcquisParams GetLiveParams() const;
    const tvrImageInfo& GetImageInfo() const { return imageInfo_; }

private:
    // A caller's progress procedure and reference behind the camera library's progress callback.
    struct ProgressHop {
        CLiveImageProgressProc proc = nullptr;
        uintptr_t refcon = 0;
    };

    static void ImageReadyCallback(int32_t status, tvrImg* image, void* userData);
    static OSStatus ImageReadyEvent(EventHandlerCallRef call, EventRef event, void* userData);
    static void AutoExposureCallBack(uint32_t ticks, void* userData);
    static void OptimalExposureCallBack(uint32_t ticks, void* userData);
    static int32_t ProgressTrampoline(int32_t done, int32_t total, void* refcon);

    void SetExposure(float exposureMs);
    void SetShadingWords();
    void StoreTicks(uint32_t ticks);
    Rect ImageRegion() const;
    void Enter();
    void Exit();
    void RemoveHandler();

    CLiveImageCallbackIF* callback_;
    MPCriticalRegionID region_;
    tvrAcquisParams params_{};
    tvrImageInfo imageInfo_{};
    unsigned long frameSize_ = 0;
    unsigned char optimizeGain_ = 0;
    EventHandlerRef handler_ = nullptr;
    EventHandlerUPP handlerProc_ = nullptr;
    // Cleared also by a failed frame on the camera thread, so that the next start starts the camera again.
    std::atomic<bool> running_{false};
    std::atomic<CCamera*> camera_{nullptr};
    int exposureFactor_ = 1;
    std::atomic<unsigned char> startFlag_{0};
    ProgressHop liveProgress_;
    ProgressHop optimalProgress_;
};
