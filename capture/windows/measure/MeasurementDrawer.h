#pragma once
// The measurement drawer of the main window: the calibrations, units and the selected scale bar of the
// live image's measurement list. First form: the window and the calls the application and the main
// window make; it shows nothing yet. Main thread.

#include "capture/framework/windows/CWindow.h"
#include "capture/windows/measure/GraphicListCallbackIF.h"

class CApplicationCallbackIF;
class CAppPrefs;
class CPrefsIF;

class CMeasurementDrawer : public CWindow {
public:
    // The application's one drawer, made on first use and destroyed at process exit.
    static CMeasurementDrawer* GetInstance();
    CMeasurementDrawer();
    ~CMeasurementDrawer() override;

    void Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs);
    // The list's report, passed on by the application (the texts are lent for the call).
    virtual void SelectionChanged(CGraphicList* list, CGraphic* graphic, CFStringRef valueText, CFStringRef unitText);
    OSStatus HandleKey(EventRef event) override;

protected:
    CApplicationCallbackIF* application_ = nullptr;
    CAppPrefs* appPrefs_ = nullptr;
    CPrefsIF* prefs_ = nullptr;
};
