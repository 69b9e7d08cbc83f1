// Frame transfer of one camera: the frame requests (open, set features, inquiry, start, abort, close) and their
// answers in "frame parameter", the plan that lays the driver's isochronous read requests over the caller's
// frame buffers, and the Image-Thread that submits those requests and counts the bytes each buffer received.
// The driver writes the payload straight into the caller's buffers: no frame data is copied here.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"
#include "vexilink/vexilink_wire.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class Device;

// Flags of the frame part (bits of the device's flag words).
enum FrameFlag : int {
    kFlagFrameParam = 12,
    kFlagFrameStatusRange = 13,
    kFlagFrameStatusThread = 14,
    kFlagImageThread = 15,
    kFlagReceiving = 16,
    kFlagStopRequested = 18,
    kFlagIsochAllocated = 19,
    kFlagIsochStartable = 20,
    kFlagFrameTransferOpen = 23,
    kFlagStatusList = 50,
    kFlagReceptionConfirmed = 53,
    kFlagAbortFailed = 54,
    kFlagAbortRequested = 55,
};

// One planned frame slot shared by the Image-Thread (which adds the bytes that arrived) and the Framestatus-Thread
// (which takes the slot of the frame a camera status ends once its bytes are complete).
struct CompletionEntry {
    Vexil_BUFFER buffer; // where the frame lies and its planned bytes: what the frame callback gets
    uint32_t expected;
    uint32_t received;
    bool discontinuity; // a packet of this frame was lost: the frame is never reported good
    uint64_t frame;     // which frame of the acquisition (from 1) the slot holds; 0 none yet
};

class CompletionTable {
public:
    // Replaces the entries; frames are counted from 1 again.
    void Reset(std::vector<CompletionEntry> entries);
    void Clear();
    size_t Size() const;
    // The first request of a frame, in arrival order: the slot now holds the next frame and its count starts
    // again.
    void Begin(size_t slot, bool discontinuity);
    void Add(size_t slot, uint32_t bytes, bool discontinuity);
    // The slot of frame `frame` (from 1) when its bytes are complete; it is reset. False while that frame has
    // not begun or is not complete, and for a frame whose slot already holds a later one: a status is never
    // paired with another frame's buffer.
    bool TakeFrame(uint64_t frame, Vexil_BUFFER* buffer, bool* discontinuity);

private:
    mutable std::mutex m_;
    std::vector<CompletionEntry> entries_; // guarded by m_
    uint64_t begun_ = 0;                   // guarded by m_: frames begun since the reset
};

// What an open answer says: channel, speed factor, packet size and, per requested entry, repetitions and frame
// bytes.
struct OpenAnswer {
    uint8_t channel;
    uint32_t speedFactor;
    uint32_t packetSize;
    uint64_t packetsPerCycle;
    size_t entries;
    uint32_t repetitions[40];
    uint32_t frameBytes[40];
};

// Reads the camera's wire bytes of an open answer for `requested` entries: true with out filled, false for a bad
// answer (not 4..192 bytes, another action, a length byte below 4, or a frame of more than 32 bits of bytes).
// Counts are clipped to the bytes received and to the request.
bool ReadOpenAnswer(const uint8_t* wire, size_t length, size_t requested, OpenAnswer* out);

class RecvFrames : public CVhpd {
public:
    static constexpr uint32_t kMaxRequestPackets = 800;
    static constexpr uint64_t kMaxOutstandingBytes = 0x2000000; // 32 MiB
    static constexpr int kMaxFailedSubmissions = 10;

    explicit RecvFrames(Device& device);
    ~RecvFrames() override;

    // The frame requests; results as the backend answers them.
    int OpenFrameTransfer(Vexil_FRAME_SEQUENCE* sequence);
    int CloseFrameTransfer();
    int ConfigureFrameEx(Vexil_FRAME_FEATURES* features, int mode);
    int QueryFrame(Vexil_FRAME_FEATURES* features);
    int StartAcquisition(Vexil_ACQPARA* acqpara);
    int AbortAcquisition();
    int GetFrameTransferMode() const;
    // Transfer mode 1..4: an open frame transfer is aborted and closed first.
    void SetTransferMode(int mode);

