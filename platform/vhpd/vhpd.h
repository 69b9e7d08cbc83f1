// VHPD1394 driver client kit stand-in over the simulated bus: one open driver device (CVhpd), a thread with
// start, run and exit steps (CVhpdThread), a receiver of camera writes into one host range (CVhpdDataSlave)
// and a server of every camera request into one host range (CVhpdAsyncSlave). Every request returns
// VHPD_STATUS_SUCCESS or the driver's 32-bit state ("vhpdstate").
// Time-outs run on the process's simulated clock. Test hooks are in VhpdStandIn.h.
#pragma once

#include "platform/win32/windows.h"

#include <atomic>
#include <memory>

#if defined(VHPD_STANDIN_BUILD)
#define VHPD_API __attribute__((visibility("default")))
#else
#define VHPD_API
#endif

typedef uint32_t VHPD_STATUS;

#define VHPD_STATUS_SUCCESS 0x00000000u
#define VHPD_STATUS_TIMEOUT 0xE0000020u         // the bus's transaction time-out: no acknowledge
#define VHPD_STATUS_DISCONTINUITY 0xE0000500u   // a gap in an isochronous stream
#define VHPD_STATUS_NODE_GONE 0xE0000510u       // the device left the bus
#define VHPD_STATUS_ADDRESS_ERROR 0xE0000511u   // the device refused the address
#define VHPD_STATUS_BUS_RESET 0xE0000512u       // a bus reset ended the transaction
#define VHPD_STATUS_NO_DEVICE 0xE0008001u       // no device of that index, name or class
#define VHPD_STATUS_NOT_OPEN 0xE0008002u        // the handle is not open
#define VHPD_STATUS_REQUEST_TIMEOUT 0xE0008003u // the request's own time limit passed
#define VHPD_STATUS_DEVICE_ALREADY_OPEN 0xE0008004u
#define VHPD_STATUS_INVALID_PARAMETER 0xE0008005u
#define VHPD_STATUS_NO_RESOURCES 0xE0008006u // the address range overlaps another or no memory
#define VHPD_STATUS_CANCELLED 0xE0008007u    // the range was freed or the handle closed during the wait
#define VHPD_STATUS_VERSION_MISMATCH 0xE0008008u
#define VHPD_STATUS_NO_RANGE 0xE0008009u // the handle holds no address range
#define VHPD_STATUS_NOTHING_PENDING 0xE000800Au // no isochronous request is outstanding
#define VHPD_STATUS_NO_ISOCH 0xE000800Bu        // no isochronous resources are allocated

#define VHPD_NO_TIME_LIMIT 0xFFFFFFFFu
// The bus's transaction time-out (simulated ms): a request without time limit ends here at the latest.
#define VHPD_BUS_TIMEOUT_MS 100u

#define VHPD_ACCESS_CAMERA_READS 1u
#define VHPD_ACCESS_CAMERA_WRITES 2u
#define VHPD_RANGE_CONSTANT 32u
#define VHPD_ASYNC_CONSTANT 16u

#define VHPD_SPEED_S100 0u
#define VHPD_SPEED_S200 1u
#define VHPD_SPEED_S400 2u

typedef struct VhpdDeviceList* HDEVINFO;

typedef struct VHPD_DRIVER_VERSION {
    BYTE interfaceHigh;
    BYTE interfaceLow;
    BYTE driverHigh;
    BYTE driverLow;
    DWORD build;
    DWORD flags;
} VHPD_DRIVER_VERSION;
static_assert(sizeof(VHPD_DRIVER_VERSION) == 12);

#define VHPD_NODE_DEVICE 0u
#define VHPD_NODE_HOST 1u
typedef struct VHPD_NODE_ID {
    DWORD which;  // in: VHPD_NODE_DEVICE or VHPD_NODE_HOST
    DWORD nodeId; // out: 0xFFC0 | physical id
} VHPD_NODE_ID;
static_assert(sizeof(VHPD_NODE_ID) == 8);

// Bytes 12..19: the device's GUID, big-endian.
typedef struct VHPD_CONFIG_INFO {
    BYTE bytes[56];
} VHPD_CONFIG_INFO;

// The host's GUID and node id, and the speed code between every two physical ids.
typedef struct VHPD_LOCAL_HOST_INFO {
    DWORD guidHigh;
    DWORD guidLow;
    DWORD nodeId;
    BYTE speedMap[63][63];
    BYTE reserved[59];
} VHPD_LOCAL_HOST_INFO;
static_assert(sizeof(VHPD_LOCAL_HOST_INFO) == 4040);

// Where an asynchronous request goes in the device's address space.
typedef struct VHPD_ASYNC_PARAMS {
    DWORD addressLow;
    DWORD addressHigh; // bits 47..32
    DWORD blockSize;   // bytes per bus transaction, 0: the whole buffer at once
    DWORD constant;    // VHPD_ASYNC_CONSTANT
} VHPD_ASYNC_PARAMS;

