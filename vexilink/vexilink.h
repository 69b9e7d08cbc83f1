/* Vexilink: access to the cameras on the IEEE 1394 bus.
 *
 * Every function concerning one camera takes its 64-bit GUID (vendor OUI in bits 63..40, model id in bits
 * 39..16) and returns a Vexil_RES result code; nothing throws across this interface. Functions may be called
 * from any thread; callbacks run on the library's callback thread, one at a time, in the order their events
 * happened, never inside an API call (the log callback excepted, see Vexil_SetErrorCallback).
 *
 * Calling order: Vexil_Init; Vexil_FindCameras; Vexil_ConnectCamera (Vexil_ConnectLoader for a camera in its
 * bootloader); commands, data transfers and frame features; Vexil_OpenFrameTransfer, Vexil_StartAcquisition,
 * frames through the frame callback, Vexil_AbortAcquisition, Vexil_CloseFrameTransfer; Vexil_DisconnectCamera;
 * Vexil_Exit.
 *
 * Ownership: a request passed to Vexil_SendCommands, and its answer buffer, stay in use until its response
 * callback has run (also when the call itself failed: each such request is then answered with
 * Vexil_RESP_STATUS_TIMEOUT at its deadline), or until the camera is disconnected, which drops its pending
 * requests without a callback. Frame buffers given to Vexil_StartAcquisition stay in use until the
 * acquisition is aborted or the frame transfer closed. */
#ifndef VEXILINK_VEXILINK_H
#define VEXILINK_VEXILINK_H

#include "vexilink/VexilinkProtocol.h"

#include <stddef.h>
#include <stdint.h>

#if defined(VEXILINK_BUILD)
#define VEXIL_API __attribute__((visibility("default")))
#else
#define VEXIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */
typedef int32_t Vexil_RES;

enum {
    Vexil_RES_SUCCESS = 0,
    Vexil_RES_FAILED = 1,
    Vexil_RES_NOT_INITIALIZED = 2,
    Vexil_RES_NOT_AVAILABLE = 3,
    Vexil_RES_NO_MEMORY = 4,
    Vexil_RES_INVALID_PARAMETER = 5,
    Vexil_RES_TIMEOUT = 6,
    Vexil_RES_STILL_CONNECTED = 12,
    Vexil_RES_NOT_CONNECTED = 13,
    Vexil_RES_REFUSED_14 = 14, /* 14, 15, 20, 21, 22: a data transfer refused by the camera */
    Vexil_RES_REFUSED_15 = 15,
    Vexil_RES_WRITE_FAILED = 15, /* also: a command block cannot be written */
    Vexil_RES_REFUSED_20 = 20,
    Vexil_RES_REFUSED_21 = 21,
    Vexil_RES_REFUSED_22 = 22,
    Vexil_RES_ISO_START_FAILED = 17,
    Vexil_RES_TRANSFER_CANCELLED = 19, /* skipped packets in a ready range */
    Vexil_RES_CAMERA_ERROR = 23,       /* 23: no echo of the command code; 23 + e: camera error byte e */
    Vexil_RES_ISO_CHANNEL_STATUS = 29, /* 29 + s: opening or closing the channel ended with status s */
    Vexil_RES_FRAME_TRANSFER_BUSY = 31,
    Vexil_RES_USER_FIRST = 3712, /* user-defined success codes of a data transfer */
    Vexil_RES_USER_LAST = 3839,
    Vexil_RES_DISCONNECTED = -2 /* disconnected while the request was pending */
};

/* ---- Status values of the callbacks ---- */
typedef uint32_t Vexil_GEN_STATUS;
enum {
    Vexil_GEN_STATUS_1394_BUS_RESET = 0,
    Vexil_GEN_STATUS_NEW_CAMERA = 2,
    Vexil_GEN_STATUS_CAMERA_REMOVED = 3,
    Vexil_GEN_STATUS_NEW_DEVICE = 4,
    Vexil_GEN_STATUS_DEVICE_REMOVED = 5
};

typedef uint32_t Vexil_DEV_STATUS;
enum {
    Vexil_DEV_STATUS_CAMERA_MESSAGE = 0,
    Vexil_DEV_STATUS_CONNECTION_LOST = 1,
    Vexil_DEV_STATUS_CONNECTION_RESUMED = 2
};

typedef uint32_t Vexil_RESP_STATUS;
enum {
    Vexil_RESP_STATUS_ANSWER = 0, /* already copied into the request's answer buffer */
    Vexil_RESP_STATUS_TIMEOUT = 1
};

