/*
 * Gives the calibration jobs their progress sheet and their table buffer. A job makes the sheet
 * before its task starts and hands it to CloseSheet once the task has ended, whatever the result.
 */
#include "capture/framework/camera/CalibrationJob.h"

#include <atomic>
#include <cstdlib>

#include "capture/framework/util/TextNumbers.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Timing.h"

namespace calibration {

namespace {
std::atomic<bool> gFailNextAllocation{false};
}

void InjectAllocationFailure(bool on) {
    gFailNextAllocation.store(on);
}

void* NewBuffer(size_t length) {
    // The exchange reads and clears the flag in one step, so one injected failure hits exactly one
    // call, even with several threads allocating.
    if (gFailNextAllocation.exchange(false))
        return nullptr;
    // A zero length still gets a buffer of its own, so null means only "no memory".
    return std::malloc(length > 0 ? length : 1);
}

std::unique_ptr<CProgressWindow> MakeSheet(const char* titleKey, bool cancellable, CProgressWindow::CancelProc cancel,
                                           void* job) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, titleKey, kCFStringEncodingASCII);
    CFStringRef title = MyCFCopyLocalizedString(key);
    CFRelease(key);
    auto sheet = std::make_unique<CProgressWindow>(CFSTR("main"), CFSTR("Progress"), title, cancellable, cancel, job);
    // The title may be null, and CFRelease must not be given null.
    if (title)
        CFRelease(title);
    sheet->ShowAsSheet(nullptr);
    return sheet;
}

void CloseSheet(std::unique_ptr<CProgressWindow>& sheet) {
    if (!sheet)
        return;
    sheet->SetProgress(1, 1);
    // Delay runs no event loop, so the full bar has to reach the screen before it.
    if (sheet->window)
        HIWindowFlush(sheet->window);
    // One second, so the user sees the job complete.
    Delay(60, nullptr);
    if (sheet->window && HideSheetWindow(sheet->window) != noErr)
        sheet->Hide();
    sheet.reset();
}

}  // namespace calibration
