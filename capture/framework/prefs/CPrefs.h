#pragma once
// The one owner of all settings: the application group and the settings container, read from the main
// preferences file at start and written back at exit. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/prefs/CPrefsFile.h"

class CAPTURE_EXPORT CPrefs : public CPrefsFile {
public:
    // The preferences window: runs modally on prefs from page *page (which it may change); 1 confirms.
    using PrefsDialog = SInt32 (*)(CPrefsIF& prefs, SInt32* page);

    static CPrefs& GetInstance();
    CPrefs();  // every group at its defaults
    CPrefs(const CPrefs&) = delete;
    CPrefs& operator=(const CPrefs&) = delete;
    ~CPrefs() override = default;

    // Values absent from the file keep their defaults; then the stored exporter is checked against the
    // installed ones (an exporter that is gone becomes the first installed one).
    void Read();
    // Merges into the file as it is (foreign root keys and group keys survive); an unreadable file is
    // first kept beside it as "<name>.bad". Answers the write's result (not reported to the user).
    OSStatus Write();
    // Runs the registered preferences window on a working copy: OK copies it back; the page is kept
    // either way. Without a registered window: false, nothing changes.
    bool DealPrefs();
    static void SetPrefsDialog(PrefsDialog dialog);

    void Save(CFMutableDictionaryRef dict) const;  // the container under "Settings", merged
    bool Load(CFDictionaryRef dict);               // true when dict holds "Settings"

    CAppPrefs& GetAppPrefs() { return appPrefs_; }
    CPrefsData& GetPrefsData() { return prefsData_; }
    bool ExporterFound() const { return exporterFound_; }

private:
    void CheckExporter();

    CAppPrefs appPrefs_;
    CPrefsData prefsData_;
    bool exporterFound_ = false;
};

// The main preferences file's folder and file names from the bundle's "Orvanta" strings (new strings).
CAPTURE_EXPORT void CopyPrefsFileNames(CFStringRef* folderName, CFStringRef* fileName);
