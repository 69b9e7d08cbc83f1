#pragma once
// Recording stand-ins for the application's interfaces, for tests of the framework: every slot call
// is kept in order with its arguments, and the answers are settable.

#include <string>
#include <vector>

#include "capture/framework/interfaces/CApplicationCallbackIF.h"
#include "capture/framework/interfaces/CCameraMgrCallbackIF.h"
#include "capture/framework/interfaces/CGalleryViewCallbackIF.h"
#include "capture/framework/interfaces/CLiveImageIF.h"
#include "capture/framework/CaptureFrameworkExport.h"

// One slot call: the slot number of the interface, its name, and its arguments (pointers, integers
// and reals in the order the slot takes them).
struct CAPTURE_EXPORT RecordedCall {
    int slot = 0;
    std::string name;
    std::vector<const void*> pointers;
    std::vector<long long> integers;
    std::vector<double> reals;
};

class CAPTURE_EXPORT CallRecorder {
public:
    const std::vector<RecordedCall>& Calls() const { return calls_; }
    // The names of the calls in order, for short comparisons.
    std::vector<std::string> Names() const;
    void Clear() { calls_.clear(); }

protected:
    RecordedCall& Record(int slot, const char* name);

private:
    std::vector<RecordedCall> calls_;
};

class CAPTURE_EXPORT FakeCameraMgrCallback : public CCameraMgrCallbackIF, public CallRecorder {
public:
    void CameraAttached(CCamera* camera) override;
    void CameraRemoved(CCamera* camera) override;
    void ContinueCamera(CCamera* camera) override;
};

class CAPTURE_EXPORT FakeApplicationCallback : public CApplicationCallbackIF, public CallRecorder {
public:
    CGImageRef GetLiveImage() override;
    void EnableCameraMenu(unsigned char on) override;
    CGraphicList* GetGraphicList() override;
    void StartCamera() override;
    void StopCamera() override;

    CGImageRef liveImage = nullptr;
    CGraphicList* graphicList = nullptr;
};

class CAPTURE_EXPORT FakeLiveImage : public CLiveImageIF, public CallRecorder {
public:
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
    int StartGetOptimalExposure(unsigned char optimizeGain, CLiveImageProgressProc progress,
                                uintptr_t progressRefcon) override;
    void ActiveAutoExposure() override;
    void DeactiveAutoExposure() override;
    unsigned long GetCurrentExposureTicks() override;

    // Answers; PrepareLiveImage writes the size when prepareWritesSize is set.
    bool prepareWritesSize = true;
    unsigned long height = 480;
    unsigned long width = 640;
    int startResult = 0;
    int optimalExposureResult = 0;
    unsigned long exposureTicks = 0;
};

class CAPTURE_EXPORT FakeGalleryViewCallback : public CGalleryViewCallbackIF, public CallRecorder {
public:
    void Gallery_ShowImage(const FSRef* file) override;
    void Gallery_ShowMovie(const FSRef* file) override;
    void Gallery_FreeImageAndMovie() override;
    bool IsDirty(ControlRef cell) override;

    bool dirty = false;
    // The files shown, copied at the call (the caller's FSRef may not outlive it).
    std::vector<FSRef> shownFiles;
};
