/*
 * Serves cameras by 64-bit GUID: callers pass two 32-bit halves, join puts them together and Entry
 * looks the result up in the fixed device slots. ConnectCamera comes first: it picks a slot, has
 * Claims search the driver's device lists if the caller gives no interface GUID, and lets
 * ConnectAttempts bring up the receptions in order. Routed calls then go to that slot, which keeps
 * its GUID after a disconnect until another camera takes it. Where both locks are needed,
 * connectMutex_ is taken before tableMutex_; Entry locks tableMutex_ itself, so it must not be
 * called with that lock held.
 */
#include "vexilink/windows/SecndAdmin.h"

#include "vexilink/VexilinkIdentities.h"
#include "vexilink/camera_table.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High
// 0x00010203 and low 0x04050607 give 0x0001020304050607.
uint64_t join(uint32_t low, uint32_t high) {
    return (uint64_t(high) << 32) | low;
}

GUID classGuid(int i) {
    const vlk_wguid_t& w = g_WguidsTable[i];
    GUID g;
    g.Data1 = w.data1;
    g.Data2 = w.data2;
    g.Data3 = w.data3;
    std::memcpy(g.Data4, w.data4, 8);
    return g;
}

// The maker's models whose abort answer comes late: they get a shorter abort time-out.
bool shortAbortModel(uint64_t guid) {
    // The whole high word must match, so the byte below the OUI has to be zero too.
    if (uint32_t(guid >> 32) != (VLK_OUI_MAKER << 8))
        return false;
    // The model number is the upper half of the low word: 0x00140005 gives 0x14, which is in the
    // list, whatever the lower 16 bits hold.
    switch ((uint32_t(guid) >> 16) & 0xFFFFu) {
    case 0x14: case 0x15: case 0x17: case 0x18: case 0x29: case 0x2C:
        return true;
    default:
        return false;
    }
}

} // namespace

// All slots are filled here and keep their Device for the life of the object, so the loops over
// devices_ need no null check and a pointer from Entry stays valid after the table lock is
// released.
SecndAdmin::SecndAdmin() : ranges_(this) {
    for (auto& d : devices_)
        d = std::make_unique<Device>(ranges_);
}

// Open devices are disconnected while all members still exist. After that devices_ goes before
// ranges_, being declared later, so the range manager outlives the devices built on it.
SecndAdmin::~SecndAdmin() {
    Finalize();
}

SecndAdmin& SecndAdmin::Instance() {
    static SecndAdmin admin;
    return admin;
}

// A GUID of 0 is refused before the search, so a zero id can't match a slot. The lock covers the
// search alone, not the use of the device returned.
Device* SecndAdmin::Entry(uint64_t guid) {
    if (guid == 0)
        return nullptr;
    std::lock_guard lock(tableMutex_);
    for (auto& d : devices_)
        if (d->Guid() == guid)
            return d.get();
    return nullptr;
}

// Walks the device classes in table order and, within a class, the device indices from 0. Both
// loops test stop, so a visitor that sets it ends the scan after the current device, and the
// class's list is still destroyed.
void SecndAdmin::Enumerate(const std::function<bool(uint64_t, const GUID&, bool*)>& visit) {
    bool stop = false;
    for (int c = 0; c < g_NumberOfWguids && !stop; ++c) {
        const GUID g = classGuid(c);
        HDEVINFO list = CVhpd::CreateDeviceList(&g);
        if (!list)
            continue; // that class is skipped
        for (int i = 0; i < kMaxDeviceIndex && !stop; ++i) {
            CVhpd h;
            // The first index that fails to open is taken as the end of the class; devices are
            // expected without gaps.
            if (h.Open(i, list, &g) != VHPD_STATUS_SUCCESS)
                break;
            VHPD_NODE_ID node{VHPD_NODE_DEVICE, 0};
            VHPD_CONFIG_INFO info;
            // A device that opens but can't be read is skipped and the scan goes on. The handle is
            // closed before visit runs, so the visitor never works with it open.
            const bool ok = h.GetNodeId(&node) == VHPD_STATUS_SUCCESS && h.GetConfigInfo(&info) == VHPD_STATUS_SUCCESS;
            h.Close();
            if (!ok)
                continue;
            // The GUID is stored most significant byte first at bytes 12 to 19: 00 11 22 33 44 55
            // 66 77 becomes 0x0011223344556677.
            uint64_t guid = 0;
            for (int k = 0; k < 8; ++k)
                guid = (guid << 8) | info.bytes[12 + k];
            if (!visit(guid, g, &stop))
                break;
        }
        CVhpd::DestroyDeviceList(list);
    }
}

