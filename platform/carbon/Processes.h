#pragma once

// Process Manager stand-in: a table of processes {serial number, type, creator, bundle location}
// holding this process, a Finder (type 'FNDR', creator 'MACS', whose events the Finder backend
// carries out on Linux) and the programs started through LaunchApplication, which runs them with
// posix_spawn and an argument vector (never a shell). The front process is recorded; activation
// is immediate unless a test says a process does not come forward. Any thread.

#include "platform/carbon/Files.h"
#include "platform/carbon/MacTypes.h"

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;
typedef ProcessSerialNumber* ProcessSerialNumberPtr;

enum { kNoProcess = 0, kSystemProcess = 1, kCurrentProcess = 2 };

enum { procNotFound = -600, appMemFullErr = -601, appIsDaemon = -606, connectionInvalid = -609, appModeErr = -604 };

typedef struct ProcessInfoRec {
    UInt32 processInfoLength; // the caller sets sizeof(ProcessInfoRec)
    StringPtr processName;    // NULL or a Str31 the name is written to
    ProcessSerialNumber processNumber;
    UInt32 processType;
    OSType processSignature;
    UInt32 processMode;
    Ptr processLocation;
    UInt32 processSize;
    UInt32 processFreeMem;
    ProcessSerialNumber processLauncher;
    UInt32 processLaunchDate; // ticks
    UInt32 processActiveTime;
    FSSpec* processAppSpec; // NULL or where the application file's FSSpec goes
} ProcessInfoRec;
typedef ProcessInfoRec* ProcessInfoRecPtr;

typedef UInt16 LaunchFlags;
enum {
    launchContinue = 0x4000,
    launchNoFileFlags = 0x0800,
    launchUseMinimum = 0x0400,
    launchDontSwitch = 0x0200,
    launchAllow24Bit = 0x0100,
    launchInhibitDaemon = 0x0080
};
enum { extendedBlock = 0x4C43 /* 'LC' */, extendedBlockLen = 32 };

typedef struct AppParameters* AppParametersPtr;
typedef struct LaunchParamBlockRec {
    UInt32 reserved1;
    UInt16 reserved2;
    UInt16 launchBlockID;   // extendedBlock
    UInt32 launchEPBLength; // extendedBlockLen
    UInt16 launchFileFlags;
    LaunchFlags launchControlFlags;
    FSSpec* launchAppSpec; // the application: an executable file, or a folder "X.app" holding Contents/MacOS/X
    ProcessSerialNumber launchProcessSN; // out
    UInt32 launchPreferredSize;
    UInt32 launchMinimumSize;
    UInt32 launchAvailableSize;
    AppParametersPtr launchAppParameters; // must be NULL here
} LaunchParamBlockRec;
typedef LaunchParamBlockRec* LaunchPBPtr;

// kNoProcess: the first process; after the last: procNotFound with *psn set to kNoProcess.
CARBON_EXPORT OSErr GetNextProcess(ProcessSerialNumber* psn);
// procNotFound for a serial number not in the table; paramErr for a record without its length.
CARBON_EXPORT OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
// fnfErr for a process without a bundle (one added by a test without a file).
CARBON_EXPORT OSStatus GetProcessBundleLocation(const ProcessSerialNumber* psn, FSRef* location);
CARBON_EXPORT OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid);
CARBON_EXPORT OSErr GetCurrentProcess(ProcessSerialNumber* psn);
CARBON_EXPORT OSErr GetFrontProcess(ProcessSerialNumber* psn);
// Makes the process the front one, unless a test made it one that does not come forward.
CARBON_EXPORT OSErr SetFrontProcess(const ProcessSerialNumber* psn);
CARBON_EXPORT OSErr SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result);
// Starts the application with posix_spawn (argv: the executable alone; the environment is this
// process's). paramErr: not the extended block, or launch parameters given; fnfErr: no such item;
// permErr: nothing executable there; other failures as the errno's status.
CARBON_EXPORT OSErr LaunchApplication(LaunchPBPtr launchParams);

// ---- For the Apple-event backends and tests ----
// Starts the process's program again with these arguments after the executable (each one argv
// entry, as given): how documents reach a launched program on Linux. procNotFound: no such
// process, or one that is not a launched program.
CARBON_EXPORT OSErr CarbonStandInSpawnForProcess(const ProcessSerialNumber* psn, const char* const* args, long count);
// SIGTERM to each program started for the process. procNotFound as above.
CARBON_EXPORT OSErr CarbonStandInTerminateProcess(const ProcessSerialNumber* psn);
// A process that is only an entry of the table (bundle NULL: none).
CARBON_EXPORT OSErr CarbonStandInAddProcess(OSType type, OSType creator, const FSRef* bundle, ProcessSerialNumber* psn);
// Takes the process out of the table (the Finder too); its programs are not signalled.
CARBON_EXPORT OSErr CarbonStandInRemoveProcess(const ProcessSerialNumber* psn);
// false: SetFrontProcess leaves the front process as it is.
CARBON_EXPORT OSErr CarbonStandInSetProcessComesForward(const ProcessSerialNumber* psn, Boolean comesForward);
// This process's type and creator (default 'APPL', '????').
CARBON_EXPORT void CarbonStandInSetCurrentProcessSignature(OSType type, OSType creator);
// Waits up to realSeconds for every program started for the process to end, reaping them;
// true when none is left. Tests.
CARBON_EXPORT Boolean CarbonStandInWaitForProcessExit(const ProcessSerialNumber* psn, double realSeconds);
// Back to this process and a Finder, the front being this process; launched programs are left
// running but forgotten. Tests.
CARBON_EXPORT void CarbonStandInResetProcesses(void);

#ifdef __cplusplus
}
#endif
