/*
 * Gives each key holder its own reference to a copied key string, and finds dictionary values only
 * when their type matches, so callers can cast the result without a check.
 */
#include "capture/framework/prefs/CPrefsKey.h"

namespace {
// The caller owns the result and must release it; null still yields a string, so the destructor
// can release key_ unchecked.
CFStringRef copyKey(CFStringRef key) {
    return key ? CFStringCreateCopy(kCFAllocatorDefault, key) : CFStringCreateWithCString(nullptr, "", kCFStringEncodingASCII);
}
}  // namespace

CPrefsKey::CPrefsKey(CFStringRef key) : key_(copyKey(key)) {}

CPrefsKey::CPrefsKey(const CPrefsKey& other) : key_(copyKey(other.key_)) {}

CPrefsKey& CPrefsKey::operator=(const CPrefsKey& other) {
    if (this != &other) {
        SetKey(other.key_);
    }
    return *this;
}

CPrefsKey::~CPrefsKey() { CFRelease(key_); }

void CPrefsKey::SetKey(CFStringRef key) {
    // Copy first: key may be the one held.
    CFStringRef copy = copyKey(key);
    CFRelease(key_);
    key_ = copy;
}

CFTypeRef CkeckDictForKey(CFDictionaryRef dict, CFStringRef key, CFTypeID type) {
    if (!dict || !key) {
        return nullptr;
    }
    const void* value = nullptr;
    // CFGetTypeID must not be given null, so a stored null is refused here too.
    if (!CFDictionaryGetValueIfPresent(dict, key, &value) || !value) {
        return nullptr;
    }
    return CFGetTypeID(value) == type ? value : nullptr;
}

CFDictionaryRef CkeckDict(CFDictionaryRef dict, CFStringRef key) {
    return static_cast<CFDictionaryRef>(CkeckDictForKey(dict, key, CFDictionaryGetTypeID()));
}
