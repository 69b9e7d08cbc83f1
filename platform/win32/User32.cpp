// Windows, message queues and device notifications of the Win32 stand-in, and the bridge that turns the
// simulated bus's plugs, unplugs and resets into WM_DEVICECHANGE for the windows registered for them.

#include "platform/simbus/CameraUsbFront.h"
#include "platform/simbus/SimBus.h"
#include "platform/win32/Win32StandIn.h"
#include "platform/win32/dbt.h"
#include "platform/win32/windows.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Runs windows and per-thread message queues in memory and feeds them with device changes from the
// simulated bus. Posted and sent messages enter the queue of the thread that created the window,
// and GetMessageA takes them out there. Registering for device notifications connects the bridge
// to the bus, and losing the last registration disconnects it. A single lock guards windows,
// classes and registrations, and it is released before a window procedure or the bus is called,
// since either may call back in. The win32 hooks post changes directly, arrange failures and
// report counts.
struct Win32Window {
    std::string className;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    DWORD thread = 0;
    bool enabled = true;
    bool visible = false;
};

namespace {

// Shared by the sending thread, which waits for done, and the receiving thread, which fills in the
// result. The result is written before done is set, under the same lock.
struct Reply {
    std::mutex m;
    std::condition_variable cv;
    bool done = false; // guarded by m
    LRESULT result = 0;
};

struct Item {
    MSG msg{};
    std::shared_ptr<std::vector<uint8_t>> payload; // what lParam points into, kept until the next GetMessageA
    std::shared_ptr<Reply> reply;                  // a sent message: handled inside GetMessageA
};

// Has its own lock, so a thread waiting for messages does not hold up window calls.
struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> items; // guarded by m
};

struct Registration {
    // Used only for comparison and as a posting target; postChange checks that the window still
    // exists.
    HWND window;
    GUID classGuid;
};

// Never destroyed: the bus may post while statics die.
struct User {
    std::mutex m;
    std::map<std::string, WNDCLASSEXA> classes;       // guarded by m
    std::set<HWND> windows;                           // guarded by m
    std::map<DWORD, std::shared_ptr<Queue>> queues;   // guarded by m
    std::map<HDEVNOTIFY, Registration> registrations; // guarded by m
    // Number of valid registration requests still to be refused.
    int failRegistrations = 0;
    // Makes one CreateWindowExA call fail and is then cleared.
    bool failCreate = false;
    // The bridge, while a registration exists.
    std::shared_ptr<simbus::SimBus> bus;
    int busListener = -1, usbListener = -1;
    // Starts at 1 because a handle of 0 would read as a failed registration.
    uintptr_t nextNotify = 1;
};
User& user() {
    static User* u = new User;
    return *u;
}

// Keeps the bytes behind the lParam of the last message alive while the thread dispatches it. A
// handler that needs them after the next GetMessageA must copy them.
thread_local std::shared_ptr<std::vector<uint8_t>> tPayload;

// Creates the queue on first use by either side, so messages posted before the thread first calls
// GetMessageA wait for it.
std::shared_ptr<Queue> queueOf(DWORD thread) {
    User& u = user();
    std::lock_guard lock(u.m);
    auto& q = u.queues[thread];
    if (!q)
        q = std::make_shared<Queue>();
    return q;
}

// Looks the pointer up before touching it, so a destroyed or null window is recognised without
// being dereferenced. The procedure and thread are copied under the lock, which lets the caller
// use them after it is released.
bool alive(HWND w, WNDPROC* proc = nullptr, DWORD* thread = nullptr) {
    User& u = user();
    std::lock_guard lock(u.m);
    if (!w || u.windows.count(w) == 0)
        return false;
    if (proc)
        *proc = w->proc;
    if (thread)
        *thread = w->thread;
    return true;
}

void push(DWORD thread, Item item) {
    auto q = queueOf(thread);
    {
        std::lock_guard lock(q->m);
        q->items.push_back(std::move(item));
    }
    q->cv.notify_all();
}