/* The camera's frame status; values other than these are passed on as the camera reports them. */
typedef uint32_t Vexil_FRAME_STATUS;
enum {
    Vexil_FRAME_STATUS_END_TRANSFER = 5,
    Vexil_FRAME_STATUS_ABORT_TRANSFER = 6,
    Vexil_FRAME_STATUS_TRANSFER_ERROR = 7 /* also a failed or timed-out frame */
};

/* Ids of Vexil_InternConfig; the other ids up to Vexil_INTERN_CONFIG_MAX are accepted and change nothing. */
typedef uint32_t Vexil_INTERN_CONFIG_ID;
enum {
    Vexil_INTERN_CONFIG_PACKET_SIZE = 2,   /* the isochronous packet size, stored through the pointer */
    Vexil_INTERN_CONFIG_FRAME_TIMEOUT = 8, /* the frame timeout in ms, read through the pointer */
    Vexil_INTERN_CONFIG_SPEED = 9,         /* the bus speed code, stored through the pointer */
    Vexil_INTERN_CONFIG_MAX = 9
};

/* Command codes (command byte 0). The callers' commands are carried unchanged. */
typedef uint8_t Vexil_COMMAND_CODE;
enum {
    Vexil_COMMAND_VERSION = VLK_CMD_VERSION,
    Vexil_COMMAND_FPGA_TYPE = VLK_CMD_FPGA_TYPE,
    Vexil_COMMAND_VERSION_EX = VLK_CMD_VERSION_EX,
    Vexil_COMMAND_FPGA_STATUS = VLK_CMD_FPGA_STATUS,
    Vexil_COMMAND_TEXT = VLK_CMD_TEXT,
    Vexil_COMMAND_DATA_ID_INFO = VLK_CMD_DATA_ID_INFO,
    Vexil_COMMAND_OFFSET_GAIN = VLK_CMD_OFFSET_GAIN,
    Vexil_COMMAND_EEPROM_DELAYS = VLK_CMD_EEPROM_DELAYS,
    Vexil_COMMAND_FPGA_LOAD = VLK_CMD_FPGA_LOAD,
    Vexil_COMMAND_LOADER_VERSION = VLK_CMD_LOADER_VERSION,
    Vexil_COMMAND_ERASE = VLK_CMD_ERASE,
    Vexil_COMMAND_WRITE_FLASH = VLK_CMD_WRITE_FLASH,
    Vexil_COMMAND_VALIDATE = VLK_CMD_VALIDATE,
    Vexil_COMMAND_PROGRAMMING = VLK_CMD_PROGRAMMING,
    Vexil_COMMAND_FLASH_ID = VLK_CMD_FLASH_ID,
    Vexil_COMMAND_ERASE_PARAMS = VLK_CMD_ERASE_PARAMS,
    Vexil_COMMAND_START_APPLICATION = VLK_CMD_START_APPLICATION,
    Vexil_COMMAND_ENTER_BOOTLOADER = VLK_CMD_ENTER_BOOTLOADER
};

/* Log categories and levels of Vexil_SetErrorCallback. */
enum {
    Vexil_LOG_CONNECTION = 1, /* connect, disconnect, ownership registers, general and device notices */
    Vexil_LOG_COMMANDS = 2,   /* commands, large commands, send commands, their ids and answers */
    Vexil_LOG_DATA = 4,       /* data transfers */
    Vexil_LOG_FRAMES = 8,     /* frame features, frame transfer, acquisition, frame notices */
    Vexil_LOG_GENERAL = 16    /* everything else */
};
enum {
    Vexil_LOG_LEVEL_EXPORTED = 2, /* exported functions */
    Vexil_LOG_LEVEL_INTERNAL = 3, /* internal steps */
    Vexil_LOG_LEVEL_QUEUEING = 4, /* activation counting and queueing of callbacks */
    Vexil_LOG_LEVEL_RECORDS = 5   /* creation and deletion of request records and nodes */
};

#define Vexil_FOUND_MAX 1024       /* GUIDs kept by one search */
#define Vexil_FEATURES_MAX 11      /* features of one configure call */
#define Vexil_VALUE_INQUIRY_MAX 44 /* feature ids of one value inquiry */
#define Vexil_SEQUENCE_MAX 40      /* sequence indices of an acquisition */
#define Vexil_REPEAT_ENDLESS 0xFFFFFFFFu
#define Vexil_DEFAULT_TIMEOUT 1000u /* ms, for ordinary commands */

/* ---- Records ---- */

