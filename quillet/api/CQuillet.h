#pragma once
// The library object: the registry of connected cameras (at most 10), the caller's status callback, the
// processing object for work without a camera and the library-wide parameter store. Connect, close and
// calls on one camera must not overlap (the registry takes no lock).

#include "quillet/api/CKamera.h"
#include "quillet/api/CPrmSpeich.h"
#include "quillet/api/Quillet.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CImageScan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

constexpr int kMaxCameras = 10;
constexpr int kScanSlots = 12;

class CQuillet {
public:
    CQuillet();
    ~CQuillet() noexcept;
    CQuillet(const CQuillet&) = delete;
    CQuillet& operator=(const CQuillet&) = delete;

    int Init(QLET_STATUS_CALLBACK callback, void* user);
    int Exit();
    int FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids);
    int ConnectCamera(uint64_t guid, QLET_DEVICE_CALLBACK callback, void* user);
    // Connect, FPGA upload and feature discovery. A failed connect unregisters the camera it registered; a
    // failed upload or discovery leaves the camera registered for the caller to close.
    int OpenCamera(uint64_t guid, const void* fpga, long length, QLET_DEVICE_CALLBACK callback, void* user);
    int ConnectLoader(uint64_t guid);
    int CloseCamera(uint64_t guid);
    int IsConnected(uint64_t guid) const { return find(guid) != nullptr ? 0 : 9; }
    int GetVersion(int type, QLET_VERSION* version);
    int GetCameraInfo(uint64_t guid, QLET_CAMERA_INFO* info);
    int OperateCommand(uint64_t guid, QLET_REQUEST* request);
    int SendCommand(uint64_t guid, uint32_t count, QLET_REQUEST** requests, QLET_RESPONSE_CALLBACK callback,
                    void* user);
    int WriteDataToCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber,
                          uint8_t* userBytes, uint32_t timeoutMs);
    int ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId, uint32_t setNumber,
                           uint8_t* userBytes, uint32_t timeoutMs);
    int GetBVParameter(uint64_t guid, int id, int* ints, int* intCount, double* doubles, int* doubleCount);
    int SetBVParameter(uint64_t guid, int id, int slot, int* ints, double* doubles);

    // Hands the camera type row's properties to the camera registered last: 0, or 8 for a GUID of no row.
    int setz_eigenschaften(uint64_t guid);
    // For the switchable cameras (rows 21 and 22): 1 and the colour type the camera's colour letter tells,
    // else 0.
    int readmonochrom(uint64_t guid, int* colourType);

    // The library's own dispatch codes (3 defect display, 6 linearisation table, 9 colour type, 11 one-shot
    // border, 13 debug callback, 17 display bitmap, 18 position difference); any other code goes to the
    // registered camera (9 when there is none).
    int Dispatch(uint64_t guid, uint32_t code, void* data);
    // Code 17: the DIB size into the record; 0 with it alone when there is no target, else the conversion.
    static int wandeldib(QLET_DispatchDIBImage* record);
    const QLET_LUT& linearisationTable() const { return lut_; }
    // The library-wide debug callback of code 13 (null until set); it receives four int32 (three values, 0).
    void* debugCallback() const { return debugCallback_.load(); }

    // The library's processing object (made on first need); the library's one-shot border is pushed into
    // it and into every registered camera's object first.
    CImageProcessing* getimgprocess();

    CKamera* find(uint64_t guid) const;
    int cameraCount() const { return count_; }
    CKamera* camera(int index) const { return index >= 0 && index < count_ ? cameras_[index].get() : nullptr; }
    const CPrmSpeich& parameterStore() const { return store_; }
    int oneShotBorder() const { return oneShotBorder_; }
    bool hasProcessingObject() const { return processing_ != nullptr; }

    // ---- camera-less scan assembly (any thread; one thread per target at a time)
    int ScanAssembleStep(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE* target);
    int ScanAssembleEnd(QLET_IMAGE* target);
    int GetImageInfoScanAssemble(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE_INFO* info);
    // The target that holds scan slot `index`, null when the slot is free.
    const void* scanSlotOwner(int index);

    // ---- camera-less processing on the library's processing object (calls must not overlap)
    int ProcessImage(QLET_IMAGE raw, QLET_PROCESS_PARA* process, QLET_IMAGE target);
    int GetImageInfo(QLET_IMAGE raw, QLET_PROCESS_PARA* process, QLET_IMAGE_INFO* info);
    int ComputeShadingDataEx2(int a, int b, int c, int d, int e, int f, int g, int h, void* black, void* black2,
                              void* white, int exposure, QLET_SHADING_DATA* data);
    int GetShadingDataSizeEx2(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int* size,
                              int* size2);
    int BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH search, QLET_BLEMISH_DATA* found,
                     QLET_BLEMISH_DATA* second, int capacity);
    int BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search, QLET_BLEMISH_DATA* found,
                        QLET_BLEMISH_DATA* second, int capacity);
    int BlemishSucheEx(int kind, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* found, QLET_BLEMISH_DATA* second,
                       int capacity);
    int BlemishTextfile(int save, const char* path, const char* secondText, QLET_BLEMISH_DATA* list, long size);

    // ---- colour matrix
    int ComputeColorMatrix9(int chart, double (*reference)[3], double (*measured)[3], int n, int whitePatch,
                            int monitor, QLET_XYZ_TO_RGBOUT* matrix, QLET_COLOR_QUALITY* quality);
    int Get_StandardXYZMatrix(int chart, double (*xyz)[3], int* n, int* whitePatch);

    // The adapters registered with the bus library.
    static void vexil_init_gen_cb(uint32_t status, void* user, uint32_t value1, uint32_t value2, uint64_t guid);
    static void vexil_cam_cb(uint32_t status, void* user, uint8_t* message);
    static void vexil_resp_cb(uint32_t status, void* user, Vexil_REQUEST* request);

private:
    int indexOf(uint64_t guid) const;
    // Makes, stores and opens a new camera at the first free entry: its index, or -1 (nothing registered).
    int registerCamera(uint64_t guid);
    // Removes entry `index`: the later entries move down.
    void removeEntry(int index);
    bool onAnyCameraThread() const;
    int ScanAssembleStep0(CImageScanM& slot, const QLET_ACQUIS_PARA_ASSEMBLE& record, QLET_IMAGE* target);
    void freeScanSlot(CImageScanM& slot);

    mutable std::mutex statusMutex_; // guards the status callback and its user data
    QLET_STATUS_CALLBACK statusCallback_ = nullptr;
    void* statusUser_ = nullptr;
    std::unique_ptr<CKamera> cameras_[kMaxCameras];
    int count_ = 0;
    int oneShotBorder_ = kDefaultOneshotBorder;
    std::unique_ptr<CImageProcessing> processing_;
    CPrmSpeich store_;
    QLET_LUT lut_{};
    std::atomic<void*> debugCallback_{nullptr};
    std::mutex scanMutex_; // guards the slot keys; the assembly on a slot runs outside it
    CImageScanM scanSlots_[kScanSlots];
};
