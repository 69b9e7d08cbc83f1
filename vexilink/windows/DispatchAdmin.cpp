/*
 * Holds the process-wide library state and routes each camera call to one of two backends. Init
 * fills the backend slots, starts the notification thread when a callback is given, and reads the
 * registry settings; Exit undoes this in a fixed order. A connect goes to the first backend that
 * claims the GUID, while later calls go to the one that owns it. Device events reach the
 * registered callbacks through Broadcast, which runs them with the callback lock held. The number
 * of connected cameras also drives a power policy that turns processor C-states off with the first
 * camera and restores them after the last.
 */
#include "vexilink/windows/DispatchAdmin.h"

#include "vexilink/windows/NubraskAdmin.h"
#include "vexilink/windows/SecndAdmin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kTraceBit = 0x40000000u;
constexpr GUID kSpecialScheme = {0xA4508C17, 0x2674, 0x4CB7, {0xBA, 0x1B, 0x33, 0x38, 0xC8, 0xAB, 0xE9, 0xA9}};
constexpr const char* kRegistryKey = "Software\\Kelvaron_VQT\\Vexilink";

// Fails without touching out when the value is missing or not four bytes long; a longer one
// already makes the query return an error.
bool readDword(HKEY key, const char* name, DWORD* out) {
    DWORD type = 0, size = sizeof(DWORD), value = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof(DWORD))
        return false;
    *out = value;
    return true;
}

} // namespace

// ---------------------------------------------------------------- power policy

void PowerPolicy::Configure(DWORD major, DWORD minor, std::atomic<uint32_t>* reportBits) {
    major_ = major;
    minor_ = minor;
    reportBits_ = reportBits;
}

void PowerPolicy::Trace(const char* text) {
    if (reportBits_ && (reportBits_->load() & kTraceBit))
        OutputDebugStringA(text);
}

bool PowerPolicy::LoadPowrprof() {
    // Both pointers are kept once found, so later calls return here. The module is never freed,
    // which keeps the pointers valid.
    if (getScheme_ && setScheme_)
        return true;
    if (!powrprof_) {
        // From the system directory only, never along a search path.
        char dir[MAX_PATH];
        const UINT n = GetSystemDirectoryA(dir, sizeof dir);
        if (n == 0 || n >= sizeof dir)
            return false;
        std::string path = std::string(dir) + "\\powrprof.dll";
        powrprof_ = LoadLibraryA(path.c_str());
        if (!powrprof_)
            return false;
    }
    // Looked up at run time because these functions exist only from Windows 6.0 on; a static
    // import would keep the library from loading on older systems.
    getScheme_ = reinterpret_cast<PowerGetActiveScheme_t>(GetProcAddress(powrprof_, "PowerGetActiveScheme"));
    setScheme_ = reinterpret_cast<PowerSetActiveScheme_t>(GetProcAddress(powrprof_, "PowerSetActiveScheme"));
    return getScheme_ && setScheme_;
}

// Saves the current state and switches; false (nothing changed) when the state could not be saved.
bool PowerPolicy::Disable() {
    // From version 6 on the whole power scheme is swapped, on 5.1 and 5.2 the processor policies
    // are edited in place, and older systems are left alone with a false result.
    if (major_ >= 6) {
        GUID* active = nullptr;
        if (!LoadPowrprof() || getScheme_(nullptr, &active) != ERROR_SUCCESS || !active)
            return false;
        savedScheme_ = *active;
        // PowerGetActiveScheme allocates the GUID and leaves it to the caller to free, so it is
        // copied into savedScheme_ first.
        LocalFree(active);
        Trace("Disable C3 power states\n");
        // A failed switch is only traced. The result stays true because the old scheme is saved,
        // so Restore will run later.
        if (setScheme_(nullptr, &kSpecialScheme) != ERROR_SUCCESS)
            Trace("Error on activating special power scheme\n");
        return true;
    }
    if (major_ == 5 && minor_ >= 1) {
        const POWER_INFORMATION_LEVEL levels[2] = {ProcessorPowerPolicyAc, ProcessorPowerPolicyDc};
        // Both policies, mains and battery, are saved before either is changed, so a false return
        // here leaves the system as it was.
        for (int i = 0; i < 2; ++i)
            if (CallNtPowerInformation(levels[i], nullptr, 0, &savedPolicy_[i], sizeof savedPolicy_[i]) !=
                STATUS_SUCCESS)
                return false;
        Trace("Disable C3 power states\n");
        for (int i = 0; i < 2; ++i) {
            PROCESSOR_POWER_POLICY p;
            bool ok = CallNtPowerInformation(levels[i], nullptr, 0, &p, sizeof p) == STATUS_SUCCESS;
            if (ok) {
                p.DisableCStates = 1;
                // Policy has three entries, so the count reported by the system is capped at 3
                // before it is used as an index.
                for (DWORD k = 0; k < std::min<DWORD>(p.PolicyCount, 3); ++k)
                    p.Policy[k].AllowPromotion = 0;
                ok = CallNtPowerInformation(levels[i], &p, sizeof p, nullptr, 0) == STATUS_SUCCESS;
            }
            if (!ok)
                Trace("Error on activating special power policy\n");
        }
        return true;
    }
    return false;
}

