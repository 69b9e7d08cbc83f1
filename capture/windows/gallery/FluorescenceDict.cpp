/*
 * Loads and saves a set of channel records as a property dictionary in a folder. Read empties the
 * set, lets the object list rebuild it through CreateListObject and remembers the folder; Write
 * does the reverse. ReWrite depends on one of them having succeeded before, since that is what
 * sets the remembered folder.
 */
#include "capture/windows/gallery/FluorescenceDict.h"

#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/util/TextNumbers.h"

#include <exception>

namespace {

constexpr OSType kFluorescenceFileType = 0x70726566;    // 'pref'
constexpr OSType kFluorescenceFileCreator = 0x5A51414D; // 'ZQAM'

} // namespace

CFluorescenceDict::CFluorescenceDict() : CPrefsKey(CFSTR("FilterInfo")), FluorescenceKind(CFSTR("FluorescenceKind")) {
    Default();
}

CFluorescenceDict::~CFluorescenceDict() = default;

void CFluorescenceDict::Default() {
    FluorescenceKind.value = 1;
}

void CFluorescenceDict::Clear() {
    DestroyObjects();
}

CListObject* CFluorescenceDict::CreateListObject(CFDictionaryRef dict) {
    try {
        // The constructor throws on an incomplete record. The exception ends here, so it does not
        // pass through the list code that asked for the object, and new gives the memory back
        // itself.
        return new CFluorescenceInfo(dict);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool CFluorescenceDict::AddInfo(CFluorescenceInfo* info) {
    return AddObject(info);
}

CFluorescenceInfo* CFluorescenceDict::GetInfoByIndex(unsigned long index) const {
    return dynamic_cast<CFluorescenceInfo*>(GetObjectByIndex(index));
}

bool CFluorescenceDict::GetFromDict(CFDictionaryRef dict) {
    return CObjectList::GetFromDict(dict, GetKey());
}

void CFluorescenceDict::PutToDict(CFMutableDictionaryRef dict) const {
    if (dict)
        CObjectList::PutToDict(dict, GetKey());
}

CFStringRef CFluorescenceDict::CopyFileName() {
    return GetStringFromBundle(CFSTR("kFluorescenceFileName"), CFSTR("Orvanta"));
}

OSStatus CFluorescenceDict::Read(const FSRef* folder) {
    // The reset comes before the folder check, so the old records are gone even when the call
    // fails.
    Default();
    Clear();
    if (!folder)
        return paramErr;
    CFStringRef name = CopyFileName();
    CFDictionaryRef dict = nullptr;
    CPrefsFile file;
    const OSStatus result = file.ReadDictionary(folder, name, &dict);
    CFRelease(name);
    // Dictionary and result are tested apart: the first decides whether records are loaded, the
    // second whether the folder is remembered.
    if (dict) {
        GetFromDict(dict);
        CFRelease(dict);
    }
    if (result == noErr) {
        folder_ = *folder;
        hasFolder_ = true;
    }
    return result;
}

OSStatus CFluorescenceDict::Write(const FSRef* folder) {
    if (!folder)
        return paramErr;
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    PutToDict(dict);
    CFStringRef name = CopyFileName();
    CPrefsFile file;
    const OSStatus result = file.WriteDictionary(folder, name, kFluorescenceFileType, kFluorescenceFileCreator, dict);
    CFRelease(name);
    CFRelease(dict);
    // After a failed write the previously remembered folder stays in force for ReWrite.
    if (result == noErr) {
        folder_ = *folder;
        hasFolder_ = true;
    }
    return result;
}

OSStatus CFluorescenceDict::ReWrite() {
    if (!hasFolder_)
        return fnfErr;
    // A local copy keeps Write's argument apart from folder_, which Write assigns.
    const FSRef folder = folder_;
    return Write(&folder);
}
