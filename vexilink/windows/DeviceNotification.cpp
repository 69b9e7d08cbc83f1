/*
 * Turns Windows device-change messages into general status broadcasts. Start launches a thread
 * whose Run creates a hidden window, registers it for the device-interface classes, sets the event
 * that WaitReady waits for, and then pumps messages. The window procedure hands WM_DEVICECHANGE to
 * OnDeviceChange, which takes the GUID from the device path and calls the owner's Broadcast on
 * that same thread. Stop drops the registrations, closes the window, which ends the message loop,
 * and waits for the thread.
 */
#include "vexilink/windows/DeviceNotification.h"

#include "vexilink/camera_table.h"
#include "vexilink/windows/DispatchAdmin.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reverses the byte order: 0x00CCBBAA becomes 0xAABBCC00. GuidFromPath needs it because the split
// path form holds both halves of the GUID byte-swapped.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A text read as a hexadecimal number from its last character backwards, non-digits skipped, low 32 bits kept.
uint32_t backwardsHex(const std::string& text) {
    uint32_t value = 0;
    int shift = 0;
    // The last character gives the lowest four bits. For "1&2F" the digits F, 2 and 1 go to shifts
    // 0, 4 and 8, giving 0x12F. After eight digits shift is 32 and the rest of the text is
    // ignored.
    for (size_t i = text.size(); i-- > 0 && shift < 32;) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            continue;
        value |= uint32_t(d) << shift;
        shift += 4;
    }
    return value;
}

// Compares the top 24 bits, the vendor part of the GUID. A table entry can match only if its low
// 40 bits are zero.
bool knownVendor(uint64_t guid) {
    for (uint64_t v : g_VendorGuidTable)
        if ((guid & 0xFFFFFF0000000000ull) == v)
            return true;
    return false;
}

} // namespace

