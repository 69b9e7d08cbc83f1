#ifndef PLATFORM_STELMAR_TVR_H
#define PLATFORM_STELMAR_TVR_H
/* Stelmar, the outside camera API of the capture application: the tvr* functions and their records.
 *
 * Records are native byte order with named fields; callbacks and refcons are pointer-sized (nothing outside
 * one build reads these records). Every camera function takes the camera's 64-bit GUID first and answers a
 * tvrErr (0 success, 1..31 the codes below), except the exposure conversions, which answer the converted
 * value, and tvrIsAcquisitionModeSupported, which answers a byte flag.
 *
 * Where a caller's buffer crosses the API its length goes with it (serial text, reference blocks): a
 * buffer too small gives TVR_PARAMERR and nothing is written.
 *
 * Callbacks run on the library's threads; they must return quickly. Plain C. */

#include <stddef.h>
#include <stdint.h>

#if defined(STELMAR_BUILD)
#define TVR_EXPORT __attribute__((visibility("default")))
#else
#define TVR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tvrErr;

enum tvrErrValues {
    TVR_NOERR = 0,
    TVR_DOWNLOADERR = 1,
    TVR_INITERR = 2,
    TVR_NOCAMERA = 3,
    TVR_ABORTERR = 4,
    TVR_WHITEERR = 5,
    TVR_NOMEMERR = 7,
    TVR_PARAMERR = 8,
    TVR_PIEZOCALBADIMAGE = 9,
    TVR_CAMERABUSY = 10,
    TVR_CAMERANOTSTARTED = 11,
    TVR_BLACKREFTOOBRIGHT = 12,
    TVR_WHITEREFTOOBRIGHT = 13,
    TVR_WHITEREFTOODARK = 14,
    TVR_COLORCALBADVALUES = 15,
    TVR_INVALIDCAMERATYPE = 17,
    TVR_NOTIMPLEMENTED = 18,
    TVR_NOTSUPPORTED = 19,
    TVR_NODISKSPACE = 20,
    TVR_BLACKREFERENCE_NOTAVAILABLE = 21,
    TVR_ACQUISITION_RUNNING = 22,
    TVR_FAST_ACQUISITION_RUNNING = 23,
    TVR_FALSECAMERA = 24,
    TVR_IMAGETRANSFER_NOTOPEN = 25,
    TVR_TOOMANYCAMERASOPEN = 26,
    TVR_CAMERAINLOADERMODE = 27,
    TVR_CCLIVEFORNONLIVEMODEREQUESTED = 28,
    TVR_ACLIVEFORNONLIVEMODEREQUESTED = 29,
    TVR_ISOCHANNEL_NOTAVAILABLE = 30,
    TVR_FAILED = 31
};

/* Camera events of the tvrInit callback. */
enum tvrEventValues { TVR_EVENT_BUSRESET = 0, TVR_EVENT_ATTACHED = 2, TVR_EVENT_REMOVED = 3 };

/* Statuses of the image-ready callback. */
enum tvrImageStatusValues { TVR_IMAGE_OK = 0, TVR_IMAGE_FAILED = 1, TVR_IMAGE_ABORTED = 2 };

/* Acquisition modes: 0 full sensor, 1 2 x 2 binning, 2 every second pixel, 3 every fourth pixel (fast live
 * forms); 7, 8, 9, 10 the piezo scans of 4, 9, 16 and 36 shots. 4..6 are not used. */
typedef int32_t tvrAcqMode;
enum tvrAcqModeValues {
    TVR_MODE_FULL = 0,
    TVR_MODE_BIN2 = 1,
    TVR_MODE_SUB2 = 2,
    TVR_MODE_SUB4 = 3,
    TVR_MODE_SCAN4 = 7,
    TVR_MODE_SCAN9 = 8,
    TVR_MODE_SCAN16 = 9,
    TVR_MODE_SCAN36 = 10
};
#define TVR_MODE_COUNT 11

/* Kinds of tvrGetVersion. */
enum tvrVersionKindValues { TVR_VERSION_SELF = 0, TVR_VERSION_CAMERA_LIB = 1, TVR_VERSION_BUS_LIB = 2, TVR_VERSION_FPGA = 5 };

/* Values of tvrActivatePeltier. */
enum tvrPeltierValues { TVR_PELTIER_OFF = 0, TVR_PELTIER_ON = 1, TVR_PELTIER_QUERY = 63 };

