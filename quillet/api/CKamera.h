#pragma once
// The engine of one connected camera: its processing pipeline, its two queue threads (the callback thread
// that calls the caller's callbacks, the worker thread that processes frames), the pending notices for the
// image callback and the camera properties taken over from the camera type table.

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "Toolkit_Orvanta/Common/TKMessageQueue.h"
#include "Toolkit_Orvanta/Common/TKThreadedMessageQueue.h"
#include "quillet/api/CFeatureListe.h"
#include "quillet/api/CHeader.h"
#include "quillet/api/CameraGeometry.h"
#include "quillet/api/CLongListe.h"
#include "quillet/api/CPrmSpeich.h"
#include "quillet/api/CPseudolive.h"
#include "quillet/api/Quillet.h"
#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CImageScan.h"
#include "quillet/pipeline/CImgpf.h"
#include "quillet/pipeline/CSpaltkorr.h"
#include "vexilink/vexilink.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The acquisition record of one scan shot (the fixed fields of a plain one-shot; 16-bit output on camera type 11
// when the scan asks for it) and the copy of its varying fields back into a scan record.
void fill_acquis_structure(int cameraType, const QLET_ACQUIS_PARA_SCAN* scan, QLET_ACQUIS_PARA* acq);
void fill_acquisscan_structure(const QLET_ACQUIS_PARA* acq, QLET_ACQUIS_PARA_SCAN* scan);
// The smoothing of a finished scan: size x size means of its colour planes (type 0), its grey plane (type 2)
// or, for a raw mosaic result (type 4), the plane order of the start undone and three chained means.
void scanglaett1(int size, int type, CImgpf* plane1, CImgpf* plane2, CImgpf* plane3, CImgpf* grey, QLET_IMAGE* image);
// The plane rotation a raw mosaic result gets at the start (type 4, size above 1).
void scanglaett0(int size, int type, QLET_IMAGE* image);

// Shots per axis of a piezo calibration step of `images` images: the square roots of 9, 16, 25 and 36, else 2.
int piezo_shots_per_axis(int images);

// The display-bitmap kind of a step list (before its end): 1 for step 34, 2..5 for steps 512..515, 0 for none.
int testprocessdib(const PROCESS_PARA_INTERN* proc);

constexpr int kFrameTypes = 40;
constexpr unsigned kNoticeMessageLimit = 240;
constexpr int kParameterSlots = 40;
constexpr int kFrameBuffers = 80;
constexpr int kFrameSlots = 5;

// Acquisition kinds of the open frame transfer.
enum AcquisitionKind : int {
    kAcqNone = 0,
    kAcqImage = 1,
    kAcqDataTransfer = 2,
    kAcqScan = 3,
    kAcqScanRunning = 4,
};

// The library frame status of a bus frame status (256 for one the table does not name).
int vexil_qlet(unsigned status);
inline int frame_status(unsigned status) {
    return vexil_qlet(status);
}
// The notify count as the frame ring can use it: 0 counts as 1, nothing above the five slots.
inline unsigned usable_notify(unsigned n) {
    return n == 0 ? 1u : n > unsigned(kFrameSlots) ? unsigned(kFrameSlots) : n;
}
// Library-wide counters of the frame ring, shared by all cameras (the bus library calls every frame
// callback on one thread).
struct FrameDropCounters {
    unsigned droppedFrames;
    int lastDroppedFrame;
    int lastFreeSlot;
};
FrameDropCounters frame_drop_counters();
void reset_frame_drop_counters();
// A frame that the bus overwrote before the worker could read it, counted with the ring's dropped frames.
void count_lost_frame();

// Messages of the callback queue.
enum CallbackMessage : unsigned long {
    kCbImageDone = 0,
    kCbTransferDone = 1,
    kCbErrorNotice = 2,
    kCbTransferFailed = 3,
    kCbScanProgress = 4,
    kCbFrameStatus = 5,
};
// Messages of the worker queue.
enum WorkerMessage : unsigned long {
    kWkImageFrame = 0,
    kWkTransferFrame = 1,
    kWkTransferFailure = 3,
};

class CKamera {
public:
    // A pending notice for the image callback.
    struct tFrameStatus {
        int32_t status;
        QLET_IMAGE* image;
    };

    // Marks a call from the bus library (device, response or frame callback) as running inside a camera,
    // so that the camera is deleted only after every such call has left it. False (and the call must not
    // touch the camera) when the camera is being closed or gone.
    class BusCallScope {
    public:
        explicit BusCallScope(CKamera* kamera);
        ~BusCallScope();
        BusCallScope(const BusCallScope&) = delete;
        BusCallScope& operator=(const BusCallScope&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        CKamera* kamera_;
        bool entered_;
    };

