/*
 * Shows a stop alert with one to three buttons, either as a free-standing dialog or as a sheet on
 * the front window, and waits for the answer. The three public calls differ in the number of
 * buttons they ask Present for and in how they read itemHit. The dialog's hit is translated by
 * reported, the sheet's by SheetHandler, and both use the same numbers: 1 for OK, 2 for Cancel, 0
 * for the third button.
 */
#include "capture/framework/windows/CMessageWindow.h"

#include "platform/carbon/Controls.h"
#include "platform/carbon/Dialogs.h"

namespace {

// Item numbers of the platform's alerts, as this record reports them.
SInt16 reported(DialogItemIndex item) {
    switch (item) {
    case kAlertStdAlertOKButton:
        return 1;
    case kAlertStdAlertCancelButton:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

void CMessageWindow::Present(CFStringRef message, CFStringRef explanation, unsigned char asSheet, int buttons) {
    AlertStdCFStringAlertParamRec param{};
    const AlertStdCFStringAlertParamRec* params = nullptr;
    // With a single button the parameters stay null and the platform's default alert is used.
    if (buttons > 1) {
        GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
        param.movable = false;
        param.helpButton = false;
        param.defaultText = kAlertDefaultOKText;
        param.cancelText = kAlertDefaultCancelText;
        param.otherText = buttons > 2 ? kAlertDefaultOtherText : nullptr;
        param.defaultButton = kAlertStdAlertOKButton;
        param.cancelButton = kAlertStdAlertCancelButton;
        param.position = kWindowDefaultPosition;
        param.flags = 0;
        params = &param;
    }
    WindowRef front = FrontNonFloatingWindow();
    DialogRef dialog = nullptr;
    // A sheet needs a window to hang on, so without a front window the message appears as a dialog
    // even when a sheet was asked for.
    if (!asSheet || !front) {
        if (CreateStandardAlert(kAlertStopAlert, message, explanation, params, &dialog) != noErr) {
            return;
        }
        DialogItemIndex hit = 0;
        RunStandardAlert(dialog, nullptr, &hit);
        itemHit = reported(hit);
        return;
    }
    if (CreateStandardSheet(kAlertStopAlert, message, explanation, params, nullptr, &dialog) != noErr) {
        return;
    }
    sheetWindow = GetDialogWindow(dialog);
    static const EventTypeSpec kHit[] = {{kEventClassControl, kEventControlHit}};
    // Installed before the sheet is shown, so that no click is missed. The handler gets this
    // object, which stays alive because the loop below does not return until the sheet is
    // answered.
    InstallWindowEventHandler(sheetWindow, SheetHandler, 1, kHit, this, nullptr);
    ShowSheetWindow(sheetWindow, front);
    RunAppModalLoopForWindow(sheetWindow);
    // The standard handling has disposed of the sheet (and its handler) by now or does so next.
    sheetWindow = nullptr;
}

OSStatus CMessageWindow::SheetHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* self = static_cast<CMessageWindow*>(userData);
    ControlRef control = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
    UInt32 command = 0;
    GetControlCommandID(control, &command);
    switch (command) {
    case kHICommandOK:
        self->itemHit = 1;
        break;
    case kHICommandCancel:
        self->itemHit = 2;
        break;
    case kHICommandOther:
        self->itemHit = 0;
        break;
    // A hit on anything but the three buttons leaves the sheet open and the loop running.
    default:
        return eventNotHandledErr;
    }
    QuitAppModalLoopForWindow(self->sheetWindow);
    HideSheetWindow(self->sheetWindow);
    // Not handled: the standard sheet handling still runs and disposes of the sheet.
    return eventNotHandledErr;
}

void CMessageWindow::Ok_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet) {
    Present(message, explanation, asSheet, 1);
}

bool CMessageWindow::Ok_Cancel_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet) {
    // Preset so that an alert that could not be created reads as not confirmed.
    itemHit = 0;
    Present(message, explanation, asSheet, 2);
    return itemHit == 1;
}

// Returns 1 for OK, 2 for Cancel and 0 for the third button; 0 is also the result when no alert
// could be created.
SInt16 CMessageWindow::Other_Ok_Cancel_Alert(CFStringRef message, CFStringRef explanation, unsigned char asSheet) {
    itemHit = 0;
    Present(message, explanation, asSheet, 3);
    return itemHit;
}
