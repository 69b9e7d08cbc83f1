#pragma once

#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Export.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace simbus {

// A camera reached over USB by direct calls (no wire): the Nubrask stand-in's backing. The
// same command engine, feature store, data blocks and frame source as a 1394 camera. All
// methods may be called from any thread; frame callbacks run on the front's own thread.
class SIMBUS_API CameraUsbFront {
public:
    CameraUsbFront(const CameraModel& model, uint64_t guid, EventLog* log);
    ~CameraUsbFront();

    uint64_t guid() const { return guid_; }
    const CameraModel& model() const { return model_; }
    bool present() const { return present_; }
    void setPresent(bool on);
    bool connected() const { return connected_; }
    bool connect();    // false when not present
    void disconnect(); // also stops an acquisition

    template <class F> auto withCore(F&& f) {
        std::lock_guard lock(mutex_);
        return f(core_);
    }
    CameraSettings& settings() { return core_.settings(); }

    // A command's 128-byte answer (byte 0 the code, byte 1 the error); nullopt when not connected.
    std::optional<std::array<uint8_t, 128>> command(const uint8_t* cmd32);
    // A frame request's answer record (4 + length bytes); empty when not connected or unanswered.
    std::vector<uint8_t> frameRequest(const uint8_t* req, size_t len);
    CameraCore::ReadyInfo writeData(uint8_t id, uint8_t set, const std::vector<uint8_t>& data);
    // The block (at most `length` bytes) and its code in *code (0x300 or the absent-block code).
    std::vector<uint8_t> readData(uint8_t id, uint8_t set, uint32_t length, uint16_t* code);

    // Streams the running acquisition (after frame requests open and start) on the front's
    // thread: `onFrame` gets every frame and its status byte, until the acquisition ends or is
    // aborted.
    bool startAcquisition(std::function<void(const CameraCore::Frame&, uint8_t status)> onFrame);
    void abortAcquisition();

private:
    void stopThread();

    CameraModel model_;
    uint64_t guid_;
    std::atomic<bool> present_{true};
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    CameraCore core_; // guarded by mutex_
    std::thread streamer_;
    std::atomic<bool> stopStream_{false};
};

} // namespace simbus
