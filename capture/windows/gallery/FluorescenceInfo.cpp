/*
 * Converts one channel record between its fields and a nested dictionary, and finds its image file
 * on disk. Reading accepts a record only when all six values are present, and the dictionary
 * constructor turns a refusal into an exception, so no half-filled record gets built that way.
 * Just the file name is stored; GetFileRef looks it up in a given folder on each call, which lets
 * the folder move.
 */
#include "capture/windows/gallery/FluorescenceInfo.h"

#include <stdexcept>
#include <vector>

CFluorescenceInfo::CFluorescenceInfo()
    : CPrefsKey(CFSTR("FluorescenceInfo")), Name(CFSTR("Name")), FileName(CFSTR("FileName")),
      Wavelength(CFSTR("Wavelength")), UseWithMerge(CFSTR("UseWithMerge")), Intensity(CFSTR("Intensity")),
      Offset(CFSTR("Offset")) {}

CFluorescenceInfo::CFluorescenceInfo(CFDictionaryRef dict) : CFluorescenceInfo() {
    if (!dict)
        throw std::invalid_argument("CFluorescenceInfo: no dictionary");
    // The delegated constructor has finished by now, so the throw runs the destructor and the
    // value members are cleaned up.
    if (!GetFromDict(dict))
        throw std::runtime_error("CFluorescenceInfo: incomplete record");
}

CFluorescenceInfo::CFluorescenceInfo(CFStringRef name, CFStringRef fileName, float wavelength, bool useWithMerge,
                                     float intensity, CGPoint offset)
    : CFluorescenceInfo() {
    Name.SetValue(name);
    FileName.SetValue(fileName);
    // Converting a float beyond the integer's range is undefined, so the range is tested first;
    // 2147483648 is 2^31, one past the largest int32_t. 509.7 becomes 509, -1 becomes 0, and a NaN
    // fails both comparisons and gives 0.
    Wavelength.value = (wavelength >= 0.0f && wavelength < 2147483648.0f) ? int32_t(wavelength) : 0;
    UseWithMerge.value = useWithMerge;
    Intensity.value = intensity;
    Offset.SetValue(offset);
}

bool CFluorescenceInfo::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef nested = CkeckDict(dict, GetKey());
    // Every value is read, so a record missing one is still refused as a whole.
    if (!nested)
        return false;
    bool all = Name.GetFromDict(nested);
    // The read stands left of &&, so it runs even after an earlier value was missing.
    all = FileName.GetFromDict(nested) && all;
    all = Wavelength.GetFromDict(nested) && all;
    all = UseWithMerge.GetFromDict(nested) && all;
    all = Intensity.GetFromDict(nested) && all;
    all = Offset.GetFromDict(nested) && all;
    return all;
}

void CFluorescenceInfo::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict)
        return;
    // An existing nested dictionary is copied, so keys in it that are not written here survive.
    CFDictionaryRef old = CkeckDict(dict, GetKey());
    CFMutableDictionaryRef nested =
        old ? CFDictionaryCreateMutableCopy(nullptr, 0, old)
            : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Name.PutToDict(nested);
    FileName.PutToDict(nested);
    Wavelength.PutToDict(nested);
    UseWithMerge.PutToDict(nested);
    Intensity.PutToDict(nested);
    Offset.PutToDict(nested);
    CFDictionarySetValue(dict, GetKey(), nested);
    CFRelease(nested);
}

bool CFluorescenceInfo::GetFileRef(const FSRef* folder, FSRef* file) const {
    CFStringRef name = FileName.GetValue();
    if (!folder || !file || !name)
        return false;
    // The length counts UTF-16 units, so a character outside the basic plane takes two of the 255.
    const CFIndex n = CFStringGetLength(name);
    if (n <= 0 || n > 255)
        return false;
    std::vector<UniChar> units(static_cast<size_t>(n));
    CFStringGetCharacters(name, CFRangeMake(0, n), units.data());
    // The file manager refuses every name that is not one component of the folder.
    FSRef found;
    // The call also fails for a missing file, and it fills a local reference so that the caller's
    // stays untouched on failure.
    if (FSMakeFSRefUnicode(folder, UniCharCount(n), units.data(), kTextEncodingUnknown, &found) != noErr)
        return false;
    FSCatalogInfo info{};
    // A folder can carry the stored name too, so the node flags are checked and a directory is
    // refused.
    if (FSGetCatalogInfo(&found, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr ||
        (info.nodeFlags & kFSNodeIsDirectoryMask))
        return false;
    *file = found;
    return true;
}