    CKamera();
    virtual ~CKamera() noexcept;
    CKamera(const CKamera&) = delete;
    CKamera& operator=(const CKamera&) = delete;

    // Starts both queue threads (the callback thread's priority raised half way to the time-sharing
    // maximum) and stores the GUID. 0; 1 when a thread could not be started (nothing runs then).
    int open(uint64_t guid);
    // Stops both queue threads when open; the GUID becomes 0. A second call does nothing more. Always 0.
    // Must not be called on one of the camera's own threads.
    int close();
    int testguid(uint64_t other) const { return other == guid ? 0 : 1; }
    uint64_t getguid() const { return guid; }
    int GetCameraType() const { return cameraType; }

    // True on the camera's callback or worker thread, or inside a bus library call into this camera.
    bool onOwnThread() const;
    // True inside a bus library call into any camera on this thread.
    static bool insideBusCall();
    // Refuses new bus library calls into this camera and waits until the running ones have left.
    void retire();

    // The waits of an abort: the stop flag is set, then every 10 ms (toolkit time) the busy flags are
    // polled, without time limit; the calling thread's own flag is not waited for.
    void reset_acq_end() { stopFlag = 0; }
    void wait_for_acq_end();
    void wait_for_worker_thread_free();
    // Keeps the worker from taking messages (one more workerHeld, which the caller gives back) and waits until
    // it is idle; not on the worker thread.
    void wait_for_worker_idle();
    bool onWorkerThread();
    // A start's hold of the worker while it rewrites what the worker reads (wait_for_worker_idle when `hold`),
    // given back by release() before the bus starts, at the latest when it goes.
    class WorkerPause {
    public:
        WorkerPause(CKamera& k, bool hold) : k_(k), on_(hold) {
            if (on_)
                k_.wait_for_worker_idle();
        }
        ~WorkerPause() { release(); }
        WorkerPause(const WorkerPause&) = delete;
        WorkerPause& operator=(const WorkerPause&) = delete;
        void release() {
            if (on_)
                --k_.workerHeld;
            on_ = false;
        }

    private:
        CKamera& k_;
        bool on_;
    };

    // Static entries handed to the bus library and the queues; each ignores a null user pointer.
    static void FrameCallback(uint32_t status, void* user, Vexil_BUFFER* buffer);
    static void TransferCallback(uint32_t status, void* user, Vexil_BUFFER* buffer);
    static void CallbackThread(unsigned long message, void* user);
    static void WorkerThread(unsigned long message, void* user);

    virtual void DoFrameCallback(unsigned int status, Vexil_BUFFER* buffer);
    virtual void DoTransferCallback(unsigned int status, Vexil_BUFFER* buffer);
    virtual void DoCallbackThread(unsigned long message);
    virtual void DoWorkerThread(unsigned long message);
    virtual void DoWorkerThread_Image(unsigned long message);
    virtual void DoWorkerThread_Transfer(unsigned long message);
    virtual void DoWorkerThread_Error(unsigned long message);

    // ---- callbacks of the caller
    void setDeviceCallback(QLET_DEVICE_CALLBACK callback, void* user);
    void setResponseCallback(QLET_RESPONSE_CALLBACK callback, void* user);
    // Calls the device callback, when one is set, with (mapped status, its user data, message).
    void deliverDeviceNotice(int status, uint8_t* message);
    // Calls the response callback, when one is set, with (1 for a non-zero status else 0, user, request).
    void deliverResponse(uint32_t status, QLET_REQUEST* request);
    // Set before the notices that use them are posted.
    void setImageCallback(QLET_IMAGE_CALLBACK callback, void* user);
    void setTransferCallback(QLET_TRANSFER_CALLBACK callback, QLET_TRANSFER_DATA* record, void* user);
    void setScanProgressCallback(QLET_SCAN_PROGRESS callback, void* user);

    // ---- notices for the callback thread
    // Appends a notice under frameStatusLock (never held while a queue is posted or a callback runs).
    void addFrameStatus(int status, QLET_IMAGE* image);
    int pendingFrameStatus();
    // Each notice message empties the whole notice list, so with the queue nearly full one more is dropped
    // rather than waited for: a thread the callback thread waits for (an abort from the image callback)
    // must never block on it.
    int postCallback(unsigned long message) {
        if (message == kCbImageDone || message == kCbErrorNotice || message == kCbFrameStatus)
            return callbackQueue.PostLimited(message, kNoticeMessageLimit);
        return callbackQueue.Post(message);
    }
    int postWorker(unsigned long message) { return workerQueue.Post(message); }

