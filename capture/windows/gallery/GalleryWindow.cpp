/*
 * Keeps what the main window hands over and answers its gallery calls with fixed results. The
 * handlers without a result have empty bodies, and no state changes after construction.
 */
#include "capture/windows/gallery/GalleryWindow.h"

// The references are stored as pointers and not owned, so the objects behind them must outlive
// this one.
CGalleryWindow::CGalleryWindow(CApplicationCallbackIF& application, CAppPrefs& appPrefs, CPrefsIF& prefs,
                               CFluorescenceDrawer& fluorescenceDrawer, WindowRef window)
    : window_(window), application_(&application), appPrefs_(&appPrefs), prefs_(&prefs),
      fluorescenceDrawer_(&fluorescenceDrawer) {}

CGalleryWindow::~CGalleryWindow() = default;

void CGalleryWindow::StartGallery() {}
// The argument is ignored: true lets the caller leave the gallery in every case.
bool CGalleryWindow::StopGallery(unsigned char) { return true; }
void CGalleryWindow::ResetWindow() {}
// This code tells Carbon that the event was not consumed, so other handlers can still receive it.
OSStatus CGalleryWindow::HandleMouseMoved(EventRef) { return eventNotHandledErr; }
void CGalleryWindow::HandleContextMenu(EventRef) {}
void CGalleryWindow::HandleSelectAll() {}

void CGalleryWindow::HandleButton_ZoomIn() {}
void CGalleryWindow::HandleButton_ZoomOut() {}
void CGalleryWindow::HandleButton_Rotation() {}

void CGalleryWindow::Handle_Button_Exposure(SInt16) {}
void CGalleryWindow::Handle_Button_Hand(SInt16) {}
void CGalleryWindow::Handle_Button_Crop(SInt16) {}
void CGalleryWindow::Handle_Button_Balance(SInt16) {}
void CGalleryWindow::Handle_Button_ResetBalance() {}
void CGalleryWindow::Handle_Button_Gray() {}
void CGalleryWindow::ChangeGallery() {}
void CGalleryWindow::Reset_Contrast() {}
void CGalleryWindow::Reset_Brightness() {}
void CGalleryWindow::Reset_Gamma() {}
void CGalleryWindow::Reset_Saturation() {}
void CGalleryWindow::Reset_ColorBalance_Red() {}
void CGalleryWindow::Reset_ColorBalance_Green() {}
void CGalleryWindow::Reset_ColorBalance_Blue() {}
void CGalleryWindow::Reset_HistogramLevels() {}
