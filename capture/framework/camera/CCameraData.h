#pragma once
// The data of one camera: its white balance and black adjustment, each absent until set, stored as
// {"CameraData": {values present}} in the file named after the model and the serial number. Other
// writers' keys in that file stay. Read when built, written when destroyed. Main thread.

#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/prefs/CPrefsKey.h"
#include "capture/framework/prefs/CPrefsValues.h"

class CAPTURE_EXPORT CCameraData : public CPrefsFile, public CPrefsKey {
public:
    CCameraData(CFStringRef key, CFStringRef modelName, CFStringRef serialNumber);
    CCameraData(const CCameraData&) = delete;
    CCameraData& operator=(const CCameraData&) = delete;
    ~CCameraData() override;

    void SetData_WhiteBalance(double r, double g, double b);
    void SetData_BlackAdjustment(double value);
    bool GetData_WhiteBalance(double* r, double* g, double* b) const;
    bool GetData_BlackAdjustment(double* value) const;
    void ResetData_WhiteBalance();
    void ClearData_WhiteBalance();
    void ResetData_BlackAdjustment();

    CFStringRef MakeBaseNameString() const;  // new: model "_" serial
    CFStringRef MakeFileNameString() const;  // new, sanitised, with the extension; null when refused

    OSStatus Read();
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    OSStatus Write();
    // The values under the base name in a settings file.
    void Save(CFMutableDictionaryRef dict) const;
    bool Load(CFDictionaryRef dict);

    CFStringRef GetModelName() const { return modelName_; }
    CFStringRef GetSerialNumber() const { return serialNumber_; }

private:
    std::unique_ptr<CPrefsVal_Color> whiteBalance_;
    std::unique_ptr<CPrefsVal_Double> blackAdjustment_;
    CFStringRef modelName_;     // owned
    CFStringRef serialNumber_;  // owned
};