    // ---- camera properties
    void setz_eigenschaften(long sensorW, long sensorH, long fullW, long fullH, int frameBitsValue, int sigBitsValue,
                            int format, int format2, int frames, int type);
    // Command 82: 0 with offset and gain, 1 when the command failed (both left unchanged then).
    int readOffsetGain(int* offset, int* gain, int selector, int flag);
    // Command 83: the value is stored only when the command succeeds; 1 in either case.
    int readShutterDelayEEPROM(int* value);
    int readPostDelayEEPROM(int* value);
    // The processing block of `id`: 0, else 2.
    int GetBVParameter(int id, int* ints, int* intCount, double* doubles, int* doubleCount);
    // Ids 1002 and 1003 go to the pipeline at once; every other id is kept in store slot `slot` with the
    // block's lengths. 2 for a slot outside 0..39, a set the store refuses or missing arrays for an id
    // applied at once; 1 when the store could not grow.
    int SetBVParameter(int id, unsigned slot, int* ints, double* doubles);
    const CPrmSpeich& parameterSlot(unsigned slot) const { return parameterStore[slot % kParameterSlots]; }

    // ---- versions and data blocks
    // Kinds 0 firmware, 1 and 3 the two FPGAs, 2 loader, 6..9 and 13 further components, 10 white reference,
    // 11 dual-output correction table, 12 defect list; 2 for any other kind (the camera is not asked).
    int GetCameraVersion(int kind, QLET_VERSION* version);
    int GetVersion_Firmeware(QLET_VERSION* version);
    int GetVersion_Loader(QLET_VERSION* version);
    int GetVersion_erw(int sub, QLET_VERSION* version);
    int GetVersion_FPGA(int kind, QLET_VERSION* version);
    int GetVersion_whiteref(QLET_VERSION* version);
    int GetVersion_dualoutlut(QLET_VERSION* version);
    int GetVersion_blemish(QLET_VERSION* version);
    static int GetBlemishVersion(const unsigned char* header, QLET_VERSION* version);
    // Command 11 with the sub-code, the raw answer into `answer`: 0, 1 for a bad answer, else the bus result.
    int GetVersion(int sub, unsigned char answer[128]);
    int GetDataIDInfo(int dataId, Vexil_DataReqInf_Inf_RESPONSE* info);
    int read_whiteref(unsigned char* buffer, unsigned int length);
    int read_dualoutlut(unsigned char* buffer, unsigned int length);
    // Bytes of a data frame (kind 0) or of a transfer block (kind 1); 2 for another kind or a null size.
    int GetDataSize(int kind, unsigned int* size);
    // The four display tables of the pipeline: 0, else 2.
    int Set_DIBLuts(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* grey, int length);

    // ---- firmware (CKameraFirmware.cpp)
    // Replaces the camera's firmware from Intel HEX text through its boot loader, reporting progress on the
    // calling thread, which it blocks for at least 20 s. 0, with the camera connected again as before (device
    // notices go on reaching the caller); 2 for a null text or a length of 0 or less (the camera is not
    // touched); 1 when a step failed (the failed step went to `progress`; the camera may be left on its
    // loader); else the mapped result of the reconnect.
    int Update_Firmware(const void* data, long length, QLET_FIRMWARE_PROGRESS progress, void* user);
    // The boot loader's version (the camera goes through its loader and back to its application, at least
    // 20 s): 0, 2 for a null record, 1 when the loader could not be reached or the application did not come
    // back, else the mapped result of the reconnect.
    int ReadLoaderVersion(QLET_VERSION* version);

    // ---- FPGA
    // 0 loaded (or already loaded: nothing is sent), 24 FPGA in error, 23 a block that is not a bit count and
    // its bitstream, else the mapped bus result.
    int Upload_FPGA(const void* data, long length);
    int GetFPGAType();

    // ---- frame features and acquisition control
    int GetAllFeatures() { return featureListe.GetAllFeatures(guid); }
    int GetFeatureList(QLET_FRAME_FEATURE* list, unsigned max, unsigned* n) const {
        return featureListe.GetFeatureList(list, max, n);
    }
    // The blocks of a frame type: the result of the feature read (the control is filled only after a good one).
    int GetAcqControl(unsigned type, QLET_ACQCTRL* ctrl);
    // Reads (set 0) or writes the owner capture delay of frame type 0.
    int ownercaptdelay(int set, int* value);
    // The special acquisition modes become flags; the mode may fall back to the single shot.
    void test_usb(int* mode, int* format) const;
    void test_antimoire(int* mode, int* flag) const;
    int test_camera_bw_doppel(int mode) const;

