/*
 * Drives other applications, above all the Finder, by finding or launching their processes and
 * sending them Apple events. The usual path is to build an address descriptor, create an event for
 * it, add the item as direct object and send it. Open, reveal and quit requests are sent without
 * waiting for an answer; moving to the trash, duplicating and resolving objects wait for a reply
 * and also look for an error inside it. Descriptors and aliases made along the way belong to
 * scoped holders, so early returns need no cleanup.
 */
#include "capture/framework/util/AppleEvents.h"

#include "capture/framework/util/FilesAliases.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/Timing.h"

namespace {

constexpr OSType kApplicationType = 0x4150504c; // 'APPL'
constexpr OSType kTrashProperty = 0x74727368;   // 'trsh'
// Ticks run at about 60 a second, so this is a limit of five seconds.
constexpr UInt32 kToFrontTicks = 5 * 60;
constexpr SInt32 kIdleSleepTicks = 10;

// Descriptors made here, disposed on every path.
struct Scoped {
    AEDesc d;
    // Starts as a null descriptor, so disposal in the destructor is valid even when the call meant
    // to fill it failed or was never reached.
    Scoped() { AEInitializeDesc(&d); }
    ~Scoped() { AEDisposeDesc(&d); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

struct ScopedAlias {
    AliasHandle h = nullptr;
    ~ScopedAlias() {
        if (h)
            DisposeHandle(reinterpret_cast<Handle>(h));
    }
};

AEIdleUPP idleProc() {
    // Made once and kept for the life of the process, so repeated sends do not allocate a new one.
    static const AEIdleUPP upp = NewAEIdleUPP(MyAEIdleProc);
    return upp;
}

OSErr finderEvent(AEEventClass cls, AEEventID id, AppleEvent* event) {
    Scoped target;
    // Addressed by creator signature, so the Finder's process need not be looked up.
    OSErr err = AECreateDesc(typeApplSignature, &kFinderCreator, sizeof kFinderCreator, &target.d);
    if (err == noErr)
        err = AECreateAppleEvent(cls, id, &target.d, kAutoGenerateReturnID, kAnyTransactionID, event);
    return err;
}

OSErr processEvent(const ProcessSerialNumber* process, AEEventClass cls, AEEventID id, AppleEvent* event) {
    Scoped target;
    OSErr err = AECreateDesc(typeProcessSerialNumber, process, sizeof *process, &target.d);
    if (err == noErr)
        err = AECreateAppleEvent(cls, id, &target.d, kAutoGenerateReturnID, kAnyTransactionID, event);
    return err;
}

OSErr sendNoReply(const AppleEvent* event, AESendMode interaction = 0) {
    // AESend needs a place for the reply even though none is requested here.
    Scoped reply;
    return AESend(event, &reply.d, kAENoReply | interaction, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
}

bool isFront(const ProcessSerialNumber* process) {
    ProcessSerialNumber front{0, kNoProcess};
    Boolean same = false;
    // An error in either call counts as "not in front".
    return GetFrontProcess(&front) == noErr && SameProcess(&front, process, &same) == noErr && same;
}

} // namespace

void AutoOpen(AliasHandle application, const FSRef* file, Boolean toFront) {
    FSRef app;
    if (!file || !ValidAlias(application, &app))
        return;
    ProcessSerialNumber process{0, kNoProcess};
    if (LaunchApp(&app, toFront, &process) != noErr)
        return;
    Scoped target;
    if (AECreateDesc(typeProcessSerialNumber, &process, sizeof process, &target.d) != noErr)
        return;
    SendOpenEvent(file, &target.d);
    // Needed besides the launch option, because LaunchApp leaves an application that is already
    // running where it is.
    if (toFront)
        ToFrontApp(&process);
}

OSErr LaunchApp(const FSRef* application, Boolean toFront, ProcessSerialNumber* process) {
    if (!application || !process)
        return paramErr;
    // A running application is only reported: it is not launched again, and toFront has no effect
    // on it.
    if (FindProcessApp(application, process))
        return noErr;
    // LaunchApplication takes the older FSSpec form, so the FSRef is converted through the
    // catalog.
    FSSpec spec{};
    OSErr err = FSGetCatalogInfo(application, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
    if (err != noErr)
        return err;
    LaunchParamBlockRec launch{};
    launch.launchBlockID = extendedBlock;
    launch.launchEPBLength = extendedBlockLen;
    launch.launchFileFlags = 0;
    // launchContinue keeps this application running beside the new one; launchDontSwitch leaves
    // the new one in the background.
    launch.launchControlFlags = launchContinue | launchNoFileFlags | (toFront ? 0 : launchDontSwitch);
    launch.launchAppSpec = &spec;
    launch.launchAppParameters = nullptr;
    err = LaunchApplication(&launch);
    if (err == noErr)
        *process = launch.launchProcessSN;
    return err;
}

bool FindProcessApp(const FSRef* application, ProcessSerialNumber* process) {
    if (!application || !process)
        return false;
    // kNoProcess asks GetNextProcess for the first process; each call then moves psn on until an
    // error ends the list.
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec info{};
        info.processInfoLength = sizeof info;
        // The record carries its own size, which must be set before the call. Processes that
        // cannot be queried, or are not of the application type, are skipped.
        if (GetProcessInformation(&psn, &info) != noErr || info.processType != kApplicationType)
            continue;
        FSRef bundle;
        // Compared by bundle location, so a copy of the same application in another folder does
        // not match.
        if (GetProcessBundleLocation(&psn, &bundle) == noErr && FSCompareFSRefs(&bundle, application) == noErr) {
            *process = psn;
            return true;
        }
    }
    return false;
}

OSErr QuitApp(const ProcessSerialNumber* process) {
    if (!process)
        return paramErr;
    Scoped event;
    OSErr err = processEvent(process, kCoreEventClass, kAEQuitApplication, &event.d);
    if (err == noErr)
        err = sendNoReply(&event.d);
    return err;
}

void ToFrontApp(const ProcessSerialNumber* process) {
    if (!process)
        return;
    SetFrontProcess(process);
    // SetFrontProcess only requests the switch, so the loop waits until it has happened or the
    // time is up. The unsigned difference stays right when the tick counter wraps.
    const UInt32 start = TickCount();
    while (!isFront(process) && TickCount() - start <= kToFrontTicks) {
        EventRecord event;
        // Waiting for events gives the other processes time to carry out the switch. The mask
        // takes only system and activate events, so clicks and keys stay queued for the normal
        // event loop.
        WaitNextEvent(osMask | activMask, &event, 1, nullptr);
    }
}

void FinderActivate() {
    ProcessSerialNumber finder{0, kNoProcess};
    GetFinderProcess(&finder);
    // Still {0, kNoProcess} when no Finder was found; then nothing is brought forward.
    if (finder.lowLongOfPSN != kNoProcess || finder.highLongOfPSN != 0)
        SetFrontProcess(&finder);
}

OSErr FinderOpenDocument(const FSRef* item) {
    if (!item)
        return paramErr;
    Scoped target;
    OSErr err = AECreateDesc(typeApplSignature, &kFinderCreator, sizeof kFinderCreator, &target.d);
    if (err == noErr)
        err = SendOpenEvent(item, &target.d);
    return err;
}

OSErr FinderReveal(const FSRef* item) {
    if (!item)
        return paramErr;
    ScopedAlias alias;
    OSErr err = FSNewAlias(nullptr, item, &alias.h);
    if (err != noErr)
        return err;
    Scoped event;
    // The format makes the direct object a list with one alias, whose data is taken from the
    // handle passed at the end. The event gets its own copy, so the alias can be disposed on
    // return.
    const OSStatus built = AEBuildAppleEvent(kAEMiscStandards, kAEMakeObjectsVisible, typeApplSignature,
                                             &kFinderCreator, sizeof kFinderCreator, kAutoGenerateReturnID,
                                             kAnyTransactionID, &event.d, nullptr, "'----':[alis(@@)]", alias.h);
    if (built != noErr)
        return OSErr(built);
    // Unlike the other events sent without reply, this one lets the Finder interact with the user.
    return sendNoReply(&event.d, kAECanInteract);
}

// Asks the Finder to move the item to its trash. Each step runs only if the one before succeeded,
// so the first error is the one returned.
OSErr PutAway(const FSRef* item) {
    if (!item)
        return paramErr;
    Scoped event, key, trash, reply;
    OSErr err = finderEvent(kAECoreSuite, kAEMove, &event.d);
    if (err == noErr)
        err = PutFilesInAE(item, &event.d);
    if (err == noErr)
        err = AECreateDesc(typeType, &kTrashProperty, sizeof kTrashProperty, &key.d);
    // With no container the property belongs to the Finder itself, so this names the Finder's own
    // trash as the destination.
    if (err == noErr)
        err = CreateObjSpecifier(cProperty, nullptr, formPropertyID, &key.d, false, &trash.d);
    if (err == noErr)
        err = AEPutParamDesc(&event.d, keyAEInsertHere, &trash.d);
    if (err == noErr)
        err = AESend(&event.d, &reply.d, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    // A Finder that could not trash the item says so in its answer; that is not a success.
    SInt16 errorNumber = 0;
    // A reply without an error number leaves err at noErr, which means success.
    if (err == noErr && AEGetParamPtr(&reply.d, keyErrorNumber, typeSInt16, nullptr, &errorNumber, sizeof errorNumber,
                                      nullptr) == noErr)
        err = errorNumber;
    return err;
}

// Takes two exchanges with the Finder: the first duplicates the item and answers with an object
// specifier for the copy, the second turns that specifier into an FSRef.
OSErr MoreFEDuplicate(const FSRef* item, FSRef* copy) {
    if (!item || !copy)
        return paramErr;
    ProcessSerialNumber finder{0, kNoProcess};
    GetFinderProcess(&finder);
    Scoped alias, event, object;
    OSErr err = MoreAEOCreateAliasDescFromFSRef(item, &alias.d);
    if (err != noErr)
        return err;
    const OSStatus built =
        AEBuildAppleEvent(kAECoreSuite, kAEClone, typeProcessSerialNumber, &finder, sizeof finder,
                          kAutoGenerateReturnID, kAnyTransactionID, &event.d, nullptr, "'----':(@)", &alias.d);
    if (built != noErr)
        return OSErr(built);
    // The wildcard keeps the answer in the form the Finder sent it, as the next step accepts only
    // an object specifier.
    err = MoreAESendEventReturnAEDesc(&event.d, typeWildCard, &object.d);
    if (err == noErr)
        err = MoreFEGetObjectAsFSRef(&object.d, copy);
    return err;
}

OSErr MoreFEGetObjectAsFSRef(const AEDesc* object, FSRef* file) {
    if (!object || !file || object->descriptorType != typeObjectSpecifier)
        return paramErr;
    constexpr DescType kRequested = typeFSRef;
    Scoped event, answer;
    OSErr err = finderEvent(kAECoreSuite, kAEGetData, &event.d);
    if (err == noErr)
        err = AEPutParamDesc(&event.d, keyDirectObject, object);
    // Asks the Finder for an FSRef directly, in place of its default form of answer.
    if (err == noErr)
        err = AEPutParamPtr(&event.d, keyAERequestedType, typeType, &kRequested, sizeof kRequested);
    if (err == noErr)
        err = MoreAESendEventReturnAEDesc(&event.d, typeFSRef, &answer.d);
    if (err == noErr)
        err = AEGetDescData(&answer.d, file, sizeof *file);
    return err;
}

OSErr MoreAESendEventReturnAEDesc(const AppleEvent* event, DescType desiredType, AEDesc* result) {
    if (!event || !result)
        return paramErr;
    // Set to null before anything can fail, so the caller may dispose result after every outcome
    // past the argument check.
    AEInitializeDesc(result);
    Scoped reply;
    // Waits without a time limit, since a large copy can take long; the idle procedure is what
    // lets the user break off.
    OSErr err = AESend(event, &reply.d, kAEWaitReply, kAENormalPriority, kNoTimeOut, idleProc(), nullptr);
    if (err != noErr)
        return err;
    SInt16 errorNumber = 0;
    // AESend reports only whether the exchange worked. A failure of the request itself arrives as
    // a parameter of the reply and takes precedence over any result.
    if (AEGetParamPtr(&reply.d, keyErrorNumber, typeSInt16, nullptr, &errorNumber, sizeof errorNumber, nullptr) ==
            noErr &&
        errorNumber != noErr)
        return errorNumber;
    return AEGetParamDesc(&reply.d, keyDirectObject, desiredType, result);
}

// Called by AESend while it waits for a reply. True ends the wait, here on Command-period; the low
// byte of message is the character typed.
Boolean MyAEIdleProc(EventRecord* event, SInt32* sleepTime, RgnHandle* mouseRegion) {
    if (sleepTime)
        *sleepTime = kIdleSleepTicks;
    if (mouseRegion)
        *mouseRegion = nullptr;
    return event && event->what == keyDown && (event->modifiers & cmdKey) && (event->message & 0xFF) == '.';
}

OSErr SendOpenEvent(const FSRef* file, const AEAddressDesc* target) {
    if (!file || !target)
        return paramErr;
    Scoped event;
    OSErr err = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, target, kAutoGenerateReturnID, kAnyTransactionID,
                                   &event.d);
    if (err == noErr) {
        PutItToEvent(file, &event.d);
        err = sendNoReply(&event.d);
    }
    return err;
}

OSErr PutItToEvent(const FSRef* file, AppleEvent* event) {
    FSSpec spec{};
    if (!file || !event || FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
        return noErr;
    // Index 0 adds at the end of the list, so the event carries a list of one file.
    Scoped list;
    if (AECreateList(nullptr, 0, false, &list.d) == noErr && AEPutPtr(&list.d, 0, typeFSS, &spec, sizeof spec) == noErr)
        AEPutParamDesc(event, keyDirectObject, &list.d);
    return noErr;
}

OSErr PutFilesInAE(const FSRef* file, AppleEvent* event) {
    if (!file || !event)
        return paramErr;
    // Sends the item as an alias in a one-element list. The list and the event each copy what is
    // put into them, so both holders can be disposed on return.
    Scoped alias, list;
    OSErr err = MoreAEOCreateAliasDescFromFSRef(file, &alias.d);
    if (err == noErr)
        err = AECreateList(nullptr, 0, false, &list.d);
    if (err == noErr)
        err = AEPutDesc(&list.d, 0, &alias.d);
    if (err == noErr)
        err = AEPutParamDesc(event, keyDirectObject, &list.d);
    return err;
}

OSErr MoreAEOCreateAliasDesc(AliasHandle alias, AEDesc* result) {
    if (!alias || !result)
        return paramErr;
    Handle h = reinterpret_cast<Handle>(alias);
    const SInt8 state = HGetState(h);
    // The handle is dereferenced for the call, and creating the descriptor can move memory;
    // locking keeps *h valid. The saved state is put back afterwards, so a handle the caller had
    // locked stays locked.
    HLock(h);
    const OSErr err = AECreateDesc(typeAlias, *h, GetHandleSize(h), result);
    HSetState(h, state);
    return err;
}

OSErr MoreAEOCreateAliasDescFromFSRef(const FSRef* file, AEDesc* result) {
    if (!file || !result)
        return paramErr;
    ScopedAlias alias;
    FSNewAlias(nullptr, file, &alias.h);
    // The handle decides: without an alias there is nothing to wrap, and the answer is paramErr
    // whatever the cause.
    if (!alias.h)
        return paramErr;
    return MoreAEOCreateAliasDesc(alias.h, result);
}

// Leaves *process untouched when no Finder runs and still answers noErr, so callers preset it to
// {0, kNoProcess} and can test for that.
OSErr GetFinderProcess(ProcessSerialNumber* process) {
    if (!process)
        return noErr;
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == noErr) {
        ProcessInfoRec info{};
        info.processInfoLength = sizeof info;
        // Type and creator must both match, so another program that carries only one of them is
        // passed over.
        if (GetProcessInformation(&psn, &info) == noErr && info.processType == kFinderProcessType &&
            info.processSignature == kFinderCreator)
            *process = psn;
    }
    return noErr;
}