// A host address range; end is start + length - 1 for a plain range and the notification address for a
// data slave.
typedef struct VHPD_ADDRESS_RANGE {
    DWORD word;
    DWORD startLow;
    DWORD startHigh; // bits 47..32
    DWORD length;
    DWORD access; // VHPD_ACCESS_*
    DWORD constant;
    DWORD endLow;
    DWORD endHigh;
} VHPD_ADDRESS_RANGE;
static_assert(sizeof(VHPD_ADDRESS_RANGE) == 32);

// Isochronous resources of one handle: the channel listened to, the bus speed factor, the packet size,
// and the largest number and size of read requests that will be outstanding.
typedef struct VHPD_ISOCH_ALLOC_RES {
    DWORD Flags;
    DWORD UsedChannel;
    DWORD mBusSpeed;
    DWORD ExpMaxBytesPerFrame;
    DWORD MaxNmbOfBuffersUsed;
    DWORD MaxBufferSizeUsed;
    DWORD QuadsToStrip; // 1: the packet header quadlet is not written into the buffer
} VHPD_ISOCH_ALLOC_RES;

// How a read request is filled.
typedef struct VHPD_ISOCH_READ_PARAMS {
    DWORD PacketSize; // the place one packet takes in the buffer (a lost packet leaves it unwritten)
    DWORD Reserved[4];
} VHPD_ISOCH_READ_PARAMS;
static_assert(sizeof(VHPD_ISOCH_READ_PARAMS) == 20);

// One isochronous read request. The driver owns it from its submission until the wait hands it back;
// mStatus is VHPD_STATUS_SUCCESS, VHPD_STATUS_DISCONTINUITY (a packet was lost; the request still ends at
// its planned size) or VHPD_STATUS_CANCELLED.
typedef struct VHPD_ISOCH_BUFFER {
    void* Data;
    DWORD Length;
    DWORD BytesReceived;
    VHPD_STATUS mStatus;
    void* Context; // the caller's
    // the driver's own
    struct VHPD_ISOCH_BUFFER* driverNext;
    DWORD driverPacketSize;
    DWORD driverGap;
    unsigned long long driverDoneUs;
} VHPD_ISOCH_BUFFER;

// One open driver device (a camera, or a bus device by name) and at most one host address range on it.
// The calls of one object may come from several threads; a wait ends when its range is freed or the handle
// closed (VHPD_STATUS_CANCELLED).
class VHPD_API CVhpd {
public:
    CVhpd();
    virtual ~CVhpd();
    CVhpd(const CVhpd&) = delete;
    CVhpd& operator=(const CVhpd&) = delete;

    // The present devices of a device-interface class; null when none can be listed.
    static HDEVINFO CreateDeviceList(const GUID* classGuid);
    static void DestroyDeviceList(HDEVINFO list);

    VHPD_STATUS Open(int index, HDEVINFO list, const GUID* classGuid);
    // "\\.\VHPD1394BusDevice<n>"
    VHPD_STATUS OpenBusDevice(const char* name);
    void Close();
    bool IsOpen() const;
    // The open device's path ("" when closed).
    const char* DevicePath() const;

    VHPD_STATUS GetDriverVersion(VHPD_DRIVER_VERSION* out);
    VHPD_STATUS GetNodeId(VHPD_NODE_ID* inOut);
    VHPD_STATUS GetConfigInfo(VHPD_CONFIG_INFO* out);
    VHPD_STATUS GetLocalHostInfo(VHPD_LOCAL_HOST_INFO* out);
    VHPD_STATUS BusReset();

    // Bus transactions with the device; *done gets the bytes moved. A transaction that times out is given
    // up (no retry) before the call returns.
    VHPD_STATUS AsyncWriteSync(const VHPD_ASYNC_PARAMS* where, const void* buffer, DWORD length, DWORD* done,
                               DWORD timeoutMs);
    VHPD_STATUS AsyncReadSync(const VHPD_ASYNC_PARAMS* where, void* buffer, DWORD length, DWORD* done,
                              DWORD timeoutMs);

    // The handle's host range: camera writes land in its buffer and camera reads are answered from it
    // while it is enabled.
    VHPD_STATUS AllocateAddressRange(const VHPD_ADDRESS_RANGE* range);
    VHPD_STATUS FreeAddressRange();
    VHPD_STATUS EnableAddressRange();
    VHPD_STATUS DisableAddressRange();
    bool HasAddressRange() const;
    // Arms the wait for the camera's next write; the wait then gives its offset and length.
    VHPD_STATUS AddressRangeArmWait();
    VHPD_STATUS AddressRangeWait(DWORD timeoutMs, DWORD* offset, DWORD* length);
    VHPD_STATUS AddressRangeReadBuffer(DWORD offset, void* buffer, DWORD length);
    VHPD_STATUS AddressRangeWriteBuffer(DWORD offset, const void* buffer, DWORD length);

