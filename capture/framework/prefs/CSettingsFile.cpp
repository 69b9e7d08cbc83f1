/*
 * Moves the preferences, and the camera's entries when a camera is given, between memory and a
 * file picked in a dialog. In the file they sit one level down, in a dictionary stored under this
 * object's key. Both directions carry one OSStatus from step to step, do further work only while
 * it is noErr, and hand a failure to report.
 */
#include "capture/framework/prefs/CSettingsFile.h"

#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/util/Choosers.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/windows/CMessageWindow.h"

namespace {

constexpr OSType kSettingsCreator = 0x5A51414D;   // 'ZQAM'
constexpr OSType kSettingsType = 0x5A514D57;  // 'ZQMW': what the save dialog creates
constexpr OSType kSettingsPrefStamp = 0x70726566;      // 'pref': the stamp the file keeps
constexpr OSStatus kNoSettingsFile = 3001;

// The alert appears even when no text could be had; a text that was returned is owned here and
// released.
void report(OSStatus err) {
    if (err == noErr || err == userCanceledErr) {
        return;
    }
    CFStringRef text = ErrorString_System(err);
    CMessageWindow alert;
    alert.Ok_Alert(text, nullptr, true);
    if (text) {
        CFRelease(text);
    }
}

}  // namespace

void CSettingsFile::SaveSettings(CPrefs* prefs, CSettingsCameraIF* camera) {
    if (!prefs) {
        return;
    }
    CFStringRef name = MyCFCopyLocalizedString(CFSTR("k_SettingsFileName_Key"));
    FSRef file;
    OSStatus err = PutFile(name, kSettingsCreator, kSettingsType, &file);
    if (name) {
        CFRelease(name);
    }
    if (err == noErr) {
        CFMutableDictionaryRef settings = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                    &kCFTypeDictionaryValueCallBacks);
        CFMutableDictionaryRef root = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        // Either creation can fail alone, so each dictionary is released below on its own test.
        if (!settings || !root) {
            err = memFullErr;
        } else {
            prefs->Save(settings);
            if (camera) {
                camera->Save(settings);
            }
            // The root retains settings through the CFType value callbacks, so the local reference
            // still has to be released.
            CFDictionarySetValue(root, GetKey(), settings);
            err = WriteDictionary(&file, kSettingsPrefStamp, kSettingsCreator, root);
        }
        if (settings) {
            CFRelease(settings);
        }
        if (root) {
            CFRelease(root);
        }
    }
    report(err);
}

bool CSettingsFile::LoadSettings(CPrefs* prefs, CSettingsCameraIF* camera) {
    if (!prefs) {
        return false;
    }
    FSRef file;
    OSStatus err = GetFile(kSettingsCreator, kSettingsType, &file);
    if (err == noErr) {
        CFDictionaryRef dict = nullptr;
        err = ReadDictionary(&file, &dict);
        // Borrowed from dict, so it may be used only until dict is released below.
        CFDictionaryRef settings = err == noErr ? CkeckDict(dict, GetKey()) : nullptr;
        if (err == noErr && !settings) {
            err = kNoSettingsFile;
        }
        if (err == noErr) {
            // Runs only once the root dictionary has been found, so a rejected file cannot cost
            // the user existing entries.
            prefs->GetPrefsData().DeleteUserEntries();
            prefs->Load(settings);
            if (camera) {
                camera->Load(settings);
            }
        }
        // Tested apart from err: a file can parse and still lack the key, which leaves dict set
        // while err is 3001.
        if (dict) {
            CFRelease(dict);
        }
        if (err == noErr) {
            return true;
        }
    }
    report(err);
    return false;
}