void PowerPolicy::Restore() {
    Trace("Enable C3 power states\n");
    if (major_ >= 6) {
        if (!LoadPowrprof() || setScheme_(nullptr, &savedScheme_) != ERROR_SUCCESS)
            Trace("Error on restore special power scheme\n");
        return;
    }
    const POWER_INFORMATION_LEVEL levels[2] = {ProcessorPowerPolicyAc, ProcessorPowerPolicyDc};
    for (int i = 0; i < 2; ++i) {
        // Reads the current policy again and puts back just the fields that Disable changed, so
        // other settings altered in the meantime survive.
        PROCESSOR_POWER_POLICY p;
        bool ok = CallNtPowerInformation(levels[i], nullptr, 0, &p, sizeof p) == STATUS_SUCCESS;
        if (ok) {
            p.DisableCStates = savedPolicy_[i].DisableCStates;
            for (DWORD k = 0; k < std::min<DWORD>(p.PolicyCount, 3); ++k)
                p.Policy[k].AllowPromotion = savedPolicy_[i].Policy[k].AllowPromotion;
            ok = CallNtPowerInformation(levels[i], &p, sizeof p, nullptr, 0) == STATUS_SUCCESS;
        }
        if (!ok)
            Trace("Error on restore special power policy\n");
    }
}

void PowerPolicy::AfterConnect(int result, int connected) {
    // Acts only when a successful connect makes the count exactly 1. disabled_ keeps a second
    // Disable from saving the special scheme as the one to restore.
    if (result != 0 || connected != 1 || disabled_)
        return;
    disabled_ = Disable();
}

void PowerPolicy::AfterDisconnect(int connected) {
    if (connected == 0 && disabled_) {
        Restore();
        disabled_ = false;
    }
}

void PowerPolicy::AtExit() {
    // Covers an exit with cameras still counted, where AfterDisconnect never saw the count reach
    // 0.
    if (disabled_) {
        Restore();
        disabled_ = false;
    }
}

// ---------------------------------------------------------------- the library state

DispatchAdmin& DispatchAdmin::Instance() {
    // Never destroyed: callbacks from the USB library's threads may still arrive while the process ends.
    static DispatchAdmin* state = new DispatchAdmin;
    return *state;
}

DispatchAdmin::DispatchAdmin() : notification_(*this) {
    InitializeCriticalSection(&cs_);
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Newer Windows versions may report 6.2 here to a program without a matching manifest. That
    // does no harm, as the version tests go no higher than 6.1. If the call fails, the version
    // members keep their initial values.
    if (GetVersionExA(&v)) {
        osMajor_ = v.dwMajorVersion;
        osMinor_ = v.dwMinorVersion;
    }
    power_.Configure(osMajor_, osMinor_, &reportBits_);
    BuildVersion();
}

bool DispatchAdmin::Attach(HINSTANCE instance) {
    if (!instance)
        return false;
    // Thread attach and detach calls to DllMain are not needed, and switching them off saves that
    // work for each thread.
    DisableThreadLibraryCalls(instance);
    notification_.SetInstance(instance);
    return true;
}

void DispatchAdmin::Trace(const char* format, ...) {
    if (!(reportBits_.load() & kTraceBit))
        return;
    // vsnprintf cuts longer messages to 127 characters and always terminates them.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
}