DeviceNotification::DeviceNotification(DispatchAdmin& owner) : owner_(owner) {
    // Auto-reset and initially unset: each SetEvent in Run releases one WaitReady, so one start
    // pairs with one wait.
    ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

DeviceNotification::~DeviceNotification() {
    Stop();
    // Stop keeps the handle when the thread did not end in time, so it is closed here.
    if (thread_)
        CloseHandle(thread_);
    CloseHandle(ready_);
}

bool DeviceNotification::GuidFromPath(const char* path, size_t limit, bool wholeNumber, uint64_t* guid) {
    *guid = 0;
    if (!path)
        return false;
    const size_t length = strnlen(path, limit);
    if (length > kPartLength - 1)
        return false;
    const std::string whole(path, length);
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t hash = whole.find('#', start);
        parts.push_back(whole.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
        if (hash == std::string::npos || parts.size() == 4)
            break;
        start = hash + 1;
    }
    // The id is the third part, so the class part behind it may be missing. The bus prefix is
    // compared case-sensitively.
    if (parts.size() < 3 || parts[0] != "\\\\?\\1394")
        return false;
    const std::string& id = parts[2];
    if (wholeNumber) {
        // As a scanf "%I64X" reads it: leading blanks, an optional 0x, then hex digits up to the first other one.
        size_t i = id.find_first_not_of(" \t");
        if (i == std::string::npos)
            return false;
        if (id.compare(i, 2, "0x") == 0 || id.compare(i, 2, "0X") == 0)
            i += 2;
        uint64_t v = 0;
        int digits = 0;
        for (; i < id.size() && hexDigit(id[i]) >= 0; ++i, ++digits) {
            // Tested before the shift, which would push a digit out of the top four bits. Leading
            // zeros do not count towards the limit.
            if (v >> 60)
                return false; // more than 64 bits
            v = (v << 4) | uint64_t(hexDigit(id[i]));
        }
        if (digits == 0)
            return false;
        *guid = v;
        return true;
    }
    // The last six characters form the vendor half, so at least one more must remain for the other
    // half.
    if (id.size() < 7)
        return false;
    std::string high = id.substr(0, id.size() - 6), low = id.substr(id.size() - 6);
    if (high.size() < 8)
        high.insert(0, 8 - high.size(), '0');
    // The padding becomes the zero byte at bits 32..39 after the swap. The id 04030201CCBBAA gives
    // 0x00CCBBAA and 0x04030201, swapped 0xAABBCC00 and 0x01020304, so the GUID is
    // 0xAABBCC0001020304.
    low.insert(0, 2, '0');
    *guid = (uint64_t(swap32(backwardsHex(low))) << 32) | swap32(backwardsHex(high));
    return true;
}

BOOL DeviceNotification::OnDeviceChange(WPARAM event, LPARAM lParam) {
    owner_.Trace("OnDeviceChange(...) event= %lX\n", static_cast<unsigned long>(event));
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (event == DBT_DEVNODES_CHANGED && header)
        owner_.Broadcast(1, 0, 0, 0, 0);
    // The name begins at byte 28 of a device-interface record and is read only within the record's size.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size <= 28)
        return TRUE;
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    const size_t limit = header->dbch_size - 28;
    if (strnlen(record->dbcc_name, limit) < 5)
        return TRUE;
    uint64_t guid = 0;
    const DWORD major = owner_.OsMajor(), minor = owner_.OsMinor();
    // From Windows 6.1 on the id is read as one number, before that in the split form. If parsing
    // fails, guid stays 0 and an arrival or removal is still broadcast with zero halves.
    if (GuidFromPath(record->dbcc_name, limit, major > 6 || (major == 6 && minor >= 1), &guid))
        owner_.Trace("1394-DeviceGUID=0x%8.8lx%8.8lx\n", static_cast<unsigned long>(guid >> 32),
                     static_cast<unsigned long>(guid & 0xFFFFFFFFu));
    const uint32_t low = uint32_t(guid), high = uint32_t(guid >> 32);
    if (event == DBT_DEVICEARRIVAL)
        owner_.Broadcast(knownVendor(guid) ? 2 : 4, 0, 0, low, high);
    else if (event == DBT_DEVICEREMOVECOMPLETE)
        owner_.Broadcast(knownVendor(guid) ? 3 : 5, 0, 0, low, high);
    return TRUE;
}

LRESULT CALLBACK DeviceNotification::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // Run passes its this pointer through lpCreateParams. Until it is stored here the user
        // data is null, which the WM_DEVICECHANGE case tests for.
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
        return 0;
    case WM_CLOSE:
        // Only the thread that created a window may destroy it, so Stop sends WM_CLOSE instead of
        // destroying the window itself. WM_DESTROY then posts the quit message that ends the loop
        // in Run.
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_DEVICECHANGE:
        if (auto* self = reinterpret_cast<DeviceNotification*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
            self->OnDeviceChange(wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

unsigned __stdcall DeviceNotification::ThreadMain(void* self) {
    return static_cast<DeviceNotification*>(self)->Run();
}

unsigned DeviceNotification::Run() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = instance_;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(intptr_t(COLOR_WINDOW + 1));
    wc.lpszClassName = className_;
    RegisterClassExA(&wc);
    // Without a parent this is a top-level window, so it also receives broadcast messages, which a
    // message-only window would not.
    HWND w = CreateWindowExA(0, className_, nullptr, 0, -100, -100, 100, 100, nullptr, nullptr, instance_, this);
    if (!w) {
        UnregisterClassA(className_, instance_);
        // Set on failure too, otherwise WaitReady would block for ever.
        SetEvent(ready_);
        return 0;
    }
    window_ = w;
    EnableWindow(w, FALSE);
    ShowWindow(w, SW_HIDE);
    int kept = 0;
    for (int c = 0; c < kClasses && c < g_NumberOfWguids; ++c) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        const vlk_wguid_t& g = g_WguidsTable[c];
        filter.dbcc_classguid.Data1 = g.data1;
        filter.dbcc_classguid.Data2 = g.data2;
        filter.dbcc_classguid.Data3 = g.data3;
        std::memcpy(filter.dbcc_classguid.Data4, g.data4, 8);
        if (HDEVNOTIFY h = RegisterDeviceNotificationA(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) {
            // Successful registrations are stored without gaps, so Stop can release the first
            // handleCount_ entries.
            handles_[kept++] = h;
        } else {
            char line[64];
            std::snprintf(line, sizeof line, "RegisterDeviceNotification failed, errcode:%08X\n",
                          unsigned(GetLastError()));
            OutputDebugStringA(line);
        }
    }
    handleCount_ = kept;
    SetEvent(ready_);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    UnregisterClassA(className_, instance_);
    window_ = nullptr;
    return unsigned(msg.wParam);
}

bool DeviceNotification::Start() {
    if (window_)
        return thread_ != nullptr;
    if (thread_) {
        // A zero timeout only asks whether the old thread has ended. While it still runs, a second
        // one would share window_, handles_ and the class name with it.
        if (WaitForSingleObject(thread_, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    unsigned id = 0;
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadMain, this, 0, &id));
    threadId_ = id;
    return thread_ != nullptr;
}

void DeviceNotification::WaitReady() {
    WaitForSingleObject(ready_, INFINITE);
}

void DeviceNotification::Stop() {
    // Taking the count and zeroing it in one step keeps a repeated Stop from unregistering the
    // same handles twice.
    const int n = handleCount_.exchange(0);
    for (int i = 0; i < n; ++i) {
        UnregisterDeviceNotification(handles_[i]);
        handles_[i] = nullptr;
    }
    if (HWND w = window_)
        SendMessageA(w, WM_CLOSE, 0, 0);
    if (thread_ && WaitForSingleObject(thread_, 10000) == WAIT_OBJECT_0) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}
