#pragma once

// Dialog Manager stand-in: the standard alerts and sheets. An alert or sheet is a window of UI-2's
// controls (stop icon pane, message and explanation texts, up to three push buttons, the buttons'
// ControlIDs {kCarbonStandInAlertSignature, item}). Headless, the modal responder (Appearance.h) answers
// each one when its window is shown (kinds "alert" and "sheet"; the answer is the item 1..3) and the
// answer presses that button; without a responder the window waits for the user's click. Main thread.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacTypes.h"
#include "platform/carbon/MacWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;
typedef SInt16 AlertType;
typedef SInt16 DialogItemIndex;
typedef Boolean (*ModalFilterProcPtr)(DialogRef theDialog, EventRecord* theEvent, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;

enum { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
enum {
    kAlertStdAlertOKButton = 1,
    kAlertStdAlertCancelButton = 2,
    kAlertStdAlertOtherButton = 3,
    kAlertStdAlertHelpButton = 4
};
enum { kHICommandOther = 0x6f746872 }; // 'othr'; 'ok  ' and 'not!' are in CarbonEvents.h
enum { kStdCFStringAlertVersionOne = 1 };
enum { kWindowDefaultPosition = 0 };
enum { kCarbonStandInAlertSignature = 0x616c7274 }; // 'alrt': the buttons' ids are their items
enum { kCarbonStandInAlertMessageID = 10, kCarbonStandInAlertExplanationID = 11, kCarbonStandInAlertIconID = 20 };

// The platform's own button titles ("OK", "Cancel", "Don't Save") in a parameter record.
#define kAlertDefaultOKText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultCancelText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultOtherText ((CFStringRef)(intptr_t)-1)

typedef struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText; // NULL: no such button
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton; // the item Return presses
    SInt16 cancelButton;  // the item Escape presses (0: none)
    UInt16 position;
    OptionBits flags;
} AlertStdCFStringAlertParamRec, *AlertStdCFStringAlertParamPtr;

// Version one only (else paramErr): movable and help off, OK as the only button and the default one,
// no cancel button, the default position, no flags.
CARBON_EXPORT OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version);
// param NULL: the defaults. The texts are copied; an explanation may be NULL. paramErr for a missing
// message or out pointer, or a parameter record that names no button.
CARBON_EXPORT OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                                           const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
// Shows the alert, runs an app-modal loop on it until a button ends it, answers the item and disposes
// the alert (the filter is not used). paramErr for a sheet or an unknown dialog.
CARBON_EXPORT OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex* outItemHit);
// A sheet: ShowSheetWindow shows it. Its buttons' commands ('ok  ', 'not!', 'othr') are posted to the
// sheet window, whose standard handler sends them on to notifyTarget (when not NULL), hides the sheet
// and disposes it.
CARBON_EXPORT OSStatus CreateStandardSheet(AlertType alertType, CFStringRef error, CFStringRef explanation,
                                           const AlertStdCFStringAlertParamRec* param, EventTargetRef notifyTarget,
                                           DialogRef* outSheet);
// Hides and disposes the sheet; a command other than 0 goes to its notify target first.
CARBON_EXPORT OSStatus CloseStandardSheet(DialogRef inSheet, UInt32 inResultCommand);
CARBON_EXPORT WindowRef GetDialogWindow(DialogRef dialog);
CARBON_EXPORT DialogRef GetDialogFromWindow(WindowRef window);
CARBON_EXPORT void DisposeDialog(DialogRef theDialog);

// ---- For the driver and tests ----
typedef struct CarbonStandInAlertInfo {
    Boolean sheet;
    AlertType type;
    CFStringRef message;     // borrowed
    CFStringRef explanation; // borrowed, may be NULL
    WindowRef parent;        // a shown sheet's parent, else NULL
    DialogItemIndex itemHit; // 0 until a button ended it
} CarbonStandInAlertInfo;
// false for an unknown dialog.
CARBON_EXPORT Boolean CarbonStandInGetAlertInfo(DialogRef dialog, CarbonStandInAlertInfo* outInfo);
CARBON_EXPORT long CarbonStandInLiveDialogCount(void);

#ifdef __cplusplus
}
#endif
