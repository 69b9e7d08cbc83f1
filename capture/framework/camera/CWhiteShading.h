#pragma once
// The white shading job: the camera takes its white table at 95 % of the given exposure and it is stored
// as the camera's block "whiteshading". A progress sheet (without cancel) is shown only for exposures above
// 800 ticks. Run from the main thread; one white shading job at a time.

#include <cstdint>
#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "stelmar/tvr.h"

class CCamera;
class CProgressWindow;

class CAPTURE_EXPORT CWhiteShading {
public:
    explicit CWhiteShading(CCamera* camera);
    ~CWhiteShading();
    CWhiteShading(const CWhiteShading&) = delete;
    CWhiteShading& operator=(const CWhiteShading&) = delete;

    // The camera result code: 0, the first failing library call's code, 7 when there is no memory for the
    // table, or the block write's error. The camera's white shading becomes available only when all succeeded.
    long DoCalibration(unsigned long ms);

    // The exposure the reference is taken with, in ticks (set by DoCalibration).
    unsigned long GetExposureTicks() const { return params_.exposureTicks; }

    // The library's progress (its thread): handed to the main thread's sheet when there is one; answers 0.
    static int32_t ProgressCallback_Calibration(int32_t done, int32_t total, void* refcon);

    // Exposures above this many ticks get the progress sheet.
    static constexpr unsigned long kSheetTicks = 800;

private:
    long StartAsTask();
    static long Task(void* parameter);
    long GetAndSaveWhiteRef();
    static void* MyMPRemoteProcedure(void* parameter);
    static void Callback_Cancel(void* reference);

    CCamera* camera_;
    std::unique_ptr<CProgressWindow> sheet_;
    tvrAcquisParams params_{};
};
