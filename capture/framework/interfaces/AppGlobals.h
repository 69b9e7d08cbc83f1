#pragma once

#include <atomic>

#include "capture/framework/CaptureFrameworkExport.h"

// 1 while the application runs (set by its initialisation, cleared by its exit). Written on the main
// thread and read by the camera API's thread, hence atomic.
CAPTURE_EXPORT extern std::atomic<int> gIsInitialized;
