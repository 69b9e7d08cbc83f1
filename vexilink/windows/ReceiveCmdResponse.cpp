/*
 * Sends batches of commands to the camera and pairs the answers, which come back one by one in a
 * host range, with the requests that wait for them. SendCommands gives each request that wants an
 * answer an id and enters it in the pending map, then transfers the whole batch. The
 * Command-Thread decodes each write, finds the entry by id, fills the request's answer buffer and
 * calls the callback. Map, callback and id counter are shared by both threads under one critical
 * section; PrepareReception must have succeeded for answers to arrive.
 */
#include "vexilink/windows/ReceiveCmdResponse.h"

#include "vexilink/vexilink_wire.h"
#include "vexilink/windows/Device.h"

#include <cstring>
#include <new>
#include <vector>

ReceiveCmdResponse::ReceiveCmdResponse(Device& device) : device_(device) {
    InitializeCriticalSection(&cs_);
}

ReceiveCmdResponse::~ReceiveCmdResponse() {
    StopReception();
    Close();
    DeleteCriticalSection(&cs_);
}

int ReceiveCmdResponse::PrepareReception() {
    device_.Trace(kTraceGeneral, "ReceiveCmdResponse::PrepareReception() start\n");
    const GUID& g = device_.ClassGuid();
    device_.Trace(kTraceGeneral, "guidwin={%8.8lX-%4.4X-%4.4X-%2.2X%2.2X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X}\n",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    if (IsOpen())
        Close();
    if (VHPD_STATUS s = device_.OpenHandle(*this)) {
        device_.Trace(kTraceGeneral, "ReceiveCmdResponse::Open failed vhpdstate=%8.8lX\n", static_cast<unsigned long>(s));
        device_.Trace(kTraceGeneral, "DevNmb=%d, DevList=%8.8lX\n", device_.DeviceIndex(),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(device_.DeviceList())));
        return 0;
    }
    device_.Trace(kTraceGeneral, "ReceiveCmdResponse::PrepareReception() Open OK\n");
    // The manager places the range; the data slave below maps it again for reception.
    range_ = VHPD_ADDRESS_RANGE{};
    range_.length = VLK_RESPONSE_SIZE;
    range_.access = VHPD_ACCESS_CAMERA_WRITES;
    if (device_.Ranges().Allocate(&range_, *this) != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceGeneral, "ReceiveCmdResponse::PrepareReception() Mapping failed\n");
        return 0;
    }
    // Only the mapping on this handle is undone. The range stays in the manager's list, so that no
    // other part can be given the same addresses before the data slave maps them again.
    if (FreeAddressRange() != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceGeneral, "ReceiveCmdResponse::FreeAddressRange() failed\n");
        device_.Ranges().Free(range_);
        return 0;
    }
    const uint64_t start = (uint64_t(range_.startHigh) << 32) | range_.startLow;
    // A failed announcement is repeated once before the range is given back.
    VHPD_STATUS s = device_.Announce(VLK_RANGE_RESPONSE_B, start, false);
    if (s != VHPD_STATUS_SUCCESS)
        s = device_.Announce(VLK_RANGE_RESPONSE_B, start, false);
    if (s != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceGeneral, "ReceiveCmdResponse::PrepareReception() Type_B failed\n");
        device_.Trace(kTraceGeneral, "vhpdstate=%8.8lX, BytesWritten=%ld\n", static_cast<unsigned long>(s), 0l);
        device_.Ranges().Free(range_);
        return 0;
    }
    // From here on the flag makes ExitReception responsible for the listed range, so the failures
    // below return without freeing it; the failures above had to free it themselves.
    device_.SetFlag(kFlagResponseB, true);
    if (SetupReception(&range_, 10, VLK_RESPONSE_SIZE) != VHPD_STATUS_SUCCESS) {
        device_.Trace(kTraceGeneral, "ReceiveCmdResponse::PrepareReception() Setup failed\n");
        return 0;
    }
    if (!StartReception())
        return 0;
    device_.Trace(kTraceGeneral, "Command-Thread running, ThreadID=0x%8.8X\n", ThreadId());
    device_.SetFlag(kFlagCommandThread, true);
    return 1;
}

