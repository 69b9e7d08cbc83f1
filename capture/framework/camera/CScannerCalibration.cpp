/*
 * Calibrates the scanner of one camera for one scan mode and stores the resulting positions in the
 * camera. DoCalibration keeps the request in members, shows a sheet with a cancel button and waits
 * while a task runs GetAndSaveCalibration. Progress goes from ProgressCallback through the record
 * sScannerProgress and a remote call to the sheet, so one calibration may run at a time.
 * Cancelling sets an atomic flag and aborts the acquisition; the task reads the flag once the
 * library returns.
 */
#include "capture/framework/camera/CScannerCalibration.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/camera/CalibrationJob.h"
#include "platform/carbon/Multiprocessing.h"

namespace {

constexpr double kTolerance = 0.05;  // pixels, both axes

// Type 2 is the colour scanner (four scan modes), type 3 the monochrome one (the two finer modes).
constexpr CScannerCalibration::Table kTables[] = {
    {2, TVR_MODE_SCAN4, 4, TVR_SCANNER_TABLE4, "scanner4"},   {2, TVR_MODE_SCAN9, 9, TVR_SCANNER_TABLE9, "scanner9"},
    {2, TVR_MODE_SCAN16, 16, TVR_SCANNER_TABLE16, "scanner16"}, {2, TVR_MODE_SCAN36, 36, TVR_SCANNER_TABLE36, "scanner36"},
    {3, TVR_MODE_SCAN16, 4, TVR_SCANNER_TABLE4, "scanner4"},  {3, TVR_MODE_SCAN36, 9, TVR_SCANNER_TABLE9, "scanner9"},
};

// Toward zero, then held within 16 bits (NaN: 0).
int16_t toInt16(double v) {
    // NaN is unequal to itself. This test and the range tests come before the cast, because
    // converting a double that does not fit is undefined.
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<int16_t>(v);
}

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

struct ScannerProgressRecord {
    int32_t done;
    int32_t total;
    CScannerCalibration* job;
    CProgressWindow* sheet;
};
ScannerProgressRecord sScannerProgress{};

}  // namespace

CScannerCalibration::CScannerCalibration(CCamera* camera) : camera_(camera) {}

CScannerCalibration::~CScannerCalibration() = default;

const CScannerCalibration::Table* CScannerCalibration::FindTable(int type, tvrAcqMode mode) {
    // The mode alone does not decide: TVR_MODE_SCAN16 means 16 positions for type 2 but 4 for type
    // 3.
    for (const Table& t : kTables)
        if (t.type == type && t.mode == mode)
            return &t;
    return nullptr;
}

long CScannerCalibration::DoCalibration(unsigned long ticks, tvrAcqMode mode, CGRect rectangle) {
    if (!camera_)
        return TVR_PARAMERR;
    ticks_ = ticks;
    mode_ = mode;
    // Rounds outward to whole pixels: x from 0.5 to 10.5 becomes 0 to 11, width 11. The size alone
    // is used later, since the region is centred on the sensor.
    rectangle_ = CGRectIntegral(rectangle);
    // Reset before the sheet appears; done later, it could wipe out an early cancel.
    cancelled_.store(false);
    sheet_ = calibration::MakeSheet("k_ScannerCalibration_Title_Key", true, Callback_Cancel, this);
    const long err = StartAsTask();
    calibration::CloseSheet(sheet_);
    return err;
}

long CScannerCalibration::StartAsTask() {
    sScannerProgress = ScannerProgressRecord{0, 0, this, sheet_.get()};
    const long err = cameratask::RunAndWait(Task, this);
    sScannerProgress.sheet = nullptr;
    return err;
}

long CScannerCalibration::Task(void* parameter) {
    return static_cast<CScannerCalibration*>(parameter)->GetAndSaveCalibration();
}

