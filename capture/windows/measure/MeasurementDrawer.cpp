/*
 * Builds the drawer's window when GetInstance first runs; Init later supplies the application and
 * preferences, null until then. Selection reports are dropped and keys go to CWindow.
 */
#include "capture/windows/measure/MeasurementDrawer.h"

#include "capture/windows/main/DrawerSetup.h"

CMeasurementDrawer* CMeasurementDrawer::GetInstance() {
    static CMeasurementDrawer drawer;
    return &drawer;
}

CMeasurementDrawer::CMeasurementDrawer() : CWindow(CFSTR("main"), CFSTR("Drawer_Measurement")) {
    PrepareDrawerWindow(window);
}

CMeasurementDrawer::~CMeasurementDrawer() = default;

void CMeasurementDrawer::Init(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs) {
    // Only addresses are kept, so all three objects must outlive the drawer's use.
    application_ = &application;
    appPrefs_ = &appPrefs;
    prefs_ = &prefs;
}

void CMeasurementDrawer::SelectionChanged(CGraphicList*, CGraphic*, CFStringRef, CFStringRef) {}

OSStatus CMeasurementDrawer::HandleKey(EventRef event) {
    return CWindow::HandleKey(event);
}