// The map goes first, so that an answer still on its way finds no entry and touches no request of
// the caller. The range is given back only after the thread has stopped, since the manager may
// then hand its addresses to another part.
void ReceiveCmdResponse::ExitReception() {
    EnterCriticalSection(&cs_);
    pending_.clear();
    callback_ = nullptr;
    user_ = nullptr;
    LeaveCriticalSection(&cs_);
    if (device_.Flag(kFlagCommandThread))
        device_.Announce(VLK_RANGE_RESPONSE_B, 0, true);
    StopReception();
    if (device_.Flag(kFlagResponseB))
        device_.Ranges().Free(range_);
    device_.SetFlag(kFlagCommandThread, false);
    device_.SetFlag(kFlagResponseB, false);
    Close();
    device_.Trace(kTraceGeneral, "ReceiveCmdResponse::ExitReception() end\n");
}

int ReceiveCmdResponse::SendCommands(int count, Vexil_REQUEST** requests, Vexil_RESP_CALLBACK callback, void* user) {
    if (count <= 0 || !requests)
        return 4;
    std::vector<uint8_t> batch;
    try {
        batch.assign(size_t(count) * VLK_COMMAND_BLOCK_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    EnterCriticalSection(&cs_);
    // One callback serves all pending entries: a new batch also replaces it for answers of an
    // earlier batch that are still outstanding.
    callback_ = callback;
    user_ = user;
    for (int i = 0; i < count; ++i) {
        Vexil_REQUEST* r = requests[i];
        // A null record still takes its place in the batch, as a zeroed block of the silent type,
        // so block i belongs to requests[i].
        vlk_command_t block{};
        if (r) {
            block.flags = uint8_t(r->flags);
            std::memcpy(block.command, r->command, VLK_COMMAND_BYTES);
        }
        if (r && r->answer) {
            block.type = VLK_CMD_TYPE_BATCH_ANSWER;
            block.unique_13 = nextId_;
            // Entered before the batch is sent, as an answer may arrive while the transfer is
            // still running. The request and its answer buffer must therefore stay valid until the
            // callback has run or ExitReception has cleared the map.
            pending_[nextId_] = Pending{block.flags, nextId_, r};
            nextId_ = nextId_ >= VLK_UNIQUE_13_MASK ? 0 : uint16_t(nextId_ + 1);
        } else {
            block.type = VLK_CMD_TYPE_BATCH_SILENT;
        }
        std::memcpy(batch.data() + size_t(i) * VLK_COMMAND_BLOCK_SIZE, &block, sizeof block);
    }
    LeaveCriticalSection(&cs_);
    // The lock is already released here, so the Command-Thread can take answers during the write.
    // The last argument grows with the batch: 3 records give 3000.
    static const uint8_t kZeroUser[8] = {};
    // The blocks travel in record order, converted once with the whole batch by the transfer.
    return device_.m_xTransferData.Write(uint32_t(batch.size()), batch.data(), VLK_DATA_ID_BATCH, 1, kZeroUser,
                                         uint32_t(count) * 1000u);
}

size_t ReceiveCmdResponse::PendingCount() const {
    EnterCriticalSection(&cs_);
    const size_t n = pending_.size();
    LeaveCriticalSection(&cs_);
    return n;
}

bool ReceiveCmdResponse::OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) {
    if (state != VHPD_STATUS_SUCCESS)
        return false;
    vlk_response_t answer;
    if (offset != 0 || !vlk_decode_response(data, length, &answer)) {
        device_.Trace(kTraceCommands, "ReceiveCmdResponse: write of %lu bytes at %lu dropped\n",
                      static_cast<unsigned long>(length), static_cast<unsigned long>(offset));
        return true;
    }
    const uint16_t id = uint16_t(answer.unique_13 & 0x3FFFu);
    EnterCriticalSection(&cs_);
    auto it = pending_.find(id);
    if (it != pending_.end()) {
        Vexil_REQUEST* r = it->second.request;
        // The id alone is not enough: the echoed flags, the block type and the command code must
        // fit the request as well. An answer that differs is ignored and its entry stays pending.
        if (answer.unused[0] == it->second.flags && answer.unused[1] == VLK_CMD_TYPE_BATCH_ANSWER &&
            answer.answer[VLK_ANSWER_CODE] == r->command[0] && r->answer) {
            std::memcpy(r->answer, answer.answer, VLK_ANSWER_BYTES);
            // Called under the lock, so that no callback starts once ExitReception has cleared the map.
            if (callback_)
                callback_(Vexil_RESP_STATUS_ANSWER, user_, r);
            // Erased by id and not by the iterator: the critical section lets its own thread enter
            // again, so the callback may have changed the map and left the iterator invalid.
            pending_.erase(id);
        }
    }
    LeaveCriticalSection(&cs_);
    return true;
}

void ReceiveCmdResponse::OnThreadExit() {
    device_.Trace(kTraceGeneral, "Command-Thread exits, mThreadID=%8.8X\n", ThreadId());
}
