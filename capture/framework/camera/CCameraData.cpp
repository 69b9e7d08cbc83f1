/*
 * Carries two optional values between memory and property-list dictionaries. The setters and
 * resets change memory only; nothing reaches the disk until Write, which the destructor runs. File
 * and settings traffic share one pair of methods: Read and Load feed GetFromDict, Write and Save
 * go through PutToDict. A null pointer stands for an absent value throughout, and PutToDict turns
 * that absence into the removal of the key.
 */
#include "capture/framework/camera/CCameraData.h"

#include "capture/framework/camera/CameraFileName.h"

namespace {
// The CFType callbacks make the dictionary retain its keys and values, so callers release their
// own references right after inserting.
CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}
const CFStringRef kWhiteBalance = CFSTR("WhiteBalance");
const CFStringRef kBlackAdjustment = CFSTR("BlackAdjustment");
}  // namespace

CCameraData::CCameraData(CFStringRef key, CFStringRef modelName, CFStringRef serialNumber)
    : CPrefsKey(key), modelName_(camerafile::CopyOrEmpty(modelName)), serialNumber_(camerafile::CopyOrEmpty(serialNumber)) {
    // The file name is built from both strings, so this has to come after they are set. The result
    // is dropped: without a readable file both values just stay absent.
    Read();
}

CCameraData::~CCameraData() {
    Write();  // a failure here has nobody to tell
    // Released only after Write, which still needs both strings for the file name.
    CFRelease(modelName_);
    CFRelease(serialNumber_);
}

void CCameraData::SetData_WhiteBalance(double r, double g, double b) {
    if (!whiteBalance_) {
        whiteBalance_ = std::make_unique<CPrefsVal_Color>(kWhiteBalance);
    }
    whiteBalance_->SetValue(Color{r, g, b});
}

void CCameraData::SetData_BlackAdjustment(double value) {
    if (!blackAdjustment_) {
        blackAdjustment_ = std::make_unique<CPrefsVal_Double>(kBlackAdjustment);
    }
    blackAdjustment_->value = value;
}

// False leaves the outputs untouched. Each pointer may be null when that component is not wanted.
bool CCameraData::GetData_WhiteBalance(double* r, double* g, double* b) const {
    if (!whiteBalance_) {
        return false;
    }
    const Color c = whiteBalance_->GetValue();
    if (r) {
        *r = c.red;
    }
    if (g) {
        *g = c.green;
    }
    if (b) {
        *b = c.blue;
    }
    return true;
}

bool CCameraData::GetData_BlackAdjustment(double* value) const {
    if (!blackAdjustment_) {
        return false;
    }
    if (value) {
        *value = blackAdjustment_->value;
    }
    return true;
}

// Removes the value instead of setting a neutral one, so the getter returns false and the next
// PutToDict deletes the stored key.
void CCameraData::ResetData_WhiteBalance() {
    whiteBalance_.reset();
}
void CCameraData::ClearData_WhiteBalance() {
    whiteBalance_.reset();
}
void CCameraData::ResetData_BlackAdjustment() {
    blackAdjustment_.reset();
}

CFStringRef CCameraData::MakeBaseNameString() const {
    return camerafile::CreateJoined(modelName_, serialNumber_);
}

CFStringRef CCameraData::MakeFileNameString() const {
    CFStringRef base = MakeBaseNameString();
    CFStringRef name = camerafile::CreateFileName(base);
    CFRelease(base);
    return name;
}

OSStatus CCameraData::Read() {
    CFStringRef file = MakeFileNameString();
    if (!file) {
        return bdNamErr;
    }
    CFStringRef folder = camerafile::CopyFolderName();
    CFDictionaryRef root = nullptr;
    OSStatus err = ReadDictionary(folder, file, &root);
    if (err == noErr && root) {
        GetFromDict(root);
    }
    if (root) {
        CFRelease(root);
    }
    CFRelease(folder);
    CFRelease(file);
    return err;
}

