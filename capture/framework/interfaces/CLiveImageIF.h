#pragma once
// The live image driver as the camera drawer and the live window see it (main thread).

#include <cstdint>

class CCamera;

// The outside camera API's acquisition mode and progress callback, as plain types so that this header
// needs none of that API. The progress reference travels pointer-sized (callers pass an object).
typedef int CLiveImageAcqMode;
typedef int (*CLiveImageProgressProc)(long done, long total, unsigned long refcon);

class CLiveImageIF {
public:
    virtual void PrepareLiveImage(CCamera* camera, CLiveImageAcqMode mode, unsigned char ciCode, int exposureFactor,
                                  float exposureMs, CLiveImageProgressProc progress, uintptr_t progressRefcon,
                                  unsigned long* outHeight, unsigned long* outWidth) = 0;
    // Result code of the camera API (0 success).
    virtual int StartLiveImage(unsigned char startFlag) = 0;
    virtual void CameraRemoved() = 0;
    virtual void StopLiveImage() = 0;
    // Stops acquiring but keeps the preparation, so StartLiveImage(0) resumes.
    virtual void HaltLiveImage() = 0;
    virtual void ChangeExposure(float exposureMs) = 0;
    virtual void ChangeLiveBools() = 0;
    virtual void ChangeWhiteShading() = 0;
    virtual void ChangeBlackShading() = 0;
    virtual int StartGetOptimalExposure(unsigned char optimizeGain, CLiveImageProgressProc progress,
                                        uintptr_t progressRefcon) = 0;
    virtual void ActiveAutoExposure() = 0;
    virtual void DeactiveAutoExposure() = 0;
    virtual unsigned long GetCurrentExposureTicks() = 0;
    virtual ~CLiveImageIF() = default;
};
