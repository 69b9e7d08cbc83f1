/*
 * Serves a simulated USB camera through direct calls that pass to the shared camera core under one
 * mutex. Commands and frame requests are refused while the camera is not connected. Frame requests
 * first bring the core into streaming; startAcquisition then runs a thread that pulls frames from
 * the core and hands them to the callback. Disconnecting, or marking the camera absent, ends that
 * stream.
 */
#include "platform/simbus/CameraUsbFront.h"

#include "vexilink/VexilinkProtocol.h"

namespace simbus {

CameraUsbFront::CameraUsbFront(const CameraModel& model, uint64_t guid, EventLog* log)
    : model_(model), guid_(guid), core_(model, guid, Personality::Application, log) {}

CameraUsbFront::~CameraUsbFront() {
    stopThread();
}

// Call this without mutex_ held: the streamer locks it for each frame, so the join could wait
// forever. The join is skipped when a frame callback gets here, because a thread cannot join
// itself.
void CameraUsbFront::stopThread() {
    stopStream_ = true;
    if (streamer_.joinable() && streamer_.get_id() != std::this_thread::get_id())
        streamer_.join();
    stopStream_ = false;
}

void CameraUsbFront::setPresent(bool on) {
    present_ = on;
    if (!on)
        disconnect();
}

bool CameraUsbFront::connect() {
    if (!present_)
        return false;
    connected_ = true;
    return true;
}

void CameraUsbFront::disconnect() {
    connected_ = false;
    abortAcquisition();
}

std::optional<std::array<uint8_t, 128>> CameraUsbFront::command(const uint8_t* cmd32) {
    if (!connected_)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return core_.command(cmd32).answer;
}

std::vector<uint8_t> CameraUsbFront::frameRequest(const uint8_t* req, size_t len) {
    if (!connected_ || len == 0)
        return {};
    std::lock_guard lock(mutex_);
    // One USB camera has its transfer to itself: "channel" 0.
    auto ans = core_.frameRequest(req, len, 0);
    return ans.answered ? ans.record : std::vector<uint8_t>{};
}

CameraCore::ReadyInfo CameraUsbFront::writeData(uint8_t id, uint8_t set, const std::vector<uint8_t>& data) {
    std::lock_guard lock(mutex_);
    return core_.dataFromHost(id, set, data, uint32_t(data.size()), nullptr);
}

std::vector<uint8_t> CameraUsbFront::readData(uint8_t id, uint8_t set, uint32_t length, uint16_t* code) {
    std::lock_guard lock(mutex_);
    auto blk = core_.dataToHost(id, set, length);
    if (code)
        *code = blk ? uint16_t(VLK_DATA_SUCCESS) : core_.settings().unknownBlockCode;
    return blk ? *blk : std::vector<uint8_t>{};
}

bool CameraUsbFront::startAcquisition(std::function<void(const CameraCore::Frame&, uint8_t)> onFrame) {
    if (!connected_)
        return false;
    // An earlier streamer that ended by itself is still joinable, and assigning to a joinable
    // std::thread terminates the program.
    stopThread();
    {
        std::lock_guard lock(mutex_);
        if (!core_.streaming())
            return false;
    }
    streamer_ = std::thread([this, onFrame = std::move(onFrame)] {
        while (!stopStream_) {
            CameraCore::Frame f;
            uint8_t status;
            {
                std::lock_guard lock(mutex_);
                if (!core_.nextFrame(f))
                    break;
                status = core_.settings().frameStatus;
                // A fault rule matching this frame number replaces the configured status for this
                // frame only.
                if (auto x = core_.takeFault(Fault::Kind::FrameStatusValue, int64_t(f.number)))
                    status = uint8_t(x->value);
            }
            // The lock is released by now, so the callback may send commands or abort without
            // blocking on mutex_.
            onFrame(f, status);
        }
    });
    return true;
}

void CameraUsbFront::abortAcquisition() {
    {
        // The core stops first, so that nextFrame has no more to give, and the lock ends with this
        // block before stopThread waits for the streamer.
        std::lock_guard lock(mutex_);
        core_.stopStreaming();
    }
    stopThread();
}

} // namespace simbus
