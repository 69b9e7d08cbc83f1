// Test hooks of the Win32 stand-in: what a test reads back or drives beside the Win32 names.
#pragma once

#include "platform/win32/windows.h"

#include <memory>
#include <string>
#include <vector>

namespace win32 {

// Kernel objects that are still referenced (by a handle or by their own running thread).
WIN32_API long liveObjectCount();

// The priority last set for the thread with this id, THREAD_PRIORITY_ERROR_RETURN when none was set.
WIN32_API int recordedPriority(DWORD threadId);

// While one exists, OutputDebugStringA text is recorded here instead of going to standard error. One at a
// time; the newest capture wins until it is destroyed.
class WIN32_API DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& part) const;
    // How many separate OutputDebugStringA calls passed exactly this text.
    size_t count(const std::string& exact) const;
    void clear();

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

} // namespace win32