long CScannerCalibration::GetAndSaveCalibration() {
    const int16_t w = toInt16(rectangle_.size.width);
    const int16_t h = toInt16(rectangle_.size.height);

    tvrPiezoCalibSet set;
    std::memset(&set, 0, sizeof set);
    tvrScannerPositions positions;
    std::memset(&positions, 0, sizeof positions);
    std::memset(&params_, 0, sizeof params_);
    std::memcpy(params_.tag, TVR_ACQUIS_TAG, 4);
    params_.size = sizeof params_;
    params_.live = 0;
    params_.mode = mode_;
    // Held at the 32-bit maximum; a plain cast would turn 0x100000000 into 0.
    params_.exposureTicks = ticks_ > 0xffffffffUL ? 0xffffffffu : static_cast<uint32_t>(ticks_);

    tvrCamInfo info;
    std::memset(&info, 0, sizeof info);
    long err = camera_->GetCameraInfo(&info);
    if (err != 0)
        return err;
    // Centred on the sensor, integer halves.
    const int64_t left = int64_t(info.width / 2) - int64_t(w / 2);
    const int64_t top = int64_t(info.height / 2) - int64_t(h / 2);
    // Example: a sensor width of 1360 and w 301 give left 680 - 150 = 530 and right 831, so an odd
    // size is kept. A rectangle larger than the sensor gives a negative left or top.
    params_.region.left = clamp16(left);
    params_.region.top = clamp16(top);
    params_.region.right = clamp16(left + w);
    params_.region.bottom = clamp16(top + h);

    set.iterations = 15;
    set.word4 = 1;
    set.toleranceX = kTolerance;
    set.toleranceY = kTolerance;
    set.word40 = 2;

    err = camera_->CalibrateScanner(&params_, &set, ProgressCallback, this);
    // Tested before err, so a cancel gives TVR_ABORTERR whatever the library returned, and the
    // steps below are skipped.
    if (cancelled_.load())
        return TVR_ABORTERR;
    if (err != 0)
        return err;
    // The present positions are read first because SetScannerPositions is given the whole set: the
    // copy below replaces one mode's part and the rest goes back as it was.
    err = camera_->GetScannerPositions(&positions);
    if (err != 0)
        return err;
    const Table* table = FindTable(camera_->GetCameraType(), mode_);
    if (table)
        std::memcpy(positions.bytes + table->offset, set.positions, size_t(table->positions) * 2);
    err = camera_->SetScannerPositions(&positions);
    if (err != 0)
        return err;
    if (!table)
        return 0;
    CFStringRef block = CFStringCreateWithCString(kCFAllocatorDefault, table->block, kCFStringEncodingASCII);
    // Two bytes for a position: "scanner9" stores 18 bytes, the same ones just set.
    err = camera_->WriteData(block, positions.bytes + table->offset, static_cast<unsigned long>(table->positions) * 2);
    CFRelease(block);
    return err;
}

void* CScannerCalibration::MyMPRemoteProcedure(void* parameter) {
    auto* record = static_cast<ScannerProgressRecord*>(parameter);
    if (record->sheet)
        record->sheet->SetProgress(record->done, record->total);
    return nullptr;
}

int32_t CScannerCalibration::ProgressCallback(int32_t done, int32_t total, double x, double y, void* refcon) {
    sScannerProgress.done = done;
    sScannerProgress.total = total;
    sScannerProgress.job = static_cast<CScannerCalibration*>(refcon);
    MPRemoteCall(MyMPRemoteProcedure, &sScannerProgress, kMPOwningProcessRemoteContext);
    // Both must be within tolerance: 0.04 and 0.05 give 1, 0.04 and 0.06 give 0.
    return x <= kTolerance && y <= kTolerance ? 1 : 0;
}

void CScannerCalibration::Callback_Cancel(void* reference) {
    auto* self = static_cast<CScannerCalibration*>(reference);
    // Set before the abort, so the task finds the flag when CalibrateScanner returns because of
    // it.
    self->cancelled_.store(true);
    self->camera_->AbortAcquisition();
}
