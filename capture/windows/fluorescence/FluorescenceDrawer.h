#pragma once
// The fluorescence drawer of the main window: the filter channels of a fluorescence series, in both
// modes of the main window. First form: the window and the calls the application and the main window
// make; it shows nothing yet. Main thread.

#include "capture/framework/windows/CWindow.h"

class CAppPrefs;
class CModels;
class CPrefsIF;

class CFluorescenceDrawer : public CWindow {
public:
    // The application's one drawer, made on first use and destroyed at process exit.
    static CFluorescenceDrawer& GetInstance();
    CFluorescenceDrawer();
    ~CFluorescenceDrawer() override;

    void Init(CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models);
    // The main window's mode (the application preference) changed.
    virtual void MainWindowModeChanged();

protected:
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
    CModels* models_ = nullptr;
};
