#pragma once
// The settings of one camera model, shared by every camera of the model: {"CameraSettings": {values}} in
// the file named after the model. Read when built, written when destroyed. "ScannerCalibrationRect" is
// neither written nor read: it always holds its default. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/prefs/CPrefsKey.h"
#include "capture/framework/prefs/CPrefsValues.h"

class CAPTURE_EXPORT CCameraSettings : public CPrefsFile, public CPrefsKey {
public:
    CCameraSettings(CFStringRef key, CFStringRef modelName, unsigned char monochrome, int liveIndex,
                    int captureIndex);
    CCameraSettings(const CCameraSettings&) = delete;
    CCameraSettings& operator=(const CCameraSettings&) = delete;
    ~CCameraSettings() override;

    void Default(unsigned char monochrome, int liveIndex, int captureIndex);
    // The model's file, when there is one and it holds "CameraSettings".
    void Read();
    // The file's result (0 = written); a model name that makes no file name gives bdNamErr.
    OSStatus Write();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // The values under the model name in a settings file.
    void Save(CFMutableDictionaryRef dict) const;
    bool Load(CFDictionaryRef dict);

    CFStringRef GetModelName() const { return modelName_; }

    CPrefsVal_Float Exposure;  // milliseconds
    CPrefsVal_Double Gain;
    CPrefsVal_Double Saturation;
    CPrefsVal_Long IndexCameraMode_Live;
    CPrefsVal_Long IndexCameraMode_Capture;
    CPrefsVal_Bool GrayMode;
    CPrefsVal_Bool UseCooling;
    CPrefsVal_Bool ShowScannerCalibrationRect;
    CPrefsVal_CGRect ScannerCalibrationRect;
    CPrefsVal_CGRect CropRect;
    CPrefsVal_Bool ApplyBlackShading;
    CPrefsVal_Bool ApplyWhiteShading;

private:
    CFStringRef modelName_;  // owned
};