// Compares each enumerated GUID with the wanted one and stops at the first match. classOut may be
// null and is written only on a match; ConnectCamera uses it to learn which interface class to
// open.
int SecndAdmin::Claims(uint32_t guidLow, uint32_t guidHigh, uint8_t* classOut) {
    const uint64_t want = join(guidLow, guidHigh);
    bool found = false;
    Enumerate([&](uint64_t guid, const GUID& g, bool* stop) {
        if (guid == want) {
            found = true;
            *stop = true;
            if (classOut)
                std::memcpy(classOut, &g, 16);
        }
        return true;
    });
    return found ? 1 : 0;
}

void SecndAdmin::SetReportBits(uint32_t bits) {
    reportBits_ = bits;
}

// A mode outside 1 to 4 is ignored and the former one stays. A new mode reaches a camera at its
// next connect, in ConnectAttempts.
void SecndAdmin::SetTransferMode(int mode) {
    if (mode >= 1 && mode <= 4)
        transferMode_ = mode;
}

// A camera counts as soon as its connected flag is set, which ConnectAttempts does before the
// receptions are ready, so one still connecting may be included.
int SecndAdmin::ConnectedCount() {
    std::lock_guard lock(tableMutex_);
    int n = 0;
    for (auto& d : devices_)
        n += d->Flag(kFlagConnected);
    return n;
}

// count is in and out: the capacity of guids on entry, the number found on return. guids[0] also
// carries the filter on entry; bits set in the mask must agree with it, so a mask of 0 accepts
// every camera.
int SecndAdmin::FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) {
    if (!count)
        return 1;
    if (*count <= 0)
        return 5;
    if (!guids)
        return 5;
    const int capacity = *count;
    *count = 0;
    const uint64_t mask = join(maskLow, maskHigh);
    // Read before the scan, because the first match overwrites guids[0].
    const uint64_t filter = guids[0];
    Enumerate([&](uint64_t guid, const GUID&, bool*) {
        if ((guid & mask) != (filter & mask))
            return true;
        if (*count >= capacity)
            return false;
        // A GUID already in the list ends the scan of this class, as a full list does; later
        // classes are still visited.
        for (int i = 0; i < *count; ++i)
            if (guids[i] == guid)
                return false;
        guids[(*count)++] = guid;
        return true;
    });
    return 0;
}