/* ---- Records ----------------------------------------------------------------------------------------- */

/* top, left, bottom, right. */
typedef struct tvrRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} tvrRect;

struct tvrImg;
typedef void (*tvrImageReadyProc)(int32_t status, struct tvrImg* image, void* refcon);
/* Answers 0 to go on; non-zero asks the operation to stop (TVR_ABORTERR). */
typedef int32_t (*tvrProgressProc)(int32_t done, int32_t total, void* refcon);
/* The scanner calibration's progress: iteration, limit, largest x and y deviation in pixels; answers 1 when
 * the calibration is good enough, 0 to go on, anything else to stop it (TVR_ABORTERR). */
typedef int32_t (*tvrScannerProgressProc)(int32_t done, int32_t total, double dx, double dy, void* refcon);
typedef void (*tvrExposureProc)(uint32_t ticks, void* refcon);
typedef void (*tvrEventProc)(int32_t event, void* refcon, uint64_t guid);

#define TVR_ACQUIS_TAG "V001"
#define TVR_IMG_TAG "V003"

/* One acquisition: zeroed, then tag and size (sizeof) set by the caller. */
typedef struct tvrAcquisParams {
    char tag[4];                 /* "V001" */
    uint32_t size;               /* sizeof(tvrAcquisParams) */
    int32_t live;                /* 1 for the live acquisition */
    tvrAcqMode mode;
    tvrRect region;              /* in sensor pixels; all zero: the full sensor */
    int32_t applyBlack;          /* subtract the active black reference */
    int32_t applyWhite;          /* divide by the active white table */
    int32_t word32;              /* 1 for live and capture */
    int32_t word36;              /* 2 for live, 1 for capture */
    int32_t ciCode;              /* colour interpolation code of the resolution */
    int32_t liveExposure;        /* 1: exposure converted with the live tick length */
    int32_t reserved48;
    uint32_t exposureTicks;
    int32_t reserved56;
    tvrImageReadyProc imageReady;
    void* imageRefcon;
    tvrProgressProc progress;
    void* progressRefcon;
} tvrAcquisParams;

/* An image: one plane (monochrome) or three (red, green, blue), rows top to bottom without padding. */
typedef struct tvrImg {
    char tag[4];          /* "V003" */
    uint32_t size;        /* sizeof(tvrImg) */
    int32_t width;
    int32_t height;
    void* plane;          /* the one plane of a one-plane image */
    void* red;
    void* green;
    void* blue;
    int32_t planeCount;   /* 1 or 3 */
    int32_t reserved;
    uint64_t bytesPerPlane;
    int32_t bytesPerSample; /* 1 or 2 */
    int32_t reserved2;
} tvrImg;

typedef struct tvrImageInfo {
    int32_t width;
    int32_t height;
    int32_t bits;           /* significant bits per sample */
    int32_t bytesPerSample; /* 1 up to 8 bits, else 2 */
    int32_t planes;         /* 1 or 3 */
} tvrImageInfo;

typedef struct tvrCamInfo {
    int32_t width;  /* sensor */
    int32_t height;
    int32_t reserved[2];
} tvrCamInfo;

/* The layout of QLET_VERSION. */
typedef struct tvrVERSION {
    int32_t major;
    int32_t minor;
    int32_t year;
    int32_t month;
    int32_t day;
    char text[128];
} tvrVERSION;

typedef struct tvrCameraTypeSummary {
    int32_t reserved0[2];
    int32_t type;      /* 8 */
    int32_t subtype;   /* 12 */
    char model[64];    /* 16, NUL-terminated UTF-8 */
    int32_t colour;    /* 80, 0 for a monochrome camera */
    uint8_t reserved[4096 - 84];
} tvrCameraTypeSummary;

/* The piezo scanner's position tables, per scan mode, at the offsets below: 2-byte positions, each an x and
 * a y byte in 1/256 of the shot grid's step from the nominal position, signed. Other bytes are kept. */
typedef struct tvrScannerPositions {
    uint8_t bytes[256];
} tvrScannerPositions;
#define TVR_SCANNER_TABLE4 5
#define TVR_SCANNER_TABLE9 14
#define TVR_SCANNER_TABLE16 33
#define TVR_SCANNER_TABLE36 117

