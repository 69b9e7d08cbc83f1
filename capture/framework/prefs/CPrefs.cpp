/*
 * Holds the application preferences and the capture settings, and moves them between memory, the
 * preferences file and the dialog. Construction fills in defaults, Read lays the file's values
 * over them and then makes sure the chosen exporter exists, and Write merges both groups into what
 * the file already contains. The dialog edits a copy of the settings and changes memory only;
 * storing the result takes a separate Write. SetPrefsDialog has to come before DealPrefs, which
 * otherwise does nothing and answers false.
 */
#include "capture/framework/prefs/CPrefs.h"

#include <atomic>
#include <cstdio>

#include "capture/framework/toolkit/DebugLog.h"
#include "capture/framework/util/Exporters.h"
#include "capture/framework/util/TextNumbers.h"

namespace {

std::atomic<CPrefs::PrefsDialog> gPrefsDialog{nullptr};

constexpr OSType kPrefType = 0x70726566;     // 'pref'
constexpr OSType kCreatorCode = 0x5A51414D;  // 'ZQAM'

struct ExporterWalk {
    CAcquirePrefs* acquire;
    bool found = false;
};

Boolean matchExporter(SInt16, ConstStr255Param, OSType type, Boolean is16Bit, void* data) {
    auto* walk = static_cast<ExporterWalk*>(data);
    // Type and bit depth must both agree. The flags are compared as bool, so any nonzero value
    // counts as 16-bit.
    if (OSType(walk->acquire->exporterType.value) == type && bool(walk->acquire->is16Bit.value) == bool(is16Bit)) {
        walk->found = true;
        return false;
    }
    return true;
}

// Takes whatever exporter it is offered and answers false at once; found stays untouched, so the
// walk still tells that the stored choice was missing.
Boolean takeFirstExporter(SInt16, ConstStr255Param, OSType type, Boolean is16Bit, void* data) {
    auto* walk = static_cast<ExporterWalk*>(data);
    walk->acquire->exporterType.value = static_cast<int32_t>(type);
    walk->acquire->is16Bit.value = is16Bit;
    return false;
}

std::string utf8(CFStringRef s) {
    char buffer[1024] = {};
    if (s) {
        CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    }
    return buffer;
}

}  // namespace

// Both strings belong to the caller, who releases them; neither pointer may be null.
void CopyPrefsFileNames(CFStringRef* folderName, CFStringRef* fileName) {
    *folderName = GetStringFromBundle(CFSTR("kPrefsFolderName"), CFSTR("Orvanta"));
    CFStringRef name = GetStringFromBundle(CFSTR("kPrefsFileName"), CFSTR("Orvanta"));
    CFStringRef extension = GetStringFromBundle(CFSTR("kPrefsFileExtension"), CFSTR("Orvanta"));
    *fileName = MakeFileName(name, extension);
    CFRelease(name);
    CFRelease(extension);
}

CPrefs& CPrefs::GetInstance() {
    static CPrefs instance;
    return instance;
}

CPrefs::CPrefs() : appPrefs_(CFSTR("AppPrefs")), prefsData_(CFSTR("Settings")) {
    appPrefs_.Default();
    prefsData_.Default();
}

void CPrefs::SetPrefsDialog(PrefsDialog dialog) { gPrefsDialog = dialog; }

void CPrefs::Read() {
    CFStringRef folder = nullptr, file = nullptr;
    CopyPrefsFileNames(&folder, &file);
    CFDictionaryRef dict = nullptr;
    ReadDictionary(folder, file, &dict);
    // Without a readable file the values stay as they were, which after construction means the
    // defaults.
    if (dict) {
        appPrefs_.GetFromDict(dict);
        prefsData_.GetFromDict(dict);
        CFRelease(dict);
    }
    CFRelease(folder);
    CFRelease(file);
    // Runs even when no file was read, because the default exporter may be missing as well.
    CheckExporter();
}

void CPrefs::CheckExporter() {
    ExporterWalk walk{&prefsData_.acquire};
    GetImageExporters(matchExporter, &walk);
    // Records whether the stored choice was there, before a replacement is taken. If no exporter
    // is offered at all, the old choice remains.
    exporterFound_ = walk.found;
    if (!walk.found) {
        GetImageExporters(takeFirstExporter, &walk);
    }
}

OSStatus CPrefs::Write() {
    CFStringRef folder = nullptr, file = nullptr;
    CopyPrefsFileNames(&folder, &file);
    CFDictionaryRef old = nullptr;
    // The old contents are read first so that entries neither group writes survive the rewrite.
    const OSStatus readErr = ReadDictionary(folder, file, &old);
    if (readErr == noErr && !old) {
        // There is a file, but nothing in it can be trusted: keep it for the user, then replace it.
        std::string path;
        if (FilePath(folder, file, false, &path) == noErr) {
            const std::string bad = path + ".bad";
            if (std::rename(path.c_str(), bad.c_str()) == 0) {
                DebugStream() << "Preferences: unreadable file kept as " << bad.c_str() << "\n";
            } else {
                DebugStream() << "Preferences: unreadable file could not be kept as " << bad.c_str() << "\n";
            }
        }
    }
    // Starts from a changeable copy of the old contents, or from an empty dictionary when there
    // are none; the 0 sets no size limit.
    CFMutableDictionaryRef dict =
        old ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, old)
            : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks);
    if (old) {
        CFRelease(old);
    }
    appPrefs_.PutToDict(dict);
    prefsData_.PutToDict(dict);
    const OSStatus err = WriteDictionary(folder, file, kPrefType, kCreatorCode, dict);
    if (err != noErr) {
        DebugStream() << "Preferences: writing " << utf8(file).c_str() << " failed (" << int(err) << ")\n";
    }
    CFRelease(dict);
    CFRelease(folder);
    CFRelease(file);
    // This is the result of the writing alone; a failed read only means starting from an empty
    // dictionary.
    return err;
}

bool CPrefs::DealPrefs() {
    const PrefsDialog dialog = gPrefsDialog.load();
    if (!dialog) {
        return false;
    }
    SInt32 page = appPrefs_.prefsWindowMode.value;
    CPrefsData working(CFSTR(""));
    // The dialog works on this copy, so any answer other than 1 leaves the settings as they were.
    working = prefsData_;
    const SInt32 answer = dialog(working, &page);
    if (answer == 1) {
        prefsData_ = working;
    }
    // The page last shown is remembered even when the changes are dropped.
    appPrefs_.prefsWindowMode.value = page;
    return answer == 1;
}

// Covers the capture settings only; the application preferences stay out of a settings dictionary,
// here and in Load.
void CPrefs::Save(CFMutableDictionaryRef dict) const { prefsData_.PutToDict(dict); }

bool CPrefs::Load(CFDictionaryRef dict) { return prefsData_.GetFromDict(dict); }
