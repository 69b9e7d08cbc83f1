/*
 * Builds the drawer window from two names passed to CWindow and prepares it in the constructor.
 * Init then stores the addresses it is given; the drawer deletes none of those objects, and the
 * pointers are null before that call.
 */
#include "capture/windows/timelapse/TimeLapseDrawer.h"

#include "capture/windows/main/DrawerSetup.h"

CTimeLapseDrawer& CTimeLapseDrawer::GetInstance() {
    static CTimeLapseDrawer drawer;
    return drawer;
}

CTimeLapseDrawer::CTimeLapseDrawer() : CWindow(CFSTR("main"), CFSTR("Drawer_TimeLapse")) {
    PrepareDrawerWindow(window);
}

CTimeLapseDrawer::~CTimeLapseDrawer() = default;

void CTimeLapseDrawer::Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs,
                            CModels& models) {
    application_ = &application;
    appPrefs_ = &appPrefs;
    prefs_ = &prefs;
    models_ = &models;
    SetAutoSaveTargetString();
}

void CTimeLapseDrawer::SetAutoSaveTargetString() {}
