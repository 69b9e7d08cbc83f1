/*
 * Receives the camera's frame statuses and turns each into the user's frame callback.
 * PrepareReception reserves and announces an address range the camera writes to and starts the
 * reception; ExitReception undoes this. Each accepted status is numbered, and that number picks
 * the frame in the completion table that the Image-Thread fills. The callback itself lives in
 * RecvFrames and is called under its callbackMutex_.
 */
#include "vexilink/windows/RecvFrmStatus.h"

#include "vexilink/vexilink_wire.h"
#include "vexilink/windows/Device.h"

RecvFrmStatus::RecvFrmStatus(Device& device) : device_(device) {}

RecvFrmStatus::~RecvFrmStatus() {
    StopReception();
    Close();
}

// Zero arguments become 1, so the wrap tests in OnDataReceived hold. Clearing ended_ makes the
// next status ask for frame 1, which matches a completion table that has just been reset.
void RecvFrmStatus::ResetCounters(uint32_t framesPerPass, uint32_t passesPerRing) {
    frame_ = 0;
    pass_ = 0;
    ended_ = 0;
    framesPerPass_ = framesPerPass ? framesPerPass : 1;
    passesPerRing_ = passesPerRing ? passesPerRing : 1;
}

int RecvFrmStatus::PrepareReception() {
    if (IsOpen())
        Close();
    if (device_.OpenHandle(*this) != VHPD_STATUS_SUCCESS)
        return 0;
    range_ = VHPD_ADDRESS_RANGE{};
    range_.length = VLK_FRAME_STATUS_SIZE;
    range_.access = VHPD_ACCESS_CAMERA_WRITES;
    if (device_.Ranges().Allocate(&range_, *this) != VHPD_STATUS_SUCCESS)
        return 0;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1
    // and low 0x10 give 0x100000010.
    const uint64_t start = (uint64_t(range_.startHigh) << 32) | range_.startLow;
    if (FreeAddressRange() != VHPD_STATUS_SUCCESS || device_.Announce(VLK_RANGE_FRAME_STATUS, start, false)) {
        device_.Ranges().Free(range_);
        return 0;
    }
    // Set before the reception starts: if that fails, ExitReception still finds the flag and frees
    // the range.
    device_.SetFlag(kFlagFrameStatusRange, true);
    if (SetupReception(&range_, 10, VLK_FRAME_STATUS_SIZE) != VHPD_STATUS_SUCCESS || !StartReception())
        return 0;
    device_.Trace(kTraceGeneral, "Framestatus-Thread running, ThreadID=0x%8.8X\n", unsigned(ThreadId()));
    device_.SetFlag(kFlagFrameStatusThread, true);
    return 1;
}

void RecvFrmStatus::ExitReception() {
    // The announcement is withdrawn before reception stops and the range is freed, and only if the
    // thread flag says the start succeeded.
    if (device_.Flag(kFlagFrameStatusThread))
        device_.Announce(VLK_RANGE_FRAME_STATUS, 0, true);
    StopReception();
    if (device_.Flag(kFlagFrameStatusRange))
        device_.Ranges().Free(range_);
    device_.SetFlag(kFlagFrameStatusThread, false);
    device_.SetFlag(kFlagFrameStatusRange, false);
    Close();
}

void RecvFrmStatus::OnThreadExit() {
    device_.Trace(kTraceGeneral, "Framestatus-Thread exits, mThreadID=%8.8X\n", unsigned(ThreadId()));
}

bool RecvFrmStatus::OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) {
    if (state != VHPD_STATUS_SUCCESS)
        return false;
    RecvFrames& frames = device_.m_xRecvFrames;
    vlk_frame_status_t fs;
    // A dropped status returns before ended_ is advanced, so it uses up no frame number.
    if (offset != 0 || !vlk_decode_frame_status(data, length, &fs)) {
        device_.Trace(kTraceFrames, "frame status of %lu bytes at %lu dropped\n", static_cast<unsigned long>(length),
                      static_cast<unsigned long>(offset));
        return true;
    }
    if (!frames.modeActive_)
        return true;
    device_.Trace(kTraceFrames, "\nfrmstatus=%d userstatus=%d\n", fs.status, fs.userStatus);
    // Every status the camera sends ends one frame, in order: this status belongs to the next frame, and only that
    // frame's buffer may go with it.
    const uint64_t ends = ++ended_;
    uint32_t status = fs.status == FRM_STATUS_END_TO_VEXILINK_NOTIFY_ON ? fs.userStatus : fs.status;
    if (fs.status != FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF) {
        std::lock_guard lock(frames.callbackMutex_);
        if (frames.callback_) {
            Vexil_BUFFER found{};
            Vexil_BUFFER* buffer = nullptr;
            if (status == FRAME_STATUS_END_TRANSFER || status == 52) {
                // The status may come just before the Image-Thread counted its frame's last bytes.
                bool gap = false;
                for (int tries = 0; tries < 5; ++tries) {
                    if (device_.Completion().TakeFrame(ends, &found, &gap)) {
                        buffer = &found;
                        break;
                    }
                    Sleep(1);
                }
                if (!buffer) {
                    device_.Trace(kTraceFrames, "completed buffer not found\n");
                    status = FRM_STATUS_TRANSFER_ERROR;
                } else if (gap) {
                    // A frame that lost packets is never reported complete.
                    status = FRM_STATUS_TRANSFER_ERROR;
                }
                // frame_ is advanced only after the callback, hence the + 1: with 4 frames per
                // pass, the fourth arrives with frame_ at 3. Unless the acquisition is endless,
                // that callback waits for kFlagReceiving to clear, for at most 1000 sleeps of 1
                // ms.
                if (buffer && frame_ + 1 >= framesPerPass_ && !frames.Endless())
                    for (int i = 0; i < 1000 && device_.Flag(kFlagReceiving); ++i)
                        Sleep(1);
            }
            // A frame with lost packets still hands over its buffer, with the error status; a
            // frame not found passes null.
            frames.callback_(status, frames.user_, buffer);
            if (buffer && device_.Flag(kTraceFrames))
                device_.Trace(kTraceFrames, "status=%d,frame for buffer %8.8X,HEADER=%4.4X\n", int(status),
                              unsigned(reinterpret_cast<uintptr_t>(buffer->address)),
                              unsigned(static_cast<const uint8_t*>(buffer->address)[0] |
                                       (static_cast<const uint8_t*>(buffer->address)[1] << 8)));
            else if (!buffer)
                device_.Trace(kTraceFrames, "status=%d for NULL-buffer\n", int(status));
        }
    }
    // Tests the camera's own status, not the local one, so a frame reported as a transfer error
    // here still counts. With 4 frames and 2 passes, the eighth returns both counters to 0.
    if (fs.status == FRAME_STATUS_END_TRANSFER || fs.status == 52 || fs.status == FRM_STATUS_END_TO_VEXILINK_NOTIFY_ON ||
        fs.status == FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF) {
        if (++frame_ >= framesPerPass_) {
            frame_ = 0;
            if (++pass_ >= passesPerRing_)
                pass_ = 0;
        }
    }
    return true;
}
