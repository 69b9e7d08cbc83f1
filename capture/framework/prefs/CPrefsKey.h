#pragma once
// The key every persistent object of the application is stored under, and the two look-ups in a
// property-list dictionary that every reader starts with. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/corefoundation/CoreFoundation.h"

class CAPTURE_EXPORT CPrefsKey {
public:
    explicit CPrefsKey(CFStringRef key);  // keeps a copy; null gives the empty key
    CPrefsKey(const CPrefsKey& other);
    CPrefsKey& operator=(const CPrefsKey& other);  // takes the other's key
    virtual ~CPrefsKey();

    void SetKey(CFStringRef key);
    CFStringRef GetKey() const { return key_; }  // held, never null

private:
    CFStringRef key_;
};

// The value under key when dict holds one that is not null and of type; otherwise null. Not retained.
CAPTURE_EXPORT CFTypeRef CkeckDictForKey(CFDictionaryRef dict, CFStringRef key, CFTypeID type);
// The nested dictionary under key, or null. Not retained.
CAPTURE_EXPORT CFDictionaryRef CkeckDict(CFDictionaryRef dict, CFStringRef key);
