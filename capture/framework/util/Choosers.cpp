#include "capture/framework/util/Choosers.h"

#include <vector>

#include "capture/framework/util/FilesAliases.h"
#include "platform/carbon/AppleEvents.h"
#include "platform/carbon/MacWindows.h"

void MyEventProcEmpty(NavEventCallbackMessage, NavCBRecPtr, void*) {}

OSStatus GetFile(OSType, OSType, FSRef* file) {
    if (!file) {
        return paramErr;
    }
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    options.optionFlags &= ~NavDialogOptionFlags(kNavAllowPreviews);
    options.optionFlags |= kNavNoTypePopup;
    NavDialogRef dialog = nullptr;
    OSStatus err = NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog);
    if (err != noErr) {
        return err;
    }
    err = NavDialogRun(dialog);
    NavReplyRecord reply{};
    if (err == noErr) {
        err = NavDialogGetReply(dialog, &reply);
        if (err == noErr && reply.validRecord) {
            FSRef chosen;
            err = AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &chosen, sizeof chosen, nullptr);
            if (err == noErr) {
                *file = chosen;
            }
        } else if (err == noErr) {
            err = userCanceledErr;
        }
        NavDisposeReply(&reply);
    }
    NavDialogDispose(dialog);
    return err;
}

OSStatus PutFile(CFStringRef defaultName, OSType creator, OSType fileType, FSRef* file) {
    if (!file) {
        return paramErr;
    }
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    options.modality = kWindowModalityAppModal;
    options.parentWindow = FrontWindow();
    options.optionFlags |= kNavPreserveSaveFileExtension;
    CFStringRef name = defaultName ? CFStringCreateCopy(kCFAllocatorDefault, defaultName) : nullptr;
    options.saveFileName = name;
    NavEventUPP proc = NewNavEventUPP(MyEventProcEmpty);
    NavDialogRef dialog = nullptr;
    OSStatus err = NavCreatePutFileDialog(&options, fileType, creator, proc, nullptr, &dialog);
    if (err == noErr) {
        err = NavDialogRun(dialog);
        NavReplyRecord reply{};
        if (err == noErr) {
            err = NavDialogGetReply(dialog, &reply);
            FSRef folder;
            if (err == noErr && reply.validRecord && reply.saveFileName) {
                err = AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &folder, sizeof folder, nullptr);
            } else if (err == noErr) {
                err = userCanceledErr;
            }
            if (err == noErr && reply.replacing) {
                const CFIndex length = CFStringGetLength(reply.saveFileName);
                std::vector<UniChar> units(size_t(length) + 1);
                CFStringGetCharacters(reply.saveFileName, CFRangeMake(0, length), units.data());
                FSRef old;
                if (FSMakeFSRefUnicode(&folder, UniCharCount(length), units.data(), kTextEncodingUnknown, &old) ==
                    noErr) {
                    err = FSDeleteObject(&old);
                }
            }
            if (err == noErr) {
                err = CreateFile(&folder, reply.saveFileName, fileType, creator, file);
            }
            NavDisposeReply(&reply);
        }
        NavDialogDispose(dialog);
    }
    DisposeNavEventUPP(proc);
    if (name) {
        CFRelease(name);
    }
    return err;
}