void DispatchAdmin::BuildVersion() {
    std::memset(&version_, 0, sizeof version_);
    // Result 7 stands until the fixed version block has been read, so each early return below
    // reports it, with whatever fields were filled by then.
    versionResult_ = 7;
    char path[MAX_PATH] = {};
    HMODULE self = GetModuleHandleA("Vexilink.DLL");
    const DWORD n = self ? GetModuleFileNameA(self, path, sizeof path) : 0;
    // On truncation GetModuleFileNameA returns the buffer size, so a cut path is rejected along
    // with a failed call.
    if (n == 0 || n >= sizeof path)
        return;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    SYSTEMTIME t;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &attributes) &&
        FileTimeToSystemTime(&attributes.ftLastWriteTime, &t)) {
        // FileTimeToSystemTime yields UTC, so the date can differ by a day from the local one.
        version_.year = t.wYear;
        version_.month = t.wMonth;
        version_.day = t.wDay;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data()))
        return;
    void* value = nullptr;
    UINT length = 0;
    const bool root = VerQueryValueA(block.data(), "\\", &value, &length) && value && length >= sizeof(VS_FIXEDFILEINFO);
    if (root) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        // Major is the upper and minor the lower 16 bits: 0x00020005 gives version 2.5.
        version_.major = int32_t(fixed->dwFileVersionMS >> 16);
        version_.minor = int32_t(fixed->dwFileVersionMS & 0xFFFFu);
    }
    // A string is used only within the length the resource gives for it.
    auto text = [&](const char* query, std::string* out) {
        void* p = nullptr;
        UINT len = 0;
        if (!VerQueryValueA(block.data(), query, &p, &len) || !p || len == 0)
            return false;
        const char* s = static_cast<const char*>(p);
        // The strings are fetched with the A functions, so data that looks like UTF-16 is refused
        // and the default text is used instead.
        if (IsTextUnicode(s, int(std::min<UINT>(len, 256)), nullptr))
            return false;
        out->assign(s, strnlen(s, len));
        return true;
    };
    std::string t1, t2;
    // A missing string falls back to its default on its own. The name comes first and the joined
    // text is cut at 127 characters, so a long name shortens the description.
    std::string all = text("\\StringFileInfo\\040704b0\\OriginalFilename", &t1) ? t1.substr(0, 127) + " "
                                                                                  : std::string("Vexilink.dll ");
    all += text("\\StringFileInfo\\040704b0\\SpecialBuild", &t2) ? t2
                                                                  : "accessing special OHCI-compatible 1394-Drivers (*.sys)";
    std::snprintf(version_.text, sizeof version_.text, "%.127s", all.c_str());
    versionResult_ = root ? 0 : 7;
}

void DispatchAdmin::EnsureBackends() {
    std::lock_guard lock(initMutex_);
    // Slot 0 tells whether the slots are filled. Exit empties it, so the next call fills both
    // again. Slot 1 may stay null, which is why each loop over the slots tests for it.
    if (backends_[0])
        return;
    backends_[0] = &SecndAdmin::Instance();
    backends_[1] = NubraskAdmin::Get();
}

DevAdmin* DispatchAdmin::Claimer(uint32_t guidLow, uint32_t guidHigh, uint8_t* interfaceGuid) {
    // The slots are asked in order, so slot 0 wins when both would claim the camera. The winner's
    // Claims call also receives interfaceGuid, which Connect passes on.
    for (auto& slot : backends_)
        if (DevAdmin* b = slot.load(); b && b->Claims(guidLow, guidHigh, interfaceGuid) == 1)
            return b;
    return nullptr;
}

DevAdmin* DispatchAdmin::Owner(uint32_t guidLow, uint32_t guidHigh) {
    for (auto& slot : backends_)
        if (DevAdmin* b = slot.load())
            if (DevAdmin* o = b->Owns(guidLow, guidHigh))
                return o;
    return nullptr;
}

int DispatchAdmin::Connected() {
    int n = 0;
    for (auto& slot : backends_)
        if (DevAdmin* b = slot.load())
            n += b->ConnectedCount();
    return n;
}