// Lower-case digits in braces, the form that ends a device path, unlike win32::guidText.
std::string classText(const GUID& g) {
    char t[48];
    std::snprintf(t, sizeof t, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return t;
}

// Lays out a 28-byte header followed directly by the terminated path. For the path "ab" dbcc_size
// is 31, while the buffer has 32 bytes, the least that RegisterDeviceNotificationA accepts for the
// same structure.
std::shared_ptr<std::vector<uint8_t>> interfaceRecord(const GUID& cls, const std::string& path) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::max<size_t>(32, 28 + path.size() + 1), 0);
    DEV_BROADCAST_DEVICEINTERFACE_A head{};
    head.dbcc_size = DWORD(28 + path.size() + 1);
    head.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    head.dbcc_classguid = cls;
    std::memcpy(bytes->data(), &head, 28);
    std::memcpy(bytes->data() + 28, path.c_str(), path.size() + 1);
    return bytes;
}

// Does nothing if the window has gone meanwhile. It takes the lock through alive, so it must be
// called without it.
void postChange(HWND w, WPARAM event, std::shared_ptr<std::vector<uint8_t>> payload) {
    DWORD thread;
    if (!alive(w, nullptr, &thread))
        return;
    Item it;
    it.msg.hwnd = w;
    it.msg.message = WM_DEVICECHANGE;
    it.msg.wParam = event;
    // The address is taken before the pointer is moved. Moving the shared_ptr leaves the bytes
    // where they are, so lParam stays valid.
    it.msg.lParam = payload ? reinterpret_cast<LPARAM>(payload->data()) : 0;
    it.payload = std::move(payload);
    push(thread, std::move(it));
}

// The windows with a registration, once each, with the class of their first registration; or those registered
// for `cls` when given.
std::vector<Registration> targets(const GUID* cls) {
    User& u = user();
    std::lock_guard lock(u.m);
    std::vector<Registration> out;
    for (const auto& entry : u.registrations) {
        const Registration& r = entry.second;
        if (cls && std::memcmp(&r.classGuid, cls, sizeof(GUID)) != 0)
            continue;
        // Handles grow with each registration and the map is ordered by them, so the entry kept
        // for a window is its earliest matching one. The copies let callers post after the lock is
        // released.
        if (std::none_of(out.begin(), out.end(), [&](const Registration& o) { return o.window == r.window; }))
            out.push_back(r);
    }
    return out;
}

// Reverses the byte order: 0x12345678 becomes 0x78563412.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The device path the driver gives a 1394 device: the whole GUID from 6.1 on, the older split form before.
std::string path1394(uint64_t guid, const GUID& cls) {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(&v);
    char part[24];
    // GUID 0x0011223344556677 gives "0011223344556677" here. In the older form the swapped low
    // half is "77665544" and the swapped high half keeps only "221100", so the byte 0x33 is lost.
    if (v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion >= 1))
        std::snprintf(part, sizeof part, "%016llX", static_cast<unsigned long long>(guid));
    else
        std::snprintf(part, sizeof part, "%08X%06X", unsigned(swap32(uint32_t(guid))),
                      unsigned(swap32(uint32_t(guid >> 32)) & 0xFFFFFFu));
    return std::string("\\\\?\\1394#KELVARON&CAMERA#") + part + "#" + classText(cls);
}

