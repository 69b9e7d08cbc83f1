#pragma once

// Other processes through Apple events and the Process Manager: the automatic-open application
// (launch, open, quit, bring forward) and the Finder (show, reveal, trash, duplicate). Every
// descriptor and event made here is disposed before the function returns. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/AppleEvents.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/Processes.h"

// The Finder: its process has this type and creator; events to it are addressed by the signature.
constexpr OSType kFinderProcessType = 0x464e4452; // 'FNDR'
constexpr OSType kFinderCreator = 0x4d414353;     // 'MACS'

// Launches the application of the alias when needed, sends it an open-documents event for file and,
// with toFront, brings it forward. Every failure is silent (an alias that does not resolve sends nothing).
CAPTURE_EXPORT void AutoOpen(AliasHandle application, const FSRef* file, Boolean toFront);
// A running application: noErr with its process and nothing else (not brought forward). Otherwise
// launched (its program started with an argument vector), switched to only with toFront.
CAPTURE_EXPORT OSErr LaunchApp(const FSRef* application, Boolean toFront, ProcessSerialNumber* process);
// True for the first running application ('APPL') whose bundle is the file.
CAPTURE_EXPORT bool FindProcessApp(const FSRef* application, ProcessSerialNumber* process);
// The quit event, without waiting for a reply.
CAPTURE_EXPORT OSErr QuitApp(const ProcessSerialNumber* process);
// Makes the process the front one and waits until it is, or more than 5 seconds of the process clock
// have passed, handing the time to the system meanwhile.
CAPTURE_EXPORT void ToFrontApp(const ProcessSerialNumber* process);
CAPTURE_EXPORT void FinderActivate();
// Opens the item (a folder: its window) in the Finder; no reply.
CAPTURE_EXPORT OSErr FinderOpenDocument(const FSRef* item);
// Shows the item in its Finder window; no reply, the Finder may interact with the user.
CAPTURE_EXPORT OSErr FinderReveal(const FSRef* item);
// Moves the item to the trash, waiting for the Finder's answer (its error number when it failed).
CAPTURE_EXPORT OSErr PutAway(const FSRef* item);
// The Finder duplicates the item in its own folder; copy gets the new item.
CAPTURE_EXPORT OSErr MoreFEDuplicate(const FSRef* item, FSRef* copy);
// The file a Finder object specifier names. paramErr for NULL arguments or a descriptor that is not an
// object specifier, and then nothing is sent.
CAPTURE_EXPORT OSErr MoreFEGetObjectAsFSRef(const AEDesc* object, FSRef* file);
// Sends the event and waits without time-out (command-period ends the wait). The reply's error number
// when present and not 0; otherwise its direct object as desiredType in result (the caller disposes it).
CAPTURE_EXPORT OSErr MoreAESendEventReturnAEDesc(const AppleEvent* event, DescType desiredType, AEDesc* result);
// The idle procedure of waiting sends: sleeps 10 ticks; true (stop) for command-period.
CAPTURE_EXPORT Boolean MyAEIdleProc(EventRecord* event, SInt32* sleepTime, RgnHandle* mouseRegion);
// The open-documents event with the file to the target; no reply.
CAPTURE_EXPORT OSErr SendOpenEvent(const FSRef* file, const AEAddressDesc* target);
// Puts a one-item list holding the file's FSSpec into the event as direct object; answers noErr.
CAPTURE_EXPORT OSErr PutItToEvent(const FSRef* file, AppleEvent* event);
// Puts a one-item list of a new alias of the file into the event as direct object.
CAPTURE_EXPORT OSErr PutFilesInAE(const FSRef* file, AppleEvent* event);
// An 'alis' descriptor of the alias's data; the handle's lock state is restored.
CAPTURE_EXPORT OSErr MoreAEOCreateAliasDesc(AliasHandle alias, AEDesc* result);
// The 'alis' descriptor of a new alias of the file; paramErr when no alias could be made.
CAPTURE_EXPORT OSErr MoreAEOCreateAliasDescFromFSRef(const FSRef* file, AEDesc* result);
// The last Finder process; process stays as it was when there is none. Answers noErr.
CAPTURE_EXPORT OSErr GetFinderProcess(ProcessSerialNumber* process);
