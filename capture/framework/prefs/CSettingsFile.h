#pragma once
// A settings file of the user's choice: every preference group and the current camera's entries under
// one root key ("OrvantaSettings"). Made on the stack for one save or one load. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/interfaces/CSettingsCameraIF.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/prefs/CPrefsKey.h"

class CPrefs;

class CAPTURE_EXPORT CSettingsFile : public CPrefsFile, public CPrefsKey {
public:
    explicit CSettingsFile(CFStringRef key) : CPrefsKey(key) {}

    // Asks for the file; a cancel is silent, any other failure one OK sheet with its message.
    void SaveSettings(CPrefs* prefs, CSettingsCameraIF* camera);
    // True when settings were loaded. The user's units, calibrations and filters are dropped first, so a
    // second load does not add them twice. A file that does not parse, breaks the limits or lacks the
    // root key shows the no-settings message (3001) and changes nothing.
    bool LoadSettings(CPrefs* prefs, CSettingsCameraIF* camera);
};
