/*
 * Takes a white reference with the camera and keeps the resulting table as a block of that camera.
 * DoCalibration prepares the parameters and perhaps a sheet, StartAsTask puts the sheet into the
 * file-wide progress record and waits, and GetAndSaveWhiteRef does the camera work inside the
 * task. Progress travels back through the same record, so the sheet is drawn on the main thread
 * only. Every instance shares that record, which is why two jobs must not overlap.
 */
#include "capture/framework/camera/CWhiteShading.h"

#include <cstdlib>
#include <cstring>

#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/camera/CalibrationJob.h"
#include "platform/carbon/Multiprocessing.h"

namespace {

// One progress step on its way to the main thread (the remote call is synchronous).
struct WhiteProgressRecord {
    int32_t done;
    int32_t total;
    CWhiteShading* job;
    CProgressWindow* sheet;
};
WhiteProgressRecord sWhiteProgress{};

}  // namespace

CWhiteShading::CWhiteShading(CCamera* camera) : camera_(camera) {}

CWhiteShading::~CWhiteShading() = default;

long CWhiteShading::DoCalibration(unsigned long ms) {
    if (!camera_)
        return TVR_PARAMERR;
    std::memset(&params_, 0, sizeof params_);
    std::memcpy(params_.tag, TVR_ACQUIS_TAG, 4);
    params_.size = sizeof params_;
    params_.live = 0;
    params_.mode = TVR_MODE_FULL;
    params_.liveExposure = 0;
    // 95 % of the exposure, truncated; never 0 ticks.
    const unsigned long full = camera_->MSecToTicks(&params_, ms);
    // Truncation turns 10 ticks into 9 (9.5) and 1 tick into 0, which the next test raises to 1.
    unsigned long ticks = static_cast<unsigned long>(static_cast<double>(full) * 0.95);
    if (ticks == 0)
        ticks = 1;
    // Clamped, because a plain cast to the 32-bit field would wrap a huge exposure round to a
    // short one.
    params_.exposureTicks = ticks > 0xffffffffUL ? 0xffffffffu : static_cast<uint32_t>(ticks);

    // The limit applies to the reduced exposure: 843 ticks become 800 and get no sheet, 844 become
    // 801 and get one. Without a sheet the pointer stays null, which both StartAsTask and
    // CloseSheet accept.
    if (params_.exposureTicks > kSheetTicks)
        sheet_ = calibration::MakeSheet("k_WhiteShadingTitel_Key", false, Callback_Cancel, this);
    const long err = StartAsTask();
    calibration::CloseSheet(sheet_);
    return err;
}

long CWhiteShading::StartAsTask() {
    // Filled before the task exists, so the first progress step already finds its sheet.
    sWhiteProgress = WhiteProgressRecord{0, 0, this, sheet_.get()};
    const long err = cameratask::RunAndWait(Task, this);
    // Cleared before DoCalibration destroys the sheet, so the record never keeps a dangling
    // pointer.
    sWhiteProgress.sheet = nullptr;
    return err;
}

long CWhiteShading::Task(void* parameter) {
    return static_cast<CWhiteShading*>(parameter)->GetAndSaveWhiteRef();
}

long CWhiteShading::GetAndSaveWhiteRef() {
    long err = camera_->GetWhiteRef(params_.exposureTicks, ProgressCallback_Calibration, this);
    if (err != 0)
        return err;
    unsigned int length = 0;
    err = camera_->GetWhiteRefLength(&length);
    if (err != 0)
        return err;
    void* buffer = calibration::NewBuffer(length);
    if (!buffer)
        return TVR_NOMEMERR;
    err = camera_->GetWhiteTable(buffer, length);
    if (err == 0)
        err = camera_->WriteData(CFSTR("whiteshading"), buffer, length);
    if (err == 0)
        camera_->SetWhiteShadingAvailable(true);
    std::free(buffer);
    return err;
}

void* CWhiteShading::MyMPRemoteProcedure(void* parameter) {
    auto* record = static_cast<WhiteProgressRecord*>(parameter);
    if (record->sheet)
        record->sheet->SetProgress(record->done, record->total);
    return nullptr;
}

// The main thread serves the remote call from the wait loop in RunAndWait. The sheet pointer is
// left as StartAsTask set it.
int32_t CWhiteShading::ProgressCallback_Calibration(int32_t done, int32_t total, void* refcon) {
    sWhiteProgress.done = done;
    sWhiteProgress.total = total;
    sWhiteProgress.job = static_cast<CWhiteShading*>(refcon);
    MPRemoteCall(MyMPRemoteProcedure, &sWhiteProgress, kMPOwningProcessRemoteContext);
    return 0;
}

void CWhiteShading::Callback_Cancel(void* reference) {
    static_cast<CWhiteShading*>(reference)->camera_->AbortAcquisition();
}