    // ---- frame buffers, frame transfer, data transfer and abort
    // Frame features of every frame type of the image, the frame transfer and the buffers.
    int Prepare(QLET_ACQUIS_PARA* acq);
    // The same for the shots of a scan (their scanner positions into xpos/ypos, n entries, when given).
    int PrepareScan(QLET_ACQUIS_PARA_SCAN* scan, QLET_ACQUIS_PARA* acq, int* xpos, int* ypos, int n);
    int PrepareDataTransfer(QLET_TRANSFER_DATA* rec);
    // 2 while another acquisition or transfer runs; a record without buffer gets the needed size and
    // nothing starts.
    int StartDataTransfer(QLET_TRANSFER_DATA* rec, QLET_TRANSFER_CALLBACK cb, void* user);
    // 12 during an online acquisition, 11 when the open transfer could not be closed.
    int SetTransferMode(int mode);
    // On one of this camera's own threads, when a start or abort holds the lock, the abort is only marked
    // and that thread finishes it when its handler returns (0 then).
    int AbortAcquisition();
    int AbortAcquisition0();
    // Closes the frame transfer (three attempts, an abort between them), first making the camera's threads
    // idle: once it returns, nothing touches the caller's images or calls its callbacks until the next start.
    int CloseFrameTransfer();
    // Sets the stop flag, waits for the queue threads other than the calling one and forgets the caller's
    // images, the pending notices and the first frame pointer.
    void stopDelivery();
    // A finished direct transfer: the caller's callback at once. Returns directTransfer.
    int direkttransfer();
    // Frame buffer j's storage (null when not allocated).
    const TKVirtualMemory& frameBuffer(int j) const { return frameBuffers[j % kFrameBuffers]; }
    const Vexil_BUFFER& bufferDescriptor(int j) const { return bufferDescriptors[j % kFrameBuffers]; }
    // Allocates buffer j with `bytes` (kept when keepBuffers is set and it is large enough): 0, else 1.
    int allocBuffer(int j, uint64_t bytes);
    void freeBuffers();

    // ---- image acquisition start and online control
    int StartImageAcquisition(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc, QLET_IMAGE** images, unsigned count,
                              QLET_IMAGE_CALLBACK callback, void* user);
    // The frame format a compressed or preview mode asks for (those modes then acquire as mode 0), else the
    // camera's own unless it keeps one; the mode to acquire.
    int takeFrameFormat(int mode);
    int StartImageAcquisition0(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc, QLET_IMAGE** images, unsigned count,
                               QLET_IMAGE_CALLBACK callback, void* user);
    int QueueOnlineParameter(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc);
    // Worker thread only, under paramLock: applies a queued change between two images.
    int SetOnlineParameter(QLET_ACQUIS_PARA acq, PROCESS_PARA_INTERN proc);
    int ConfigureOnline(QLET_ACQUIS_PARA* acq);
    bool ExposureOnlyChanged(const QLET_ACQUIS_PARA* oldAcq, const PROCESS_PARA_INTERN* oldProc,
                             const QLET_ACQUIS_PARA* newAcq, const PROCESS_PARA_INTERN* newProc, unsigned x0,
                             unsigned y0) const;
    int ContinueOnline(QLET_IMAGE** images, long count);
    // Worker thread, after every image: a waiting one-shot request is started.
    void restart_pseudolive();
    void setz_8bit(int value);
    // Takes the pending parameters away when there are any (worker, before each image).
    bool takePendingParameters(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc);


    // ---- multi-shot scans and the piezo calibration step (CKameraScan.cpp)
    int StartImageAcquisitionScan(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_IMAGE** images,
                                  unsigned count, QLET_IMAGE_CALLBACK callback, void* user,
                                  QLET_SCAN_PROGRESS progress, void* progressUser);
    int StartImageAcquisitionScan0(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_IMAGE** images,
                                   unsigned count, QLET_IMAGE_CALLBACK callback, void* user, int* xpos, int* ypos,
                                   int n);
    // Size, depth, kind and count of the images of a scan: 0 or 2.
    int GetImageInfoScan(QLET_ACQUIS_PARA_SCAN* scan, PROCESS_PARA_INTERN* proc, QLET_IMAGE_INFO_SCAN* info);
    // 0; 43 cancelled (by the progress function or an abort), 44 the step found no usable shots, 1 any other
    // failure of the step, else the result of the image information or of the scan's start.
    int PiezoCalibrationStep(QLET_ACQUIS_PARA_SCAN scan, PROCESS_PARA_INTERN proc, QLET_PIEZO_CALIB* calib,
                             QLET_PIEZO_PROGRESS progress, void* user);
    static int ScanningProgressCallback(int step, int steps, void* camera);
    static void PiezoJustageCallback(int status, QLET_IMAGE* image, void* camera);
    virtual int DoScanningProgressCallback(int step, int steps);
    virtual void DoPiezoJustageCallback(int status, QLET_IMAGE* image);
    void scanglaettung(QLET_IMAGE* image);
    void scanglaettung0(QLET_IMAGE* image);
    // Worker thread: one processed shot of an assembled scan (in scanFrame); the caller's target gets the
    // result after the last shot.
    void scanShotDone(QLET_IMAGE* caller, long exposure, long exposureFine);
    // Worker thread: one shot of a scan of single shots is done (delivered or reported); the hook moves to the
    // next position.
    void scanStepDelivered();
    // Worker thread: an assembled scan whose shot `status` reports as lost ends without a result.
    void scanLost(int status);

