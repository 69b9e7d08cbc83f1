#pragma once
// The black shading job: the camera takes its black reference while a progress sheet with a cancel button
// shows the library's progress; the reference is stored as the camera's block "blackshading". Run from
// the main thread; one black shading job at a time.

#include <cstdint>
#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"

class CCamera;
class CProgressWindow;

class CAPTURE_EXPORT CBlackShading {
public:
    explicit CBlackShading(CCamera* camera);
    ~CBlackShading();
    CBlackShading(const CBlackShading&) = delete;
    CBlackShading& operator=(const CBlackShading&) = delete;

    // The camera result code: 0, the first failing library call's code, 7 when there is no memory for the
    // reference, or the block write's error. The camera's black shading becomes available only when both
    // the copy and the write succeeded.
    long DoCalibration();

    // The library's progress (its thread): handed to the main thread's sheet; answers 0.
    static int32_t ProgressCallback_Calibration(int32_t done, int32_t total, void* refcon);

private:
    long StartAsTask();
    static long Task(void* parameter);
    long GetAndSaveBlackRef();
    static void* MyMPRemoteProcedure(void* parameter);
    static void Callback_Cancel(void* reference);

    CCamera* camera_;
    std::unique_ptr<CProgressWindow> sheet_;  // from the sheet's making to the job's end
};
