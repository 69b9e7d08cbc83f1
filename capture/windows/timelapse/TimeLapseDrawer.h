#pragma once
// The time-lapse drawer of the main window: the series' settings, its start and its progress. First
// form: the window and the calls the application and the main window make; it shows nothing yet. Main
// thread.

#include "capture/framework/windows/CWindow.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CModels;
class CPrefsIF;

class CTimeLapseDrawer : public CWindow {
public:
    // The application's one drawer, made on first use and destroyed at process exit.
    static CTimeLapseDrawer& GetInstance();
    CTimeLapseDrawer();
    ~CTimeLapseDrawer() override;

    void Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models);
    // Shows where the series is saved; called again after the preferences were edited or reset.
    virtual void SetAutoSaveTargetString();

protected:
    CApplicationCallbackIF* application_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    CModels* models_ = nullptr;
};