    // The shots of a running scan on their way from the frame callback to the worker. Each scan descriptor has
    // a buffer of its own, so a frame stays in place until the next scan; the callback fills in every frame
    // at its sequence position (found by its buffer) and queues each shot, in order, once its last position
    // has passed; the worker takes one queued shot per message. Guarded by sequenceLock.
    struct ScanShot {
        Vexil_BUFFER frame[kFrameSlots];
        int status[kFrameSlots]; // per frame: 0 not come, 5 complete, else the library status it failed with
    };
    struct ScanQueue {
        int frames = 0; // frames of the running scan; 0 while none runs
        int framesPerShot = 1;
        const void* address[kFrameBuffers] = {}; // the buffer of each sequence position
        ScanShot shot[kMaxScanShots] = {};
        int last = -1;  // the latest position that came
        int queued = 0; // shots handed to the worker
        int taken = 0;  // shots the worker took
        bool ended = false; // an assembled scan that lost a shot takes no more
    };
    ScanQueue scanQueue; // guarded by sequenceLock
    // The queue for a scan of `frames` frames in `buffers` (sequence order), in shots of framesPerShot frames.
    void startScanQueue(Vexil_BUFFER* const* buffers, int frames, int framesPerShot);
    // Under sequenceLock: places one frame (status as the bus gave it); the number of shots newly queued.
    int queueScanFrame(unsigned status, const Vexil_BUFFER* buffer);
    // The next queued shot into `shot` and its frame count into `frames`: 1, 0 when none is queued, -1 when no
    // scan runs.
    int takeScanShot(ScanShot* shot, int* frames);

    CImageScan imageScan;
    CBildbw scanFrame;           // the target of each shot of an assembled scan
    QLET_IMAGE assembledImage{}; // what the assembly writes
    CBild scanResult;            // own result planes when the first caller image is kept for a display bitmap
    QLET_IMAGE* keptDibImage = nullptr;
    TKMemory rawResult;          // the grey plane of a raw-mosaic or 8-bit result
    CImgpf scanPlanes[4];        // three colour planes and the grey one
    PROCESS_PARA_INTERN scanProcessPara{}; // the steps after the assembly
    int smoothSize = 1;
    int scanImageType = 0;
    int multiShotCount = 0;
    std::atomic<int> multiShotDone{0};
    std::vector<QLET_IMAGE*> scanImages; // the start's own copy of the caller's image pointers
    QLET_PIEZO_PROGRESS calibStepFunction = nullptr;
    void* calibStepUser = nullptr;
    int piezoShots = 0;
    std::atomic<int> piezoShotsSeen{0};
    std::atomic<int> piezoShotLost{0};

    CFeatureListe featureListe;

    // One camera command with a 128-byte answer (timeout 1000 ms): the mapped bus result, 1 for an answer
    // without the echo or with the camera's error.
    int command(const uint8_t request[32], uint8_t answer[128], uint32_t timeoutMs = 1000);

    CImageProcessing imageProcessing;

    // Camera properties from the camera type table.
    int formatCode = 0;
    int formatCode2 = 0;
    int runFormat = 0;
    int frameBits = 0;
    int sigBits = 0;
    int monochrome = 0;
    int64_t sensorWidth = 0;
    int64_t sensorHeight = 0;
    int64_t fullWidth = 0;
    int64_t fullHeight = 0;
    int framesPerImage = 0;
    int cameraType = 0;
    int keepFrameFormat = 0;
    int frameFormat = 1;
    int colourPhase = 1;
    int fpgaTypeFlags = 1;
    int lastFrameIndex = -1;
    int postDelay = 0;
    int shutterDelay = 0;
    int keepBuffers = 0;
    int featureValueE = 0;
    int featureValueF = 0;
    std::atomic<unsigned> notifyPerFrame{1}; // frame callback and worker
    std::atomic<unsigned> savedNotifyPerFrame{0};

    // Per-frame-type settings that the dispatch codes set and the frame features take over.
    uint16_t frameLineWord[kFrameTypes] = {};
    uint8_t frameFlagA[kFrameTypes] = {};
    uint8_t frameFlagD[kFrameTypes] = {};
    uint16_t frameGain[kFrameTypes] = {};
    uint16_t frameOffset[kFrameTypes] = {};
    uint8_t frameFlagB[kFrameTypes] = {};
    uint8_t frameByteC[kFrameTypes] = {};

