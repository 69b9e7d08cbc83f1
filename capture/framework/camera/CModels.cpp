/*
 * Loads camera model descriptions from the application bundle and answers lookups in them. Lookups
 * by type and subtype run through FindModel and GetModelDict; from there GetDefault reads a single
 * number of the model, while GetEntry picks one resolution from the list "Live" or "Capture" for
 * GetValues and GetText. The array is filled during construction and not changed afterwards, so
 * dictionaries and strings handed out stay valid as long as the catalogue does; callers retain
 * what they keep longer.
 */
#include "capture/framework/camera/CModels.h"

#include "capture/framework/toolkit/DebugLog.h"
#include "capture/framework/util/ApplicationBundle.h"

#include <string>

namespace {

// A 32-bit integer of a number value; false for anything else.
bool intOf(CFDictionaryRef dict, CFStringRef key, int32_t* out) {
    CFTypeRef v = CFDictionaryGetValue(dict, key);
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) {
        return false;
    }
    SInt32 n = 0;
    // The return value is ignored: a number that does not fit 32 bits, or has a fraction, still
    // counts as found, with the approximate value CFNumber gives.
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n);
    *out = n;
    return true;
}

std::string pathOf(CFURLRef url) {
    char buffer[4096];
    return CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer) ? buffer
                                                                                                          : "?";
}

}  // namespace

CModels& CModels::GetInstance() {
    static CModels instance;
    return instance;
}

CFDictionaryRef CModels::CreateModelFromBytes(const UInt8* bytes, CFIndex length) {
    // The limit itself is accepted: 262144 bytes go to the parser, 262145 do not.
    if (!bytes || length <= 0 || length > kMaxModelFileBytes) {
        return nullptr;
    }
    CFIndex code = 0;
    CFTypeRef p = CFStandInPropertyListCreateFromBytes(bytes, length, CFDictionaryGetTypeID(), &code);
    if (p && CFGetTypeID(p) != CFDictionaryGetTypeID()) {
        CFRelease(p);
        p = nullptr;
    }
    return static_cast<CFDictionaryRef>(p);
}

CModels::CModels() : models_(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks)) {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    CFArrayRef urls = bundle ? CFBundleCopyResourceURLsOfType(bundle, CFSTR("xml"), CFSTR("Models")) : nullptr;
    // models_ already exists here, so without a bundle or a list of files the catalogue is empty
    // but usable.
    if (!urls) {
        return;
    }
    // The bundle lists the files sorted by name, so the catalogue does not follow directory order.
    for (CFIndex i = 0; i < CFArrayGetCount(urls); ++i) {
        CFURLRef url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(urls, i));
        CFDataRef data = nullptr;
        SInt32 err = 0;
        CFDictionaryRef model = nullptr;
        if (CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, &err) &&
            data) {
            model = CreateModelFromBytes(CFDataGetBytePtr(data), CFDataGetLength(data));
        }
        if (data) {
            CFRelease(data);
        }
        if (model) {
            // The array retains the model, so the reference from CreateModelFromBytes is given up.
            // Skipped files leave no gap: if the second of three files is unreadable, the third
            // gets index 1.
            CFArrayAppendValue(models_, model);
            CFRelease(model);
        } else {
            DebugStream() << "Models: skipped " << pathOf(url).c_str() << " (not a readable model file)\n";
        }
    }
    CFRelease(urls);
}

// The copy shares the dictionaries with the caller's array. Its elements must be dictionaries,
// since the lookups cast them without a type check; a null array gives an empty catalogue.
CModels::CModels(CFArrayRef models)
    : models_(models ? CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, models)
                     : CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks)) {}

CModels::~CModels() {
    CFRelease(models_);
}

long CModels::GetCount() const {
    return CFArrayGetCount(models_);
}

bool CModels::FindModel(int type, int subtype, long* index) const {
    for (CFIndex i = 0; i < CFArrayGetCount(models_); ++i) {
        CFDictionaryRef m = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(models_, i));
        int32_t t = 0, s = 0;
        // Both numbers must be present: t and s start at 0, so without the intOf tests an
        // incomplete file would match type 0, subtype 0. The first match ends the search, and
        // index keeps its old value when there is none.
        if (intOf(m, CFSTR("CamType"), &t) && intOf(m, CFSTR("CamSubType"), &s) && t == type && s == subtype) {
            if (index) {
                *index = i;
            }
            return true;
        }
    }
    return false;
}

CFDictionaryRef CModels::GetModelDict(int type, int subtype) const {
    long index = 0;
    return FindModel(type, subtype, &index) ? static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(models_, index))
                                            : nullptr;
}

CFStringRef CModels::GetModelName(long index) const {
    if (index < 0 || index >= CFArrayGetCount(models_)) {
        return nullptr;
    }
    CFDictionaryRef m = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(models_, index));
    CFTypeRef v = CFDictionaryGetValue(m, CFSTR("CamType_Text"));
    return v && CFGetTypeID(v) == CFStringGetTypeID() ? static_cast<CFStringRef>(v) : nullptr;
}

bool CModels::GetDefault(int type, int subtype, CFStringRef key, int* index) const {
    CFDictionaryRef m = GetModelDict(type, subtype);
    int32_t v = 0;
    // An unknown model, a missing key and a value that is not a number give false and leave index
    // alone. The number is not compared with the length of a list; GetEntry does the range test
    // when it is used as an index.
    if (!m || !intOf(m, key, &v)) {
        return false;
    }
    if (index) {
        *index = v;
    }
    return true;
}