    // Isochronous reception on the handle's device's bus. Requests are filled in submission order with each
    // packet's payload (header stripped) and complete in that order.
    VHPD_STATUS IsoAllocResources(const VHPD_ISOCH_ALLOC_RES* res);
    // Cancels what is outstanding and stops reception first.
    VHPD_STATUS IsoFreeResources();
    VHPD_STATUS IsoSubmitReadBuffer(VHPD_ISOCH_BUFFER* buffer, const VHPD_ISOCH_READ_PARAMS* params);
    VHPD_STATUS IsoStart();
    VHPD_STATUS IsoStop();
    // Completes every outstanding request with VHPD_STATUS_CANCELLED.
    VHPD_STATUS IsoCancelRequests();
    // The next completed request, in submission order; VHPD_STATUS_NOTHING_PENDING when none is outstanding,
    // VHPD_STATUS_REQUEST_TIMEOUT when none completed in time.
    VHPD_STATUS IsoWaitCompleted(VHPD_ISOCH_BUFFER** buffer, DWORD timeoutMs);

    struct Impl;

protected:
    std::shared_ptr<Impl> impl_;
};

// A thread that runs OnThreadStart, OnThreadRun and OnThreadExit. Classes that derive from it stop the
// thread in their own destructor, before their handlers go away.
class VHPD_API CVhpdThread {
public:
    CVhpdThread();
    virtual ~CVhpdThread();
    CVhpdThread(const CVhpdThread&) = delete;
    CVhpdThread& operator=(const CVhpdThread&) = delete;

    bool StartThread(int priority = THREAD_PRIORITY_HIGHEST);
    // Asks the thread to end and wakes it every 40 ms until it has.
    void StopThread();
    bool IsThreadRunning() const;
    DWORD ThreadId() const;

protected:
    virtual bool OnThreadStart() { return true; }
    virtual void OnThreadRun() = 0; // returns when StopRequested() or its work is done
    virtual void OnThreadExit() {}
    virtual void OnThreadWake() {}
    bool StopRequested() const;

private:
    static unsigned WINAPI threadMain(void* self);
    HANDLE thread_ = nullptr;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

// Receives the camera's writes into one host range: its thread calls OnDataReceived once per camera write
// that covers the notification address, with the bytes written. Returning false ends reception.
class VHPD_API CVhpdDataSlave : public CVhpd, public CVhpdThread {
public:
    CVhpdDataSlave();
    ~CVhpdDataSlave() override;

    // Allocates and enables the range on this handle, with bufferCount buffers of bufferSize bytes for writes
    // not yet handled (a write that finds them all full is lost).
    VHPD_STATUS SetupReception(const VHPD_ADDRESS_RANGE* range, int bufferCount, DWORD bufferSize);
    bool StartReception(int priority = THREAD_PRIORITY_HIGHEST) { return StartThread(priority); }
    // Stops the thread and frees the range.
    void StopReception();

protected:
    // state is VHPD_STATUS_SUCCESS with the bytes of one write, or the error that ended reception (data null).
    virtual bool OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) = 0;

private:
    void OnThreadRun() override;
    void OnThreadWake() override;
};

// Serves one host range on its own thread: every camera request into the range, a write with the bytes written
// or a read with the bytes it was answered with, is handed to OnRequest once, in the order the camera made them.
// The range's buffer takes the writes and answers the reads as a plain range's does, so the handler may prepare
// what the next read gets with AddressRangeWriteBuffer. Returning false ends service.
class VHPD_API CVhpdAsyncSlave : public CVhpd, public CVhpdThread {
public:
    CVhpdAsyncSlave();
    ~CVhpdAsyncSlave() override;

    // Allocates and enables the range on this handle, with room for requestCount requests not yet handled (a
    // request that finds no room is still served by the buffer, but not handed on).
    VHPD_STATUS SetupSlave(const VHPD_ADDRESS_RANGE* range, int requestCount);
    bool StartSlave(int priority = THREAD_PRIORITY_HIGHEST) { return StartThread(priority); }
    // Stops the thread and frees the range.
    void StopSlave();

protected:
    // access is VHPD_ACCESS_CAMERA_WRITES or VHPD_ACCESS_CAMERA_READS, with the request's bytes at its offset in the
    // range; state is VHPD_STATUS_SUCCESS, or the error that ended service (access 0, data null).
    virtual bool OnRequest(DWORD access, DWORD offset, const BYTE* data, DWORD length, VHPD_STATUS state) = 0;

private:
    void OnThreadRun() override;
    void OnThreadWake() override;
};