/* One camera command, in the caller's memory; the answer is written back into *answer. */
typedef struct Vexil_REQUEST {
    uint8_t command[32]; /* byte 0 the command code, bytes 1..31 its parameters; unused bytes zero */
    uint8_t* answer;     /* 128 bytes or null: byte 0 echoes the code, byte 1 the camera's error (0 none) */
    uint32_t timeout;    /* ms from sending until the request is given up */
    uint32_t flags;      /* the low 8 bits travel in the command header */
} Vexil_REQUEST;

typedef struct Vexil_BUFFER {
    void* address;
    uint32_t length;
} Vexil_BUFFER;

typedef struct Vexil_FEATURE {
    uint32_t id;    /* 8 bits used */
    uint32_t value; /* 16 bits used */
} Vexil_FEATURE;

/* Allocated with Vexil_Alloc_FRAME_FEATURES(n). */
typedef struct Vexil_FRAME_FEATURES {
    int32_t count;          /* entries that follow; for some inquiries a limit */
    uint32_t frame;         /* bits 7..0 the frame type index, bits 31..24 the inquiry sub-code */
    Vexil_FEATURE entry[1]; /* count entries */
} Vexil_FRAME_FEATURES;

typedef struct Vexil_SEQUENCE_ENTRY {
    uint32_t index;       /* in: frame type index (8 bits used) */
    uint32_t repetitions; /* out: repetitions of this type in one cycle of the sequence */
    uint32_t frameBytes;  /* out: bytes of one frame of this type */
} Vexil_SEQUENCE_ENTRY;

/* Allocated with Vexil_Alloc_FRAME_SEQUENCE(n). */
typedef struct Vexil_FRAME_SEQUENCE {
    int32_t count;
    Vexil_SEQUENCE_ENTRY entry[1]; /* count entries */
} Vexil_FRAME_SEQUENCE;

/* Status (Vexil_FRAME_STATUS), user data, the filled buffer (valid during the call only). */
typedef void (*Vexil_FRAME_CALLBACK)(uint32_t status, void* user, Vexil_BUFFER* buffer);

/* Allocated with Vexil_Alloc_ACQPARA(n). */
typedef struct Vexil_ACQPARA {
    uint32_t bufferCount;          /* at least 1 */
    Vexil_BUFFER** buffers;        /* the caller's frame buffers, each with a non-null address */
    uint32_t repeat;               /* sequence cycles: Vexil_REPEAT_ENDLESS, else below 256 */
    uint32_t sequenceLength;       /* at most 40; 0: every frame type opened with repetitions */
    Vexil_FRAME_CALLBACK callback; /* required */
    void* user;
    uint32_t sequence[1]; /* sequenceLength frame type indices in delivery order */
} Vexil_ACQPARA;

/* Library version (Vexil_GetVersion) and camera version (Vexil_GetCameraVersion) share this layout. */
typedef struct Vexil_VERSION {
    int32_t major;
    int32_t minor;
    int32_t year;
    int32_t month;
    int32_t day;
    char text[128];
} Vexil_VERSION;

typedef Vexil_VERSION Vexil_CAMERA_VERSION;

/* Counters of Vexil_GetInternalInfo; all -1 while the library is not initialised. */
typedef struct Vexil_INTERNAL_INFO {
    int32_t nodes;
    int32_t validNodes;
    int32_t invalidNodes;
    int32_t cards;
    int32_t cameras;
    int32_t validCameras;
    int32_t invalidCameras;
    int32_t queuedCallbacks;
    int32_t pendingSendCommands;
    int32_t pendingCommands;
    int32_t pendingLargeCommands;
    int32_t pendingDataTransfers;
    int32_t activeCalls;
} Vexil_INTERNAL_INFO;

/* Answer bytes 0..15 of camera command 37 (data-id information). */
typedef struct Vexil_DataReqInf_Inf_RESPONSE {
    uint8_t code;  /* echoed command code */
    uint8_t error; /* the camera's error */
    uint8_t reserved[2];
    uint8_t dataId;
    uint8_t byte5;
    uint16_t word6;
    uint32_t value8;
    uint32_t blockSize; /* little-endian, bytes 12..15 */
} Vexil_DataReqInf_Inf_RESPONSE;

/* ---- Callbacks ---- */

/* Status, user data, valid bus nodes known, supported cameras found by the last search, GUID (0 for a bus
 * reset). */
typedef void (*Vexil_GEN_CALLBACK)(uint32_t status, void* user, uint32_t validNodes, uint32_t foundCameras,
                                   uint64_t guid);
/* Status, user data, the 128-byte camera message for status 0 (the library's, freed after the call), else
 * null. */