void onBusEvent(const simbus::BusEvent& e) {
    std::shared_ptr<simbus::SimBus> bus;
    {
        std::lock_guard lock(user().m);
        // Copying the pointer under the lock keeps the bus alive for this event, even if the last
        // registration goes away at the same time.
        bus = user().bus;
    }
    if (!bus)
        return;
    if (e.kind == simbus::BusEventKind::BusReset) {
        // A reset concerns every registered window whatever its class, and carries only a bare
        // header without a path.
        for (const Registration& r : targets(nullptr)) {
            auto hdr = std::make_shared<std::vector<uint8_t>>(sizeof(DEV_BROADCAST_HDR), 0);
            DEV_BROADCAST_HDR h{sizeof(DEV_BROADCAST_HDR), 0, 0};
            std::memcpy(hdr->data(), &h, sizeof h);
            postChange(r.window, DBT_DEVNODES_CHANGED, hdr);
        }
        return;
    }
    if (e.kind != simbus::BusEventKind::NodeAdded && e.kind != simbus::BusEventKind::NodeRemoved)
        return;
    GUID cls{};
    bool found = false;
    // The interface class comes from the bus's node list, so an event whose GUID is not listed
    // there as a camera posts nothing.
    for (const auto& n : bus->nodes(e.card))
        if (n.guid == e.guid && n.kind == simbus::NodeKind::Camera) {
            std::memcpy(&cls, n.interfaceClass.data(), sizeof cls);
            found = true;
        }
    if (!found)
        return;
    const WPARAM event = e.kind == simbus::BusEventKind::NodeAdded ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    // Only windows registered for the camera's own class are told.
    for (const Registration& r : targets(&cls))
        postChange(r.window, event, interfaceRecord(cls, path1394(e.guid, cls)));
}

// A USB event names no interface class, so every registered window is told, with its own
// registered class in both the record and the path.
void onUsbEvent(uint64_t guid, bool arrived) {
    char part[24];
    std::snprintf(part, sizeof part, "%016llX", static_cast<unsigned long long>(guid));
    for (const Registration& r : targets(nullptr))
        postChange(r.window, arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                   interfaceRecord(r.classGuid, std::string("\\\\?\\USB#VID_0E4B&PID_F000#") + part + "#" +
                                                    classText(r.classGuid)));
}

// Called with the lock held, after a registration came or went.
void bridgeFollows(User& u, std::unique_lock<std::mutex>& lock) {
    // The bridge exists exactly when a registration does, so a further registration changes
    // nothing here.
    if (!u.registrations.empty() && !u.bus) {
        auto bus = simbus::SimBus::instance();
        // Set before the lock is released, so another registration in that gap finds the bridge
        // taken and does not subscribe a second time.
        u.bus = bus;
        // The listeners take this lock themselves, so holding it while calling into the bus could
        // deadlock.
        lock.unlock();
        const int a = bus->onBusEvent(onBusEvent);
        const int b = bus->onUsbEvent(onUsbEvent);
        lock.lock();
        u.busListener = a;
        u.usbListener = b;
    } else if (u.registrations.empty() && u.bus) {
        auto bus = std::move(u.bus);
        const int a = u.busListener, b = u.usbListener;
        // Cleared together with the bus pointer while the lock is still held; the local copies
        // serve for the removal.
        u.busListener = u.usbListener = -1;
        lock.unlock();
        if (a >= 0)
            bus->removeBusListener(a);
        if (b >= 0)
            bus->removeUsbListener(b);
        lock.lock();
    }
}

} // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    User& u = user();
    std::lock_guard lock(u.m);
    if (u.classes.count(wc->lpszClassName)) {
        SetLastError(1410); // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    // The copy still holds the caller's string pointers, but later code reads only lpfnWndProc,
    // and the map key has its own copy of the name.
    u.classes[wc->lpszClassName] = *wc;
    return ATOM(u.classes.size());
}

// Existing windows go on working, because each one has copied the procedure.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    User& u = user();
    std::lock_guard lock(u.m);
    return className && u.classes.erase(className) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    User& u = user();
    HWND w;
    {
        std::lock_guard lock(u.m);
        auto it = className ? u.classes.find(className) : u.classes.end();
        if (it == u.classes.end() || u.failCreate) {
            // Cleared after an unknown class as well, so an arranged failure is used up by the
            // next failing call.
            u.failCreate = false;
            SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
            return nullptr;
        }
        w = new Win32Window;
        w->className = className;
        w->proc = it->second.lpfnWndProc;
        // The creating thread receives the window's messages and must be the one that calls
        // GetMessageA.
        w->thread = GetCurrentThreadId();
        u.windows.insert(w);
    }
    // The members of CREATESTRUCTA run in the opposite order to the arguments, so param comes
    // first.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName, className, exStyle};
    // Called directly and without the lock, with the window already listed, so the handler can
    // store user data or register for notifications. An answer of -1 cancels the creation.
    if (w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        std::lock_guard lock(u.m);
        u.windows.erase(w);
        delete w;
        return nullptr;
    }
    return w;
}

