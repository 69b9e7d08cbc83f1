#pragma once
// The catalogue of the camera models the application supports: one property-list file per model in the
// folder "Models" of the application bundle, read once, in sorted file-name order. A model is named by its
// (camera type, subtype); the first file that names a pair wins. "MaxEposureTime" is in whole seconds.
// Main thread.

#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/corefoundation/CoreFoundation.h"

class CAPTURE_EXPORT CModels {
public:
    // The catalogue of the application bundle, read by the first call.
    static CModels& GetInstance();
    // Reads the application bundle's catalogue now (tests make their own).
    CModels();
    // A catalogue of model dictionaries already read, in their order (the array is copied).
    explicit CModels(CFArrayRef models);
    CModels(const CModels&) = delete;
    CModels& operator=(const CModels&) = delete;
    virtual ~CModels();

    // Catalogue files larger than this are skipped without being read.
    static constexpr long kMaxModelFileBytes = 256 * 1024;
    // One catalogue file's bytes as a model dictionary (new, for the caller), or null for bytes that are
    // not a property list of a dictionary within the reader's limits.
    static CFDictionaryRef CreateModelFromBytes(const UInt8* bytes, CFIndex length);

    long GetCount() const;
    bool FindModel(int type, int subtype, long* index) const;
    CFDictionaryRef GetModelDict(int type, int subtype) const;  // not retained
    CFStringRef GetModelName(long index) const;                  // not retained; null when missing

    bool GetResolutionDefault_Live(int type, int subtype, int* index) const;
    bool GetResolutionDefault_Capture(int type, int subtype, int* index) const;
    int GetResolutionCount_Live(int type, int subtype) const;
    int GetResolutionCount_Capture(int type, int subtype) const;
    bool GetResolutionValues_Live(int type, int subtype, long index, int* mode, int* exposureFactor,
                                  unsigned char* ciCode) const;
    bool GetResolutionValues_Capture(int type, int subtype, long index, int* mode, int* exposureFactor,
                                     unsigned char* ciCode, unsigned char* noCrop, unsigned long* alignX,
                                     unsigned long* alignY) const;
    bool GetResolutionValues_Live(int type, int subtype, long index, CFStringRef* menuText, int* mode) const;
    bool GetResolutionValues_Capture(int type, int subtype, long index, CFStringRef* menuText, int* mode) const;
    bool GetMaxGain(int type, int subtype, int* maxGain) const;
    bool GetMaxExposureTime(int type, int subtype, int* seconds) const;  // whole seconds

private:
    bool GetDefault(int type, int subtype, CFStringRef key, int* index) const;
    int GetCount(int type, int subtype, CFStringRef list) const;
    CFDictionaryRef GetEntry(int type, int subtype, CFStringRef list, long index) const;
    bool GetValues(int type, int subtype, CFStringRef list, long index, int* mode, int* exposureFactor,
                   unsigned char* ciCode, unsigned char* noCrop, unsigned long* alignX, unsigned long* alignY) const;
    bool GetText(int type, int subtype, CFStringRef list, long index, CFStringRef* menuText, int* mode) const;

    CFMutableArrayRef models_;  // owned: the model dictionaries in file-name order
};