// Merges rather than replaces: a value missing from the dictionary, or one that fails to decode,
// leaves the current one in place. True means only that the entry under GetKey() was found, not
// that a value was taken from it.
bool CCameraData::GetFromDict(CFDictionaryRef dict) {
    CFDictionaryRef own = dict ? CkeckDict(dict, GetKey()) : nullptr;
    if (!own) {
        return false;
    }
    if (CFDictionaryContainsKey(own, kWhiteBalance)) {
        // Decoded into a temporary first, so a failed decode cannot destroy the value already
        // held.
        auto wb = std::make_unique<CPrefsVal_Color>(kWhiteBalance);
        if (wb->GetFromDict(own)) {
            whiteBalance_ = std::move(wb);
        }
    }
    if (CFDictionaryContainsKey(own, kBlackAdjustment)) {
        auto ba = std::make_unique<CPrefsVal_Double>(kBlackAdjustment);
        if (ba->GetFromDict(own)) {
            blackAdjustment_ = std::move(ba);
        }
    }
    return true;
}

void CCameraData::PutToDict(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    // Works on a copy of the stored entry so that keys this class does not know survive the
    // rewrite.
    CFDictionaryRef old = CkeckDict(dict, GetKey());
    CFMutableDictionaryRef own = old ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, old) : newDict();
    if (whiteBalance_) {
        whiteBalance_->PutToDict(own);
    } else {
        // The copied entry may still hold an earlier value; without the removal a reset white
        // balance would come back at the next Read.
        CFDictionaryRemoveValue(own, kWhiteBalance);
    }
    if (blackAdjustment_) {
        blackAdjustment_->PutToDict(own);
    } else {
        CFDictionaryRemoveValue(own, kBlackAdjustment);
    }
    // An entry left with no keys is dropped altogether. If the old one held only WhiteBalance and
    // both values are now absent, the count is 0 and GetKey() disappears from dict.
    if (CFDictionaryGetCount(own) == 0) {
        CFDictionaryRemoveValue(dict, GetKey());
    } else {
        CFDictionarySetValue(dict, GetKey(), own);
    }
    CFRelease(own);
}

OSStatus CCameraData::Write() {
    CFStringRef file = MakeFileNameString();
    if (!file) {
        return bdNamErr;
    }
    CFStringRef folder = camerafile::CopyFolderName();
    CFDictionaryRef existing = nullptr;
    // The result is not looked at; whether a dictionary with entries came back decides between
    // extending it and starting empty.
    ReadDictionary(folder, file, &existing);
    CFMutableDictionaryRef root = existing && CFDictionaryGetCount(existing) > 0
                                      ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, existing)
                                      : newDict();
    if (existing) {
        CFRelease(existing);
    }
    PutToDict(root);
    OSStatus err = WriteDictionary(folder, file, camerafile::kFileType, camerafile::kFileCreator, root);
    CFRelease(root);
    CFRelease(folder);
    CFRelease(file);
    return err;
}

// Starts from a fresh dictionary, so whatever dict held under the base name is replaced, not
// merged. With neither value set, an empty dictionary is stored there.
void CCameraData::Save(CFMutableDictionaryRef dict) const {
    if (!dict) {
        return;
    }
    CFMutableDictionaryRef sub = newDict();
    PutToDict(sub);
    CFStringRef base = MakeBaseNameString();
    CFDictionarySetValue(dict, base, sub);
    CFRelease(base);
    CFRelease(sub);
}

bool CCameraData::Load(CFDictionaryRef dict) {
    CFStringRef base = MakeBaseNameString();
    CFDictionaryRef sub = dict ? CkeckDict(dict, base) : nullptr;
    CFRelease(base);
    if (!sub) {
        return false;
    }
    // The result is ignored: Load reports that the camera has an entry, even if that entry changes
    // nothing.
    GetFromDict(sub);
    return true;
}
