/*
 * Moves a block by offering host memory to the camera, which reads or writes it itself. Write and
 * Read take the lock and call Do, which reserves one address range for the data on this object's
 * own handle and one for the ready message on m_xCompletion, sends a request naming both and
 * waits. ReadyMessageResult turns the answer into the result code. The handles stay open between
 * transfers until CloseHandles, which waits on the same lock for a running transfer to end.
 */
#include "vexilink/windows/TransferData.h"

#include "vexilink/vexilink_wire.h"
#include "vexilink/windows/Device.h"

#include <cstring>
#include <new>
#include <vector>

TransferData::TransferData(Device& device) : device_(device) {
    InitializeCriticalSection(&cs_);
}

// CloseHandles still enters the critical section, so it has to run before the section is deleted.
TransferData::~TransferData() {
    CloseHandles();
    DeleteCriticalSection(&cs_);
}

void TransferData::CloseHandles() {
    EnterCriticalSection(&cs_);
    Close();
    m_xCompletion.Close();
    device_.SetFlag(kFlagTransferData, false);
    device_.SetFlag(kFlagTransferReady, false);
    LeaveCriticalSection(&cs_);
}

int TransferData::Write(uint32_t length, const uint8_t* data, uint32_t dataId, uint32_t setNumber,
                        const uint8_t* userBytes, uint32_t timeoutMs) {
    device_.Trace(kTraceData, "Datatransfer host->camera\n");
    EnterCriticalSection(&cs_);
    // The const is cast away only to share Do with Read; in direction 0 the data is just copied
    // from.
    const int r = Do(0, length, const_cast<uint8_t*>(data), dataId, setNumber, userBytes, timeoutMs);
    LeaveCriticalSection(&cs_);
    return r;
}

int TransferData::Read(uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber,
                       const uint8_t* userBytes, uint32_t timeoutMs) {
    device_.Trace(kTraceData, "Datatransfer camera->host\n");
    EnterCriticalSection(&cs_);
    const int r = Do(1, length, data, dataId, setNumber, userBytes, timeoutMs);
    LeaveCriticalSection(&cs_);
    return r;
}

namespace {
bool isTimeout(VHPD_STATUS s) {
    return s == VHPD_STATUS_TIMEOUT || s == VHPD_STATUS_REQUEST_TIMEOUT;
}
// Builds the 48-bit bus address, of which only the low 16 bits of startHigh count: high 0x0001 and
// low 0x00000010 give 0x000100000010.
uint64_t startOf(const VHPD_ADDRESS_RANGE& r) {
    return (uint64_t(r.startHigh & 0xFFFFu) << 32) | r.startLow;
}
// The result of a ready message's success code that is not a plain success.
int mapCode(uint32_t code) {
    // Codes in the user range reach the caller unchanged; the others are mapped to this library's
    // results, with 19 for unknown ones.
    if (code >= VLK_DATA_USER_FIRST && code <= VLK_DATA_USER_LAST)
        return int(code);
    switch (code) {
    case VLK_DATA_CODE_E10:
        return 20;
    case VLK_DATA_CODE_E11:
        return 22;
    case VLK_DATA_CODE_E12:
        return 21;
    default:
        return 19;
    }
}
} // namespace

// Returns 15 for a message that is missing or can't be decoded, 0 for success on the requested
// block, else an error. Only the low 8 bits of the ids are compared, so dataId 0x105 matches a
// message with 0x05.
int ReadyMessageResult(const uint8_t* wire, size_t length, int direction, uint32_t dataId, uint32_t setNumber,
                       uint64_t padded) {
    vlk_data_ready_t message;
    if (!wire || !vlk_decode_data_ready(wire, length, &message))
        return 15;
    const uint32_t code = message.successCode();
    // On a read, E12 counts as success if the camera reports exactly the padded length; with
    // another length it becomes 21 through mapCode.
    const bool success = code == VLK_DATA_SUCCESS || (direction == 1 && code == VLK_DATA_CODE_E12 && message.length == padded);
    const bool same = message.dataId() == uint8_t(dataId) && message.setNumber() == uint8_t(setNumber);
    if (success && same)
        return 0;
    if (code == VLK_DATA_SUCCESS)
        return 19; // a ready message for another block
    return mapCode(code);
}

