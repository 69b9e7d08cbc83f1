#pragma once

// Navigation Services stand-in: open (get file), choose folder, application (a get-file dialog whose type
// list is 'APPL') and save (put file) dialogs. A dialog runs app-modal: headless, the modal responder
// answers it (kinds "get-file", "choose-folder", "choose-application", "put-file"; the driver sets the
// chosen item with CarbonStandInNavChoose and answers 1, or answers 0 to cancel); without a responder its
// window (a folder list of radio buttons, a name field for saving, Up, Cancel and the action button)
// waits for the user. Replies hold FSRefs; the dialogs create and delete nothing. Main thread.

#include "platform/carbon/AEDataModel.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/MacWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueNavDialogRef* NavDialogRef;
typedef UInt32 NavDialogOptionFlags;
typedef UInt32 WindowModality;
typedef UInt32 NavUserAction;
typedef SInt32 NavEventCallbackMessage;
typedef SInt16 ScriptCode;

enum {
    kNavNoTypePopup = 0x00000001,
    kNavDontAutoTranslate = 0x00000002,
    kNavDontAddTranslateItems = 0x00000004,
    kNavAllFilesInPopup = 0x00000010,
    kNavAllowStationery = 0x00000020,
    kNavAllowPreviews = 0x00000040,
    kNavAllowMultipleFiles = 0x00000080,
    kNavAllowInvisibleFiles = 0x00000100,
    kNavDontResolveAliases = 0x00000200,
    kNavSelectDefaultLocation = 0x00000400,
    kNavSelectAllReadableItem = 0x00000800,
    kNavSupportPackages = 0x00001000,
    kNavAllowOpenPackages = 0x00002000,
    kNavDontAddRecents = 0x00004000,
    kNavDontUseCustomFrame = 0x00008000,
    kNavDontConfirmReplacement = 0x00010000,
    kNavPreserveSaveFileExtension = 0x00020000
};
enum { kNavDefaultNavDlogOptions = kNavDontAutoTranslate | kNavDontAddTranslateItems | kNavAllowPreviews };
enum {
    kWindowModalityNone = 0,
    kWindowModalitySystemModal = 1,
    kWindowModalityAppModal = 2,
    kWindowModalityWindowModal = 3
};
enum {
    kNavUserActionNone = 0,
    kNavUserActionCancel = 1,
    kNavUserActionOpen = 2,
    kNavUserActionSaveAs = 3,
    kNavUserActionChoose = 4
};
enum { kNavDialogCreationOptionsVersion = 0, kNavReplyRecordVersion = 2 };
enum { kNavGenericSignature = 0x2a2a2a2a }; // '****'
enum { kApplicationFileType = 0x4150504c }; // 'APPL'

typedef struct NavDialogCreationOptions {
    UInt16 version;
    NavDialogOptionFlags optionFlags;
    Point location;
    CFStringRef clientName;
    CFStringRef windowTitle;
    CFStringRef actionButtonLabel;
    CFStringRef cancelButtonLabel;
    CFStringRef saveFileName; // put file: the proposed name
    CFStringRef message;
    UInt32 preferenceKey;
    CFArrayRef popupExtension;
    WindowModality modality;
    WindowRef parentWindow;
    char reserved[16];
} NavDialogCreationOptions;

typedef struct NavTypeList {
    OSType componentSignature;
    short reserved;
    short osTypeCount;
    OSType osType[1];
} NavTypeList, *NavTypePtr, **NavTypeListHandle;

typedef struct NavReplyRecord {
    UInt16 version;
    Boolean validRecord;
    Boolean replacing; // put file: an item of that name is in the folder
    Boolean isStationery;
    Boolean translationNeeded;
    AEDescList selection; // typeFSRef items: the chosen item; put file: the folder
    ScriptCode keyScript;
    Handle fileTranslation;
    UInt32 reserved1;
    CFStringRef saveFileName; // put file: the name (the reply owns it)
    Boolean saveFileExtensionHidden;
    UInt8 reserved2;
    char reserved[225];
} NavReplyRecord;