    // ---- acquisition state
    std::atomic<int> acquisitionKind{kAcqNone};
    int scanShots = 0;
    int frameTransferOpen = 0;
    std::atomic<int> transferState{0}; // 0 idle, 2 starting, 1 running
    std::atomic<int> directTransfer{0};
    uint64_t transferBytes = 0;
    std::atomic<int> oneShotState{0}; // 0 idle, 1 running, 2 delivered
    std::atomic<int> onlineRunning{0};
    std::atomic<int> startBusy{0};
    int transferModeFlag = 0;
    uint32_t bufferCount = 0;
    int bufferExtraFrames = -1;
    std::atomic<int> shadingWait{0};
    std::atomic<int> shadingAborted{0};
    std::atomic<int> piezoWait{0};
    std::atomic<int> piezoAborted{0};
    TKMessageQueue shadingMailbox;
    TKMessageQueue piezoMailbox;
    int runningMode = 0;
    int antiMoire = 0;
    int trivaneBinning = 0;
    std::atomic<int> dibOutput{0}; // a waiting one-shot request sets it while the worker reads it
    std::atomic<int> reduc8Bit{0};
    int runSensorMode = 0;
    void (*startHook)(void*) = nullptr;
    void* startHookUser = nullptr;
    QLET_LUT lut{};
    QLET_IMAGE templateImage{};
    std::mutex pseudoliveLock;
    CPseudolive pseudolive; // guarded by pseudoliveLock
    CSmearCorr smearCorr;
    CAcquisPara pendingAcquisPara;            // guarded by paramLock; its own blocks (the caller's may go)
    PROCESS_PARA_INTERN pendingProcessPara{}; // guarded by paramLock
    double pendingColourMatrix[9] = {};       // guarded by paramLock; pendingProcessPara's matrix points here
    uint8_t parametersPending = 0;            // guarded by paramLock
    PROCESS_PARA_INTERN runProcessPara{};

    // ---- frame ring (frame callback and worker)
    std::atomic<int> slotBusy[kFrameSlots] = {}; // 0 free, 2 written by the frame callback, 1 read by the worker
    int lastSlot = 0;
    uint32_t frameCounter = 0;
    int runExtraFrames = 0; // guarded by sequenceLock once a run is under way
    Vexil_BUFFER frameSlots[kFrameSlots][kFrameSlots] = {};
    Vexil_BUFFER* framePointers[kFrameSlots] = {}; // guarded by framePointerMutex
    Vexil_BUFFER lastTransferBuffer{};             // a copy: the bus library's descriptor lives only during its call
    int frameStatusNow() const { return frameStatus.load(); }
    // Empties the frame ring's counters for a new run of images of extra + 1 frames (and ends the scan queue).
    void resetFrameCounters(int extra);
    Vexil_BUFFER* framePointer(int i);

    CLongListe callerImages;

    // Polled by the waits; written by the queue threads and the aborting thread.
    std::atomic<int> callbackBusy{0};
    std::atomic<int> workerBusy{0};
    std::atomic<int> stopFlag{0};
    std::atomic<int> workerHeld{0}; // starts on other threads rewriting what the worker reads

    TKThreadedMessageQueue& callbackThreadQueue() { return callbackQueue; }
    TKThreadedMessageQueue& workerThreadQueue() { return workerQueue; }

    // ==== Shading references and dispatch codes (CKameraShading.cpp, CKameraDispatch.cpp) ==================