int DispatchAdmin::Init(WinGenCallback callback, void* user) {
    EnsureBackends();
    int result = 0;
    if (callback) {
        // A callback may call this again from the notification thread: the thread's start is the only wait, and
        // it happens only while the thread does not run.
        if (!threadRunning_) {
            std::lock_guard lock(threadMutex_);
            // Tested again under the lock, because another thread may have started the
            // notification thread between the first test and the lock.
            if (!threadRunning_) {
                if (notification_.Start())
                    notification_.WaitReady();
                threadRunning_ = true;
            }
        }
        if (DevAdmin* usb = backends_[1].load())
            usb->RegisterGenCB(callback, user);
        EnterCriticalSection(&cs_);
        // A pair of callback and user is stored once, so repeated Init calls do not multiply its
        // broadcasts. The same callback with another user value is a separate entry.
        if (std::none_of(callbacks_.begin(), callbacks_.end(),
                         [&](const Pair& p) { return p.callback == callback && p.user == user; }))
            callbacks_.push_back({callback, user});
        LeaveCriticalSection(&cs_);
    } else {
        // Without a callback the result is 1 only when neither backend is available; with one it
        // stays 0.
        result = backends_[0].load() || backends_[1].load() ? 0 : 1;
    }
    std::lock_guard lock(registryMutex_);
    HKEY key = nullptr;
    const bool open = RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    // REPORTS is looked up in the first Init only, even if the value is missing then. XFERMODE
    // below is read again at each Init, so a changed value takes effect with the next call.
    if (!reportsRead_) {
        reportsRead_ = true;
        DWORD bits;
        if (open && readDword(key, "REPORTS", &bits)) {
            reportBits_ = bits;
            Trace("reportbits=%8.8X\n", unsigned(bits));
            for (auto& slot : backends_)
                if (DevAdmin* b = slot.load())
                    b->SetReportBits(bits);
            if (callback)
                Trace("Devicenotification-Thread running, ThreadID=0x%8.8X\n", unsigned(notification_.ThreadId()));
        }
    }
    DWORD mode;
    if (open && readDword(key, "XFERMODE", &mode)) {
        transferMode_ = mode;
        for (auto& slot : backends_)
            if (DevAdmin* b = slot.load())
                b->SetTransferMode(int(mode));
    }
    if (open)
        RegCloseKey(key);
    return result;
}

int DispatchAdmin::Exit() {
    // The callbacks go first, so events during the shutdown reach nobody. The lock must be
    // released before Stop, which waits for the notification thread, and that thread may itself be
    // waiting for the lock in Broadcast.
    EnterCriticalSection(&cs_);
    callbacks_.clear();
    LeaveCriticalSection(&cs_);
    {
        std::lock_guard lock(threadMutex_);
        if (threadRunning_) {
            notification_.Stop();
            threadRunning_ = false;
        }
    }
    DevAdmin* gone[2];
    {
        std::lock_guard lock(initMutex_);
        // The pointers are taken out under the lock and finalized after it is released. From then
        // on other calls find empty slots, and Finalize does not run with initMutex_ held.
        for (int i = 0; i < 2; ++i)
            gone[i] = backends_[i].exchange(nullptr);
    }
    for (DevAdmin* b : gone)
        if (b)
            b->Finalize();
    std::lock_guard power(power_.Lock());
    // Comes last, so the C-states return only after the backends have been finalized.
    power_.AtExit();
    return 0;
}

int DispatchAdmin::UnRegisterGenCB(WinGenCallback callback, void* user) {
    // Broadcast holds this lock while it calls out, so once this returns no other thread is still
    // inside the removed callback through Broadcast. A callback may remove itself, as a critical
    // section can be entered again by its own thread.
    EnterCriticalSection(&cs_);
    auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                           [&](const Pair& p) { return p.callback == callback && p.user == user; });
    const bool found = it != callbacks_.end();
    if (found)
        callbacks_.erase(it);
    LeaveCriticalSection(&cs_);
    return found ? 0 : 1;
}

void DispatchAdmin::Broadcast(uint32_t status, uint32_t a, uint32_t b, uint32_t guidLow, uint32_t guidHigh) {
    EnterCriticalSection(&cs_);
    // Walks a copy, because a callback may register or unregister pairs and so change the vector.
    // If the first of two callbacks removes the second, the test below skips it; a pair added
    // meanwhile is first called at the next broadcast.
    const std::vector<Pair> walk = callbacks_;
    for (const Pair& p : walk) {
        const bool still = std::any_of(callbacks_.begin(), callbacks_.end(),
                                       [&](const Pair& q) { return q.callback == p.callback && q.user == p.user; });
        if (still)
            p.callback(status, p.user, a, b, guidLow, guidHigh);
    }
    LeaveCriticalSection(&cs_);
}

int DispatchAdmin::GetVersion(int type, Vexil_VERSION* version) {
    // Type 1 gives 3, and other types or a null version give 5. For type 0 the structure is copied
    // even when the result is 7.
    if (type == 1)
        return 3;
    if (type != 0 || !version)
        return 5;
    *version = version_;
    return versionResult_;
}