BOOL DestroyWindow(HWND w) {
    WNDPROC proc;
    if (!alive(w, &proc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs while the window is still listed and the lock is free, so the handler can still read
    // its user data and unregister.
    proc(w, WM_DESTROY, 0, 0);
    User& u = user();
    std::unique_lock lock(u.m);
    u.windows.erase(w);
    // Drops the registrations the handler left behind, so that none refers to the deleted window;
    // the bridge is then checked because the last one may have gone.
    for (auto it = u.registrations.begin(); it != u.registrations.end();)
        it = it->second.window == w ? u.registrations.erase(it) : std::next(it);
    delete w;
    bridgeFollows(u, lock);
    return TRUE;
}

BOOL EnableWindow(HWND w, BOOL enable) {
    User& u = user();
    std::lock_guard lock(u.m);
    // Membership is tested before the pointer is used, since a destroyed window's memory has been
    // freed.
    if (!u.windows.count(w))
        return FALSE;
    const bool was = w->enabled;
    w->enabled = enable != 0;
    return was ? FALSE : TRUE; // non-zero when it was disabled before
}

BOOL ShowWindow(HWND w, int command) {
    User& u = user();
    std::lock_guard lock(u.m);
    if (!u.windows.count(w))
        return FALSE;
    const bool was = w->visible;
    w->visible = command != SW_HIDE;
    // Returns the earlier visibility, not success, so the first showing of a window gives FALSE.
    return was ? TRUE : FALSE;
}

// Only GWLP_USERDATA is supported. A result of 0 may mean either a failure or an old value of 0.
LONG_PTR SetWindowLongPtrA(HWND w, int index, LONG_PTR value) {
    User& u = user();
    std::lock_guard lock(u.m);
    if (!u.windows.count(w) || index != GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG_PTR old = w->userData;
    w->userData = value;
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND w, int index) {
    User& u = user();
    std::lock_guard lock(u.m);
    if (!u.windows.count(w) || index != GWLP_USERDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return w->userData;
}

LRESULT DefWindowProcA(HWND w, UINT message, WPARAM, LPARAM) {
    // Closing destroys the window at once, so a procedure that passes WM_CLOSE on must not use the
    // handle afterwards.
    if (message == WM_CLOSE)
        DestroyWindow(w);
    return 0;
}

// Blocks until a message for this thread arrives. Sent messages are handled inside the loop and
// are not returned. The window and range filters are ignored.
BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    if (!msg)
        return -1;
    // Ends the life of the previous message's payload, so its lParam must no longer be used.
    tPayload.reset();
    auto q = queueOf(GetCurrentThreadId());
    for (;;) {
        Item it;
        {
            std::unique_lock lock(q->m);
            q->cv.wait(lock, [&] { return !q->items.empty(); });
            it = std::move(q->items.front());
            q->items.pop_front();
        }
        if (it.reply) {
            WNDPROC proc;
            LRESULT r = 0;
            // If the window has been destroyed the result stays 0, but the reply is still given;
            // otherwise the sender would wait forever.
            if (alive(it.msg.hwnd, &proc))
                r = proc(it.msg.hwnd, it.msg.message, it.msg.wParam, it.msg.lParam);
            {
                std::lock_guard lock(it.reply->m);
                it.reply->result = r;
                it.reply->done = true;
            }
            it.reply->cv.notify_all();
            continue;
        }
        *msg = it.msg;
        // Takes over the payload before returning, because the local item that held it is about to
        // be destroyed.
        tPayload = std::move(it.payload);
        return msg->message == WM_QUIT ? FALSE : TRUE;
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

// Messages for a window destroyed while they were queued are dropped with a result of 0, and so is
// WM_QUIT, which has no window.
LRESULT DispatchMessageA(const MSG* msg) {
    WNDPROC proc;
    if (!msg || !alive(msg->hwnd, &proc))
        return 0;
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    DWORD thread;
    if (!alive(w, &proc, &thread))
        return 0;
    // On the window's own thread the procedure is called directly. Queuing would wait for a
    // GetMessageA that this same thread could not reach.
    if (thread == GetCurrentThreadId())
        return proc(w, message, wParam, lParam);
    auto reply = std::make_shared<Reply>();
    Item it;
    it.msg.hwnd = w;
    it.msg.message = message;
    it.msg.wParam = wParam;
    it.msg.lParam = lParam;
    it.reply = reply;
    push(thread, std::move(it));
    std::unique_lock lock(reply->m);
    // Blocks until the other thread reaches GetMessageA, so data that lParam points to stays valid
    // during the handling. The thread must keep fetching messages, or this does not return.
    reply->cv.wait(lock, [&] { return reply->done; });
    return reply->result;
}

// Returns without waiting and attaches no payload, so anything lParam points to must outlive the
// handling.
BOOL PostMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread;
    if (!alive(w, nullptr, &thread))
        return FALSE;
    Item it;
    it.msg.hwnd = w;
    it.msg.message = message;
    it.msg.wParam = wParam;
    it.msg.lParam = lParam;
    push(thread, std::move(it));
    return TRUE;
}

// The quit message goes to the end of the calling thread's queue, so messages posted earlier are
// delivered first.
void PostQuitMessage(int exitCode) {
    Item it;
    it.msg.message = WM_QUIT;
    it.msg.wParam = WPARAM(exitCode);
    push(GetCurrentThreadId(), std::move(it));
}

HDEVNOTIFY RegisterDeviceNotificationA(HWND w, LPVOID filter, DWORD flags) {

    const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    User& u = user();
    std::unique_lock lock(u.m);
    // The filter must be a device interface record of at least 32 bytes, and the window must
    // exist.
    if (!f || flags != DEVICE_NOTIFY_WINDOW_HANDLE || !u.windows.count(w) || f->dbcc_size < 32 ||
        f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Reached only by valid requests, so bad arguments do not use up an arranged failure.
    if (u.failRegistrations > 0) {
        --u.failRegistrations;
        SetLastError(13); // ERROR_INVALID_DATA
        return nullptr;
    }
    auto h = reinterpret_cast<HDEVNOTIFY>(u.nextNotify++);
    u.registrations[h] = {w, f->dbcc_classguid};
    bridgeFollows(u, lock);
    return h;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY h) {
    User& u = user();
    std::unique_lock lock(u.m);
    if (!u.registrations.erase(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Disconnects the listeners if this was the last registration.
    bridgeFollows(u, lock);
    return TRUE;
}

namespace win32 {

// Reaches every registered window once, without the bus. With a path each record carries the
// window's own registered class; without one lParam is 0.
void postDeviceChange(WPARAM event, const char* path) {
    for (const Registration& r : targets(nullptr))
        postChange(r.window, event, path ? interfaceRecord(r.classGuid, path) : nullptr);
}

void postDeviceChangeBytes(WPARAM event, const std::vector<uint8_t>& bytes) {
    // Each window gets its own copy, so a handler that changes the bytes does not affect the
    // others. The content is passed on unchecked.
    for (const Registration& r : targets(nullptr))
        postChange(r.window, event, std::make_shared<std::vector<uint8_t>>(bytes));
}

// Counts registrations, not windows, so a window registered twice counts as 2.
int deviceRegistrationCount() {
    std::lock_guard lock(user().m);
    return int(user().registrations.size());
}

void failDeviceRegistrations(int count) {
    std::lock_guard lock(user().m);
    user().failRegistrations = count;
}

void failNextCreateWindow() {
    std::lock_guard lock(user().m);
    user().failCreate = true;
}

int windowCount() {
    std::lock_guard lock(user().m);
    return int(user().windows.size());
}

std::string devicePath1394(uint64_t guid, const GUID& cls) {
    return path1394(guid, cls);
}

} // namespace win32
