/*
 * Drives one camera, named by its guid, through the tvr library and keeps what belongs to it
 * between sessions. Opening puts the stored white balance, shading references and scanner tables
 * back into the library; a block that is absent or refused is passed over and does not fail the
 * opening. Most other methods add the guid, forward the call and return the library's code, with 0
 * for success. Stored blocks go through CCameraFile, while settings and balance travel in a
 * dictionary through the two base classes.
 */
#include "capture/framework/camera/CCamera.h"

#include <cstdlib>
#include <cstring>

#include "capture/framework/camera/CCameraFile.h"
#include "capture/framework/camera/CFirmware.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/toolkit/DebugLog.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/windows/CMessageWindow.h"

namespace {

// The stored scanner tables and where each goes in the library's record.
struct ScannerBlock {
    CFStringRef name;
    // Counted in bytes from the start of the bytes member of tvrScannerPositions.
    size_t offset;
    // Both the length copied and the least a stored block must have; what a longer block holds
    // beyond it is ignored.
    size_t bytes;
};
const ScannerBlock kScannerBlocks[] = {{CFSTR("scanner4"), TVR_SCANNER_TABLE4, 8},
                                       {CFSTR("scanner9"), TVR_SCANNER_TABLE9, 18},
                                       {CFSTR("scanner16"), TVR_SCANNER_TABLE16, 32},
                                       {CFSTR("scanner36"), TVR_SCANNER_TABLE36, 72}};

// A null rectangle becomes 0, 0, 0, 0, so callers may pass on an optional region unchecked.
tvrRect toTvr(const Rect* r) {
    tvrRect t{};
    if (r) {
        t.top = r->top;
        t.left = r->left;
        t.bottom = r->bottom;
        t.right = r->right;
    }
    return t;
}

// An error gives a new empty string rather than null, so a failed query shows as blank text.
CFStringRef versionOrEmpty(tvrErr err, const tvrVERSION& v) {
    return err == TVR_NOERR ? VersionString(&v) : CFStringCreateMutable(kCFAllocatorDefault, 0);
}

}  // namespace

CCamera::CCamera(uint64_t guid, CFStringRef modelName, unsigned char bw, int liveIndex, int captureIndex,
                 int maxGain, CFStringRef serial)
    : CCameraData(CFSTR("CameraData"), modelName, serial),
      CCameraSettings(CFSTR("CameraSettings"), modelName, bw, liveIndex, captureIndex),
      guid_(guid),
      summary_(std::make_unique<tvrCameraTypeSummary>()),
      maxGain_(maxGain) {
    std::memset(summary_.get(), 0, sizeof(tvrCameraTypeSummary));
    if (tvrGetCameraTypeSummary(guid_, summary_.get()) != TVR_NOERR) {
        // Wiped again because the failed call may have filled part of the record; the model name
        // is then empty.
        std::memset(summary_.get(), 0, sizeof(tvrCameraTypeSummary));
    }
    // GetModelString reads the name as a C string, so it must end inside the array even if the
    // library filled it completely.
    summary_->model[sizeof summary_->model - 1] = 0;
}

CCamera::~CCamera() {
    CloseCamera();
}

