// One 1394 camera of the Windows build: it opens the camera's driver device, claims the camera, announces
// its host ranges, runs the Command-Thread and the Message-Thread, sends commands and batches, reads the
// version and FPGA status, handles the user block and the per-camera InternConfig ids, and disconnects.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"
#include "vexilink/windows/RangeManager.h"
#include "vexilink/windows/ReceiveCmdResponse.h"
#include "vexilink/windows/ReceiveMsg.h"
#include "vexilink/windows/RecvFrames.h"
#include "vexilink/windows/RecvFrmStatus.h"
#include "vexilink/windows/TransferData.h"

#include <atomic>
#include <cstdint>

// Bits of the two flag words (word 1 as bits 32..63).
enum DeviceFlag : int {
    kFlagOpen = 0,
    kFlagConnected = 1,
    kFlagOwnGuidWritten = 2,
    kFlagVersionValid = 3,
    kFlagResponseA = 4,
    kFlagResponseA2 = 5,
    kFlagCommandThread = 6,
    kFlagResponseB = 7,
    kFlagTransferData = 8,
    kFlagTransferReady = 9,
    kFlagMessage = 10,
    kFlagMessageThread = 11,
    kFlagStartWithoutRequest = 21,
    kTraceFrameWord = 24,
    kTraceData = 28,
    kTraceCommands = 29,
    kTraceGeneral = 30,
    kTraceFrames = 31,
    kFlagUserBlockAvailable = 48,
    kFlagUserBlockEnabled = 49,
    kFlagSameSequence = 51,
};

// The user-block record of InternConfig id 6.
struct UserBlockRecord {
    int32_t operation;
    uint32_t offset;
    uint32_t length;
    uint8_t data[128];
};
static_assert(sizeof(UserBlockRecord) == 140);

// A camera's write into "response a" for a single command with header flags and command code: 23 for a write
// of the wrong length or with another header (answer untouched), else the error byte's result with the 128
// answer bytes copied into answer.
int OperateCommandAnswer(const uint8_t* wire, size_t length, uint8_t flags, uint8_t code, uint8_t* answer);

class Device : public CVhpd {
public:
    explicit Device(RangeManager& ranges);
    ~Device() override;

    // The camera this entry serves and the device-interface class under which it was found.
    void SetCamera(uint64_t guid, const GUID& classGuid);
    uint64_t Guid() const { return guid_; }

    bool Open1394();
    int InitConnection();
    int PrepareOCReception();
    int SendValidInfo(uint32_t value);

    int OperateCommand(Vexil_REQUEST* request);
    int SendCommands(int count, Vexil_REQUEST** requests, Vexil_RESP_CALLBACK callback, void* user);
    int GetCameraVersion(Vexil_CAMERA_VERSION* version);
    int GetFPGAStatus(int* status);
    int GetFPGALoadCapabilities(int* capabilities);
    int CreateCamStatus();
    int InternConfig(intptr_t value, int id);
    int UserBlockRead(uint32_t offset, uint32_t length, uint8_t* destination);
    int UserBlockWrite(uint32_t offset, uint32_t length, const uint8_t* source);
    void OnDisconnect();

    bool Flag(int bit) const;
    void SetFlag(int bit, bool on);
    void ClearFlags();
    uint32_t AbortTimeoutMs() const { return abortTimeoutMs_; }
    uint32_t TransferMode() const { return transferMode_; }

    ReceiveCmdResponse m_xRecvCmdResp;
    ReceiveMsg m_xReceiveMsg;
    TransferData m_xTransferData;

private:
    CompletionTable completion_; // outlives the two frame parts below

public:
    RecvFrames m_xRecvFrames;
    RecvFrmStatus m_xRecvFrmStatus;
    CompletionTable& Completion() { return completion_; }

    // ---- for the parts ----
    RangeManager& Ranges() { return ranges_; }
    const GUID& ClassGuid() const { return classGuid_; }
    HDEVINFO DeviceList() const { return deviceList_; }
    int DeviceIndex() const { return deviceIndex_; }
    // Opens another handle on this camera's driver device.
    VHPD_STATUS OpenHandle(CVhpd& handle) const;
    // Register access through this device's handle (wire bytes).
    VHPD_STATUS WriteRegister(uint64_t address, const void* wire, DWORD length, DWORD timeoutMs, DWORD blockSize = 0);
    VHPD_STATUS ReadRegister(uint64_t address, void* wire, DWORD length, DWORD timeoutMs, DWORD blockSize = 0,
                             DWORD* done = nullptr);
    // Announces (or with withdraw, withdraws) a host range of this type.
    VHPD_STATUS Announce(uint32_t type, uint64_t address, bool withdraw);
    // OutputDebugStringA of the formatted text when trace switch `bit` (24..31) is on.
    void Trace(int bit, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    static bool IsTimeout(VHPD_STATUS s) { return s == VHPD_STATUS_TIMEOUT || s == VHPD_STATUS_REQUEST_TIMEOUT; }
    int InternalCommand(uint8_t code, uint32_t timeoutMs);
    int UserBlockOperation(UserBlockRecord* record);
    void UserBlockAtDisconnect();

    RangeManager& ranges_;
    VHPD_ADDRESS_RANGE responseA_{};
    uint64_t guid_ = 0;
    GUID classGuid_{};
    HDEVINFO deviceList_ = nullptr;
    int deviceIndex_ = -1;
    std::atomic<uint32_t> flags_[2] = {0, 0};
    CRITICAL_SECTION commandCs_;
    uint8_t version_[124] = {};
    char versionText_[116] = {};
    uint8_t status_[32] = {};
    uint8_t internalAnswer_[VLK_ANSWER_BYTES] = {};
    UserBlockRecord pendingUserBlock_{0, 0, 128, {}};
    std::atomic<uint32_t> word_{800};
    std::atomic<uint32_t> abortTimeoutMs_{3000};
    std::atomic<uint32_t> transferMode_{1};
};
