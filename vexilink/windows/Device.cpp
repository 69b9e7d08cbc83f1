/*
 * Drives one camera over the 1394 bus through the CVhpd handle that Device calls for its register
 * access, and owns what the connection needs: device list, response range, flags and the
 * receivers. Open1394 finds the camera by GUID, InitConnection claims it for this host, and
 * PrepareOCReception gives it an address for its answers, which OperateCommand then waits for. The
 * critical section commandCs_ serialises answered commands and guards the blocks filled from them.
 * OnDisconnect undoes the connection in an order that keeps the handle open until the last
 * register write.
 */
#include "vexilink/windows/Device.h"

#include "vexilink/VexilinkIdentities.h"
#include "vexilink/vexilink_wire.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kResponseSize = VLK_RESPONSE_SIZE;
constexpr int kMaxDeviceIndex = 63;

// Error byte of a single command's answer -> result.
int mapErrorByte(uint8_t error, bool echoed) {
    switch (error) {
    case 0:
        return echoed ? 0 : 23;
    case 1:
    case 7:
        return 24;
    case 2:
        return 25;
    case 3:
        return 5;
    case 4:
        return 27;
    case 5:
        return 28;
    case 6:
        return 14;
    case 8:
        return 3;
    case 16:
    case 17:
        return 7;
    default:
        return 23;
    }
}