/* The scanner calibration's set: the iteration limit, the tolerances in pixels; the measured positions (two
 * bytes each, as in tvrScannerPositions) follow from byte 44 when it ends. */
typedef struct tvrPiezoCalibSet {
    int32_t iterations;  /* 0: 15 */
    int32_t word4;       /* 4: 1 */
    double toleranceX;   /* 8: 0.05 */
    double toleranceY;   /* 16: 0.05 */
    uint8_t reserved24[16];
    int32_t word40;      /* 40: 2 */
    uint8_t positions[72]; /* 44 */
} tvrPiezoCalibSet;

typedef struct tvrExposureControl {
    int32_t on;
    double target;    /* mean level, 0..1 of full scale (0.3) */
    tvrRect region;   /* all zero: the whole image */
    tvrExposureProc callback;
} tvrExposureControl;

typedef struct tvrSaturationControl {
    int32_t on;
    double saturation; /* 0 unchanged, -1.0 grey */
} tvrSaturationControl;

#ifdef __cplusplus
#define TVR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TVR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
TVR_STATIC_ASSERT(sizeof(tvrVERSION) == 148, "tvrVERSION");
TVR_STATIC_ASSERT(sizeof(tvrCameraTypeSummary) == 4096 && offsetof(tvrCameraTypeSummary, type) == 8 &&
                      offsetof(tvrCameraTypeSummary, subtype) == 12 && offsetof(tvrCameraTypeSummary, model) == 16 &&
                      offsetof(tvrCameraTypeSummary, colour) == 80,
                  "tvrCameraTypeSummary");
TVR_STATIC_ASSERT(sizeof(tvrScannerPositions) == 256, "tvrScannerPositions");
TVR_STATIC_ASSERT(sizeof(tvrPiezoCalibSet) >= 116 && offsetof(tvrPiezoCalibSet, word40) == 40 &&
                      offsetof(tvrPiezoCalibSet, positions) == 44,
                  "tvrPiezoCalibSet");
TVR_STATIC_ASSERT(sizeof(tvrImageInfo) == 20 && sizeof(tvrCamInfo) == 16, "info records");

/* ---- Functions --------------------------------------------------------------------------------------- */

/* Starts the library; the callback gets camera events (TVR_EVENT_*) on a library thread. */
TVR_EXPORT tvrErr tvrInit(tvrEventProc callback, void* refcon);
TVR_EXPORT tvrErr tvrExit(void);
TVR_EXPORT tvrErr tvrGetVersion(int32_t kind, tvrVERSION* version);
/* *count: capacity in, cameras found out (at most the capacity are written). */
TVR_EXPORT tvrErr tvrFindCameras(uint32_t* count, uint64_t* guids);
TVR_EXPORT tvrErr tvrGetCameraTypeSummary(uint64_t guid, tvrCameraTypeSummary* summary);
/* The serial number as text into buffer of `size` bytes, NUL-terminated. */
TVR_EXPORT tvrErr tvrGetSerialNumberString(uint64_t guid, char* buffer, uint32_t size);
TVR_EXPORT tvrErr tvrOpenCamera(uint64_t guid);
TVR_EXPORT tvrErr tvrCloseCamera(uint64_t guid);
TVR_EXPORT tvrErr tvrFreeInternalMemory(uint64_t guid, int32_t what);

TVR_EXPORT tvrErr tvrGetCurrentWhiteBalance(uint64_t guid, double* r, double* g, double* b);
TVR_EXPORT tvrErr tvrSetWhiteBalance(uint64_t guid, double r, double g, double b);
/* Factors from a measured colour: (g/r, 1, g/b). */
TVR_EXPORT tvrErr tvrSetImageWhiteBalance(uint64_t guid, double r, double g, double b);

/* A stored reference block of `length` bytes made active; non-zero (the previous one stays) when its magic,
 * length or size does not fit the camera. */