// Makes up to two attempts, 800 ms apart. A failed step disconnects the camera first, so the
// second attempt starts from a fresh open; a failure to open returns 13 at once without a retry.
// DisconnectCamera locks connectMutex_ again, which works because the mutex is recursive.
int SecndAdmin::ConnectAttempts(Device& d, uint64_t guid, Vexil_DEV_CALLBACK callback, void* user, bool loader) {
    const uint32_t low = uint32_t(guid), high = uint32_t(guid >> 32);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool last = attempt == 1;
        if (!d.Open1394()) {
            d.Trace(kTraceGeneral, "Open Device failed\n");
            return 13;
        }
        if (!d.InitConnection()) {
            d.Trace(kTraceGeneral, "Device:: InitConnection failed\n");
            DisconnectCamera(low, high);
            if (last)
                return 13;
            Sleep(800);
            continue;
        }
        d.SetFlag(kFlagConnected, true);
        if (!d.PrepareOCReception()) {
            if (last)
                d.Trace(kTraceGeneral, "PrepareOCReception failed\n");
            DisconnectCamera(low, high);
            if (last)
                return 13;
            Sleep(800);
            continue;
        }
        // A loader connection ends here: it gets no command, message, frame or status reception.
        if (loader)
            return 0;
        const char* failed = nullptr;
        // The chain stops at the first reception that fails and keeps its text for the trace.
        // Without a callback the message reception is skipped and is no failure.
        if (!d.m_xRecvCmdResp.PrepareReception())
            failed = "m_xRecvCmdResp.PrepareReception() failed\n";
        else if (callback && !d.m_xReceiveMsg.PrepareReception(callback, user))
            failed = "m_xReceiveMsg.PrepareReception() failed\n";
        else if (!d.m_xRecvFrames.PrepareReception())
            failed = "m_xRecvFrames.PrepareReception() failed\n";
        else {
            // One copy serves both the check and the call, since SetTransferMode may change the
            // atomic from another thread in between.
            const int mode = transferMode_;
            if (mode >= 1 && mode <= 4)
                d.InternConfig(mode, 5);
            if (!d.m_xRecvFrmStatus.PrepareReception())
                failed = "m_xRecvFrmStatus.PrepareReception() failed\n";
        }
        if (!failed) {
            if (shortAbortModel(guid))
                d.InternConfig(1000, 8);
            return 0;
        }
        if (last)
            d.Trace(kTraceGeneral, "%s", failed);
        DisconnectCamera(low, high);
        if (last)
            return 13;
        Sleep(800);
    }
    return 13;
}

// Results: 12 if the camera is already connected, 11 if no slot is free, 1 if no driver device has
// this GUID, otherwise what ConnectAttempts returns. A camera that was connected before gets its
// old slot back.
int SecndAdmin::ConnectCamera(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user,
                              uint8_t loader, const uint8_t* interfaceGuid) {
    std::lock_guard connect(connectMutex_);
    const uint64_t guid = join(guidLow, guidHigh);
    uint8_t iface[16] = {};
    if (interfaceGuid)
        std::memcpy(iface, interfaceGuid, 16);
    Device* d = Entry(guid);
    if (d && d->Flag(kFlagConnected))
        return 12;
    if (!d) {
        // Locked only now, as Entry above takes the same non-recursive mutex. The slot can't be
        // taken by another connect after the lock is released, because connectMutex_ is still
        // held.
        std::lock_guard lock(tableMutex_);
        for (auto& e : devices_)
            if (!e->Flag(kFlagOpen) && !e->Flag(kFlagConnected)) {
                d = e.get();
                break;
            }
    }
    if (!d)
        return 11;
    d->ClearFlags();
    // Comes after ClearFlags and before the first trace of this connect; zero bits are not passed
    // on.
    if (const uint32_t bits = reportBits_)
        d->InternConfig(intptr_t(bits), 3);
    d->Trace(kTraceGeneral, "\nGuid=0x%16.16llX\n", static_cast<unsigned long long>(guid));
    // A caller's interface GUID is used unchecked against the driver's list. If the search fails,
    // the slot keeps its former camera, since SetCamera comes later.
    if (!interfaceGuid && !Claims(guidLow, guidHigh, iface))
        return 1;
    GUID cls;
    std::memcpy(&cls, iface, 16);
    d->SetCamera(guid, cls);
    d->InternConfig(userBlockDefault_ ? 1 : 0, 7);
    const int res = ConnectAttempts(*d, guid, callback, user, loader != 0);
    d->Trace(kTraceGeneral, "Vexil_ConnectCamera: res=%d\n", res);
    return res;
}

// Returns 0 for a camera that has a slot, even if it is already disconnected, and 13 for one
// without.
int SecndAdmin::DisconnectCamera(uint32_t guidLow, uint32_t guidHigh) {
    std::lock_guard connect(connectMutex_);
    Device* d = Entry(join(guidLow, guidHigh));
    if (!d)
        return 13;
    d->OnDisconnect();
    return 0;
}