typedef void (*Vexil_DEV_CALLBACK)(uint32_t status, void* user, uint8_t* message);
/* Status, user data, the request whose answer arrived. */
typedef void (*Vexil_RESP_CALLBACK)(uint32_t status, void* user, Vexil_REQUEST* request);
/* Category, level, "name()" of the traced function, user data; runs on the thread that traces. */
typedef void (*Vexil_ERROR_CALLBACK)(uint32_t category, uint32_t level, const char* text, void* user);

/* ---- Functions ---- */
/* The Windows form (vexilink/windows/VexilinkWin.h) shares the records and declares its own functions. */
#ifndef VEXIL_RECORDS_ONLY

VEXIL_API Vexil_RES Vexil_Init(Vexil_GEN_CALLBACK callback, void* user);
VEXIL_API Vexil_RES Vexil_Exit(void);
VEXIL_API Vexil_RES Vexil_GetVersion(int32_t type, Vexil_VERSION* version);
VEXIL_API Vexil_RES Vexil_FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids);
VEXIL_API Vexil_RES Vexil_CanHandle(uint64_t guid);
VEXIL_API Vexil_RES Vexil_ConnectLoader(uint64_t guid);
VEXIL_API Vexil_RES Vexil_ConnectCamera(uint64_t guid, Vexil_DEV_CALLBACK callback, void* user);
VEXIL_API Vexil_RES Vexil_DisconnectCamera(uint64_t guid);
VEXIL_API Vexil_RES Vexil_OperateCommand(uint64_t guid, Vexil_REQUEST* request);
VEXIL_API Vexil_RES Vexil_SendCommands(uint64_t guid, int32_t count, Vexil_REQUEST** requests,
                                       Vexil_RESP_CALLBACK callback, void* user);
VEXIL_API Vexil_RES Vexil_WriteDataToCamera(uint64_t guid, uint32_t length, const uint8_t* data, uint32_t dataId,
                                            uint32_t setNumber, const uint8_t* userBytes, int32_t timeout);
VEXIL_API Vexil_RES Vexil_ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId,
                                             uint32_t setNumber, const uint8_t* userBytes, int32_t timeout);
VEXIL_API Vexil_RES Vexil_GetFPGAStatus(uint64_t guid, int32_t* status);
VEXIL_API Vexil_RES Vexil_GetFPGALoadCapabilities(uint64_t guid, int32_t* capabilities);
VEXIL_API Vexil_RES Vexil_GetCameraVersion(uint64_t guid, Vexil_CAMERA_VERSION* version);
VEXIL_API Vexil_RES Vexil_ConfigureFrame(uint64_t guid, Vexil_FRAME_FEATURES* features);
VEXIL_API Vexil_RES Vexil_ConfigureFrameInterim(uint64_t guid, Vexil_FRAME_FEATURES* features);
VEXIL_API Vexil_RES Vexil_ConfigureFrameEx(uint64_t guid, Vexil_FRAME_FEATURES* features, int32_t mode);
VEXIL_API Vexil_RES Vexil_QueryFrame(uint64_t guid, Vexil_FRAME_FEATURES* features);
VEXIL_API Vexil_RES Vexil_OpenFrameTransfer(uint64_t guid, Vexil_FRAME_SEQUENCE* sequence);
VEXIL_API Vexil_RES Vexil_StartAcquisition(uint64_t guid, Vexil_ACQPARA* parameters);
VEXIL_API Vexil_RES Vexil_AbortAcquisition(uint64_t guid);
VEXIL_API Vexil_RES Vexil_CloseFrameTransfer(uint64_t guid);
VEXIL_API Vexil_RES Vexil_GetFrameTransferMode(uint64_t guid);
/* Keeps the running acquisition off the buffer at `address` (every buffer of the list with that address) while
 * the caller reads it: a frame whose turn falls on it is neither written nor reported (it is lost). 0 when the
 * buffer holds a complete frame that no later frame has begun to overwrite; Vexil_RES_FRAME_TRANSFER_BUSY
 * (nothing held) while a frame is being written into it; 5 for a null address, 3 when no running acquisition
 * of the camera has that buffer, 13 not connected. Any thread. */
VEXIL_API Vexil_RES Vexil_HoldBuffer(uint64_t guid, const void* address);
/* Gives a held buffer back to the acquisition: 0, 5 for a null address, 3 when no running acquisition of the
 * camera has that buffer (an abort has already let it go), 13 not connected. Any thread. */