TVR_EXPORT tvrErr tvrRestoreBlackRef(uint64_t guid, const void* data, uint32_t length);
TVR_EXPORT tvrErr tvrSetWhiteTable(uint64_t guid, const void* data, uint32_t length);
/* Blocking takes; the progress runs on the calling thread. */
TVR_EXPORT tvrErr tvrGetBlackRef(uint64_t guid, tvrProgressProc progress, void* refcon);
TVR_EXPORT tvrErr tvrGetBlackRefLength(uint64_t guid, uint32_t* length);
TVR_EXPORT tvrErr tvrSaveBlackRef(uint64_t guid, void* buffer, uint32_t length);
TVR_EXPORT tvrErr tvrGetWhiteRef(uint64_t guid, uint32_t ticks, tvrProgressProc progress, void* refcon);
TVR_EXPORT tvrErr tvrGetWhiteRefLength(uint64_t guid, uint32_t* length);
TVR_EXPORT tvrErr tvrGetWhiteTable(uint64_t guid, void* buffer, uint32_t length);

TVR_EXPORT tvrErr tvrGetScannerPositions(uint64_t guid, tvrScannerPositions* positions);
TVR_EXPORT tvrErr tvrSetScannerPositions(uint64_t guid, const tvrScannerPositions* positions);
TVR_EXPORT tvrErr tvrResetScannerPositions(uint64_t guid);
TVR_EXPORT tvrErr tvrCalibrateScanner(uint64_t guid, tvrAcquisParams* params, tvrPiezoCalibSet* set,
                                      tvrScannerProgressProc progress, void* refcon);

TVR_EXPORT tvrErr tvrGetFirmwareVersionFromCamera(uint64_t guid, tvrVERSION* version);
TVR_EXPORT tvrErr tvrGetFirmwareVersionFromData(uint64_t guid, tvrVERSION* version);
/* Blocking; the camera ends closed and is opened again by the caller. */
TVR_EXPORT tvrErr tvrUpdateFirmware(uint64_t guid, tvrProgressProc progress, void* refcon);
TVR_EXPORT tvrErr tvrActivatePeltier(uint64_t guid, int32_t value);

TVR_EXPORT tvrErr tvrGetCameraInfo(uint64_t guid, tvrCamInfo* info);
TVR_EXPORT tvrErr tvrGetAcquisitionInfo(uint64_t guid, const tvrAcquisParams* params, tvrImageInfo* info);
/* Converted values (0 for an unknown camera). */
TVR_EXPORT uint32_t tvrMSecToTicks(uint64_t guid, uint32_t ms, tvrAcqMode mode, int32_t live);
TVR_EXPORT uint32_t tvrTicksToMSec(uint64_t guid, uint32_t ticks, tvrAcqMode mode, int32_t live);
TVR_EXPORT uint32_t tvrMSecToTicks4Drell(uint64_t guid, uint32_t ms, tvrAcqMode mode, int32_t live, int32_t width);
TVR_EXPORT uint32_t tvrTicksToMSec4Drell(uint64_t guid, uint32_t ticks, tvrAcqMode mode, int32_t live, int32_t width);

/* Live: every frame to the block's image-ready callback (library-owned image) until aborted. */
TVR_EXPORT tvrErr tvrGrab(uint64_t guid, tvrAcquisParams* params, tvrImg* unused);
TVR_EXPORT tvrErr tvrModifyLiveAcquisParams(uint64_t guid, tvrAcquisParams* params);
/* One image into the caller's image (*images[0], planes laid out as tvrGetAcquisitionInfo says), then the
 * image-ready callback with it. */
TVR_EXPORT tvrErr tvrAcquire(uint64_t guid, tvrAcquisParams* params, tvrImg** images, int32_t count);
TVR_EXPORT tvrErr tvrAbortAcquisition(uint64_t guid);
TVR_EXPORT uint8_t tvrIsAcquisitionModeSupported(uint64_t guid, tvrAcqMode mode);
TVR_EXPORT tvrErr tvrSetGain(uint64_t guid, double gain);
TVR_EXPORT tvrErr tvrGetGain(uint64_t guid, double* gain);
TVR_EXPORT tvrErr tvrActivateSaturationControl(uint64_t guid, const tvrSaturationControl* control);
TVR_EXPORT tvrErr tvrActivateExposureControl(uint64_t guid, const tvrExposureControl* control, void* refcon);
/* Blocking: a series of one-shots toward the target level; the callback gets the result. */
TVR_EXPORT tvrErr tvrGetOptimalExposureTime(uint64_t guid, const tvrExposureControl* control,
                                            const tvrAcquisParams* params, void* refcon);

#ifdef __cplusplus
}
#endif

#endif