// Holds a critical section for a scope.
class Section {
public:
    // A Windows critical section may be entered again by the thread that holds it, so a method
    // holding a Section can call others that enter the same one. Each entry needs its own leave,
    // which is why copying is deleted: a copy would leave once too often.
    explicit Section(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Section() { LeaveCriticalSection(&cs_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

// The upper 32 bits must be the maker's 24-bit OUI followed by a zero byte; the model is bits 16
// to 31 of the lower half. A lower half of 0x00201234 therefore matches model 0x20.
bool isMakersModel(uint64_t guid, uint32_t modelId) {
    const uint32_t high = uint32_t(guid >> 32);
    const uint32_t low = uint32_t(guid);
    return high == (VLK_OUI_MAKER << 8) && (low >> 16) == modelId;
}

} // namespace

// Checks and unpacks the answer to a single command. It returns 23 with the caller's buffer
// untouched when the block does not decode or does not belong to the command. Past those checks
// the answer is copied even if its error byte is set, so a caller can look at the bytes behind a
// non-zero result.
int OperateCommandAnswer(const uint8_t* wire, size_t length, uint8_t flags, uint8_t code, uint8_t* answer) {
    vlk_response_t response;
    if (!wire || !answer || !vlk_decode_response(wire, length, &response))
        return 23;
    // Despite the field's name, these two bytes carry the flags and the command type back, and
    // they tie the answer to the command that was sent.
    if (response.unused[0] != flags || response.unused[1] != VLK_CMD_TYPE_SINGLE)
        return 23;
    std::memcpy(answer, response.answer, VLK_ANSWER_BYTES);
    return mapErrorByte(response.answer[VLK_ANSWER_ERROR], response.answer[VLK_ANSWER_CODE] == code);
}

Device::Device(RangeManager& ranges)
    : m_xRecvCmdResp(*this), m_xReceiveMsg(*this), m_xTransferData(*this), m_xRecvFrames(*this),
      m_xRecvFrmStatus(*this), ranges_(ranges) {
    InitializeCriticalSection(&commandCs_);
}

// OnDisconnect returns at once when the device is not open, so the receptions and handles are
// closed again here for that case. The critical section goes last because OnDisconnect still
// enters it.
Device::~Device() {
    OnDisconnect();
    m_xRecvFrames.ExitReception();
    m_xRecvFrmStatus.ExitReception();
    m_xRecvCmdResp.ExitReception();
    m_xReceiveMsg.ExitReception();
    m_xTransferData.CloseHandles();
    if (deviceList_)
        CVhpd::DestroyDeviceList(deviceList_);
    DeleteCriticalSection(&commandCs_);
}

void Device::SetCamera(uint64_t guid, const GUID& classGuid) {
    guid_ = guid;
    classGuid_ = classGuid;
}

// The flags lie in two 32-bit words: bit 37, for example, is bit 5 of flags_[1]. Each call is
// atomic for one word only, so two flags read in succession may belong to different moments.
bool Device::Flag(int bit) const {
    return (flags_[bit / 32].load() >> (bit % 32)) & 1u;
}

void Device::SetFlag(int bit, bool on) {
    const uint32_t mask = 1u << (bit % 32);
    if (on)
        flags_[bit / 32].fetch_or(mask);
    else
        flags_[bit / 32].fetch_and(~mask);
}

void Device::ClearFlags() {
    flags_[0] = 0;
    flags_[1] = 0;
}

// The flag number serves as the trace switch. Lines longer than 511 characters are cut, since
// vsnprintf keeps within the buffer and terminates it.
void Device::Trace(int bit, const char* format, ...) const {
    if (!Flag(bit))
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    OutputDebugStringA(line);
}

// Opens a further handle to the same device. This works only between a successful Open1394 and
// OnDisconnect, because the index has a meaning only together with the device list it was found
// in.
VHPD_STATUS Device::OpenHandle(CVhpd& handle) const {
    if (!deviceList_ || deviceIndex_ < 0)
        return VHPD_STATUS_NO_DEVICE;
    return handle.Open(deviceIndex_, deviceList_, &classGuid_);
}

// The 64-bit address is split low half first: 0x100000010 becomes 0x10 and 1. Only the status is
// returned; the count of bytes written is dropped.
VHPD_STATUS Device::WriteRegister(uint64_t address, const void* wire, DWORD length, DWORD timeoutMs,
                                  DWORD blockSize) {
    const VHPD_ASYNC_PARAMS where{DWORD(address), DWORD(address >> 32), blockSize, VHPD_ASYNC_CONSTANT};
    DWORD done = 0;
    return AsyncWriteSync(&where, wire, length, &done, timeoutMs);
}

VHPD_STATUS Device::ReadRegister(uint64_t address, void* wire, DWORD length, DWORD timeoutMs, DWORD blockSize,
                                 DWORD* done) {
    const VHPD_ASYNC_PARAMS where{DWORD(address), DWORD(address >> 32), blockSize, VHPD_ASYNC_CONSTANT};
    DWORD got = 0;
    const VHPD_STATUS s = AsyncReadSync(&where, wire, length, &got, timeoutMs);
    // The count is handed over on failure too, so a caller can tell a short read from a full one
    // by comparing it with the length it asked for.
    if (done)
        *done = got;
    return s;
}

VHPD_STATUS Device::Announce(uint32_t type, uint64_t address, bool withdraw) {
    uint8_t wire[VLK_HOST_ADDR_REG_SIZE];
    // A withdrawal sets bit 31 of the high quadlet; "response a" keeps its address, the others send 0.
    vlk_encode_host_range(wire, withdraw ? (0x8000u | type) : type, address);
    return WriteRegister(C1394_ADDR_START_HOST_ADDR, wire, sizeof wire, VHPD_NO_TIME_LIMIT);
}

// ---------------------------------------------------------------- connection

bool Device::Open1394() {
    if (Flag(kFlagOpen))
        return true;
    HDEVINFO list = CVhpd::CreateDeviceList(&classGuid_);
    VHPD_STATUS s = VHPD_STATUS_NO_DEVICE;
    bool found = false;
    for (int i = 0; list && i < kMaxDeviceIndex && !found; ++i) {
        s = Open(i, list, &classGuid_);
        // A failed open ends the search, while a device that opens but cannot be queried is closed
        // and passed over.
        if (s != VHPD_STATUS_SUCCESS)
            break;
        VHPD_NODE_ID node{VHPD_NODE_DEVICE, 0};
        VHPD_CONFIG_INFO info;
        s = GetNodeId(&node);
        if (s == VHPD_STATUS_SUCCESS)
            s = GetConfigInfo(&info);
        if (s == VHPD_STATUS_SUCCESS) {
            uint64_t g = 0;
            // The GUID is in bytes 12 to 19 of the configuration data, most significant byte
            // first, so each step shifts the earlier bytes up by eight bits.
            for (int b = 12; b < 20; ++b)
                g = (g << 8) | info.bytes[b];
            if (g == guid_) {
                found = true;
                deviceIndex_ = i;
                // Leaving the loop here skips the Close below, which keeps the handle on the
                // camera just found.
                break;
            }
        }
        Close();
    }
    if (found) {
        if (deviceList_ && deviceList_ != list)
            CVhpd::DestroyDeviceList(deviceList_);
        // The list now belongs to the device and stays alive for OpenHandle; OnDisconnect destroys
        // it. In the failure branch it is destroyed at once.
        deviceList_ = list;
        VHPD_DRIVER_VERSION v{};
        GetDriverVersion(&v);
        Trace(kTraceGeneral, "Open1394 OK vhpdstate=%8.8lX\n", 0ul);
        Trace(kTraceGeneral, "Secnd:IFVersion(hi,lo)= %u,%u DriverVersion(hi,lo) = %u,%u\n", v.interfaceHigh,
              v.interfaceLow, v.driverHigh, v.driverLow);
    } else {
        if (list)
            CVhpd::DestroyDeviceList(list);
        deviceIndex_ = -1;
        Trace(kTraceGeneral, "Open1394 FAILED vhpdstate=%8.8lX\n", static_cast<unsigned long>(s));
    }
    SetFlag(kFlagOpen, found);
    return found;
}

// Returns 0 on success and 1 on failure, the reverse of InitConnection, which is why the callers
// there compare with 0.
int Device::SendValidInfo(uint32_t value) {
    uint8_t wire[4];
    hton32_quadlet(wire, value);
    const VHPD_STATUS s = WriteRegister(C1394_ADDR_START_HGUID_VALID, wire, 4, VHPD_NO_TIME_LIMIT);
    const char* name = value == C1394_HOSTGUID_VALID ? "C1394_HOSTGUID_VALID" : "C1394_HOSTGUID_INVALID";
    if (s == VHPD_STATUS_SUCCESS) {
        Trace(kTraceGeneral, "ValidInfo %s succesfull sended\n", name);
        return 0;
    }
    Trace(kTraceGeneral, "ValidInfo %s send failed\n", name);
    Trace(kTraceGeneral, "SendValidInfo: vhpdstate=%8.8lX\n", static_cast<unsigned long>(s));
    return 1;
}

// Claims the camera for this host: 1 when claimed, 0 when not. The device must be open, since
// every step is a register access. The owner is read before the valid word, and both decide which
// way the claim goes.
int Device::InitConnection() {
    Sleep(isMakersModel(guid_, 0x20) ? 500 : 300);

    VHPD_LOCAL_HOST_INFO host;
    VHPD_STATUS s = GetLocalHostInfo(&host);
    if (s != VHPD_STATUS_SUCCESS) {
        Trace(kTraceGeneral, "GetLocalHostInfo: vhpdstate=%8.8lX\n", static_cast<unsigned long>(s));
        return 0;
    }
    const uint64_t hostGuid = (uint64_t(host.guidHigh) << 32) | host.guidLow;

    // A wait time-out on the owner read or write leaves it open what the camera holds; such a claim is
    // reported only after both registers were read back.
    bool uncertain = false;
    uint8_t ownerWire[8] = {};
    s = ReadRegister(C1394_ADDR_START_HOSTGUID, ownerWire, 8, VHPD_NO_TIME_LIMIT);
    // A plain failure gets one more try after 100 ms. A time-out is not retried but treated as
    // success with unknown content.
    if (s != VHPD_STATUS_SUCCESS && !IsTimeout(s)) {
        Sleep(100);
        s = ReadRegister(C1394_ADDR_START_HOSTGUID, ownerWire, 8, VHPD_NO_TIME_LIMIT);
    }
    if (IsTimeout(s)) {
        uncertain = true;
        s = VHPD_STATUS_SUCCESS;
    }
    Trace(kTraceGeneral, "GetHostGUIDFromCamera: AsyncReadSync: vhpdstate=%8.8lX\n", static_cast<unsigned long>(s));
    Trace(kTraceGeneral, "GetHostGUIDFromCamera: res=%d\n", s == VHPD_STATUS_SUCCESS ? 1 : 0);
    if (s != VHPD_STATUS_SUCCESS)
        return 0;
    // After a time-out the buffer may hold nothing useful, so the owner counts as 0. If the valid
    // word then says the camera is taken, the comparison with this host's GUID fails and the claim
    // is refused.
    const uint64_t owner = uncertain ? 0 : ntoh64_guid(ownerWire);

    uint8_t validWire[4];
    const VHPD_STATUS sv = ReadRegister(C1394_ADDR_START_HGUID_VALID, validWire, 4, 1000);
    const uint32_t valid = sv == VHPD_STATUS_SUCCESS ? ntoh32_quadlet(validWire) : 0;
    Trace(kTraceGeneral, "ReadValidInfoFromCamera: resv=%d, ValidInfo=%8.8lX\n", sv == VHPD_STATUS_SUCCESS ? 1 : 0,
          static_cast<unsigned long>(valid));
    if (sv != VHPD_STATUS_SUCCESS)
        return 0;

    // Three cases follow. Without a valid owner the camera is claimed; with this host as valid
    // owner the claim is renewed; with another host as valid owner nothing is written and the
    // result stays 0.
    int result = 0;
    if (valid != C1394_HOSTGUID_VALID) {
        const int rv = SendValidInfo(C1394_HOSTGUID_VALID);
        Trace(kTraceGeneral, "SendValidInfoToCamera: res=%d, ValidInfo=%8.8lX\n", rv == 0 ? 1 : 0,
              static_cast<unsigned long>(C1394_HOSTGUID_VALID));
        uint8_t wire[8];
        hton64_guid(wire, hostGuid);
        VHPD_STATUS sg = WriteRegister(C1394_ADDR_START_HOSTGUID, wire, 8, VHPD_NO_TIME_LIMIT);
        if (IsTimeout(sg)) {
            uncertain = true;
            sg = VHPD_STATUS_SUCCESS;
        }
        if (sg == VHPD_STATUS_SUCCESS)
            SetFlag(kFlagOwnGuidWritten, true);
        Trace(kTraceGeneral, "SendOwnGUIDToCamera: res=%d\n", sg == VHPD_STATUS_SUCCESS ? 1 : 0);
        result = rv == 0 && sg == VHPD_STATUS_SUCCESS ? 1 : 0;
        // The read-back runs only when one of the owner accesses timed out. Both registers must
        // then show this host's claim, otherwise the flag set above is taken back and the
        // connection refused.
        if (result && uncertain) {
            uint8_t backOwner[8], backValid[4];
            const bool same =
                ReadRegister(C1394_ADDR_START_HOSTGUID, backOwner, 8, 1000) == VHPD_STATUS_SUCCESS &&
                ReadRegister(C1394_ADDR_START_HGUID_VALID, backValid, 4, 1000) == VHPD_STATUS_SUCCESS &&
                ntoh64_guid(backOwner) == hostGuid && ntoh32_quadlet(backValid) == C1394_HOSTGUID_VALID;
            if (!same) {
                Trace(kTraceGeneral, "InitConnection: claim not confirmed by read-back\n");
                SetFlag(kFlagOwnGuidWritten, false);
                result = 0;
            }
        }
    } else if (owner == hostGuid) {
        // The renewal marks the claim invalid, waits 100 ms and marks it valid again. Only the
        // second write decides the result, and the owner register is left as it is.
        SendValidInfo(C1394_HOSTGUID_INVALID);
        Sleep(100);
        result = SendValidInfo(C1394_HOSTGUID_VALID) == 0 ? 1 : 0;
        Trace(kTraceGeneral, "Vexil_ConnectCamera: connecting with suitable host\n");
    }
    if (result) {
        // The user block counts as available when the camera answers a quadlet read of it.
        uint8_t q[4];
        SetFlag(kFlagUserBlockAvailable,
                ReadRegister(C1394_ADDR_START_USER_VEXILINK, q, 4, 1000) == VHPD_STATUS_SUCCESS);
    }
    return result;
}

// Sets up the address range into which the camera writes its answers, sized for one response
// block. OperateCommand waits on this range. Returns 1 on success and 0 on failure.
int Device::PrepareOCReception() {
    if (HasAddressRange())
        FreeAddressRange();
    responseA_ = VHPD_ADDRESS_RANGE{};
    responseA_.length = kResponseSize;
    responseA_.access = VHPD_ACCESS_CAMERA_WRITES;
    VHPD_STATUS s = ranges_.Allocate(&responseA_, *this);
    const uint64_t start = (uint64_t(responseA_.startHigh) << 32) | responseA_.startLow;
    if (s == VHPD_STATUS_SUCCESS)
        s = EnableAddressRange();
    // The address is announced only once the range is enabled, so the camera does not learn of a
    // range that cannot take its write yet.
    if (s == VHPD_STATUS_SUCCESS)
        s = Announce(VLK_RANGE_RESPONSE_A, start, false);
    if (s != VHPD_STATUS_SUCCESS) {
        // The steps above can fail before a range exists, so the undoing depends on there being
        // one.
        if (HasAddressRange()) {
            DisableAddressRange();
            FreeAddressRange();
            ranges_.Free(responseA_);
        }
        Trace(kTraceGeneral, "PrepareOCReception()FAILED\n");
        return 0;
    }
    SetFlag(kFlagResponseA, true);
    SetFlag(kFlagResponseA2, true);
    Trace(kTraceGeneral, "PrepareOCReception() OK\n");
    return 1;
}

// ---------------------------------------------------------------- commands

int Device::OperateCommand(Vexil_REQUEST* request) {
    if (!request || request->timeout == 0xFFFFFFFFu)
        return 5;
    if (Flag(kTraceCommands)) {
        char line[64];
        int n = 0;
        for (int i = 0; i < 8; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), " %2.2X", request->command[i]);
        std::snprintf(line + n, sizeof line - size_t(n), "\n");
        OutputDebugStringA(line);
    }
    vlk_command_t block{};
    block.flags = uint8_t(request->flags);
    std::memcpy(block.command, request->command, VLK_COMMAND_BYTES);
    uint8_t wire[VLK_COMMAND_BLOCK_SIZE];
    if (!request->answer) {
        block.type = VLK_CMD_TYPE_BATCH_SILENT;
        vlk_record_to_wire(block, wire);
        return WriteRegister(C1394_ADDR_START_COMMAND, wire, sizeof wire, VHPD_NO_TIME_LIMIT) == VHPD_STATUS_SUCCESS
                   ? 0
                   : 1;
    }
    // The single command carries no transaction id in this build: one at a time per camera.
    block.type = VLK_CMD_TYPE_SINGLE;
    vlk_record_to_wire(block, wire);
    EnterCriticalSection(&commandCs_);
    int result;
    // The range is armed before the command is written; a quick answer could otherwise arrive
    // before anything waits for it.
    if (AddressRangeArmWait() != VHPD_STATUS_SUCCESS) {
        // The status is declared in the condition and any non-zero value is a failure. It stays in
        // scope in the branch below, which uses it again for the wait.
        result = 1;
    } else if (VHPD_STATUS s = WriteRegister(C1394_ADDR_START_COMMAND, wire, sizeof wire, VHPD_NO_TIME_LIMIT)) {
        result = IsTimeout(s) ? 6 : 28;
    } else {
        DWORD offset = 0, length = 0;
        s = AddressRangeWait(request->timeout, &offset, &length);
        uint8_t answerWire[kResponseSize];
        if (s != VHPD_STATUS_SUCCESS) {
            result = IsTimeout(s) ? 6 : 1;
        } else if (offset != 0 || length > kResponseSize ||
                   AddressRangeReadBuffer(0, answerWire, length) != VHPD_STATUS_SUCCESS) {
            result = 23;
        } else {
            result = OperateCommandAnswer(answerWire, length, block.flags, request->command[0], request->answer);
        }
        if (result == 23)
            Trace(kTraceCommands, "OperateCommand: answer of %lu bytes at %lu not taken\n",
                  static_cast<unsigned long>(length), static_cast<unsigned long>(offset));
    }
    LeaveCriticalSection(&commandCs_);
    return result;
}

int Device::SendCommands(int count, Vexil_REQUEST** requests, Vexil_RESP_CALLBACK callback, void* user) {
    return m_xRecvCmdResp.SendCommands(count, requests, callback, user);
}

// The caller must hold the command section, because the answer lands in the shared internalAnswer_
// and has to stay there until it is copied out. OperateCommand enters the section a second time,
// which is allowed on the same thread.
int Device::InternalCommand(uint8_t code, uint32_t timeoutMs) {
    Vexil_REQUEST r{};
    r.command[0] = code;
    r.answer = internalAnswer_;
    r.timeout = timeoutMs;
    r.flags = 0;
    std::memset(internalAnswer_, 0, sizeof internalAnswer_);
    return OperateCommand(&r);
}

// The internal command record and the blocks filled from it belong to the command section.
int Device::CreateCamStatus() {
    Section section(commandCs_);
    const int r = InternalCommand(VLK_CMD_FPGA_STATUS, 10000);
    if (r == 0)
        std::memcpy(status_, internalAnswer_, sizeof status_);
    Trace(kTraceGeneral, "SecndVhpd:CreateCamStatus:rescamstate=%d\n", r);
    return r == 0 ? 1 : 0;
}

int Device::GetFPGAStatus(int* status) {
    if (!status)
        return 5;
    // The section spans the refresh and the read, so no other thread can replace status_ between
    // the two.
    Section section(commandCs_);
    if (!CreateCamStatus())
        return 1;
    *status = status_[VLK_FPGA_ANSWER_STATUS];
    return 0;
}

int Device::GetFPGALoadCapabilities(int* capabilities) {
    if (!capabilities)
        return 5;
    // The wait comes before the section is entered, so commands of other threads are not held up
    // by it.
    Sleep(200);
    Section section(commandCs_);
    if (!CreateCamStatus())
        return 1;
    // The capabilities byte counts only when its marker byte is 0xFF; otherwise the result is 3
    // and the output is left alone.
    if (status_[VLK_FPGA_ANSWER_CAPS_VALID] != 0xFF)
        return 3;
    *capabilities = status_[VLK_FPGA_ANSWER_CAPABILITIES];
    return 0;
}

// Asks the camera for its version and falls back to the loader's version when the first command
// ends with 6, 24 or 27. If neither gives an answer, a version kept from an earlier call is
// returned; without one the result is 8.
int Device::GetCameraVersion(Vexil_CAMERA_VERSION* version) {
    if (!version)
        return 5;
    Section section(commandCs_);
    if (Flag(kFlagConnected) && Flag(kFlagResponseA)) {
        const int r = InternalCommand(VLK_CMD_VERSION, 1000);
        if (r == 0) {
            std::memcpy(version_, internalAnswer_, sizeof version_);
            const char* text = reinterpret_cast<const char*>(version_ + VLK_VERSION_ANSWER_TEXT);
            // At most 115 characters are taken, and strnlen stops at the end of the answer even if
            // the text has no terminator. versionText_ needs one byte more for the one added here.
            const size_t n = strnlen(text, std::min<size_t>(115, sizeof version_ - VLK_VERSION_ANSWER_TEXT));
            std::memcpy(versionText_, text, n);
            versionText_[n] = '\0';
            SetFlag(kFlagVersionValid, true);
        } else if ((r == 6 || r == 24 || r == 27) && InternalCommand(VLK_CMD_LOADER_VERSION, 1000) == 0 &&
                   std::memcmp(internalAnswer_ + 12, "1394", 4) == 0) {
            std::memset(version_, 0, sizeof version_);
            version_[4] = internalAnswer_[4];
            version_[5] = internalAnswer_[9]; // the loader's minor number
            version_[8] = internalAnswer_[8];
            version_[9] = internalAnswer_[9];
            version_[10] = internalAnswer_[10];
            version_[11] = internalAnswer_[11];
            const char* text = reinterpret_cast<const char*>(internalAnswer_ + 16);
            const size_t n = strnlen(text, std::min<size_t>(115, VLK_ANSWER_BYTES - 16));
            std::memcpy(versionText_, text, n);
            versionText_[n] = '\0';
            SetFlag(kFlagVersionValid, true);
        }
    }
    if (!Flag(kFlagVersionValid))
        return 8;
    version->major = version_[4];
    version->minor = version_[5];
    // The year is stored low byte first: 0xE8 and 0x07 give 0x07E8, which is 2024.
    version->year = version_[10] | (version_[11] << 8);
    version->month = version_[9];
    version->day = version_[8];
    std::memset(version->text, 0, sizeof version->text);
    std::memcpy(version->text, versionText_, strnlen(versionText_, sizeof versionText_ - 1));
    return 0;
}

// ---------------------------------------------------------------- user block

namespace {
// Offset and length inside the 128-byte block, written so that no unsigned sum can wrap.
bool userBlockBoundsOk(uint32_t offset, uint32_t length) {
    // An offset of 100 leaves room for at most 28 bytes. Offsets of 125 to 127 are refused
    // whatever the length.
    return length >= 1 && offset <= 124 && length <= 128 - offset;
}
} // namespace

int Device::UserBlockRead(uint32_t offset, uint32_t length, uint8_t* destination) {
    if (!destination || !userBlockBoundsOk(offset, length))
        return 5;
    // Two conditions must meet: the camera answered the probe in InitConnection, and the user
    // block was switched on through InternConfig id 7.
    if (!Flag(kFlagUserBlockAvailable) || !Flag(kFlagUserBlockEnabled))
        return 3;
    uint8_t wire[128];
    const DWORD padded = DWORD(vlk_padded_length(length));
    DWORD done = 0;
    const VHPD_STATUS s = ReadRegister(C1394_ADDR_START_USER_VEXILINK, wire, padded, 1000, 4, &done);
    if (s != VHPD_STATUS_SUCCESS || done < padded)
        return 1;
    ntohblock_copy(destination + offset, wire, length);
    return 0;
}

int Device::UserBlockWrite(uint32_t offset, uint32_t length, const uint8_t* source) {
    if (!source || !userBlockBoundsOk(offset, length))
        return 5;
    if (!Flag(kFlagUserBlockAvailable) || !Flag(kFlagUserBlockEnabled))
        return 3;
    uint8_t wire[128];
    const size_t padded = htonblock_copy(wire, source + offset, length);
    return WriteRegister(C1394_ADDR_START_USER_VEXILINK, wire, DWORD(padded), VHPD_NO_TIME_LIMIT, 4) ==
                   VHPD_STATUS_SUCCESS
               ? 0
               : 1;
}

// Only operation 1 acts on the record passed in and reports how it went. Operations 2, 4 and 5
// just store the record, and operation 3 writes the stored one; these return 1.
int Device::UserBlockOperation(UserBlockRecord* record) {
    if (!record)
        return 5;
    switch (record->operation) {
    case 1:
        return UserBlockRead(record->offset, record->length, record->data);
    case 3:
        UserBlockWrite(pendingUserBlock_.offset, pendingUserBlock_.length, pendingUserBlock_.data);
        return 1;
    case 2:
    case 4:
    case 5:
        pendingUserBlock_ = *record;
        return 1;
    default:
        return 1;
    }
}

void Device::UserBlockAtDisconnect() {
    if (!Flag(kFlagUserBlockEnabled))
        return;
    uint8_t q[4];
    ReadRegister(C1394_ADDR_START_USER_VEXILINK, q, 4, 1000);
    // A stored operation 5 is carried out here and not earlier. Replacing the record with an
    // operation 3 keeps a later disconnect from repeating it.
    if (pendingUserBlock_.operation == 5) {
        pendingUserBlock_ = UserBlockRecord{3, 0, 128, {}};
        UserBlockWrite(0, 128, pendingUserBlock_.data);
    }
    ReadRegister(C1394_ADDR_START_USER_VEXILINK, q, 4, 1000);
    // Cleared last, because UserBlockWrite above refuses to work without this flag.
    SetFlag(kFlagUserBlockEnabled, false);
}

// ---------------------------------------------------------------- InternConfig

int Device::InternConfig(intptr_t value, int id) {
    switch (id) {
    case 0:
        word_ = uint32_t(value);
        return 0;
    case 1:
        SetFlag(kFlagStartWithoutRequest, value != 0);
        return 0;
    case 2: {
        auto* out = reinterpret_cast<uint32_t*>(value);
        if (!out)
            return 5;
        *out = word_;
        return 1;
    }
    case 3: {
        // Only bits 24 to 31 of the first flag word are replaced; the lower 24 flags keep their
        // state. A value of 0x81000000 sets flags 24 and 31 and clears 25 to 30.
        const uint32_t switches = uint32_t(value) & 0xFF000000u;
        flags_[0] = (flags_[0].load() & 0x00FFFFFFu) | switches;
        return 1;
    }
    case 4:
        SetFlag(kFlagSameSequence, value != 0);
        return 1;
    case 5:
        // Mode 0 is refused with 3. Modes 1 to 4 are stored and passed to the frame receiver, and
        // other values return 0 without changing anything.
        if (value == 0)
            return 3;
        if (value >= 1 && value <= 4) {
            transferMode_ = uint32_t(value);
            m_xRecvFrames.SetTransferMode(int(value));
        }
        return 0;
    case 6:
        return UserBlockOperation(reinterpret_cast<UserBlockRecord*>(value));
    case 7:
        SetFlag(kFlagUserBlockEnabled, value != 0);
        return 1;
    case 8:
        abortTimeoutMs_ = uint32_t(value);
        return 1;
    case 9: {
        auto* out = reinterpret_cast<int32_t*>(value);
        if (!out)
            return 5;
        VHPD_NODE_ID cam{VHPD_NODE_DEVICE, 0}, host{VHPD_NODE_HOST, 0};
        VHPD_LOCAL_HOST_INFO info;
        if (GetNodeId(&cam) || GetNodeId(&host) || GetLocalHostInfo(&info))
            return 1;
        // The low six bits of a node id are the node's number on its bus: 0xFFC2 gives 2. Number
        // 63 is the broadcast address and no single node, so it is not used as an index into the
        // speed map.
        const unsigned a = cam.nodeId & 0x3Fu, b = host.nodeId & 0x3Fu;
        if (a >= 63 || b >= 63)
            return 1;
        *out = info.speedMap[a][b];
        Trace(kTraceFrames, "SpeedCap=%d\n", *out);
        return 0;
    }
    default:
        return 5;
    }
}

// ---------------------------------------------------------------- disconnect

void Device::OnDisconnect() {
    if (!Flag(kFlagOpen))
        return;
    Trace(kTraceGeneral, "Device:: OnDisconnect start \n");
    UserBlockAtDisconnect();
    m_xRecvFrames.ExitReception();
    m_xRecvFrmStatus.ExitReception();
    m_xReceiveMsg.ExitReception();
    m_xRecvCmdResp.ExitReception();
    m_xTransferData.CloseHandles();
    if (Flag(kFlagResponseA)) {
        const uint64_t start = (uint64_t(responseA_.startHigh) << 32) | responseA_.startLow;
        // The camera is told to drop the address before the range is freed, so it is not left with
        // an address whose memory is gone.
        Announce(VLK_RANGE_RESPONSE_A, start, true);
        SetFlag(kFlagResponseA, false);
        SetFlag(kFlagResponseA2, false);
    }
    if (HasAddressRange()) {
        DisableAddressRange();
        FreeAddressRange();
        ranges_.Free(responseA_);
    }
    if (Flag(kFlagConnected)) {
        // The claim is given up while the handle is still open; after Close the camera could no
        // longer be told.
        SendValidInfo(C1394_HOSTGUID_INVALID);
        SetFlag(kFlagConnected, false);
    }
    SetFlag(kFlagOwnGuidWritten, false);
    SetFlag(kFlagVersionValid, false);
    Close();
    if (deviceList_) {
        CVhpd::DestroyDeviceList(deviceList_);
        deviceList_ = nullptr;
    }
    deviceIndex_ = -1;
    SetFlag(kFlagOpen, false);
    {
        Section section(commandCs_);
        std::memset(status_, 0, sizeof status_);
        // Cached answers are wiped and the status byte is set to 3, so nothing read from the
        // former connection remains in the block.
        status_[VLK_FPGA_ANSWER_STATUS] = 3;
    }
    Trace(kTraceGeneral, "Device:: OnDisconnect end \n");
}