int DispatchAdmin::FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) {
    if (!count || !guids)
        return 5;
    // On entry count is the room in guids and guids[0] the filter; on return count is the number
    // listed. A negative count is treated as no room.
    const int capacity = std::max(*count, 0);
    *count = 0;
    const uint64_t filter = guids[0];
    int result = 1, position = 0, free = capacity;
    uint64_t saved = 0;
    EnsureBackends();
    for (auto& slot : backends_) {
        if (free <= 0)
            break;
        DevAdmin* b = slot.load();
        int n = free;
        if (!b || b->FindCameras(maskLow, maskHigh, &n, &guids[position]) != 0) {
            // The backend gave nothing, so the entry that the filter had displaced is put back.
            guids[position] = saved;
        } else {
            result = 0;
            n = std::clamp(n, 0, free); // a backend never lists past the room it was given
            if (n == 0 && position > 0) {
                guids[position] = saved;
            } else {
                *count += n;
                position += n;
                free -= n;
            }
        }
        if (free <= 0)
            break;
        // Each backend expects the filter in the first entry it is given. With room for 4 and 2
        // cameras from slot 0, guids[2] is saved and set to the filter, and slot 1 then writes
        // from there with 2 entries free.
        saved = guids[position];
        guids[position] = filter;
    }
    // The last round left the filter in the first free entry; the caller gets the saved value back
    // instead of a false GUID.
    if (free > 0 && position < capacity)
        guids[position] = saved;
    // A camera both backends list is listed once, at its first place.
    for (int i = 0; i < *count; ++i)
        for (int j = i + 1; j < *count;) {
            if (guids[j] == guids[i]) {
                // Closes the gap and clears the freed last entry. A, B, A, C becomes A, B, C, 0
                // with a count of 3. j stays put because the next candidate has moved into its
                // place.
                std::memmove(&guids[j], &guids[j + 1], sizeof(uint64_t) * size_t(*count - j - 1));
                guids[*count - 1] = 0;
                --*count;
            } else {
                ++j;
            }
        }
    return result;
}

int DispatchAdmin::CanHandle(uint32_t guidLow, uint32_t guidHigh) {
    uint8_t iface[16];
    return Claimer(guidLow, guidHigh, iface) ? 0 : 1;
}

int DispatchAdmin::Connect(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user,
                           bool loader) {
    uint8_t iface[16] = {};
    DevAdmin* b = Claimer(guidLow, guidHigh, iface);
    if (!b)
        return 13;
    // A loader connection passes no callback and sets the flag to 1, so a callback given by the
    // caller is ignored.
    const int result = loader ? b->ConnectCamera(guidLow, guidHigh, nullptr, nullptr, 1, iface)
                              : b->ConnectCamera(guidLow, guidHigh, callback, user, 0, iface);
    // The count is read with the power lock held, so that another thread cannot switch the policy
    // between the count and its use.
    std::lock_guard power(power_.Lock());
    power_.AfterConnect(result, Connected());
    return result;
}

int DispatchAdmin::Disconnect(uint32_t guidLow, uint32_t guidHigh) {
    // Looks for the owner, not the claimer: a camera that a backend could serve but does not own
    // gives 13.
    DevAdmin* b = Owner(guidLow, guidHigh);
    if (!b)
        return 13;
    const int result = b->DisconnectCamera(guidLow, guidHigh);
    std::lock_guard power(power_.Lock());
    power_.AfterDisconnect(Connected());
    return result;
}

int DispatchAdmin::InternConfig(uint32_t guidLow, uint32_t guidHigh, int32_t* value, uint32_t id) {
    // A bus reset goes to the claiming backend, so the camera need not be connected.
    if (id == kBusReset) {
        uint8_t iface[16];
        DevAdmin* b = Claimer(guidLow, guidHigh, iface);
        return b ? b->InternConfig(guidLow, guidHigh, reinterpret_cast<intptr_t>(value), id) : 13;
    }
    DevAdmin* owner = Owner(guidLow, guidHigh);
    if (id == kSerial || id == kHardwareError) {
        // These two ids are answered by the backend in slot 1 only; a camera owned by the other
        // one gives 13.
        if (!owner || owner != backends_[1].load())
            return 13;
        int32_t local = 0;
        const int r = owner->InternConfig(guidLow, guidHigh, reinterpret_cast<intptr_t>(&local), id);
        // The backend writes to a local, so value may be null. Otherwise it is set even when the
        // call fails, to 0 if the backend wrote nothing.
        if (value)
            *value = local;
        return r;
    }
    // For the other ids value is passed on unchanged as an integer, so whether it is a pointer or
    // a plain number depends on the id.
    return owner ? owner->InternConfig(guidLow, guidHigh, reinterpret_cast<intptr_t>(value), id) : 13;
}