// Runs under the transfer lock. direction 0: host to camera (data is read), 1: camera to host (data is
// written, exactly length bytes).
int TransferData::Do(int direction, uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber,
                     const uint8_t* userBytes, uint32_t timeoutMs) {
    const bool toCamera = direction == 0;
    device_.Trace(kTraceData, "DataTransfer::Do started\n");
    if (!data && length)
        return 5;
    // Opened on the first transfer and reused afterwards. If the second handle fails to open, the
    // first stays open for the next try.
    if (!IsOpen()) {
        if (device_.OpenHandle(*this) != VHPD_STATUS_SUCCESS) {
            device_.Trace(kTraceData, "Transferobject open failed\n");
            return 1;
        }
        device_.SetFlag(kFlagTransferData, true);
    }
    if (!m_xCompletion.IsOpen()) {
        if (device_.OpenHandle(m_xCompletion) != VHPD_STATUS_SUCCESS) {
            device_.Trace(kTraceData, "Transferobject open failed\n");
            return 1;
        }
        device_.SetFlag(kFlagTransferReady, true);
    }

    const uint64_t padded = vlk_padded_length(length);
    std::vector<uint8_t> buffer;
    try {
        // Runs before any range is reserved, so the out-of-memory return has nothing to release.
        // The zero fill also gives the padding bytes a defined value.
        buffer.assign(size_t(padded), 0);
    } catch (const std::bad_alloc&) {
        device_.Trace(kTraceData, "DataTransfer::Vexil_RES_NO_MEMORY\n");
        return 4;
    }
    if (toCamera && length)
        htonblock_copy(buffer.data(), data, length);

    RangeManager& ranges = device_.Ranges();
    VHPD_ADDRESS_RANGE ready{};
    ready.length = VLK_DATA_READY_SIZE;
    ready.access = VHPD_ACCESS_CAMERA_WRITES;
    if (ranges.Allocate(&ready, m_xCompletion) != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceData, "TransferData::Do: Map error1\n");
        return 15;
    }
    device_.Trace(kTraceData, "AddressRange Completion: %8.8lX%8.8lX \n", static_cast<unsigned long>(ready.startHigh),
                  static_cast<unsigned long>(ready.startLow));

    // A range whose length is a multiple of 64 KiB is made one quadlet longer.
    VHPD_ADDRESS_RANGE range{};
    // 65536 becomes 65540, while 65532 stays as it is. A padded length of 0 also gets 4, so the
    // range is never empty.
    range.length = uint32_t(padded % 65536 == 0 ? padded + 4 : padded);
    range.access = toCamera ? VHPD_ACCESS_CAMERA_READS : VHPD_ACCESS_CAMERA_WRITES;
    bool haveData = false;
    int result = 15;
    // Each exit after the first allocation must call this once. A range is disabled and freed on
    // its handle before its address returns to the manager, so the address isn't given out again
    // while the camera can still reach it. haveData is captured by reference and keeps the data
    // range out until it exists.
    auto cleanUp = [&] {
        m_xCompletion.DisableAddressRange();
        m_xCompletion.FreeAddressRange();
        ranges.Free(ready);
        if (haveData) {
            DisableAddressRange();
            FreeAddressRange();
            ranges.Free(range);
        }
    };
    // The length test comes first, so a value cut to 32 bits above is never allocated: 0xFFFFFFFC
    // plus 4 no longer fits and is refused.
    if (padded + 4 > 0xFFFFFFFFull || ranges.Allocate(&range, *this) != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceData, "TransferData::Do: Map error2\n");
        cleanUp();
        return 15;
    }
    haveData = true;
    device_.Trace(kTraceData, "AddressRange Transfer: %8.8lX%8.8lX \n", static_cast<unsigned long>(range.startHigh),
                  static_cast<unsigned long>(range.startLow));

    VHPD_STATUS s;
    // For a read the data range must be open before the request goes out, since the camera may
    // start writing at once.
    if (!toCamera) {
        s = EnableAddressRange();
        device_.Trace(kTraceData, "tt_form_camera: EnableAddressRange(Data): vhpdstate=%u\n", s);
        if (s) {
            device_.Trace(kTraceData, "TransferData::Do: Map error3\n");
            cleanUp();
            return 15;
        }
    }
    static const uint8_t kZero[VLK_DATA_READY_SIZE] = {};
    s = m_xCompletion.AddressRangeWriteBuffer(0, kZero, sizeof kZero);
    device_.Trace(kTraceData, "Completion.AddressRangeWriteBuffer: vhpdstate=%u\n", s);
    if (s) {
        device_.Trace(kTraceData, "TransferData::Do: Map error4\n");
        cleanUp();
        return 15;
    }
    s = m_xCompletion.EnableAddressRange();
    device_.Trace(kTraceData, "Completion.EnableAddressRange: vhpdstate=%u\n", s);
    if (s) {
        device_.Trace(kTraceData, "TransferData::Do: Completion.EnableAddressRange error\n");
        cleanUp();
        return 15;
    }
    // Armed before the request is sent; otherwise a quick ready message could arrive with nobody
    // waiting for it.
    if (m_xCompletion.AddressRangeArmWait()) {
        cleanUp();
        return 15;
    }
    // For a write the buffer is filled before the range is enabled, so the camera can't read it
    // half filled.
    if (toCamera) {
        s = AddressRangeWriteBuffer(0, buffer.data(), DWORD(padded));
        device_.Trace(kTraceData, "to_camera:AddressRangeWriteBuffer(DataBuf): vhpdstate=%u\n", s);
        if (!s) {
            s = EnableAddressRange();
            device_.Trace(kTraceData, "to_camera:EnableAdressRang: vhpdstate=%u\n", s);
        }
        if (s) {
            device_.Trace(kTraceData, "TransferData::Do AddressRangeWriteBuffer failed\n");
            cleanUp();
            return 15;
        }
    }

    vlk_data_request_t request;
    vlk_build_data_request(&request, setNumber, dataId, toCamera, length, startOf(range), startOf(ready), userBytes);
    uint8_t wire[VLK_DATA_REQUEST_SIZE];
    vlk_record_to_wire(request, wire);
    if (device_.WriteRegister(C1394_ADDR_START_DATA_REQUEST, wire, sizeof wire, VHPD_NO_TIME_LIMIT)) {
        device_.Trace(kTraceData, "Send Datarequest failed\n");
        cleanUp();
        return 15;
    }

    DWORD offset = 0, got = 0;
    // timeoutMs limits this wait alone, not the sending of the request. A status that is neither
    // success nor a timeout leaves the result at 15.
    s = m_xCompletion.AddressRangeWait(timeoutMs, &offset, &got);
    if (isTimeout(s)) {
        device_.Trace(kTraceData, "TransferData::Do  Timeout\n");
        result = 6;
    } else if (s == VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceData, "DataTransfer::complete\n");
        uint8_t readyWire[VLK_DATA_READY_SIZE];
        // Only a full message written at offset 0 is evaluated; a partial or shifted one also
        // stays at 15.
        if (offset == 0 && got == VLK_DATA_READY_SIZE &&
            m_xCompletion.AddressRangeReadBuffer(0, readyWire, sizeof readyWire) == VHPD_STATUS_SUCCESS) {
            result = ReadyMessageResult(readyWire, got, direction, dataId, setNumber, padded);
            device_.Trace(kTraceData, "DataTransfer success=%4.4x\n", (ntoh32_quadlet(readyWire) >> 16) & 0xFFFu);
            if (result == 19)
                device_.Trace(kTraceData, "TransferData::Do: mismatch\n");
            if (result == 0 && !toCamera) {
                // Set back to failure until the data has really been read out. Just length bytes
                // reach the caller, so the padding never runs past the end of its buffer.
                result = 15;
                if (AddressRangeReadBuffer(0, buffer.data(), DWORD(padded)) == VHPD_STATUS_SUCCESS) {
                    if (length)
                        ntohblock_copy(data, buffer.data(), length);
                    result = 0;
                }
            }
        }
    }
    cleanUp();
    // Done after the ranges are released, but still under the transfer lock that Write holds.
    if (result == 0 && toCamera && dataId == VLK_DATA_ID_FPGA)
        device_.CreateCamStatus();
    device_.Trace(kTraceData, "DataTransfer::Do finished\n");
    return result;
}
