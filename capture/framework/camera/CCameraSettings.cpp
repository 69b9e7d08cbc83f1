/*
 * Keeps one camera model's settings in memory and moves them between the value members, a
 * dictionary and the model's own file. Building an object sets the defaults and then overlays what
 * the file holds; destroying it writes the values back. Read and Write handle the file and leave
 * the values to GetFromDict and PutToDict, which work on the sub-dictionary under the object's
 * key. Save and Load use the same pair one level deeper, under the model name, in a dictionary the
 * caller supplies.
 */
#include "capture/framework/camera/CCameraSettings.h"

#include "capture/framework/camera/CameraFileName.h"

CCameraSettings::CCameraSettings(CFStringRef key, CFStringRef modelName, unsigned char monochrome, int liveIndex,
                                 int captureIndex)
    : CPrefsKey(key),
      Exposure(CFSTR("Exposure")),
      Gain(CFSTR("Gain")),
      Saturation(CFSTR("Saturation")),
      IndexCameraMode_Live(CFSTR("IndexCameraMode_Live")),
      IndexCameraMode_Capture(CFSTR("IndexCameraMode_Capture")),
      GrayMode(CFSTR("GrayMode")),
      UseCooling(CFSTR("UseCooling")),
      ShowScannerCalibrationRect(CFSTR("ShowScannerCalibrationRect")),
      ScannerCalibrationRect(CFSTR("ScannerCalibrationRect")),
      CropRect(CFSTR("CropRect")),
      ApplyBlackShading(CFSTR("ApplyBlackShading")),
      ApplyWhiteShading(CFSTR("ApplyWhiteShading")),
      modelName_(camerafile::CopyOrEmpty(modelName)) {
    // The defaults come first because Read changes nothing when the file is absent or lacks this
    // object's key.
    Default(monochrome, liveIndex, captureIndex);
    Read();
}

CCameraSettings::~CCameraSettings() {
    Write();  // a failure here has nobody to tell
    // Write builds the file name from modelName_, so the name is released after it.
    CFRelease(modelName_);
}

void CCameraSettings::Default(unsigned char monochrome, int liveIndex, int captureIndex) {
    Exposure.value = 10.0f;
    Gain.value = 1.0;
    Saturation.value = 0.0;
    IndexCameraMode_Live.value = liveIndex;
    IndexCameraMode_Capture.value = captureIndex;
    GrayMode.value = monochrome ? 1 : 0;
    UseCooling.value = 0;
    ShowScannerCalibrationRect.value = 0;
    ScannerCalibrationRect.SetValue(CGRectMake(0, 0, 300, 300));
    CropRect.SetValue(CGRectMake(100, 100, 200, 300));
    ApplyBlackShading.value = 1;
    ApplyWhiteShading.value = 1;
}

void CCameraSettings::Read() {
    CFStringRef folder = camerafile::CopyFolderName();
    CFStringRef file = camerafile::CreateFileName(modelName_);
    CFDictionaryRef root = nullptr;
    if (file && ReadDictionary(folder, file, &root) == noErr && root) {
        GetFromDict(root);
    }
    // Released apart from the test above, so a dictionary handed back together with an error is
    // not leaked.
    if (root) {
        CFRelease(root);
    }
    if (file) {
        CFRelease(file);
    }
    CFRelease(folder);
}

OSStatus CCameraSettings::Write() {
    CFStringRef file = camerafile::CreateFileName(modelName_);
    // Tested before anything else is created, so this return has nothing to release.
    if (!file) {
        return bdNamErr;
    }
    CFStringRef folder = camerafile::CopyFolderName();
    CFMutableDictionaryRef root =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    PutToDict(root);
    OSStatus err = WriteDictionary(folder, file, camerafile::kFileType, camerafile::kFileCreator, root);
    CFRelease(root);
    CFRelease(folder);
    CFRelease(file);
    return err;
}

bool CCameraSettings::GetFromDict(CFDictionaryRef dict) {
    // A null dict and a dict without the key end alike: false, with the values untouched. own
    // belongs to dict, so it is not released.
    CFDictionaryRef own = dict ? CkeckDict(dict, GetKey()) : nullptr;
    if (!own) {
        return false;
    }
    Exposure.GetFromDict(own);
    Gain.GetFromDict(own);
    Saturation.GetFromDict(own);
    IndexCameraMode_Live.GetFromDict(own);
    IndexCameraMode_Capture.GetFromDict(own);
    GrayMode.GetFromDict(own);
    UseCooling.GetFromDict(own);
    ShowScannerCalibrationRect.GetFromDict(own);
    CropRect.GetFromDict(own);
    ApplyBlackShading.GetFromDict(own);
    ApplyWhiteShading.GetFromDict(own);
    return true;
}

void CCameraSettings::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFDictionaryRef old = CkeckDict(dict, GetKey());
    // An existing sub-dictionary is copied, so entries in it that this class does not know survive
    // and the values below are put on top. Write and Save pass a new, empty dictionary and so take
    // the second branch.
    CFMutableDictionaryRef own =
        old ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, old)
            : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks);
    Exposure.PutToDict(own);
    Gain.PutToDict(own);
    Saturation.PutToDict(own);
    IndexCameraMode_Live.PutToDict(own);
    IndexCameraMode_Capture.PutToDict(own);
    GrayMode.PutToDict(own);
    UseCooling.PutToDict(own);
    ShowScannerCalibrationRect.PutToDict(own);
    CropRect.PutToDict(own);
    ApplyBlackShading.PutToDict(own);
    ApplyWhiteShading.PutToDict(own);
    CFDictionarySetValue(dict, GetKey(), own);
    CFRelease(own);
}

void CCameraSettings::Save(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef sub =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    PutToDict(sub);
    // The result is nested as model name, then key, then values, so one settings file can hold
    // several models side by side.
    CFDictionarySetValue(dict, modelName_, sub);
    CFRelease(sub);
}

bool CCameraSettings::Load(CFDictionaryRef dict) {
    CFDictionaryRef sub = dict ? CkeckDict(dict, modelName_) : nullptr;
    if (!sub) {
        return false;
    }
    GetFromDict(sub);
    return true;
}