int SecndAdmin::GetCameraVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_CAMERA_VERSION* version) {
    if (!version)
        return 5;
    Device* d = Entry(join(guidLow, guidHigh));
    return d ? d->GetCameraVersion(version) : 13;
}

// Unlike most calls here, an unknown camera gives 1, not 13. Major and minor come from the driver,
// the date fields are constants, and the text is the device path cut to 127 characters.
int SecndAdmin::Get1394DriverVersion(uint32_t guidLow, uint32_t guidHigh, Vexil_VERSION* version) {
    if (!version)
        return 5;
    Device* d = Entry(join(guidLow, guidHigh));
    if (!d)
        return 1;
    VHPD_DRIVER_VERSION v;
    if (d->GetDriverVersion(&v) != VHPD_STATUS_SUCCESS)
        return 1;
    version->major = v.driverHigh;
    version->minor = v.driverLow;
    version->year = 2007;
    version->month = 2;
    version->day = 15;
    try {
        const std::string path = d->DevicePath(); // copied before it is cut: the path may be longer than the text
        std::snprintf(version->text, sizeof version->text, "%.127s", path.c_str());
    } catch (const std::bad_alloc&) {
        return 4;
    }
    return 0;
}

// Expands to a declaration and a return, so it must be the whole body of a method whose parameters
// are named guidLow and guidHigh. A disconnected camera still has its entry, so the call reaches
// its device.
#define ROUTE(call)                                                                                                   \
    Device* d = Entry(join(guidLow, guidHigh));                                                                       \
    return d ? d->call : 13

int SecndAdmin::OperateCommand(uint32_t guidLow, uint32_t guidHigh, Vexil_REQUEST* request) {
    ROUTE(OperateCommand(request));
}

int SecndAdmin::SendCommands(uint32_t guidLow, uint32_t guidHigh, int count, Vexil_REQUEST** requests,
                             Vexil_RESP_CALLBACK callback, void* user) {
    ROUTE(SendCommands(count, requests, callback, user));
}

int SecndAdmin::WriteDataToCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                  uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    ROUTE(m_xTransferData.Write(length, data, dataId, setNumber, userBytes, timeoutMs));
}

int SecndAdmin::ReadDataFromCamera(uint32_t guidLow, uint32_t guidHigh, uint32_t length, uint8_t* data,
                                   uint32_t dataId, uint32_t setNumber, uint8_t* userBytes, uint32_t timeoutMs) {
    ROUTE(m_xTransferData.Read(length, data, dataId, setNumber, userBytes, timeoutMs));
}

int SecndAdmin::ConfigureFrameInterim(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTE(m_xRecvFrames.ConfigureFrameEx(features, 1));
}

int SecndAdmin::ConfigureFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTE(m_xRecvFrames.ConfigureFrameEx(features, 0));
}

int SecndAdmin::ConfigureFrameEx(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features, int mode) {
    ROUTE(m_xRecvFrames.ConfigureFrameEx(features, mode));
}

int SecndAdmin::QueryFrame(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_FEATURES* features) {
    ROUTE(m_xRecvFrames.QueryFrame(features));
}

int SecndAdmin::OpenFrameTransfer(uint32_t guidLow, uint32_t guidHigh, Vexil_FRAME_SEQUENCE* sequence) {
    ROUTE(m_xRecvFrames.OpenFrameTransfer(sequence));
}

int SecndAdmin::CloseFrameTransfer(uint32_t guidLow, uint32_t guidHigh) {
    ROUTE(m_xRecvFrames.CloseFrameTransfer());
}

// An unknown camera gives -2 here instead of the 13 that ROUTE returns.
int SecndAdmin::GetFrameTransferMode(uint32_t guidLow, uint32_t guidHigh) {
    Device* d = Entry(join(guidLow, guidHigh));
    return d ? d->m_xRecvFrames.GetFrameTransferMode() : -2;
}