// Only the opening itself and the first reading of the white balance can make this fail.
// Everything after them is optional, and its errors show at most in the two availability flags.
long CCamera::Open() {
    tvrErr err = tvrOpenCamera(guid_);
    if (err != TVR_NOERR) {
        return err;
    }
    // Must come before the stored balance is sent: these are the values ResetWhiteBalance and
    // ClearWhiteBalance go back to, and a later reading would return the stored balance instead.
    err = tvrGetCurrentWhiteBalance(guid_, &initialWhiteBalance_[0], &initialWhiteBalance_[1],
                                    &initialWhiteBalance_[2]);
    if (err != TVR_NOERR) {
        return err;
    }
    double r = 0, g = 0, b = 0;
    if (GetData_WhiteBalance(&r, &g, &b)) {
        tvrSetWhiteBalance(guid_, r, g, b);
    }
    void* data = nullptr;
    unsigned long size = 0;
    // The library takes a 32-bit length, so a larger block is left out instead of being cut by the
    // cast. The flag follows the library's answer, not the mere presence of a block.
    if (ReadData(CFSTR("blackshading"), &data, &size) == noErr && data && size > 0 && size <= 0xffffffffUL) {
        blackShadingAvailable_ = tvrRestoreBlackRef(guid_, data, static_cast<uint32_t>(size)) == TVR_NOERR;
    }
    // Reached after a failed read too, as free accepts null. The pointer and size are then cleared
    // so that nothing of this block is taken for the next one.
    std::free(data);
    data = nullptr;
    size = 0;
    if (ReadData(CFSTR("whiteshading"), &data, &size) == noErr && data && size > 0 && size <= 0xffffffffUL) {
        whiteShadingAvailable_ = tvrSetWhiteTable(guid_, data, static_cast<uint32_t>(size)) == TVR_NOERR;
    }
    std::free(data);
    for (const ScannerBlock& block : kScannerBlocks) {
        data = nullptr;
        size = 0;
        // A block shorter than its table is taken as absent: the library's table stays.
        if (ReadData(block.name, &data, &size) == noErr && data && size >= block.bytes) {
            tvrScannerPositions positions;
            std::memset(&positions, 0, sizeof positions);
            // The record holds all four tables, so it is read, changed in one place and written
            // back. That keeps the tables set by earlier passes: the pass for "scanner9" replaces
            // 18 bytes and leaves those of "scanner4" alone.
            if (tvrGetScannerPositions(guid_, &positions) == TVR_NOERR) {
                std::memcpy(positions.bytes + block.offset, data, block.bytes);
                tvrSetScannerPositions(guid_, &positions);
            }
        }
        std::free(data);
    }
    return 0;
}

long CCamera::OpenCamera() {
    const long err = Open();
    if (err == 0) {
        // The answer is not used, so a user who declines the update still gets an open camera.
        // Cooling is set afterwards because the update may close and reopen the camera.
        UpdateFirmware();
        tvrActivatePeltier(guid_, UseCooling.value ? TVR_PELTIER_ON : TVR_PELTIER_OFF);
    }
    return err;
}

void CCamera::CloseCamera() {
    // The cooler and the library's memory are dealt with first, while the guid still names an open
    // camera.
    tvrActivatePeltier(guid_, TVR_PELTIER_OFF);
    tvrFreeInternalMemory(guid_, 1);
    tvrCloseCamera(guid_);
}

void CCamera::ResetCamera(unsigned char bw, int liveIndex, int captureIndex) {
    // Comes first because the cooling call below uses the setting as it stands after the defaults.
    Default(bw, liveIndex, captureIndex);
    tvrActivatePeltier(guid_, UseCooling.value ? TVR_PELTIER_ON : TVR_PELTIER_OFF);
    for (const ScannerBlock& block : kScannerBlocks) {
        // The result is ignored, so a block that was not stored does not stop the reset. This
        // removes the stored copy; ResetScannerPositions is the call for the positions the library
        // holds.
        DeleteData(block.name);
    }
    DeleteData(CFSTR("blackshading"));
    DeleteData(CFSTR("whiteshading"));
    blackShadingAvailable_ = false;
    whiteShadingAvailable_ = false;
    ClearWhiteBalance();
    ResetData_BlackAdjustment();
}

// The caller releases the string. Bytes that are not valid UTF-8 make the first conversion return
// null, and MacRoman then takes them, since it has a character for each byte value: a lone 0x8A
// fails as UTF-8 but reads as a letter there.
CFStringRef CCamera::GetModelString() const {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, summary_->model, kCFStringEncodingUTF8);
    return s ? s : CFStringCreateWithCString(kCFAllocatorDefault, summary_->model, kCFStringEncodingMacRoman);
}

