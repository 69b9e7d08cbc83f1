#pragma once
// The free functions over the outside camera API: start and stop, versions, result-code messages, camera
// type, serial number, discovery; and the task wait loop every blocking camera job waits in. Main thread
// unless told.

#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Multiprocessing.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "stelmar/tvr.h"

CAPTURE_EXPORT long InitCameraAPI(tvrEventProc callback, void* refcon);
CAPTURE_EXPORT long ExitCameraAPI();
CAPTURE_EXPORT long GetVers_TvrAPI(tvrVERSION* version);
CAPTURE_EXPORT long GetVers_Quillet(tvrVERSION* version);
CAPTURE_EXPORT long GetVers_Vexilink(tvrVERSION* version);
CAPTURE_EXPORT long GetVers_FPGA(tvrVERSION* version);
// New string: major "." minor " - " the date in the locale's medium style.
CAPTURE_EXPORT CFMutableStringRef VersionString(const tvrVERSION* version);
// New localized message of a camera result code 1-5, 7-15, 17-31; null for 0, 6, 16 and all others.
CAPTURE_EXPORT CFStringRef ErrorString_Camera(long code);
// The outputs stay untouched when the summary cannot be read.
CAPTURE_EXPORT long GetCameraType(uint64_t guid, int* type, int* subtype, unsigned char* bw);
// New string, or null when the library cannot give it.
CAPTURE_EXPORT CFStringRef GetCameraSerNumString(uint64_t guid);
CAPTURE_EXPORT long GetCameras(unsigned int* count, uint64_t* guids);

namespace cameratask {

// Runs body(parameter) in a Multiprocessing Services task and waits on the main thread: the system gets
// up to 10 ticks at a time for remote calls and timers only (queued Carbon events, camera notices among
// them, stay queued), then the result queue is looked at without waiting. Answers the body's result.
CAPTURE_EXPORT long RunAndWait(long (*body)(void* parameter), void* parameter);

}  // namespace cameratask
