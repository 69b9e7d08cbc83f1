/*
 * Takes the camera's black reference on a task beside a progress sheet, then stores the result
 * with the camera. DoCalibration makes the sheet, StartAsTask hands Task to the runner and waits
 * for it, and GetAndSaveBlackRef does the work there. Progress comes back through one record
 * shared by the whole file, which is why two jobs must not overlap.
 */
#include "capture/framework/camera/CBlackShading.h"

#include <cstdlib>

#include "capture/framework/camera/CCamera.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/camera/CalibrationJob.h"
#include "platform/carbon/Multiprocessing.h"

namespace {

// Carries one progress step from the library's thread to the main thread. The remote call is
// synchronous, so the record is not written again before the main thread has read it.
struct ProgressRecord {
    int32_t done;
    int32_t total;
    CBlackShading* job;
    CProgressWindow* sheet;
};
ProgressRecord sProgress{};

}  // namespace

CBlackShading::CBlackShading(CCamera* camera) : camera_(camera) {}

CBlackShading::~CBlackShading() = default;

long CBlackShading::DoCalibration() {
    if (!camera_)
        return TVR_PARAMERR;
    sheet_ = calibration::MakeSheet("k_BlackShadingTitel_Key", true, Callback_Cancel, this);
    const long err = StartAsTask();
    calibration::CloseSheet(sheet_);
    return err;
}

long CBlackShading::StartAsTask() {
    sProgress = ProgressRecord{0, 0, this, sheet_.get()};
    const long err = cameratask::RunAndWait(Task, this);
    // Cleared before DoCalibration closes the sheet, so that a late progress step finds no sheet
    // and does nothing.
    sProgress.sheet = nullptr;
    return err;
}

long CBlackShading::Task(void* parameter) {
    return static_cast<CBlackShading*>(parameter)->GetAndSaveBlackRef();
}

long CBlackShading::GetAndSaveBlackRef() {
    long err = camera_->GetBlackRef(ProgressCallback_Calibration, this);
    if (err != 0)
        return err;
    unsigned int length = 0;
    err = camera_->GetBlackRefLength(&length);
    if (err != 0)
        return err;
    void* buffer = calibration::NewBuffer(length);
    if (!buffer)
        return TVR_NOMEMERR;
    err = camera_->SaveBlackRef(buffer, length);
    // The block is written only from a copy that succeeded, so a failed copy does not reach the
    // stored reference.
    if (err == 0)
        err = camera_->WriteData(CFSTR("blackshading"), buffer, length);
    if (err == 0)
        camera_->SetBlackShadingAvailable(true);
    std::free(buffer);
    return err;
}

void* CBlackShading::MyMPRemoteProcedure(void* parameter) {
    auto* record = static_cast<ProgressRecord*>(parameter);
    if (record->sheet)
        record->sheet->SetProgress(record->done, record->total);
    return nullptr;
}

int32_t CBlackShading::ProgressCallback_Calibration(int32_t done, int32_t total, void* refcon) {
    sProgress.done = done;
    sProgress.total = total;
    sProgress.job = static_cast<CBlackShading*>(refcon);
    MPRemoteCall(MyMPRemoteProcedure, &sProgress, kMPOwningProcessRemoteContext);
    return 0;
}

// Only asks the library to abort. The sheet stays until the task has returned and DoCalibration
// closes it.
void CBlackShading::Callback_Cancel(void* reference) {
    static_cast<CBlackShading*>(reference)->camera_->AbortAcquisition();
}