CFStringRef CCamera::GetSernumString() const {
    return GetCameraSerNumString(guid_);
}

CFStringRef CCamera::GetCameraString() const {
    CFMutableStringRef s = CFStringCreateMutable(kCFAllocatorDefault, 0);
    CFStringRef model = GetModelString();
    CFStringAppend(s, model);
    CFRelease(model);
    CFStringAppend(s, CFSTR(" - "));
    // Without a serial number the text ends after the dash. The test is also needed because
    // CFRelease must not be given null.
    if (CFStringRef serial = GetSernumString()) {
        CFStringAppend(s, serial);
        CFRelease(serial);
    }
    return s;
}

// Lower-case hexadecimal without leading zeros: a guid of 255 gives "0xff". The caller releases
// the string.
CFStringRef CCamera::GetGUIDString() const {
    return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("0x%llx"),
                                    static_cast<unsigned long long>(guid_));
}

CFStringRef CCamera::GetFirmwareString() const {
    tvrVERSION v;
    std::memset(&v, 0, sizeof v);
    return versionOrEmpty(tvrGetFirmwareVersionFromCamera(guid_, &v), v);
}

CFStringRef CCamera::GetFPGAString() const {
    tvrVERSION v;
    std::memset(&v, 0, sizeof v);
    return versionOrEmpty(static_cast<tvrErr>(GetVers_FPGA(&v)), v);
}

long CCamera::GetCameraInfo(tvrCamInfo* info) {
    return tvrGetCameraInfo(guid_, info);
}

long CCamera::GetImageInfo(tvrAcquisParams* params, tvrImageInfo* info) {
    return tvrGetAcquisitionInfo(guid_, params, info);
}

// Asks the library how large an image of the whole sensor would be in this mode and divides by the
// sensor's size: 2000 sensor columns that give 1000 image columns make x 0.5. With a null scale
// the call only tells whether both queries succeed.
long CCamera::GetScale(tvrAcqMode mode, CGPoint* scale) {
    tvrCamInfo info{};
    tvrErr err = tvrGetCameraInfo(guid_, &info);
    if (err != TVR_NOERR) {
        return err;
    }
    tvrAcquisParams params;
    std::memset(&params, 0, sizeof params);
    std::memcpy(params.tag, TVR_ACQUIS_TAG, 4);
    params.size = sizeof params;
    params.mode = mode;
    // The rectangle has 16-bit coordinates, so the sensor's sides must not exceed 32767.
    params.region = tvrRect{0, 0, static_cast<int16_t>(info.height), static_cast<int16_t>(info.width)};
    tvrImageInfo image{};
    err = tvrGetAcquisitionInfo(guid_, &params, &image);
    if (err != TVR_NOERR) {
        return err;
    }
    if (scale) {
        // A sensor reported as empty gives no scale rather than a division by zero.
        if (info.width <= 0 || info.height <= 0) {
            return TVR_PARAMERR;
        }
        scale->x = static_cast<float>(image.width) / static_cast<float>(info.width);
        scale->y = static_cast<float>(image.height) / static_cast<float>(info.height);
    }
    return 0;
}

// Answers 0 for null parameters and for a failed image query, which a caller cannot tell from a
// true 0.
unsigned long CCamera::MSecToTicks(tvrAcquisParams* params, unsigned long ms) {
    if (!params) {
        return 0;
    }
    // Holds large values at the 32-bit limit instead of letting them wrap: where unsigned long has
    // 64 bits, 5000000000 becomes 4294967295 and not 705032704.
    const uint32_t value = ms > 0xffffffffUL ? 0xffffffffu : static_cast<uint32_t>(ms);
    const int32_t live = params->liveExposure != 0;
    // For type 4 the conversion also needs the image width, which depends on the parameters, so
    // the library is asked for it first.
    if (GetCameraType() == 4) {
        tvrImageInfo info{};
        if (tvrGetAcquisitionInfo(guid_, params, &info) != TVR_NOERR) {
            return 0;
        }
        return tvrMSecToTicks4Drell(guid_, value, params->mode, live, info.width);
    }
    return tvrMSecToTicks(guid_, value, params->mode, live);
}

