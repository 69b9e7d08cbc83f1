#pragma once

// One channel of a fluorescence set: the filter's name, its image's file name inside the set's folder,
// the wavelength, whether it takes part in the merged image, its intensity and its shift. Stored as
// {"FluorescenceInfo": {"Name", "FileName", "Wavelength", "UseWithMerge", "Intensity", "Offset": {"X",
// "Y"}}}. Main thread.

#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"
#include "platform/carbon/Files.h"

class CFluorescenceInfo : public CPrefsKey, public CListObject {
public:
    // Reads the record; throws std::invalid_argument for null, std::runtime_error when a value is missing.
    explicit CFluorescenceInfo(CFDictionaryRef dict);
    // The wavelength loses its fraction (outside the 32-bit range or not a number: 0).
    CFluorescenceInfo(CFStringRef name, CFStringRef fileName, float wavelength, bool useWithMerge, float intensity,
                      CGPoint offset);
    ~CFluorescenceInfo() override = default;
    CFluorescenceInfo(const CFluorescenceInfo&) = delete;
    CFluorescenceInfo& operator=(const CFluorescenceInfo&) = delete;

    bool GetFromDict(CFDictionaryRef dict) override;
    void PutToDict(CFMutableDictionaryRef dict) const override;
    bool StoreToDict() const override { return true; }

    // The file FileName inside folder: true only when FileName is a single path component (not empty,
    // ".", ".." or holding "/") and that file exists; *file is left otherwise.
    bool GetFileRef(const FSRef* folder, FSRef* file) const;

    CPrefsVal_String Name;
    CPrefsVal_String FileName;
    CPrefsVal_Long Wavelength;
    CPrefsVal_Bool UseWithMerge;
    CPrefsVal_Float Intensity;
    CPrefsVal_CGPoint Offset;

private:
    CFluorescenceInfo();
};
