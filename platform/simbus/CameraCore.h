#pragma once

#include "platform/simbus/CameraModel.h"
#include "platform/simbus/CameraSettings.h"
#include "platform/simbus/Export.h"
#include "platform/simbus/Fault.h"
#include "platform/simbus/Sensor.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simbus {

class EventLog;

struct FeatureDef {
    uint8_t id = 0;
    uint16_t minimum = 0, maximum = 0xFFFF, mask = 0xFFFF, initial = 0;
};

// Frame geometry of one frame type, from its current features.
struct FrameGeometry {
    int x = 0, y = 0, width = 0, height = 0; // region on the sensor
    int binX = 1, binY = 1;
    int outWidth = 0, outHeight = 0;
    int bytesPerPixel = 2;
    size_t headerBytes = 0;
    size_t frameBytes = 0; // header + pixels
    // The rows of the window (after binning) that one frame carries: rowStart, rowStart + rowStep, ...;
    // frameRows of them. A whole frame has 0, 1 and outHeight.
    int rowStart = 0, rowStep = 1, frameRows = 0;
    // What the frame's header numbers it with, and the sequence kind it reports.
    int frameIndex = 0, sequenceKind = 0;
    // The sensor row of the window's first row, and the rows the window may reach down to; whether the host
    // set the window (its features) or the sensor's size stands in.
    int firstRow = 0, rowLimit = 0;
    bool windowSet = false;
};

// The camera's logic without any transport: both fronts (1394 and USB) drive it. Not
// thread-safe: its front serialises every call.
class SIMBUS_API CameraCore {
public:
    static constexpr int kFrameTypes = 40;

    CameraCore(const CameraModel& model, uint64_t guid, Personality personality, EventLog* log);

    const CameraModel& model() const { return model_; }
    uint64_t guid() const { return guid_; }
    Personality personality() const { return personality_; }
    CameraSettings& settings() { return settings_; }
    const CameraSettings& settings() const { return settings_; }
    void addFault(const Fault& f) { faults_.push_back(f); }
    // Takes a matching fault rule, logging it; null when none fires.
    // `where` (packet index, write number) must equal a rule's `where` when the rule sets one.
    std::optional<Fault> takeFault(Fault::Kind kind, int64_t key, int64_t where = -1);
    bool hasFaults() const { return !faults_.empty(); }

    // Power-up state of the personality (registers belong to the front).
    void powerUp(Personality p);

    // ---- commands ----
    enum class Reboot { None, ToLoader, ToApplication };
    struct CommandResult {
        std::array<uint8_t, 128> answer{};
        bool answered = true;
        Reboot reboot = Reboot::None;
        uint32_t delayMs = 0; // simulated time the camera works before answering
    };
    CommandResult command(const uint8_t* cmd32);
    // `cmd` = the large request's 2044 command bytes (record bytes 4..2047).
    CommandResult largeCommand(const uint8_t* cmd, size_t len);

    // ---- frame requests ----
    struct FrameAnswer {
        std::vector<uint8_t> record; // 4 + length bytes
        bool answered = true;
        uint32_t delayMs = 0;
    };
    FrameAnswer frameRequest(const uint8_t* req, size_t len, int allocatedChannel);
    bool wantsChannel() const { return openWanted_; }
    bool isOpen() const { return channel_ >= 0; }
    int channel() const { return channel_; }
    void setChannel(int ch) { channel_ = ch; }
    // Streaming: the next frame of the running acquisition; false when it has ended.
    struct Frame {
        std::vector<uint8_t> bytes; // packets * packetSize
        size_t packets = 0;
        size_t frameBytes = 0; // header + pixels (or the blob), before the padding
        int typeIndex = 0, repetition = 1;
        uint64_t number = 0;
    };
    // A frame as it was sent (settings().keptFrames).
    struct KeptFrame {
        uint64_t number = 0;
        int typeIndex = 0, sequenceIndex = 0;
        FrameGeometry geometry;     // of this frame (the rows it carries)
        std::vector<uint8_t> bytes; // header + pixels
    };
    // The kept frames, oldest first.
    const std::deque<KeptFrame>& keptFrames() const { return kept_; }
    bool streaming() const { return streaming_; }
    bool nextFrame(Frame& out);
    void stopStreaming() { streaming_ = false; }
    // Releases the channel (close, bus reset, unplug) and stops streaming.
    void dropTransfer();
    uint16_t packetSize() const { return settings_.packetSize; }

