#pragma once
// The piezo scanner calibration of one scan mode: the camera measures the scanner's shot positions in a
// region of the given size centred on the sensor; the measured table replaces the mode's table of the
// camera's positions and is stored as the mode's block ("scanner4", "scanner9", "scanner16", "scanner36").
// Run from the main thread; one scanner calibration at a time.

#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/quartz/CGGeometry.h"
#include "stelmar/tvr.h"

class CCamera;
class CProgressWindow;

class CAPTURE_EXPORT CScannerCalibration {
public:
    explicit CScannerCalibration(CCamera* camera);
    ~CScannerCalibration();
    CScannerCalibration(const CScannerCalibration&) = delete;
    CScannerCalibration& operator=(const CScannerCalibration&) = delete;

    // The camera result code: 0, 4 when the user cancelled (nothing is stored then), or the first failing
    // library call's or block write's code. Type and mode pairs without a table of their own write the
    // positions back unchanged and answer 0.
    long DoCalibration(unsigned long ticks, tvrAcqMode mode, CGRect rectangle);

    // The library's progress (its thread): handed to the sheet; answers 1 when both deviations are within
    // the tolerance of 0.05 pixels, else 0.
    static int32_t ProgressCallback(int32_t done, int32_t total, double x, double y, void* refcon);

    // One row of the table of measured positions: where they go in tvrScannerPositions and under which block.
    struct Table {
        int type;
        tvrAcqMode mode;
        int positions;
        int offset;
        const char* block;
    };
    // The row of a camera type and mode, or null.
    static const Table* FindTable(int type, tvrAcqMode mode);

private:
    long StartAsTask();
    static long Task(void* parameter);
    long GetAndSaveCalibration();
    static void* MyMPRemoteProcedure(void* parameter);
    static void Callback_Cancel(void* reference);

    CCamera* camera_;
    std::unique_ptr<CProgressWindow> sheet_;
    tvrAcquisParams params_{};
    // Written by the sheet's cancel on the main thread while the task reads it.
    std::atomic<bool> cancelled_{false};
    // Set before the task starts, read-only while it runs.
    tvrAcqMode mode_ = TVR_MODE_FULL;
    unsigned long ticks_ = 0;
    CGRect rectangle_{};
};
