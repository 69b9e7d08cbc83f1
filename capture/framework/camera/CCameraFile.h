#pragma once
// A named byte block of one camera (shading references, scanner tables): {block name: data} in the file
// named after the model, the serial number and the block. Main thread.

#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/prefs/CPrefsKey.h"
#include "capture/framework/prefs/CPrefsValues.h"

class CAPTURE_EXPORT CCameraFile : public CPrefsFile, public CPrefsKey {
public:
    CCameraFile(CFStringRef blockName, CFStringRef modelName, CFStringRef serialNumber);
    CCameraFile(const CCameraFile&) = delete;
    CCameraFile& operator=(const CCameraFile&) = delete;
    ~CCameraFile() override;

    CFStringRef MakeFileNameString() const;  // new, sanitised; null when refused

    // *data a malloc'ed copy the caller frees and *size its length; null and 0 when the file, the key or
    // the bytes are missing. The file read's result (fnfErr for a missing file, bdNamErr for a refused name).
    OSStatus Read(void** data, unsigned long* size);
    // The file's other keys stay. The write's result.
    OSStatus Write(const void* data, unsigned long size);
    // *date (may be null): the last modification as absolute time.
    bool FileExists(double* date);
    OSStatus Delete();

private:
    CFStringRef modelName_;     // owned
    CFStringRef serialNumber_;  // owned
    std::unique_ptr<CPrefsVal_Data> data_;  // only during a read or write
};