VEXIL_API Vexil_RES Vexil_ReleaseBuffer(uint64_t guid, const void* address);
VEXIL_API Vexil_RES Vexil_InternConfig(uint64_t guid, int32_t* value, uint32_t id);
VEXIL_API Vexil_FRAME_FEATURES* Vexil_Alloc_FRAME_FEATURES(uint32_t n);
VEXIL_API Vexil_FRAME_SEQUENCE* Vexil_Alloc_FRAME_SEQUENCE(uint32_t n);
VEXIL_API Vexil_ACQPARA* Vexil_Alloc_ACQPARA(uint32_t n);
VEXIL_API void Vexil_Free(void* record);
VEXIL_API Vexil_RES Vexil_SetErrorCallback(Vexil_ERROR_CALLBACK callback, int32_t categoryMask, int32_t level,
                                           void* user);
VEXIL_API Vexil_RES Vexil_LockBuffer(Vexil_BUFFER* buffer);
VEXIL_API Vexil_RES Vexil_UnlockBuffer(Vexil_BUFFER* buffer);
VEXIL_API Vexil_INTERNAL_INFO* Vexil_GetInternalInfo(void);
#endif

#ifdef __cplusplus
}
#endif

/* Layout of the records on x86-64, which callers built apart from the library rely on. */
#ifdef __cplusplus
#define VEXIL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VEXIL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#if defined(__x86_64__)
VEXIL_STATIC_ASSERT(sizeof(Vexil_REQUEST) == 48, "Vexil_REQUEST");
VEXIL_STATIC_ASSERT(offsetof(Vexil_REQUEST, answer) == 32, "Vexil_REQUEST.answer");
VEXIL_STATIC_ASSERT(offsetof(Vexil_REQUEST, timeout) == 40, "Vexil_REQUEST.timeout");
VEXIL_STATIC_ASSERT(offsetof(Vexil_REQUEST, flags) == 44, "Vexil_REQUEST.flags");
VEXIL_STATIC_ASSERT(sizeof(Vexil_BUFFER) == 16, "Vexil_BUFFER");
VEXIL_STATIC_ASSERT(offsetof(Vexil_BUFFER, length) == 8, "Vexil_BUFFER.length");
VEXIL_STATIC_ASSERT(offsetof(Vexil_FRAME_FEATURES, entry) == 8, "Vexil_FRAME_FEATURES.entry");
VEXIL_STATIC_ASSERT(sizeof(Vexil_FEATURE) == 8, "Vexil_FEATURE");
VEXIL_STATIC_ASSERT(offsetof(Vexil_FRAME_SEQUENCE, entry) == 4, "Vexil_FRAME_SEQUENCE.entry");
VEXIL_STATIC_ASSERT(sizeof(Vexil_SEQUENCE_ENTRY) == 12, "Vexil_SEQUENCE_ENTRY");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, buffers) == 8, "Vexil_ACQPARA.buffers");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, repeat) == 16, "Vexil_ACQPARA.repeat");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, sequenceLength) == 20, "Vexil_ACQPARA.sequenceLength");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, callback) == 24, "Vexil_ACQPARA.callback");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, user) == 32, "Vexil_ACQPARA.user");
VEXIL_STATIC_ASSERT(offsetof(Vexil_ACQPARA, sequence) == 40, "Vexil_ACQPARA.sequence");
VEXIL_STATIC_ASSERT(sizeof(Vexil_VERSION) == 148, "Vexil_VERSION");
VEXIL_STATIC_ASSERT(offsetof(Vexil_VERSION, text) == 20, "Vexil_VERSION.text");
VEXIL_STATIC_ASSERT(sizeof(Vexil_INTERNAL_INFO) == 52, "Vexil_INTERNAL_INFO");
VEXIL_STATIC_ASSERT(offsetof(Vexil_INTERNAL_INFO, activeCalls) == 48, "Vexil_INTERNAL_INFO.activeCalls");
VEXIL_STATIC_ASSERT(sizeof(Vexil_DataReqInf_Inf_RESPONSE) == 16, "Vexil_DataReqInf_Inf_RESPONSE");
VEXIL_STATIC_ASSERT(offsetof(Vexil_DataReqInf_Inf_RESPONSE, dataId) == 4, "DataReqInf.dataId");
VEXIL_STATIC_ASSERT(offsetof(Vexil_DataReqInf_Inf_RESPONSE, word6) == 6, "DataReqInf.word6");
VEXIL_STATIC_ASSERT(offsetof(Vexil_DataReqInf_Inf_RESPONSE, value8) == 8, "DataReqInf.value8");
VEXIL_STATIC_ASSERT(offsetof(Vexil_DataReqInf_Inf_RESPONSE, blockSize) == 12, "DataReqInf.blockSize");
#endif
#undef VEXIL_STATIC_ASSERT

#endif /* VEXILINK_VEXILINK_H */