// The counterpart of MSecToTicks, with the same limit, the same extra query for type 4 and the
// same 0 when it cannot convert. Keep the two in step.
unsigned long CCamera::TicksToMSec(tvrAcquisParams* params, unsigned long ticks) {
    if (!params) {
        return 0;
    }
    const uint32_t value = ticks > 0xffffffffUL ? 0xffffffffu : static_cast<uint32_t>(ticks);
    const int32_t live = params->liveExposure != 0;
    if (GetCameraType() == 4) {
        tvrImageInfo info{};
        if (tvrGetAcquisitionInfo(guid_, params, &info) != TVR_NOERR) {
            return 0;
        }
        return tvrTicksToMSec4Drell(guid_, value, params->mode, live, info.width);
    }
    return tvrTicksToMSec(guid_, value, params->mode, live);
}

bool CCamera::IsAcquisitionModeSupported(tvrAcqMode mode) {
    return tvrIsAcquisitionModeSupported(guid_, mode) != 0;
}

// Returns the factor left for software to apply. If 4 is asked for and the camera settles on 2,
// the answer is 2; if the camera refuses the call, the whole gain comes back.
double CCamera::ApplyGain(double gain) {
    if (tvrSetGain(guid_, gain) != TVR_NOERR) {
        return gain;
    }
    // Starts at the wanted gain, so if the reading fails and leaves it untouched the answer is 1,
    // as though the camera had taken all of it.
    double set = gain;
    tvrGetGain(guid_, &set);
    // A camera that reports no gain at all leaves everything to software.
    return set > 0.0 ? gain / set : gain;
}

void CCamera::ResetGain() {
    tvrSetGain(guid_, 1.0);
}

void CCamera::ApplySaturation() {
    tvrSaturationControl c{1, Saturation.value};
    tvrActivateSaturationControl(guid_, &c);
}

void CCamera::ResetSaturation() {
    tvrSaturationControl c{0, 0.0};
    tvrActivateSaturationControl(guid_, &c);
}

// Grey mode and saturation share one library control, so the last call wins. Calling
// ApplySaturation while GrayMode is set would replace the -1.0 sent here; with grey mode off, the
// saturation setting is put back.
void CCamera::ApplyGrayMode() {
    if (GrayMode.value) {
        tvrSaturationControl c{1, -1.0};
        tvrActivateSaturationControl(guid_, &c);
    } else {
        ApplySaturation();
    }
}

void CCamera::ActivateExposureControl(const Rect* region, tvrExposureProc callback, void* refcon) {
    tvrExposureControl c{1, 0.3, toTvr(region), callback};
    tvrActivateExposureControl(guid_, &c, refcon);
}

// Sends an all-zero record, so the control goes off and the library is given neither a region nor
// a callback.
void CCamera::DectivateExposureControl() {
    tvrExposureControl c;
    std::memset(&c, 0, sizeof c);
    tvrActivateExposureControl(guid_, &c, nullptr);
}

namespace {
// Bundles the arguments because a task body takes a single pointer. It lives on the stack of
// GetOptimalExposureTime, which therefore must not return before the body has finished.
struct OptimalExposureTask {
    uint64_t guid;
    void* refcon;
    const tvrAcquisParams* params;
    tvrExposureControl control;
};
long optimalExposureBody(void* p) {
    auto* t = static_cast<OptimalExposureTask*>(p);
    return tvrGetOptimalExposureTime(t->guid, &t->control, t->params, t->refcon);
}
}  // namespace

long CCamera::GetOptimalExposureTime(const tvrAcquisParams* params, const Rect* region, tvrExposureProc callback,
                                     void* refcon) {
    OptimalExposureTask task{guid_, refcon, params, tvrExposureControl{0, 0.0, toTvr(region), callback}};
    return cameratask::RunAndWait(optimalExposureBody, &task);
}