typedef struct NavCBRec* NavCBRecPtr;
typedef void (*NavEventProcPtr)(NavEventCallbackMessage callBackSelector, NavCBRecPtr callBackParms, void* callBackUD);
typedef NavEventProcPtr NavEventUPP;
typedef Boolean (*NavPreviewProcPtr)(NavCBRecPtr callBackParms, void* callBackUD);
typedef NavPreviewProcPtr NavPreviewUPP;
typedef Boolean (*NavObjectFilterProcPtr)(AEDesc* theItem, void* info, void* callBackUD, SInt16 filterMode);
typedef NavObjectFilterProcPtr NavObjectFilterUPP;

CARBON_EXPORT NavEventUPP NewNavEventUPP(NavEventProcPtr userRoutine);
CARBON_EXPORT void DisposeNavEventUPP(NavEventUPP userUPP);

// App-modal, the default flags, no texts and no parent.
CARBON_EXPORT OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions);
// A type list that holds 'APPL' makes the application chooser: only applications (files of that Finder
// type and, with kNavSupportPackages, folders named "*.app") are offered. Other type lists filter nothing.
// The event, preview and filter procedures are kept but not called.
CARBON_EXPORT OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* inOptions, NavTypeListHandle inTypeList,
                                              NavEventUPP inEventProc, NavPreviewUPP inPreviewProc,
                                              NavObjectFilterUPP inFilterProc, void* inClientData,
                                              NavDialogRef* outDialog);
CARBON_EXPORT OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* inOptions, NavEventUPP inEventProc,
                                                   NavObjectFilterUPP inFilterProc, void* inClientData,
                                                   NavDialogRef* outDialog);
CARBON_EXPORT OSStatus NavCreatePutFileDialog(const NavDialogCreationOptions* inOptions, OSType inFileType,
                                              OSType inFileCreator, NavEventUPP inEventProc, void* inClientData,
                                              NavDialogRef* outDialog);
// Runs the dialog until the user chooses or cancels (noErr either way).
CARBON_EXPORT OSStatus NavDialogRun(NavDialogRef inDialog);
CARBON_EXPORT NavUserAction NavDialogGetUserAction(NavDialogRef inDialog);
// After a choice: noErr and a valid reply. After a cancel (or before the run): userCanceledErr, and the
// reply is invalid with an empty selection. The caller disposes the reply in both cases.
CARBON_EXPORT OSStatus NavDialogGetReply(NavDialogRef inDialog, NavReplyRecord* outReply);
CARBON_EXPORT OSStatus NavDisposeReply(NavReplyRecord* inReply);
CARBON_EXPORT void NavDialogDispose(NavDialogRef inDialog);
CARBON_EXPORT WindowRef NavDialogGetWindow(NavDialogRef inDialog);

// ---- For the driver and tests ----
enum { kCarbonStandInNavSignature = 0x6e617664 }; // 'navd': the window's controls
enum {
    kCarbonStandInNavFolderTextID = 1, // the current folder's path
    kCarbonStandInNavListID = 2,       // radio group: one radio button per entry (folders end in "/")
    kCarbonStandInNavNameID = 3,       // put file: the name field
    kCarbonStandInNavUpID = 4,
    kCarbonStandInNavCancelID = 5,
    kCarbonStandInNavActionID = 6,
    kCarbonStandInNavFirstEntryID = 100 // the list's radio buttons, top to bottom
};
// The names of a folder's entries the dialog offers as choices, sorted (invisible names starting with "."
// only with kNavAllowInvisibleFiles); the caller releases the array. NULL for an unreadable folder.
CARBON_EXPORT CFArrayRef CarbonStandInNavCopyOfferedNames(NavDialogRef dialog, const char* folderPath);
// The user's choice in the dialog being answered: an offered item's path (get file, choose folder,
// choose application), or a folder's path and a name (put file: name not NULL). paramErr when the dialog
// would not offer it (the item is missing or not of the offered kind, the folder is missing, or the name
// is empty, ".", "..", or holds "/" or NUL).
CARBON_EXPORT OSStatus CarbonStandInNavChoose(NavDialogRef dialog, const char* path, const char* name);
// The folder a dialog opens in (NULL: the home folder); for tests.
CARBON_EXPORT void CarbonStandInNavSetStartFolder(const char* path);
// The dialog's kind (its request kind) and its put-file proposed name (borrowed, may be NULL).
CARBON_EXPORT const char* CarbonStandInNavKind(NavDialogRef dialog);
CARBON_EXPORT long CarbonStandInLiveNavDialogCount(void);

#ifdef __cplusplus
}
#endif
