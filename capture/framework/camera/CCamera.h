#pragma once
// One attached camera of a known model: the only code that talks to cameras. It keeps the GUID, the type
// summary, the white balance found at open and which shading references are active, and through its bases
// the model's settings and the camera's data. Building it reads both files; destroying it closes the
// camera and writes them. Main thread; the callbacks handed to the library run on the library's threads.

#include <cstdint>
#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/camera/CCameraData.h"
#include "capture/framework/camera/CCameraSettings.h"
#include "capture/framework/interfaces/CSettingsCameraIF.h"
#include "capture/framework/prefs/CObjectList.h"
#include "platform/carbon/MacTypes.h"
#include "platform/quartz/CGGeometry.h"
#include "stelmar/tvr.h"

class CAPTURE_EXPORT CCamera : public CCameraData, public CCameraSettings, public CListObject, public CSettingsCameraIF {
public:
    CCamera(uint64_t guid, CFStringRef modelName, unsigned char bw, int liveIndex, int captureIndex, int maxGain,
            CFStringRef serial);
    ~CCamera() override;

    // 0, or the code of tvrOpenCamera or tvrGetCurrentWhiteBalance (nothing else fails it).
    long Open();
    // Open, then the firmware check and the cooling; the result of Open.
    long OpenCamera();
    void CloseCamera();
    // The model's defaults; stored blocks, white balance and black adjustment are dropped.
    void ResetCamera(unsigned char bw, int liveIndex, int captureIndex);

    CFStringRef GetModelString() const;    // new
    CFStringRef GetSernumString() const;   // new or null
    CFStringRef GetCameraString() const;   // new: model " - " serial
    CFStringRef GetGUIDString() const;     // new: "0x" and lower-case hex without padding
    CFStringRef GetFirmwareString() const; // new; empty when the version cannot be read
    CFStringRef GetFPGAString() const;     // new; empty when the version cannot be read
    int GetCameraType() const { return summary_->type; }
    int GetCameraSubType() const { return summary_->subtype; }
    bool IsBWCamera() const { return summary_->colour == 0; }
    uint64_t GetGUID() const { return guid_; }
    int GetMaxGain() const { return maxGain_; }
    bool IsBlackShadingAvailable() const { return blackShadingAvailable_; }
    bool IsWhiteShadingAvailable() const { return whiteShadingAvailable_; }
    void SetBlackShadingAvailable(bool on) { blackShadingAvailable_ = on; }
    void SetWhiteShadingAvailable(bool on) { whiteShadingAvailable_ = on; }

    long GetCameraInfo(tvrCamInfo* info);
    long GetImageInfo(tvrAcquisParams* params, tvrImageInfo* info);
    // Image size over sensor size; on failure the code and the scale untouched.
    long GetScale(tvrAcqMode mode, CGPoint* scale);
    // By the block's mode and live flag; type 4 goes through the image width (0 when it cannot be had).
    unsigned long MSecToTicks(tvrAcquisParams* params, unsigned long ms);
    unsigned long TicksToMSec(tvrAcquisParams* params, unsigned long ticks);
    bool IsAcquisitionModeSupported(tvrAcqMode mode);

    // The factor left for software gain: 1 when the camera set g exactly, g when it refused.
    double ApplyGain(double gain);
    void ResetGain();
    void ApplySaturation();
    void ResetSaturation();
    void ApplyGrayMode();
    void ActivateExposureControl(const Rect* region, tvrExposureProc callback, void* refcon);
    void DectivateExposureControl();
    // Runs the measurement in a task while the main thread serves remote calls and timers only.
    long GetOptimalExposureTime(const tvrAcquisParams* params, const Rect* region, tvrExposureProc callback,
                                void* refcon);
    long StartAcquisition(tvrAcquisParams* params, tvrImg** image);
    long StartFastAcquisition(tvrAcquisParams* params, tvrImg* image);
    long ModifyLiveImage(tvrAcquisParams* params);
    void AbortAcquisition();

    long SetWhiteBalance(double r, double g, double b);
    // Both drop the stored white balance and set the one found at open again.
    void ResetWhiteBalance();
    void ClearWhiteBalance();
    void SetBlackAdjustment(double value);
    double GetBlackAdjustment() const;
    void ResetBlackAdjustment();
    void SetBlackAdjustment_Fluorescence(double value) { fluorescenceBlack_ = value; }
    double GetBlackAdjustment_Fluorescence() const { return fluorescenceBlack_; }
    void ResetBlackAdjustment_Fluorescence() { fluorescenceBlack_ = 0.0; }
    void ActivateCooling(unsigned char on);
    bool IsCoolingSupported();

    long CalibrateScanner(tvrAcquisParams* params, tvrPiezoCalibSet* set, tvrScannerProgressProc progress,
                          void* refcon);
    long GetScannerPositions(tvrScannerPositions* positions);
    long SetScannerPositions(tvrScannerPositions* positions);
    long ResetScannerPositions();
    long GetBlackRef(tvrProgressProc progress, void* refcon);
    long GetBlackRefLength(unsigned int* length);
    long SaveBlackRef(void* buffer, unsigned int length);
    long GetWhiteRef(unsigned long ticks, tvrProgressProc progress, void* refcon);
    long GetWhiteRefLength(unsigned int* length);
    long GetWhiteTable(void* buffer, unsigned int length);

    // A named block of this camera (the caller frees what ReadData gives); the file operation's result.
    long ReadData(CFStringRef key, void** data, unsigned long* size);
    long WriteData(CFStringRef key, const void* data, unsigned long size);
    bool HasData(CFStringRef key, double* date);
    long DeleteData(CFStringRef key);

    // The firmware check and update; false only when the user declined an update.
    bool UpdateFirmware();

    // The camera's entries in a settings file: the settings under the model name, the data under
    // model "_" serial. Load shows the 3002 and 3003 sheets for missing entries and applies a loaded white
    // balance at once.
    void Save(CFMutableDictionaryRef dict) override;
    void Load(CFDictionaryRef dict) override;

    // Where the settings file's entries are told apart from the list element's.
    using CListObject::GetFromDict;
    using CListObject::PutToDict;

private:
    uint64_t guid_;
    double initialWhiteBalance_[3] = {1.0, 1.0, 1.0};
    bool blackShadingAvailable_ = false;
    bool whiteShadingAvailable_ = false;
    std::unique_ptr<tvrCameraTypeSummary> summary_;
    int maxGain_;
    double fluorescenceBlack_ = 0.0;
};