long CCamera::StartAcquisition(tvrAcquisParams* params, tvrImg** image) {
    return tvrAcquire(guid_, params, image, 1);
}

long CCamera::StartFastAcquisition(tvrAcquisParams* params, tvrImg* image) {
    return tvrGrab(guid_, params, image);
}

long CCamera::ModifyLiveImage(tvrAcquisParams* params) {
    return tvrModifyLiveAcquisParams(guid_, params);
}

void CCamera::AbortAcquisition() {
    tvrAbortAcquisition(guid_);
}

// The values passed in are not what gets stored. The library works out its own balance from them,
// and that is read back and kept for the next Open. If the reading fails, the stored balance stays
// as it was and the call still reports success.
long CCamera::SetWhiteBalance(double r, double g, double b) {
    tvrErr err = tvrSetImageWhiteBalance(guid_, r, g, b);
    if (err != TVR_NOERR) {
        return err;
    }
    double fr = 1, fg = 1, fb = 1;
    if (tvrGetCurrentWhiteBalance(guid_, &fr, &fg, &fb) == TVR_NOERR) {
        SetData_WhiteBalance(fr, fg, fb);
    }
    return err;
}

// Sends the balance that Open read from the camera, as ClearWhiteBalance does; the two differ only
// in what they do to the stored data. Both need Open to have got past that reading.
void CCamera::ResetWhiteBalance() {
    ResetData_WhiteBalance();
    tvrSetWhiteBalance(guid_, initialWhiteBalance_[0], initialWhiteBalance_[1], initialWhiteBalance_[2]);
}

void CCamera::ClearWhiteBalance() {
    ClearData_WhiteBalance();
    tvrSetWhiteBalance(guid_, initialWhiteBalance_[0], initialWhiteBalance_[1], initialWhiteBalance_[2]);
}

// Changes the stored value only; nothing is sent to the camera here.
void CCamera::SetBlackAdjustment(double value) {
    SetData_BlackAdjustment(value);
}

// With no value stored the answer is 0.0, the same as for a stored 0.0.
double CCamera::GetBlackAdjustment() const {
    double v = 0.0;
    return GetData_BlackAdjustment(&v) ? v : 0.0;
}

void CCamera::ResetBlackAdjustment() {
    ResetData_BlackAdjustment();
}

// Leaves the UseCooling setting alone, so the next OpenCamera or ResetCamera goes back to that
// setting.
void CCamera::ActivateCooling(unsigned char on) {
    tvrActivatePeltier(guid_, on);
}

bool CCamera::IsCoolingSupported() {
    const int type = GetCameraType();
    // The type is tested first, so the library is queried only for types 2 and 3.
    return (type == 2 || type == 3) && tvrActivatePeltier(guid_, TVR_PELTIER_QUERY) == TVR_NOERR;
}

long CCamera::CalibrateScanner(tvrAcquisParams* params, tvrPiezoCalibSet* set, tvrScannerProgressProc progress,
                               void* refcon) {
    return tvrCalibrateScanner(guid_, params, set, progress, refcon);
}
long CCamera::GetScannerPositions(tvrScannerPositions* positions) {
    return tvrGetScannerPositions(guid_, positions);
}
long CCamera::SetScannerPositions(tvrScannerPositions* positions) {
    return tvrSetScannerPositions(guid_, positions);
}
long CCamera::ResetScannerPositions() {
    return tvrResetScannerPositions(guid_);
}
long CCamera::GetBlackRef(tvrProgressProc progress, void* refcon) {
    return tvrGetBlackRef(guid_, progress, refcon);
}
long CCamera::GetBlackRefLength(unsigned int* length) {
    // Starts at 0 and is handed out even on an error, so callers must check the result before they
    // use the length.
    uint32_t n = 0;
    const tvrErr err = tvrGetBlackRefLength(guid_, &n);
    if (length) {
        *length = n;
    }
    return err;
}
long CCamera::SaveBlackRef(void* buffer, unsigned int length) {
    return tvrSaveBlackRef(guid_, buffer, length);
}
long CCamera::GetWhiteRef(unsigned long ticks, tvrProgressProc progress, void* refcon) {
    // Held at the 32-bit limit, as in MSecToTicks.
    return tvrGetWhiteRef(guid_, ticks > 0xffffffffUL ? 0xffffffffu : static_cast<uint32_t>(ticks), progress, refcon);
}
long CCamera::GetWhiteRefLength(unsigned int* length) {
    uint32_t n = 0;
    const tvrErr err = tvrGetWhiteRefLength(guid_, &n);
    if (length) {
        *length = n;
    }
    return err;
}
long CCamera::GetWhiteTable(void* buffer, unsigned int length) {
    return tvrGetWhiteTable(guid_, buffer, length);
}