    // Writes the 48-byte request and waits for its answer: the answer's success byte, -1 (no wait, failed write,
    // answer too long or of another action) or -2 (no answer in time). With timeout 0 only writes (0 or 1).
    int SendFrameRequest(const vlk_frame_request_t& request, uint32_t timeoutMs);

    // Connect: reserves and announces "frame parameter", closes any transfer the camera still had, and starts the
    // Image-Thread. 1 or 0.
    int PrepareReception();
    // Disconnect: aborts, closes, stops the Image-Thread and gives the range and handles back.
    void ExitReception();

    // The last good answer of the frame requests (record order) and its received bytes.
    const vlk_frame_param_t& Answer() const { return answer_; }
    // Planned isochronous request sizes of the last start, in bytes (for tests and the bench).
    std::vector<uint32_t> PlannedRequestBytes() const;
    bool Endless() const { return endless_; }

private:
    struct MapEntry {
        uint32_t index;
        uint32_t repetitions;
        uint32_t frameBytes;
    };
    struct Request {
        VHPD_ISOCH_BUFFER iso;
        uint32_t slot;       // completion entry
        bool firstOfFrame;   // resets its slot's count
        bool headerCheck;    // the first request of a frame whose type begins with a header
    };
    class RecvThread : public CVhpdThread {
    public:
        explicit RecvThread(RecvFrames& owner) : owner_(owner) {}
        ~RecvThread() override { StopThread(); }

    private:
        void OnThreadRun() override;
        void OnThreadWake() override;
        RecvFrames& owner_;
    };

    int Plan(const Vexil_ACQPARA& acq, bool endless);
    int Inquiry(uint32_t subCode, uint32_t byte1, uint32_t byte2, const uint8_t* ids, size_t count);
    int ValueInquiry(Vexil_FRAME_FEATURES* features, uint32_t subCode);
    int SendClose();
    void InternalAbort();
    void IsoFunction();
    bool Submit(size_t index);
    void Handle(Request& r);
    void CallFrameCallback(uint32_t status, Vexil_BUFFER* buffer);
    bool CameraPresent();

    friend class RecvFrmStatus;

    Device& device_;
    CVhpd param_; // "frame parameter" range and the frame request writes
    VHPD_ADDRESS_RANGE paramRange_{};
    RecvThread thread_;
    HANDLE go_ = nullptr, started_ = nullptr, idle_ = nullptr;
    std::mutex requestMutex_; // one frame request of this camera at a time, write to answer
    std::mutex abortMutex_;
    std::mutex planMutex_;    // the plan and the request pool
    std::recursive_mutex callbackMutex_; // a frame callback runs under it; abort clears the callback under it
    Vexil_FRAME_CALLBACK callback_ = nullptr; // guarded by callbackMutex_
    void* user_ = nullptr;                    // guarded by callbackMutex_
    std::atomic<bool> modeActive_{true};

    vlk_frame_request_t request_{};
    vlk_frame_param_t answer_{};
    size_t answerBytes_ = 0;
    uint8_t answerWire_[VLK_FRAME_PARAM_SIZE] = {}; // the last answer as the camera wrote it
    size_t answerWireLength_ = 0;

    // From the last open answer.
    uint8_t channel_ = 0;
    uint32_t speedFactor_ = 1;
    uint32_t packetSize_ = 0;
    uint64_t packetsPerCycle_ = 0;
    std::vector<MapEntry> openSequence_;
    std::vector<MapEntry> map_;
    std::vector<Vexil_BUFFER> lastBuffers_;
    uint32_t lastRepeat_ = 0;
    std::atomic<bool> endless_{false};

    // The plan of the last start (planMutex_; the Image-Thread reads it while an acquisition runs).
    std::vector<Request> requests_;
    std::vector<CompletionEntry> planSlots_;
    uint32_t largestRequest_ = 0;
    size_t submitted_ = 0; // Image-Thread only
};
