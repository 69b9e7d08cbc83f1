#pragma once
// What the three calibration jobs share: their progress sheet from the window "Progress" of the interface
// file "main", its closing second, and the buffer a reference is copied into. Main thread unless told.

#include <cstddef>
#include <memory>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/windows/CProgressWindow.h"

namespace calibration {

// The sheet with the localized title of titleKey, shown on the front window; the cancel button calls
// cancel(job) when cancellable.
std::unique_ptr<CProgressWindow> MakeSheet(const char* titleKey, bool cancellable, CProgressWindow::CancelProc cancel,
                                           void* job);
// Full progress, flushed and shown for 60 ticks, then hidden and destroyed. Null: nothing.
void CloseSheet(std::unique_ptr<CProgressWindow>& sheet);
// A buffer the caller frees with std::free, or null when there is no memory for it. Any thread.
void* NewBuffer(size_t length);

// Tests: the next NewBuffer answers null (false: no failure).
CAPTURE_EXPORT void InjectAllocationFailure(bool on);

}  // namespace calibration
