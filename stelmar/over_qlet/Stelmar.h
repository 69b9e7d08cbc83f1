#pragma once
// Stelmar over the camera control library: the per-camera state the tvr* functions share.

#include "stelmar/StelmarTypes.h"
#include "stelmar/tvr.h"
#include "quillet/api/Quillet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stelmar {

// QLET_RES -> tvrErr, one table (ResultCodes.cpp).
tvrErr fromQlet(int qletResult);

// The folder the FPGA files and firmware images are read from: $STELMAR_RESOURCES, else the build's own.
std::string resourceFolder();
// A file of the resource folder (a single name, no path), or empty when it cannot be read or is larger
// than `limit` bytes.
std::vector<uint8_t> readResource(const std::string& name, size_t limit);
// "major minor year month day" of a resource text file into a version record; false when absent or bad.
bool readVersionResource(const std::string& name, tvrVERSION* version);

struct Camera;

// One running acquisition: the library's records, its Stelmar-owned targets, the caller's callback.
struct Acquisition {
    Camera* camera = nullptr;
    bool live = false;
    bool scan = false;
    QLET_ACQUIS_PARA acq{};
    QLET_ACQUIS_PARA_SCAN scanPara{};
    QLET_PROCESS_PARA proc{};
    // Shading maps of this acquisition; earlier ones stay until it ends, the library may still read them.
    struct ShadingSet {
        QLET_SHADING_DATA data{};
        std::vector<uint16_t> gain;
        std::vector<int16_t> offset;
    };
    std::vector<std::unique_ptr<ShadingSet>> shadings;
    std::mutex recordsMutex; // guards acq, scanPara and proc once the acquisition runs
    std::function<void(const tvrImg&)> measure; // Stelmar's own one-shots
    tvrImageInfo info{};
    static constexpr int kTargets = 3;
    QLET_IMAGE targets[kTargets]{};
    QLET_IMAGE* targetList[kTargets]{};
    std::vector<uint16_t> planes[kTargets][3];
    tvrImg images[kTargets]{};
    // Per target: images the library finished (its status 14) and has not yet handed over (64). A 64 without
    // one is an image the library gave up half-way, whose planes hold nothing of it.
    std::atomic<int> finishedImages[kTargets]{};
    tvrImg* callerImage = nullptr; // one-shot: where the image goes
    // A scan's shot positions: per shot the camera's scanner position block, which the library writes into
    // that shot's frame features.
    static constexpr int kMaxShots = 36;
    QLET_BLOCK shotBlocks[kMaxShots]{};
    QLET_BLOCK* shotBlockList[kMaxShots]{};
    QLET_ACQCTRL shotCtrl[kMaxShots]{};
    QLET_ACQCTRL* shotCtrlList[kMaxShots]{};
    tvrImageReadyProc imageReady = nullptr;
    void* imageRefcon = nullptr;
    tvrProgressProc progress = nullptr;
    void* progressRefcon = nullptr;
    std::atomic<bool> finished{false};
    std::mutex doneMutex;
    std::condition_variable doneCv;
    int doneStatus = -1; // guarded by doneMutex; the one-shot's delivered tvr status
};

// One camera known to Stelmar (created at its first use, kept until tvrExit).
struct Camera {
    uint64_t guid = 0;
    QLET_CAMERA_INFO info{};
    const StelmarCameraType* type = nullptr;
    bool open = false;

    // All below guarded by Library::mutex.
    double wb[3] = {1.0, 1.0, 1.0};
    double gain = 1.0;
    tvrSaturationControl saturation{};
    tvrExposureControl exposure{};
    void* exposureRefcon = nullptr;
    std::vector<uint8_t> black, white;           // active references
    std::vector<uint8_t> takenBlack, takenWhite; // the last ones taken, for saving
    tvrScannerPositions positions{};
    int scanBlock = -1; // the camera's scanner position block, -1 for a camera without a piezo
    std::shared_ptr<Acquisition> running;
    uint32_t liveTicks = 0;

    std::atomic<bool> abortRequested{false};
};

class Library {
public:
    static Library& get();

    std::mutex mutex;
    bool initialised = false; // guarded by mutex
    tvrEventProc eventProc = nullptr;
    void* eventRefcon = nullptr;

    // The camera of a GUID (created from the library's camera info), or null with *err set.
    Camera* camera(uint64_t guid, tvrErr* err);
    // The camera when it is open, else null with *err set (TVR_CAMERANOTSTARTED).
    Camera* openCamera(uint64_t guid, tvrErr* err);
    // TVR_NOERR when the camera is open, else openCamera's error; takes the lock itself.
    tvrErr checkOpen(uint64_t guid);
    void clear();

    // Runs work on Stelmar's own control thread, never on one of the library's (exposure changes asked for
    // from inside an image callback).
    void post(std::function<void()> work);
    void stopWorker();

private:
    std::vector<std::unique_ptr<Camera>> cameras_; // guarded by mutex
    std::mutex workMutex_;
    std::condition_variable workCv_;
    std::vector<std::function<void()>> work_; // guarded by workMutex_
    bool workStop_ = false;                   // guarded by workMutex_
    std::thread worker_;
};

// Whether a stored reference block (black or white) fits a sensor of width x height and the library
// computes shading maps from it. The block is only read (it is a copy; the library may align it).
bool referenceBlockUsable(std::vector<uint8_t>& block, bool black, int32_t width, int32_t height);
// Factory scanner positions (zero offsets from the nominal grid) into a record.
void defaultPositions(tvrScannerPositions* p);
// The scanner's actuator positions (0..255) of shot `shot` of a scan mode from the camera's table: the nominal
// grid the library's calibration step measures against plus the table's signed offset in 1/256 of the grid step.
void shotPosition(const Camera& cam, tvrAcqMode mode, int shot, int* x, int* y);
// The table bytes (x, y) of measured actuator positions of a shot.
void shotOffsets(const Camera& cam, tvrAcqMode mode, int shot, int x, int y, uint8_t* bytes);
// A scan's shot positions from the camera's table into its records (nothing without a piezo). Needs the lock.
void feedPositions(Camera& cam, tvrAcqMode mode, Acquisition& a);
// Builds the library's records of a parameter block; TVR_PARAMERR for a bad block. Needs the library lock.
tvrErr translate(Camera& cam, const tvrAcquisParams& params, Acquisition& a);
// The image layout of a translated acquisition.
tvrErr imageInfo(Camera& cam, Acquisition& a, tvrImageInfo* info);
// Stops and forgets the camera's running acquisition (not from its callback thread).
void stopRunning(Camera& cam);
// The rounded gain register value (gain x 256) of a request within the camera's range, and the range.
bool gainRange(uint64_t guid, uint32_t* minimum, uint32_t* maximum);

} // namespace stelmar
