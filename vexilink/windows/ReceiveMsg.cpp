/*
 * Receives the messages a camera writes into an announced host range and passes each one,
 * converted, to the device callback on the Message-Thread. PrepareReception reserves and announces
 * the range and starts the thread; ExitReception undoes this in reverse, using two flags to know
 * how far the start came.
 */
#include "vexilink/windows/ReceiveMsg.h"

#include "vexilink/vexilink_wire.h"
#include "vexilink/windows/Device.h"

#include <cstring>

ReceiveMsg::ReceiveMsg(Device& device) : device_(device) {}

ReceiveMsg::~ReceiveMsg() {
    StopReception();
    Close();
}

int ReceiveMsg::PrepareReception(Vexil_DEV_CALLBACK callback, void* user) {
    // Stored before the thread starts, because OnDataReceived reads both members without a lock.
    callback_ = callback;
    user_ = user;
    if (IsOpen())
        Close();
    if (device_.OpenHandle(*this) != VHPD_STATUS_SUCCESS)
        return 0;
    range_ = VHPD_ADDRESS_RANGE{};
    range_.length = VLK_MESSAGE_SIZE;
    range_.access = VHPD_ACCESS_CAMERA_WRITES;
    if (device_.Ranges().Allocate(&range_, *this) != VHPD_STATUS_SUCCESS)
        return 0;
    const uint64_t start = (uint64_t(range_.startHigh) << 32) | range_.startLow;
    if (FreeAddressRange() != VHPD_STATUS_SUCCESS || device_.Announce(VLK_RANGE_MESSAGE, start, false)) {
        device_.Ranges().Free(range_);
        return 0;
    }
    // Once this is set, ExitReception gives the range back; the failures above do it themselves.
    device_.SetFlag(kFlagMessage, true);
    // Notified by the write of the first quadlet: a message is written whole from its start.
    VHPD_ADDRESS_RANGE slave = range_;
    // Only the first four bytes are watched: a range starting at 0xA00000000000 gets the slave end
    // 0xA00000000003, while the buffer still holds a whole message.
    const uint64_t notify = start + 3;
    slave.endLow = uint32_t(notify);
    slave.endHigh = uint32_t(notify >> 32);
    if (SetupReception(&slave, 10, VLK_MESSAGE_SIZE) != VHPD_STATUS_SUCCESS || !StartReception())
        return 0;
    device_.Trace(kTraceGeneral, "Message-Thread running, ThreadID=0x%8.8X\n", ThreadId());
    device_.SetFlag(kFlagMessageThread, true);
    return 1;
}

void ReceiveMsg::ExitReception() {
    if (device_.Flag(kFlagMessageThread))
        device_.Announce(VLK_RANGE_MESSAGE, 0, true);
    StopReception();
    if (device_.Flag(kFlagMessage))
        device_.Ranges().Free(range_);
    device_.SetFlag(kFlagMessageThread, false);
    device_.SetFlag(kFlagMessage, false);
    Close();
    device_.Trace(kTraceGeneral, "ReceiveMsg::ExitReception() end\n");
}

bool ReceiveMsg::OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) {
    if (state != VHPD_STATUS_SUCCESS)
        return false;
    if (!callback_)
        return true;
    if (offset != 0 || length != VLK_MESSAGE_SIZE) {
        device_.Trace(kTraceGeneral, "ReceiveMsg: write of %lu bytes at %lu dropped\n",
                      static_cast<unsigned long>(length), static_cast<unsigned long>(offset));
        return true;
    }
    // The count is in quadlets, hence the division by 4. The buffer is reused for the next
    // message, so the callback must copy whatever it wants to keep.
    swap32_copy(message_, data, VLK_MESSAGE_SIZE / 4);
    callback_(Vexil_DEV_STATUS_CAMERA_MESSAGE, user_, message_);
    return true;
}

void ReceiveMsg::OnThreadExit() {
    device_.Trace(kTraceGeneral, "Message-Thread exits, mThreadID=%8.8X\n", ThreadId());
}
