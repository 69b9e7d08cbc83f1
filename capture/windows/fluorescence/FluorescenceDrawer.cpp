/*
 * Holds the main window's fluorescence drawer as one shared window, which gets its preferences and
 * models through Init.
 */
#include "capture/windows/fluorescence/FluorescenceDrawer.h"

#include "capture/windows/main/DrawerSetup.h"

CFluorescenceDrawer& CFluorescenceDrawer::GetInstance() {
    static CFluorescenceDrawer drawer;
    return drawer;
}

CFluorescenceDrawer::CFluorescenceDrawer() : CWindow(CFSTR("main"), CFSTR("Drawer_Fluorescence")) {
    PrepareDrawerWindow(window);
}

CFluorescenceDrawer::~CFluorescenceDrawer() = default;

void CFluorescenceDrawer::Init(CAppPrefs& appPrefs, CPrefsIF& prefs, CModels& models) {
    // Only addresses are kept, so the three objects must live as long as the drawer uses them.
    appPrefs_ = &appPrefs;
    prefs_ = &prefs;
    models_ = &models;
    MainWindowModeChanged();
}

void CFluorescenceDrawer::MainWindowModeChanged() {}