    // One full-sensor one-shot image into `pixels` (16-bit samples of the active area, or with over-scan on
    // camera type 20), waited for on the calling thread: 0, 25 a failed image, 29 aborted, 2 on one of the
    // camera's own threads, else the start's result.
    int AcquireShading(QLET_SHADING_PARA para, QLET_LUT* lut, uint16_t* pixels, int* exposure);
    // The averaged black block (header, mean of NumberOfFrames images, black level): 0, 2 a block missing or
    // too small (before the camera is touched), 29 aborted, or the result of the image or the measurement.
    int AcquireBlackShading1(QLET_SHADING_PARA para, QLET_LUT* lut, QLET_BLACK_SHADING_IMAGE* black);
    // As AcquireBlackShading1; 30 when the black reference is too bright.
    int AcquireBlackShading(QLET_SHADING_PARA para, QLET_LUT* lut, QLET_BLACK_SHADING_IMAGE* black);
    // A black block at exposure2 (its column means in the extra row, its exposure and level in words 13 and
    // 14), then at the record's exposure, with the brightness check.
    int AcquireBlackShading2(QLET_SHADING_PARA para, QLET_LUT* lut, long exposure2, QLET_BLACK_SHADING_IMAGE* black);
    // The white block against a black one: 0, 2 blocks missing or not matching, 31 too dark, 32 too bright.
    int AcquireWhiteShading(int twoExposureBlack, QLET_SHADING_PARA para, QLET_LUT* lut,
                            QLET_BLACK_SHADING_IMAGE* black, QLET_WHITE_SHADING_IMAGE* white);
    static void ShadingCallback(int status, QLET_IMAGE* image, void* camera);
    virtual void DoShadingCallback(int status, QLET_IMAGE* image);
    // The header words of a block of width x height for this camera (lengths, magics, GUID, time).
    void fillstructure_black(long width, long height, QLET_BLACK_SHADING_IMAGE* black);
    void fillstructure_white(long width, long height, QLET_WHITE_SHADING_IMAGE* white);
    // The brightness checks of a completed white block: 0, 31 too dark, 32 too bright. The black level is
    // interpolated between the black block's two exposures when twoExposureBlack is set.
    static int white_level_check(int twoExposureBlack, const QLET_BLACK_SHADING_IMAGE* black,
                                 const QLET_WHITE_SHADING_IMAGE* white, int bits);
    // The black level the white checks subtract.
    static long white_black_level(int twoExposureBlack, const QLET_BLACK_SHADING_IMAGE* black, long whiteExposure);

    // The camera's dispatch codes: 0, 2 for an unknown code, a missing argument or an index outside 0..39,
    // else the camera's or the bus library's result.
    virtual int Dispatch(unsigned int code, void* argument);

    long blackMean = 0;
    std::atomic<int> shadingStatus{0}; // the notice that ended the last shading wait
    // ==== end of the shading and dispatch block ==============================================================

    // ==== Read-out geometry, Tarvi exposure grid, frame header and image information =====================
    // (CKameraGeometry.cpp, CKameraTarvi.cpp, CKameraImageInfo.cpp, CKameraImageCopy.cpp)

    // The read-out region and mode geometry of a request: 0, or 2 when the mode, the binning or the region
    // cannot be acquired on this camera (the outputs are set all the same). The processing record's region
    // becomes the region of the raw frame: (0, 0, read width, read height) over the hardware binning.
    int ausschnitt(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc);
    // Stores the sub-sampling and fits the region to what the read-out can deliver.
    void groessenkorrektur(int binning, PROCESS_PARA_INTERN* proc, int binX, int binY, int subSampX, int subSampY);
    // The raw frame descriptor and the run snapshot, from the outputs of the last ausschnitt.
    void setzimage0();
    void setzdimension();
    // Size, depth and kind of the image a request will deliver, without talking to the camera: 0, or 2 (the
    // size fields are still filled once the list and 8-bit checks have passed).
    int GetImageInfo(QLET_ACQUIS_PARA* acq, PROCESS_PARA_INTERN* proc, QLET_IMAGE_INFO* info);

    // Blocks, timing mode and grid exposure of one Tarvi frame; always 0.
    long ConfigureFeaturesForTarvi(CFrameFeatures* features, int frame, QLET_ACQUIS_PARA* acq);
    // The single shot of a Tarvi camera is its five-frame mode.
    void test_tarvi_singleshot(int* mode) const;

    // Decodes the camera frame header at the start of a frame buffer of `bufferBytes` bytes and sets the
    // colour phase: the header length in 16-bit words, or -1 (decoded and phase unchanged) when the buffer
    // does not hold the header words the version reads or the length the header declares.
    long header_auswertung(const HEADER3* header, uint64_t bufferBytes, CHeader* decoded);
    // 16-bit to 8-bit copy of images of equal size and kind; the target takes the frame fields.
    void wandel_16_8(QLET_IMAGE* src, QLET_IMAGE* dst);
    // Cuts the software region out of a finished image (factors from the sub-sampling or binning): the
    // result of the cut.
    int doSoftRoi(QLET_IMAGE* image, PROCESS_PARA_INTERN proc);
    static int HasSoftwareRoiInProcessList(const PROCESS_PARA_INTERN* proc);
    // The seven fields from the frame format to the maximum value.
    static void kopier_img(const QLET_IMAGE* src, QLET_IMAGE* dst);

    // Outputs of ausschnitt.
    long readX = 0;
    long readY = 0;
    long readWidth = 0;
    long readHeight = 0;
    long stepX = 1;
    long stepY = 1;
    long binX = 1;
    long binY = 1;
    int hwBinX = 1;
    int hwBinY = 1;
    int extraFrames = 0;
    int sensorMode = 0;
    int softBinY = 0;
    int softBinY2 = 0;
    int binnedWidth = 0;
    int binnedHeight = 0;
    int subSampX = 1;
    int subSampY = 1;
    // The mode the geometry was computed for (after the mapping of the start).
    int geometryMode = 0;