int SecndAdmin::StartAcquisition(uint32_t guidLow, uint32_t guidHigh, Vexil_ACQPARA* acqpara) {
    ROUTE(m_xRecvFrames.StartAcquisition(acqpara));
}

int SecndAdmin::AbortAcquisition(uint32_t guidLow, uint32_t guidHigh) {
    ROUTE(m_xRecvFrames.AbortAcquisition());
}

int SecndAdmin::GetFPGAStatus(uint32_t guidLow, uint32_t guidHigh, int* status) {
    ROUTE(GetFPGAStatus(status));
}

int SecndAdmin::GetFPGALoadCapabilities(uint32_t guidLow, uint32_t guidHigh, int* capabilities) {
    ROUTE(GetFPGALoadCapabilities(capabilities));
}

#undef ROUTE

// With GUID 0 the ids 3 and 7 set defaults for later connects, and other ids but the bus reset are
// ignored with 0. Id 3 keeps just the top byte, so 0x120000FF is stored as 0x12000000; given with
// a camera's GUID it changes the same shared value and returns 1 without calling the device.
int SecndAdmin::InternConfig(uint32_t guidLow, uint32_t guidHigh, intptr_t value, uint32_t id) {
    const uint64_t guid = join(guidLow, guidHigh);
    if (guid == 0 && id != kBusResetId) {
        if (id == 3)
            reportBits_ = uint32_t(value) & 0xFF000000u;
        else if (id == 7)
            userBlockDefault_ = value != 0;
        return 0;
    }
    if (id == 3) {
        reportBits_ = uint32_t(value) & 0xFF000000u;
        return 1;
    }
    if (id == kBusResetId)
        return BusReset(guid);
    Device* d = Entry(guid);
    return d ? d->InternConfig(value, int(id)) : 13;
}

// Tries three ways, each only if the one before reset nothing: the camera's own open device, the
// bus devices by name, then each device of the known classes. GUID 0 has no entry and starts with
// the bus devices. Returns 0 after at least one reset, else 1.
int SecndAdmin::BusReset(uint64_t guid) {
    int first = 1;
    if (Device* d = Entry(guid); d && d->Flag(kFlagOpen)) {
        if (d->BusReset() == VHPD_STATUS_SUCCESS)
            return 0;
    }
    bool any = false;
    for (int n = 0; n < 1024; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "\\\\.\\VHPD1394BusDevice%d", n);
        CVhpd bus;
        if (bus.OpenBusDevice(name) != VHPD_STATUS_SUCCESS)
            continue;
        // The reset stands left of the || so that it runs on each bus even after one has
        // succeeded.
        any = bus.BusReset() == VHPD_STATUS_SUCCESS || any;
    }
    if (any)
        return 0;
    for (int c = 0; c < g_NumberOfWguids; ++c) {
        const GUID g = classGuid(c);
        HDEVINFO list = CVhpd::CreateDeviceList(&g);
        if (!list)
            continue;
        for (int i = 0; i < kMaxDeviceIndex; ++i) {
            CVhpd h;
            if (h.Open(i, list, &g) != VHPD_STATUS_SUCCESS)
                break;
            any = h.BusReset() == VHPD_STATUS_SUCCESS || any;
        }
        CVhpd::DestroyDeviceList(list);
    }
    return any ? 0 : first;
}

DevAdmin* SecndAdmin::Owns(uint32_t guidLow, uint32_t guidHigh) {
    return Entry(join(guidLow, guidHigh)) ? this : nullptr;
}

// Goes by the open flag, not the connected one, so a device left half connected is closed too.
// Returns how many were disconnected; a second call finds none open.
int SecndAdmin::Finalize() {
    std::lock_guard connect(connectMutex_);
    int n = 0;
    for (auto& d : devices_)
        if (d->Flag(kFlagOpen)) {
            d->OnDisconnect();
            ++n;
        }
    return n;
}

// Returns the pair just stored, not the one it replaces.
DevAdmin::GenCallback SecndAdmin::RegisterGenCB(WinGenCallback callback, void* user) {
    gen_ = {callback, user};
    return gen_;
}
