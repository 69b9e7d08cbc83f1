#pragma once
// Shared by the groups and lists: reading members from, and merging them into, the nested dictionary
// stored under a key. Private to prefs/.

#include "capture/framework/prefs/CPrefsKey.h"

namespace prefsdict {

// True when dict holds a dictionary under key; then every part reads itself from it (a part that
// reads false keeps its value and the rest still read).
template <class... Parts>
bool readAll(CFDictionaryRef dict, CFStringRef key, Parts&... parts) {
    CFDictionaryRef nested = CkeckDict(dict, key);
    if (!nested) {
        return false;
    }
    (parts.GetFromDict(nested), ...);
    return true;
}

// A new mutable copy of the dictionary under key (so its foreign keys stay), or a new empty one. The
// caller stores it with store().
inline CFMutableDictionaryRef nestedForWrite(CFDictionaryRef dict, CFStringRef key) {
    CFDictionaryRef old = CkeckDict(dict, key);
    return old ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, old)
               : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
}

// Stores nested under key and releases it.
inline void store(CFMutableDictionaryRef dict, CFStringRef key, CFMutableDictionaryRef nested) {
    CFDictionarySetValue(dict, key, nested);
    CFRelease(nested);
}

template <class... Parts>
void writeAll(CFMutableDictionaryRef dict, CFStringRef key, const Parts&... parts) {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef nested = nestedForWrite(dict, key);
    (parts.PutToDict(nested), ...);
    store(dict, key, nested);
}

// A new string of the localized text of key (never null).
CFStringRef localized(CFStringRef key);

// True when both are strings of the same characters (case-sensitive); false when either is null.
bool sameText(CFStringRef a, CFStringRef b);

}  // namespace prefsdict
