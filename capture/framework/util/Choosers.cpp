/*
 * Puts up the Navigation Services dialogs and turns their replies into file references or aliases.
 * The choosers create a dialog and hand it to one shared routine that runs it and reads the first
 * selected item; the folder and application choosers then make an alias of that item. The save
 * dialog runs separately, since its reply gives a folder and a name rather than an existing item,
 * and the file is created here. Errors travel in err, which skips the later steps but not the
 * clean-up.
 */
#include "capture/framework/util/Choosers.h"

#include "capture/framework/util/FilesAliases.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacWindows.h"

#include <vector>

namespace {

NavDialogCreationOptions openOptions(NavDialogOptionFlags extra = 0) {
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    // Previews are taken out of the default flags and the type popup is suppressed; extra adds
    // what a single chooser needs, such as package support.
    options.optionFlags = (options.optionFlags & ~NavDialogOptionFlags(kNavAllowPreviews)) | kNavNoTypePopup | extra;
    return options;
}

// Runs the dialog and takes the reply's first item; the dialog is disposed. A cancel answers the reply's
// code (never noErr without an item).
OSErr runForItem(NavDialogRef dialog, FSRef* item) {
    // The dialog belongs to this function from here on: it is disposed on success, cancel and
    // failure alike, so callers must not touch it afterwards.
    OSErr err = OSErr(NavDialogRun(dialog));
    if (err == noErr) {
        NavReplyRecord reply;
        err = OSErr(NavDialogGetReply(dialog, &reply));
        if (err == noErr && !reply.validRecord)
            err = userCanceledErr;
        if (err == noErr)
            err = AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, item, sizeof *item, nullptr);
        NavDisposeReply(&reply);
    }
    NavDialogDispose(dialog);
    return err;
}

OSErr chooseAlias(NavDialogRef dialog, AliasHandle* alias) {
    FSRef chosen;
    OSErr err = runForItem(dialog, &chosen);
    if (err == noErr)
        err = FSNewAlias(nullptr, &chosen, alias);
    return err;
}

// The units carry no terminator, because the File Manager takes a count beside the pointer.
std::vector<UniChar> unicode(CFStringRef s) {
    std::vector<UniChar> units(size_t(CFStringGetLength(s)));
    CFStringGetCharacters(s, CFRangeMake(0, CFIndex(units.size())), units.data());
    return units;
}

} // namespace

OSErr GetFile(OSType creator, OSType fileType, FSRef* file) {
    (void)creator; // every type is offered: settings files and images alike
    (void)fileType;
    if (!file)
        return paramErr;
    const NavDialogCreationOptions options = openOptions();
    NavDialogRef dialog = nullptr;
    OSErr err = OSErr(NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
    if (err != noErr)
        return err;
    // A local takes the item, so a cancel or an error leaves the caller's file unchanged.
    FSRef chosen;
    err = runForItem(dialog, &chosen);
    if (err == noErr)
        *file = chosen;
    return err;
}

OSErr GetFolder(AliasHandle* alias) {
    if (!alias)
        return paramErr;
    const NavDialogCreationOptions options = openOptions();
    NavDialogRef dialog = nullptr;
    const OSErr err = OSErr(NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &dialog));
    // After a failed creation there is no dialog to dispose; otherwise chooseAlias sees to it.
    return err == noErr ? chooseAlias(dialog, alias) : err;
}

OSErr GetApplication(AliasHandle* alias) {
    if (!alias)
        return paramErr;
    const NavDialogCreationOptions options = openOptions(kNavSupportPackages);
    // NavTypeList already has room for one type, so its plain size is enough for the single entry.
    auto types = reinterpret_cast<NavTypeListHandle>(NewHandleClear(sizeof(NavTypeList)));
    if (!types)
        return memFullErr;
    (*types)->componentSignature = kNavGenericSignature;
    (*types)->osTypeCount = 1;
    (*types)->osType[0] = kApplicationFileType;
    NavDialogRef dialog = nullptr;
    const OSErr err = OSErr(NavCreateGetFileDialog(&options, types, nullptr, nullptr, nullptr, nullptr, &dialog));
    DisposeHandle(reinterpret_cast<Handle>(types));
    return err == noErr ? chooseAlias(dialog, alias) : err;
}

OSErr PutFile(CFStringRef defaultName, OSType creator, OSType fileType, FSRef* file) {
    if (!file)
        return paramErr;
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    options.modality = kWindowModalityAppModal;
    options.parentWindow = FrontWindow();
    options.optionFlags |= kNavPreserveSaveFileExtension;
    CFStringRef name = defaultName ? CFStringCreateCopy(nullptr, defaultName) : nullptr;
    options.saveFileName = name;
    NavEventUPP eventProc = NewNavEventUPP(MyEventProcEmpty);
    NavDialogRef dialog = nullptr;
    OSErr err = OSErr(NavCreatePutFileDialog(&options, fileType, creator, eventProc, nullptr, &dialog));
    if (err == noErr)
        err = OSErr(NavDialogRun(dialog));
    if (err == noErr) {
        NavReplyRecord reply;
        err = OSErr(NavDialogGetReply(dialog, &reply));
        if (err == noErr && (!reply.validRecord || !reply.saveFileName))
            err = userCanceledErr;
        FSRef folder;
        // In a save reply the selection is the destination folder; the name the user entered comes
        // separately in saveFileName.
        if (err == noErr)
            err = AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &folder, sizeof folder, nullptr);
        // The existing file has to go first, because creating a file under a taken name fails. An
        // error in finding or deleting it stops the creation.
        if (err == noErr && reply.replacing) {
            const std::vector<UniChar> units = unicode(reply.saveFileName);
            FSRef existing;
            err = FSMakeFSRefUnicode(&folder, units.size(), units.data(), kTextEncodingUnknown, &existing);
            if (err == noErr)
                err = FSDeleteObject(&existing);
        }
        if (err == noErr)
            err = CreateFile(&folder, reply.saveFileName, fileType, creator, file);
        NavDisposeReply(&reply);
    }
    // The dialog is still null when its creation failed. The event procedure and the name are
    // released after it, since both were handed to the dialog.
    if (dialog)
        NavDialogDispose(dialog);
    DisposeNavEventUPP(eventProc);
    if (name)
        CFRelease(name);
    return err;
}

void MyEventProcEmpty(NavEventCallbackMessage, NavCBRecPtr, void*) {}