    // The raw frame image the processing steps read (data pointer set by the start).
    QLET_IMAGE rawImage{};
    // The geometry of the running acquisition, taken when it starts.
    struct RunGeometry {
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;
        long binX = 1;
        long binY = 1;
        int binnedWidth = 0;
        int binnedHeight = 0;
        // What the worker's steps take from the mode geometry: an online change checks a new geometry on the
        // caller's thread while the worker processes an image.
        int hwBinY = 1;
        int softBinY = 0;
        int softBinY2 = 0;
        int softRoiX = 1;
        int softRoiY = 1;
    };
    RunGeometry runGeometry;
    // ---- worker image path (worker thread only, apart from deliveredImage)
    std::atomic<QLET_IMAGE*> deliveredImage{nullptr};
    CBild displayImage; // 16-bit work image of an 8-bit or display-bitmap target
    CBild dngImage;     // the decoded pixels of a DNG frame
    CSpaltkorr columnCorrection;
    // Bytes 44..107 of the last version-12 frame header.
    uint8_t headerCameraData[64] = {};
    // ==== end of the geometry block ==========================================================================

private:
    std::mutex callerCallbackMutex_; // guards the device, response and image callbacks and their user data
    std::atomic<int> deviceCallbackBusy{0};
    QLET_DEVICE_CALLBACK deviceCallback = nullptr;
    void* deviceCallbackUser = nullptr;
    std::atomic<int> responseCallbackBusy{0};
    QLET_RESPONSE_CALLBACK responseCallback = nullptr;
    void* responseCallbackUser = nullptr;

    // The image callback and its user data, guarded by callerCallbackMutex_: a restart on the worker sets
    // them while the callback thread calls them.
    QLET_IMAGE_CALLBACK imageCallback = nullptr;
    void* imageCallbackUser = nullptr;
    void currentImageCallback(QLET_IMAGE_CALLBACK* callback, void** user);
    QLET_TRANSFER_CALLBACK transferCallback = nullptr;
    QLET_TRANSFER_DATA* transferRecord = nullptr;
    void* transferUser = nullptr;
    QLET_SCAN_PROGRESS scanProgressCallback = nullptr;
    void* scanProgressUser = nullptr;
    std::atomic<int> scanProgress1{0}; // the scan's current and total shot, written by the worker
    std::atomic<int> scanProgress2{0};
    std::atomic<int> frameStatus{0};

    // Pending notices in order; grows only when full, so a steady frame rate allocates nothing.
    struct NoticeRing {
        std::vector<tFrameStatus> items = std::vector<tFrameStatus>(64);
        size_t head = 0;
        size_t count = 0;
        bool push(const tFrameStatus& notice);
        bool pop(tFrameStatus* notice);
        void clear() { head = count = 0; }
    };
    NoticeRing frameStatusList; // guarded by frameStatusLock
    TKCriticalSection frameStatusLock;
    TKCriticalSection sequenceLock;

    std::mutex framePointerMutex;
    std::mutex callbackMutex; // one whole callback-thread message
    // Recursive: a start aborts and closes under it, and the worker's restart of a waiting one-shot runs a
    // whole start.
    std::recursive_mutex startStopMutex;
    TKCriticalSection paramLock;       // the pending parameters
    std::atomic<int> abortDeferred{0}; // an abort asked for on a queue thread that could not take the lock

    TKVirtualMemory frameBuffers[kFrameBuffers];
    Vexil_BUFFER bufferDescriptors[kFrameBuffers] = {};
    Vexil_BUFFER* bufferList[kFrameBuffers] = {};
    Vexil_ACQPARA* acqRecord = nullptr; // room for the whole sequence
    // Reads, fills and writes the features of frame type i (the commit is retried once after a close).
    int writeFrameFeatures(unsigned type, QLET_ACQUIS_PARA* acq, bool tarviFrame, int* xpos, int* ypos, int n,
                           int shots);
    int commitFeatures();
    void fillAcqRecord(Vexil_FRAME_CALLBACK callback, uint32_t repeat, int sequenceLength);
    int openTransfer(int n, unsigned firstType, Vexil_FRAME_SEQUENCE** out);
    void storeProcessPara(const PROCESS_PARA_INTERN& proc); // under paramLock
    void finishDeferredAbort();
    // After the boot loader's last connect (which registers no device callback): connected again with the
    // library's device callback.
    int reconnectAfterLoader();

    uint64_t guid = 0;

    CPrmSpeich parameterStore[kParameterSlots];

    // Last: the threads run handlers on this object, so they are stopped (in close) before anything else
    // goes, and their members are destroyed first.
    TKThreadedMessageQueue callbackQueue;
    TKThreadedMessageQueue workerQueue;
};