bool CModels::GetResolutionDefault_Live(int type, int subtype, int* index) const {
    return GetDefault(type, subtype, CFSTR("Default_Live"), index);
}
bool CModels::GetResolutionDefault_Capture(int type, int subtype, int* index) const {
    return GetDefault(type, subtype, CFSTR("Default_Capture"), index);
}
bool CModels::GetMaxGain(int type, int subtype, int* maxGain) const {
    return GetDefault(type, subtype, CFSTR("MaxGain"), maxGain);
}
bool CModels::GetMaxExposureTime(int type, int subtype, int* seconds) const {
    return GetDefault(type, subtype, CFSTR("MaxEposureTime"), seconds);
}

int CModels::GetCount(int type, int subtype, CFStringRef list) const {
    CFDictionaryRef m = GetModelDict(type, subtype);
    CFTypeRef v = m ? CFDictionaryGetValue(m, list) : nullptr;
    // Counts what the array holds, including elements that GetEntry rejects for not being
    // dictionaries, so an index in range can still yield no entry. An unknown model gives 0, the
    // same as an empty list.
    return v && CFGetTypeID(v) == CFArrayGetTypeID() ? static_cast<int>(CFArrayGetCount(static_cast<CFArrayRef>(v)))
                                                     : 0;
}

int CModels::GetResolutionCount_Live(int type, int subtype) const {
    return GetCount(type, subtype, CFSTR("Live"));
}
int CModels::GetResolutionCount_Capture(int type, int subtype) const {
    return GetCount(type, subtype, CFSTR("Capture"));
}

CFDictionaryRef CModels::GetEntry(int type, int subtype, CFStringRef list, long index) const {
    CFDictionaryRef m = GetModelDict(type, subtype);
    CFTypeRef v = m ? CFDictionaryGetValue(m, list) : nullptr;
    if (!v || CFGetTypeID(v) != CFArrayGetTypeID() || index < 0 ||
        index >= CFArrayGetCount(static_cast<CFArrayRef>(v))) {
        return nullptr;
    }
    CFTypeRef e = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), index);
    return e && CFGetTypeID(e) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(e) : nullptr;
}

bool CModels::GetValues(int type, int subtype, CFStringRef list, long index, int* mode, int* exposureFactor,
                        unsigned char* ciCode, unsigned char* noCrop, unsigned long* alignX,
                        unsigned long* alignY) const {
    CFDictionaryRef e = GetEntry(type, subtype, list, index);
    // This is the one failure. Once the entry exists the result is true, and values it lacks get a
    // default: 1 for exposureFactor, alignX and alignY, 0 for the others. A stored 0 is passed on
    // unchanged.
    if (!e) {
        return false;
    }
    int32_t v = 0;
    if (mode) {
        *mode = intOf(e, CFSTR("tvrAcqMode"), &v) ? v : 0;
    }
    if (exposureFactor) {
        *exposureFactor = intOf(e, CFSTR("ExposureFactor"), &v) ? v : 1;
    }
    // Keeps the low 8 bits: a stored 257 arrives as 1.
    if (ciCode) {
        *ciCode = intOf(e, CFSTR("ciCode"), &v) ? static_cast<unsigned char>(v) : 0;
    }
    if (noCrop) {
        // Accepts a boolean value; a number 1 is treated as absent and gives 0.
        CFTypeRef b = CFDictionaryGetValue(e, CFSTR("NoCrop"));
        *noCrop = b && CFGetTypeID(b) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(b));
    }
    // Going through uint32_t stops sign extension where unsigned long has 64 bits: a stored -1
    // becomes 4294967295.
    if (alignX) {
        *alignX = intOf(e, CFSTR("AlignX"), &v) ? static_cast<unsigned long>(static_cast<uint32_t>(v)) : 1;
    }
    if (alignY) {
        *alignY = intOf(e, CFSTR("AlignY"), &v) ? static_cast<unsigned long>(static_cast<uint32_t>(v)) : 1;
    }
    return true;
}

bool CModels::GetResolutionValues_Live(int type, int subtype, long index, int* mode, int* exposureFactor,
                                       unsigned char* ciCode) const {
    return GetValues(type, subtype, CFSTR("Live"), index, mode, exposureFactor, ciCode, nullptr, nullptr, nullptr);
}

bool CModels::GetResolutionValues_Capture(int type, int subtype, long index, int* mode, int* exposureFactor,
                                          unsigned char* ciCode, unsigned char* noCrop, unsigned long* alignX,
                                          unsigned long* alignY) const {
    return GetValues(type, subtype, CFSTR("Capture"), index, mode, exposureFactor, ciCode, noCrop, alignX, alignY);
}

bool CModels::GetText(int type, int subtype, CFStringRef list, long index, CFStringRef* menuText, int* mode) const {
    CFDictionaryRef e = GetEntry(type, subtype, list, index);
    if (!e) {
        return false;
    }
    if (menuText) {
        // The entry can exist without a text, so true with a null menuText is possible and callers
        // must test the text as well.
        CFTypeRef t = CFDictionaryGetValue(e, CFSTR("Menu_Text"));
        *menuText = t && CFGetTypeID(t) == CFStringGetTypeID() ? static_cast<CFStringRef>(t) : nullptr;
    }
    if (mode) {
        int32_t v = 0;
        *mode = intOf(e, CFSTR("tvrAcqMode"), &v) ? v : 0;
    }
    return true;
}

bool CModels::GetResolutionValues_Live(int type, int subtype, long index, CFStringRef* menuText, int* mode) const {
    return GetText(type, subtype, CFSTR("Live"), index, menuText, mode);
}
bool CModels::GetResolutionValues_Capture(int type, int subtype, long index, CFStringRef* menuText,
                                          int* mode) const {
    return GetText(type, subtype, CFSTR("Capture"), index, menuText, mode);
}