// On success the caller owns the data and frees it with std::free, as Open does. The key, model
// name and serial number together pick the block, so reading, writing, testing and deleting must
// all build them alike.
long CCamera::ReadData(CFStringRef key, void** data, unsigned long* size) {
    CCameraFile file(key, CCameraData::GetModelName(), GetSerialNumber());
    return file.Read(data, size);
}

long CCamera::WriteData(CFStringRef key, const void* data, unsigned long size) {
    CCameraFile file(key, CCameraData::GetModelName(), GetSerialNumber());
    return file.Write(data, size);
}

bool CCamera::HasData(CFStringRef key, double* date) {
    CCameraFile file(key, CCameraData::GetModelName(), GetSerialNumber());
    return file.FileExists(date);
}

long CCamera::DeleteData(CFStringRef key) {
    CCameraFile file(key, CCameraData::GetModelName(), GetSerialNumber());
    return file.Delete();
}

// False only when the user declines an offered update. No update needed, a finished one and a
// failed one all answer true.
bool CCamera::UpdateFirmware() {
    CFirmware firmware(guid_);
    CFStringRef cameraVersion = nullptr;
    CFStringRef dataVersion = nullptr;
    bool answer = true;
    if (firmware.NeedsFirmwareUpdate(&cameraVersion, &dataVersion)) {
        if (firmware.AskUserToUpdate(cameraVersion, dataVersion)) {
            const long err = firmware.DoUpdate();
            // Not shown to the user; the camera may now be closed, so it goes to the log.
            if (err != 0) {
                DebugStream() << "Camera: firmware update or reopening failed (" << int(err) << ")\n";
            }
        } else {
            answer = false;
        }
    }
    // Released on every path, since the version strings may have been filled in even when no
    // update is needed.
    if (cameraVersion) {
        CFRelease(cameraVersion);
    }
    if (dataVersion) {
        CFRelease(dataVersion);
    }
    return answer;
}

void CCamera::Save(CFMutableDictionaryRef dict) {
    CCameraSettings::Save(dict);
    CCameraData::Save(dict);
}

// The two halves are loaded independently: missing settings bring an alert, and the balance is
// still tried. Each alert runs before its message is released.
void CCamera::Load(CFDictionaryRef dict) {
    if (!CCameraSettings::Load(dict)) {
        CFStringRef message = ErrorString_System(kNoCameraSettings_Error);
        CMessageWindow alert{};
        alert.Ok_Alert(message, nullptr, true);
        CFRelease(message);
    }
    if (!CCameraData::Load(dict)) {
        CFStringRef message = ErrorString_System(kNoCameraBalance_Error);
        CMessageWindow alert{};
        alert.Ok_Alert(message, nullptr, true);
        CFRelease(message);
    } else {
        // A balance that was loaded goes to the camera at once; without one the camera keeps its
        // present balance.
        double r = 0, g = 0, b = 0;
        if (GetData_WhiteBalance(&r, &g, &b)) {
            tvrSetWhiteBalance(guid_, r, g, b);
        }
    }
}