    // ---- features ----
    // Fits the piezo (before the host reads the feature list): the position features get the actuator's
    // range and the scanner position block is announced.
    void fitPiezo(const PiezoSettings& piezo);
    const PiezoSettings& piezo() const { return piezo_; }
    // Where the piezo put the sensor for a frame type, in pixels (0, 0 without one).
    std::pair<double, double> piezoShift(int type) const;
    std::vector<FeatureDef>& features() { return features_; }
    const FeatureDef* feature(uint8_t id) const;
    uint16_t value(int type, uint8_t id) const { return values_[size_t(type)][id]; }
    void setValue(int type, uint8_t id, uint16_t v) { values_[size_t(type)][id] = v; }
    // The window of a type, every row of it (frameBytes the whole window's).
    FrameGeometry geometry(int type) const;
    // The part of the window that frame `sequenceIndex` of an image carries: a two-frame model sends the even
    // sensor rows in frame 0 and the odd ones in frame 1; the five-frame model, in a type set to timing mode 5
    // with sequence position p (1..5), sends the window rows r with r mod 5 = p - 1 and numbers the frame p.
    // Any other frame is the whole window.
    FrameGeometry frameGeometry(int type, int sequenceIndex) const;
    // The largest frame a type can carry: what the open answer sizes its packets by.
    size_t maxFrameBytes(int type) const;
    uint32_t exposure(int type) const;
    // Renders the frame of a type (header + pixels), `frameNumber` seeds noise and patterns.
    std::vector<uint8_t> renderFrame(int type, uint64_t frameNumber, int sequenceIndex);
    // The same into `out` (its capacity is reused), sized max(frame bytes, total) with zero padding.
    void renderFrameInto(int type, uint64_t frameNumber, int sequenceIndex, std::vector<uint8_t>& out, size_t total);
    // The repetitions the open answer gives per frame type.
    std::array<uint8_t, kFrameTypes>& repetitions() { return reps_; }

    // ---- data blocks ----
    struct ReadyInfo {
        uint16_t code = 0x300;
        uint32_t length = 0;
    };
    // Host to camera (record bytes, padded length already undone). A batch (id 3) is returned
    // as its 36-byte command blocks for the front to run.
    ReadyInfo dataFromHost(uint8_t id, uint8_t set, const std::vector<uint8_t>& data, uint32_t length,
                           std::vector<std::vector<uint8_t>>* batch);
    // Camera to host: the block's bytes (n = min(requested, size)), or nullopt when absent.
    std::optional<std::vector<uint8_t>> dataToHost(uint8_t id, uint8_t set, uint32_t requested);
    std::map<std::pair<int, int>, std::vector<uint8_t>>& blocks() { return blocks_; }

    // ---- FPGA and flash ----
    uint8_t fpgaStatus() const { return fpgaStatus_; }
    void setFpgaStatus(uint8_t s) { fpgaStatus_ = s; }
    const std::vector<uint8_t>& flash() const { return flash_; }
    bool flashValid() const { return flashValid_; }
    // Writes the flash to settings().flashOut when that is set and the flash was erased or written; false when
    // the file cannot be written.
    bool saveFlash() const;

    // ---- messages, sensor ----
    Sensor& sensor() { return sensor_; }
    bool cooling() const { return cooling_; }
    uint64_t framesSent() const { return frameCounter_; }

private:
    CommandResult applicationCommand(const uint8_t* cmd);
    CommandResult loaderCommand(const uint8_t* cmd);
    bool fpgaAccepts(const std::vector<uint8_t>& bits);
    void answerVersion(std::array<uint8_t, 128>& a, const VersionInfo& v);
    std::vector<uint8_t> inquiry(const uint8_t* req, size_t len, uint8_t& success);
    uint8_t setFeatures(const uint8_t* req, size_t len);
    void log(const std::string& kind, int64_t code, const std::string& note = {});

    CameraModel model_;
    uint64_t guid_;
    Personality personality_;
    EventLog* log_;
    CameraSettings settings_;
    std::vector<Fault> faults_;
    std::vector<int> faultSeen_;

    // features: values per frame type by id (16 bits used), staged interim values
    std::vector<FeatureDef> features_;
    std::vector<std::array<uint16_t, 256>> values_;
    std::vector<std::array<int32_t, 256>> staged_;

    // frame transfer
    bool openWanted_ = false;
    int channel_ = -1;
    struct OpenEntry {
        int type;
        size_t packets;
    };
    std::vector<OpenEntry> open_;
    std::array<uint8_t, kFrameTypes> reps_{};
    bool streaming_ = false;
    std::vector<int> sequence_;
    bool endless_ = false;
    int cyclesLeft_ = 0;
    size_t seqPos_ = 0;
    int repDone_ = 0;
    uint64_t frameCounter_ = 0;
    uint64_t acquisitionFrames_ = 0; // frames since the last start
    std::deque<KeptFrame> kept_;

    // data, FPGA, flash
    std::map<std::pair<int, int>, std::vector<uint8_t>> blocks_;
    uint8_t fpgaStatus_ = 0;
    bool cooling_ = false;
    PiezoSettings piezo_;
    std::vector<uint8_t> fpgaBuffer_;
    uint32_t fpgaExpected_ = 0;
    bool fpgaLoading_ = false;
    bool fpgaLoadFailed_ = false;
    std::vector<uint8_t> flash_;
    bool flashValid_ = true;
    bool flashed_ = false;      // a new image was validated since power-up
    bool flashChanged_ = false; // erased or written since the start
    enum class Programming { Idle, Open, Ended } programming_ = Programming::Idle;
    int flashWrites_ = 0;
    std::map<int, std::pair<uint16_t, uint16_t>> gainOffset_;

    Sensor sensor_;
};

} // namespace simbus
