#ifndef QUILLET_API_QUILLETRECORDS_H
#define QUILLET_API_QUILLETRECORDS_H
/* Records and enumerations of the Quillet C API. Their layout is part of the interface (callers outside
 * this build lay them out): little-endian, 64-bit pointers, natural alignment, reserved areas keep the
 * sizes. Enumeration-valued fields are int32_t so that no compiler choice can move a field. Fields marked
 * "API 1" are cleared at the API boundary for callers whose API version is 0 or less. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result and status codes ------------------------------------------------------------------- */

typedef int32_t QLET_RES;          /* 0 success, 1 general failure, 2 invalid argument, ... */
typedef int32_t QLET_GEN_STATUS;   /* general status of the status callback: 1..9, anything else 0 */
typedef int32_t QLET_DEV_STATUS;   /* 0 camera message, 1 connection lost, 2 resumed, 256 other */
typedef int32_t QLET_FRAME_STATUS; /* library frame status of a frame or transfer */

/* ---- Enumerations ------------------------------------------------------------------------------ */

typedef int32_t QLET_ACQUIS_MODE;
enum QLET_ACQUIS_MODE_values {
    QLET_ACQUIS_MODE_SINGLE_SHOT = 0,
    QLET_ACQUIS_MODE_FOUR_SHOT = 1,
    QLET_ACQUIS_MODE_NINE_SHOT = 2,
    QLET_ACQUIS_MODE_SIXTEEN_SHOT = 3,
    QLET_ACQUIS_MODE_THIRTYSIX_SHOT = 4,
    QLET_ACQUIS_MODE_HS_ICX252AQ = 0x101,
    QLET_ACQUIS_MODE_HS_ICX252AQ_DOPPEL = 0x102,
    QLET_ACQUIS_MODE_HS_ICX252AQ_BREIT = 0x103,
    QLET_ACQUIS_MODE_HS_ICX282AQ = 0x111,
    QLET_ACQUIS_MODE_HS_ICX282AQ_DOPPEL = 0x112,
    QLET_ACQUIS_MODE_HS_ICX282AQ_2_4 = 0x113,
    QLET_ACQUIS_MODE_HS_ICX282AQ_2_4_DOPPEL = 0x114,
    QLET_ACQUIS_MODE_HS_ICX285AQ = 0x115,
    QLET_ACQUIS_MODE_HS_ICX285AQ_DOPPEL = 0x116,
    QLET_ACQUIS_MODE_HS_IBIS5 = 0x121,
    QLET_ACQUIS_MODE_HALVORSUND_DRAFT = 0x130,
    QLET_ACQUIS_MODE_HALVORSUND_AF = 0x131,
    QLET_ACQUIS_MODE_TARVI_4_10 = 0x132,
    QLET_ACQUIS_MODE_TARVI_4_20 = 0x133,
    QLET_ACQUIS_MODE_TARVI_4_10_BIN2 = 0x134,
    /* 0x135 is no acquisition mode */
    QLET_ACQUIS_MODE_TARVI_4_20_BIN2 = 0x136,
    QLET_ACQUIS_MODE_TARVI_5FRAME_SHUTTER = 0x137,
    QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER = 0x138,
    QLET_ACQUIS_MODE_TARVI_1FRAME_SHUTTER = 0x139,
    /* 0x13A..0x13F are no acquisition modes */
    QLET_ACQUIS_MODE_TARVI_1FRAME_NOSHUTTER = 0x140,
    QLET_ACQUIS_MODE_TARVI_1TILE = 0x141,
    QLET_ACQUIS_MODE_SMEAR_CORR = 0x200,
    QLET_ACQUIS_MODE_ANTIMOIRE = 0x201,
    QLET_ACQUIS_MODE_ZWEK_RAW = 0x300,
    QLET_ACQUIS_MODE_ZWEK_DNG = 0x301,
    QLET_ACQUIS_MODE_ZWEK_JPGL = 0x302,
    QLET_ACQUIS_MODE_ZWEK_JPGH = 0x303
};

typedef int32_t QLET_ONLINE_MODE;
enum QLET_ONLINE_MODE_values {
    QLET_ACQUIS_ONESHOT = 0,
    QLET_ACQUIS_ONLINE_RINGBUFFER = 1,
    QLET_ACQUIS_ONLINE_CONTINUE = 2
};

typedef int32_t QLET_BINNING_MODE;
enum QLET_BINNING_MODE_values { QLET_BINNING_NOT = 0, QLET_BINNING_YES = 1, QLET_BINNING_BOTH = 2 };

typedef int32_t QLET_BLOCK_TYPE;
enum QLET_BLOCK_TYPE_values {
    QLET_BLOCK_TYPE_FIX = 0,
    QLET_BLOCK_TYPE_OUTPUT = 1,
    QLET_BLOCK_TYPE_INPUT_EVENT = 2,
    QLET_BLOCK_TYPE_DELAY = 3,
    QLET_BLOCK_TYPE_DELAY_NR1 = 4,
    QLET_BLOCK_TYPE_DELAY_NR2 = 5,
    QLET_BLOCK_TYPE_DELAY_NR3 = 6,
    QLET_BLOCK_TYPE_DELAY_NR4 = 7,
    QLET_BLOCK_TYPE_WAIT_NR4 = 8,
    QLET_BLOCK_TYPE_FIX_START = 9,
    QLET_BLOCK_TYPE_FIX_READOUT = 10,
    QLET_BLOCK_TYPE_FIX_ENDFRAME = 11,
    QLET_BLOCK_TYPE_SCANNERPOS = 12,
    QLET_BLOCK_TYPE_SCANNERPOS1 = 13,
    QLET_BLOCK_TYPE_SCANNERPOS2 = 14,
    QLET_BLOCK_TYPE_DELAY_NR5 = 15,
    QLET_BLOCK_TYPE_DELAY_NR6 = 16,
    QLET_BLOCK_TYPE_DELAY_NR7 = 17
};

typedef int32_t QLET_BLOCK_STATE;
enum QLET_BLOCK_STATE_values { QLET_BLOCK_INACTIVE = 0, QLET_BLOCK_ACTIVE = 1 };

typedef int32_t QLET_NOTIFY;
enum QLET_NOTIFY_values { QLET_NOTIFY_OFF = 0, QLET_NOTIFY_ON = 1 };

typedef int32_t QLET_OUTPUT_SELECTION;
enum QLET_OUTPUT_SELECTION_values { QLET_ACT_OUTPUT_12_LC_SHUTTER = 0, QLET_ACT_OUTPUT_12_FLASH = 1 };

typedef int32_t QLET_PIN_VALUE;
enum QLET_PIN_VALUE_values {
    QLET_VALUE_NO_CARE = 0,
    QLET_VALUE_LOW = 1,
    QLET_VALUE_HIGH = 2,
    QLET_VALUE_TOGGLE = 3
};

typedef int32_t QLET_WATCH_PIN;
enum QLET_WATCH_PIN_values {
    QLET_WATCH_PIN_NO_CARE = 0,
    QLET_WATCH_PIN_VALUE_LOW = 1,
    QLET_WATCH_PIN_VALUE_HIGH = 2,
    /* 3 and 4 are not used */
    QLET_WATCH_PIN_EDGE_FALLING = 5,
    QLET_WATCH_PIN_EDGE_RISING = 6,
    QLET_WATCH_PIN_EDGE_BOTH = 7
};

/* Image kinds of QLET_IMAGE.Type. */
#define QLET_IMAGE_GRAY 1
#define QLET_IMAGE_COLOR 3
#define QLET_IMAGE_DIB 0x20444942 /* 8-bit bottom-up BGR bitmap, rows padded to 4 bytes */

/* Magic words of the shading reference blocks (word 1 and the last word). */
#define QLET_BLACK_SHADING_MAGIC 0x424C434B
#define QLET_WHITE_SHADING_MAGIC 0x57485445

/* ---- Acquisition control ----------------------------------------------------------------------- */

/* 12 bytes. */
typedef struct QLET_OUTPUT {
    QLET_PIN_VALUE BackOut1;
    QLET_PIN_VALUE BackOut2;
    QLET_PIN_VALUE LC_Shutter;
} QLET_OUTPUT;

/* 8 bytes. */
typedef struct QLET_INPUT_EVENT {
    QLET_WATCH_PIN BackIn1;
    QLET_WATCH_PIN BackIn2;
} QLET_INPUT_EVENT;

/* 4 bytes, a scanner position. */
typedef struct QLET_SCANPOS {
    uint16_t PosX;
    uint16_t PosY;
} QLET_SCANPOS;

/* 28 bytes, one step of the camera's acquisition control sequence. */
typedef struct QLET_BLOCK {
    QLET_BLOCK_STATE Status; /*  0 */
    QLET_NOTIFY Notify;      /*  4 */
    int32_t Number;          /*  8 */
    QLET_BLOCK_TYPE Type;    /* 12 */
    union {                  /* 16 by Type */
        QLET_OUTPUT Output;         /* type 1 */
        QLET_INPUT_EVENT InputEvent; /* type 2 */
        QLET_SCANPOS ScanPos;        /* types 12..14 */
        int32_t Delay;               /* types 3..8, 15..17 */
        uint8_t raw[12];             /* types 0, 9..11: nothing */
    } Value;
} QLET_BLOCK;

/* 16 bytes. */
typedef struct QLET_ACQCTRL {
    uint32_t NumberOfBlocks;
    QLET_OUTPUT_SELECTION OutputSelection;
    QLET_BLOCK** pBlockPointerList; /* NumberOfBlocks pointers */
} QLET_ACQCTRL;

/* 1096 bytes, the parameters of one acquisition. */
typedef struct QLET_ACQUIS_PARA {
    QLET_ACQUIS_MODE AcquisMode;   /*   0 */
    QLET_ONLINE_MODE OnlineMode;   /*   4 */
    QLET_ACQCTRL AcqCtrl;          /*   8 */
    uint8_t reserved1[512];        /*  24 */
    QLET_BINNING_MODE BinningMode; /* 536 */
    uint32_t ExposureTicks;        /* 540 */
    uint32_t DataSource;           /* 544 */
    uint32_t OverScan;             /* 548 */
    int32_t Reduc8Bit;             /* 552 bit depth reduction code */
    uint32_t SoftwareGain;         /* 556 */
    uint32_t SubSampX;             /* 560 */
    uint32_t SubSampY;             /* 564 */
    int32_t BinningX;              /* 568 */
    int32_t BinningY;              /* 572 */
    uint32_t SecondExposure;       /* 576 API 1 */
    uint8_t reserved2[516];        /* 580 */
} QLET_ACQUIS_PARA;

/* 576 bytes, a multi-shot scan acquisition. */
typedef struct QLET_ACQUIS_PARA_SCAN {
    QLET_ACQUIS_MODE AcquisMode;  /*   0 scan type 0..4 */
    int32_t reserved1;            /*   4 */
    QLET_ACQCTRL** pShotAcqCtrl;  /*   8 entry i: control of shot i, null for none */
    int32_t NumberOfShotAcqCtrl;  /*  16 */
    uint32_t ExposureTicks;       /*  20 */
    int32_t Reduc8Bit;            /*  24 */
    int32_t reserved2;            /*  28 */
    int32_t ScanOrder;            /*  32 1..8 */
    int32_t StepFlag;             /*  36 non-zero: a single scan step */
    int32_t LevelMatching;        /*  40 */
    int32_t align1;               /*  44 */
    double LevelTolerance;        /*  48 */
    uint32_t SecondExposure;      /*  56 API 1 */
    uint8_t reserved3[516];       /*  60 */
} QLET_ACQUIS_PARA_SCAN;

/* ---- Images ------------------------------------------------------------------------------------ */

/* An image in caller or library memory, 592 bytes. */
typedef struct QLET_IMAGE {
    void* pData;              /*  0 grey or raw plane (rows top to bottom); the bytes of a DIB */
    void* pRed;               /*  8 */
    void* pGreen;             /* 16 */
    void* pBlue;              /* 24 */
    int32_t Type;             /* 32 QLET_IMAGE_GRAY, QLET_IMAGE_COLOR or QLET_IMAGE_DIB */
    int32_t Width;            /* 36 pixels */
    int32_t Height;           /* 40 rows */
    int32_t Bits;             /* 44 bits per sample */
    int32_t BayerCode;        /* 48 frame format: colour type 1..4 of Bayer data; other values: no mosaic */
    int32_t RawCorrection;    /* 52 set by the processing steps */
    int32_t DefectsCorrected; /* 56 set by the processing steps */
    int32_t Interpolated;     /* 60 1 when a scan assembly delivered a colour result */
    int32_t ExposureTicks;    /* 64 camera ticks, carried from the raw image to the result */
    int32_t SecondExposure;   /* 68 API 1 */
    uint32_t MaxValue;        /* 72 mask of the significant bits; API 1 */
    uint8_t reserved[516];    /* 76 */
} QLET_IMAGE;

/* 20 bytes, an image window; Divisor 1 is full resolution and must be positive. */
typedef struct QLET_IMAGE_PART {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
    int32_t Divisor;
} QLET_IMAGE_PART;

/* 40 bytes, the size of a result image. */
typedef struct QLET_IMAGE_INFO {
    int32_t Width;
    int32_t Height;
    int32_t Bits;
    int32_t BytesPerSample;
    int32_t Type;
    int32_t align1;
    int64_t Value1; /* 24 */
    int64_t Value2; /* 32 */
} QLET_IMAGE_INFO;

/* 556 bytes, the size of the images of a scan acquisition. */
typedef struct QLET_IMAGE_INFO_SCAN {
    int32_t Width;
    int32_t Height;
    int32_t Bits;
    int32_t BytesPerSample;
    int32_t Type;
    uint8_t reserved[532];  /*  20 */
    int32_t NumberOfImages; /* 552 */
} QLET_IMAGE_INFO_SCAN;

/* 592 bytes, one shot of a camera-less scan assembly. */
typedef struct QLET_ACQUIS_PARA_ASSEMBLE {
    int32_t ScanType;       /*  0 0..4 */
    int32_t ScanOrder;      /*  4 1..8 */
    int32_t LevelMatching;  /*  8 */
    int32_t align1;         /* 12 */
    double LevelTolerance;  /* 16 */
    int32_t SensorType;     /* 24 1..4 Bayer phase 0..3, other values monochrome */
    int32_t X;              /* 28 */
    int32_t Y;              /* 32 */
    int32_t Width;          /* 36 at least 2 */
    int32_t Height;         /* 40 at least 2 */
    int32_t align2;         /* 44 */
    QLET_IMAGE* pShot;      /* 48 */
    int32_t NotFirstShot;   /* 56 */
    int32_t align3;         /* 60 */
    QLET_IMAGE** pShotList; /* 64 */
    int32_t NumberOfShots;  /* 72 */
    uint8_t reserved[516];  /* 76 */
} QLET_ACQUIS_PARA_ASSEMBLE;

/* ---- Defects, tables, shading -------------------------------------------------------------------- */

/* 16 bytes, a defect list: Length is the length of the word buffer in bytes (words x 2). */
typedef struct QLET_BLEMISH_DATA {
    int32_t Length;
    int32_t align1;
    uint16_t* pData;
} QLET_BLEMISH_DATA;

/* 16 bytes, a linearisation table; present only when both counts and the pointer are non-zero. Count 4:
 * one table per Bayer channel, one after the other; any other positive count: one table for all. */
typedef struct QLET_LUT {
    int32_t NumberOfTables;
    int32_t EntriesPerTable;
    double* pValues;
} QLET_LUT;

/* 1624 bytes, a shading reference acquisition. */
typedef struct QLET_SHADING_PARA {
    QLET_ACQUIS_PARA AcquisPara;   /*    0 */
    QLET_BLEMISH_DATA* pBlemish;   /* 1096 defects to correct meanwhile, null for none */
    int32_t NumberOfFrames;        /* 1104 frames averaged into the reference */
    uint8_t reserved[516];         /* 1108 */
} QLET_SHADING_PARA;

/* The computed shading data: gain map (4096 = 1.0) and offset map, one entry per sensor pixel. */
typedef struct QLET_SHADING_DATA {
    uint16_t* pGain;     /*  0 */
    int16_t* pOffset;    /*  8 */
    int32_t unused1;     /* 16 */
    int32_t Width;       /* 20 */
    int32_t Height;      /* 24 */
    int32_t unused2;     /* 28 */
    int32_t Exposure;    /* 32 exposure the maps were computed for */
    int32_t RawFactor;   /* 36 raw factor flag */
    double Factor[4];    /* 40 per Bayer channel */
    int32_t ShadingMode; /* 72 0..4: which maps take part */
    int32_t align1;      /* 76 */
} QLET_SHADING_DATA;

/* The leading words of the shading reference blocks; the 16-bit pixels follow the header (HeaderWords
 * 16-bit words from the start) and the last 32-bit word of the block repeats Magic. */
typedef struct QLET_BLACK_SHADING_IMAGE {
    int32_t Length;      /*  0 total length in bytes */
    int32_t Magic;       /*  4 QLET_BLACK_SHADING_MAGIC */
    int32_t HeaderWords; /*  8 30 */
    int32_t Four;        /* 12 4 */
    int32_t Width;       /* 16 */
    int32_t Height;      /* 20 */
    int32_t Bits;        /* 24 */
    int32_t Exposure;    /* 28 */
} QLET_BLACK_SHADING_IMAGE;

typedef struct QLET_WHITE_SHADING_IMAGE {
    int32_t Length;      /*  0 total length in bytes */
    int32_t Magic;       /*  4 QLET_WHITE_SHADING_MAGIC */
    int32_t HeaderWords; /*  8 46 */
    int32_t Four;        /* 12 4 */
    int32_t Width;       /* 16 */
    int32_t Height;      /* 20 */
    int32_t Bits;        /* 24 */
    int32_t Exposure;    /* 28 */
} QLET_WHITE_SHADING_IMAGE;

/* 744 bytes, the processing of one image; the library takes over bytes 0..231. */
typedef struct QLET_PROCESS_PARA {
    int32_t ProcessList[20];           /*   0 step codes in order */
    QLET_SHADING_DATA* pShadingData;   /*  80 steps 3, 4 */
    QLET_BLEMISH_DATA* pBlemishData;   /*  88 steps 5, 6 */
    void* pStep14;                     /*  96 step 14 */
    double* pColorMatrix;              /* 104 nine doubles; steps 15, 32, 33 */
    void* pStep11;                     /* 112 step 11 */
    void* pStep12;                     /* 120 step 12 */
    uint8_t notTakenOver[8];           /* 128 */
    QLET_IMAGE_PART ImagePart;         /* 136 region to acquire and process */
    QLET_IMAGE_PART SoftwarePart;      /* 156 cut by step 46 */
    double RawFactor[4];               /* 176 step 2 */
    double ColorGain[3];               /* 208 step 10 */
    uint8_t reserved[512];             /* 232 */
} QLET_PROCESS_PARA;

/* 616 bytes, the parameters of a defect search; bytes 0..99 become parameter block 1. */
typedef struct QLET_BLEMISH_SEARCH {
    int32_t Variant;  /*  0 non-zero: the second search method */
    int32_t align1;   /*  4 */
    double D0;        /*  8 -> double 0 */
    double D1;        /* 16 -> double 1 */
    int32_t I3;       /* 24 -> int 3 */
    int32_t I2;       /* 28 -> int 2 */
    double D4;        /* 32 -> double 4 */
    double D5;        /* 40 -> double 5 */
    double D2;        /* 48 -> double 2 */
    double D3;        /* 56 -> double 3 */
    double D9;        /* 64 -> double 9 */
    double D10;       /* 72 -> double 10 */
    double D7;        /* 80 -> double 7 */
    double D8;        /* 88 -> double 8 */
    int32_t I1;       /* 96 -> int 1 */
    uint8_t reserved[516]; /* 100 */
} QLET_BLEMISH_SEARCH;

/* 8 bytes, passed by value: double 6 of parameter block 1. */
typedef struct QLET_BLEMISH_SEARCHNLP {
    double D6;
} QLET_BLEMISH_SEARCHNLP;

/* ---- Camera, versions, commands ------------------------------------------------------------------- */

/* 96 bytes. */
typedef struct QLET_CAMERA_INFO {
    char ModelName[40];
    char FpgaFile[40];
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    int32_t ColorType; /* 0..5 */
} QLET_CAMERA_INFO;

/* 148 bytes. */
typedef struct QLET_VERSION {
    int32_t Major;
    int32_t Minor;
    int32_t Year;
    int32_t Month;
    int32_t Day;
    char Text[128];
} QLET_VERSION;

/* 48 bytes, one camera command, laid out as the bus access library's command record. */
typedef struct QLET_REQUEST {
    uint8_t Command[32]; /*  0 byte 0 the command code */
    uint8_t* pAnswer;    /* 32 128 bytes */
    uint32_t Timeout;    /* 40 ms */
    uint32_t Flags;      /* 44 */
} QLET_REQUEST;

/* 16 bytes, one frame feature of the camera. */
typedef struct QLET_FRAME_FEATURE {
    uint32_t Id;
    uint32_t Min;
    uint32_t Max;
    uint32_t Mask;
} QLET_FRAME_FEATURE;

/* 24 bytes, a raw data transfer. */
typedef struct QLET_TRANSFER_DATA {
    uint64_t Parameter;
    void* pBuffer;
    uint32_t BufferSize;
    uint32_t Received;
} QLET_TRANSFER_DATA;

/* ---- Colour ---------------------------------------------------------------------------------------- */

/* 72 bytes: the 3 x 3 colour matrix row by row. */
typedef struct QLET_XYZ_TO_RGBOUT {
    double M[9];
} QLET_XYZ_TO_RGBOUT;

/* 24 bytes. */
typedef struct QLET_COLOR_QUALITY {
    double Min;
    double Max;
    double Mean;
} QLET_COLOR_QUALITY;

/* ---- Dispatch arguments ---------------------------------------------------------------------------- */

/* 64 bytes, argument of dispatch code 17. */
typedef struct QLET_DispatchDIBImage {
    QLET_IMAGE* pSource; /*  0 */
    uint8_t* pGrayLut;   /*  8 */
    uint8_t* pRedLut;    /* 16 */
    uint8_t* pGreenLut;  /* 24 */
    uint8_t* pBlueLut;   /* 32 */
    int32_t LutLength;   /* 40 */
    int32_t align1;      /* 44 */
    QLET_IMAGE* pTarget; /* 48 */
    int32_t DibSize;     /* 56 written by the library */
    int32_t align2;      /* 60 */
} QLET_DispatchDIBImage;

/* 64 bytes, argument of dispatch code 18: the position difference of two images. */
typedef struct QLET_DispatchPosDiff {
    uint16_t* pImage1; /*  0 */
    uint16_t* pImage2; /*  8 */
    int32_t Width;     /* 16 */
    int32_t Height;    /* 20 */
    int32_t X0;        /* 24 */
    int32_t Y0;        /* 28 */
    int32_t X1;        /* 32 */
    int32_t Y1;        /* 36 */
    int32_t BayerCode; /* 40 */
    int32_t align1;    /* 44 */
    double Dx;         /* 48 filled by the library */
    double Dy;         /* 56 */
} QLET_DispatchPosDiff;

/* The result of one piezo calibration step, 344 bytes as far as the library writes it. */
typedef struct QLET_PIEZO_CALIB {
    double MaxDevX;       /*   0 */
    double MaxDevY;       /*   8 */
    int32_t ScanOrder;    /*  16 */
    int32_t PosX[36];     /*  20 */
    int32_t PosY[36];     /* 164 */
    int32_t align1;       /* 308 */
    double Result[4];     /* 312 */
} QLET_PIEZO_CALIB;

#ifdef __cplusplus
}
#define QLET_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QLET_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

QLET_STATIC_ASSERT(sizeof(QLET_OUTPUT) == 12 && sizeof(QLET_INPUT_EVENT) == 8 && sizeof(QLET_SCANPOS) == 4,
                   "block values");
QLET_STATIC_ASSERT(sizeof(QLET_BLOCK) == 28 && offsetof(QLET_BLOCK, Value) == 16, "QLET_BLOCK");
QLET_STATIC_ASSERT(sizeof(QLET_ACQCTRL) == 16 && offsetof(QLET_ACQCTRL, pBlockPointerList) == 8, "QLET_ACQCTRL");
QLET_STATIC_ASSERT(sizeof(QLET_ACQUIS_PARA) == 1096, "QLET_ACQUIS_PARA");
QLET_STATIC_ASSERT(offsetof(QLET_ACQUIS_PARA, BinningMode) == 536 && offsetof(QLET_ACQUIS_PARA, ExposureTicks) == 540 &&
                       offsetof(QLET_ACQUIS_PARA, BinningY) == 572 && offsetof(QLET_ACQUIS_PARA, SecondExposure) == 576,
                   "QLET_ACQUIS_PARA fields");
QLET_STATIC_ASSERT(sizeof(QLET_ACQUIS_PARA_SCAN) == 576 && offsetof(QLET_ACQUIS_PARA_SCAN, LevelTolerance) == 48 &&
                       offsetof(QLET_ACQUIS_PARA_SCAN, SecondExposure) == 56,
                   "QLET_ACQUIS_PARA_SCAN");
QLET_STATIC_ASSERT(sizeof(QLET_ACQUIS_PARA_ASSEMBLE) == 592 && offsetof(QLET_ACQUIS_PARA_ASSEMBLE, pShot) == 48 &&
                       offsetof(QLET_ACQUIS_PARA_ASSEMBLE, pShotList) == 64 &&
                       offsetof(QLET_ACQUIS_PARA_ASSEMBLE, NumberOfShots) == 72,
                   "QLET_ACQUIS_PARA_ASSEMBLE");
QLET_STATIC_ASSERT(sizeof(QLET_SHADING_PARA) == 1624 && offsetof(QLET_SHADING_PARA, pBlemish) == 1096 &&
                       offsetof(QLET_SHADING_PARA, NumberOfFrames) == 1104,
                   "QLET_SHADING_PARA");
QLET_STATIC_ASSERT(sizeof(QLET_PROCESS_PARA) == 744 && offsetof(QLET_PROCESS_PARA, pShadingData) == 80 &&
                       offsetof(QLET_PROCESS_PARA, ImagePart) == 136 && offsetof(QLET_PROCESS_PARA, SoftwarePart) == 156 &&
                       offsetof(QLET_PROCESS_PARA, RawFactor) == 176 && offsetof(QLET_PROCESS_PARA, ColorGain) == 208 &&
                       offsetof(QLET_PROCESS_PARA, reserved) == 232,
                   "QLET_PROCESS_PARA");
QLET_STATIC_ASSERT(sizeof(QLET_IMAGE) == 592 && offsetof(QLET_IMAGE, Type) == 32 && offsetof(QLET_IMAGE, BayerCode) == 48 &&
                       offsetof(QLET_IMAGE, ExposureTicks) == 64 && offsetof(QLET_IMAGE, MaxValue) == 72 &&
                       offsetof(QLET_IMAGE, reserved) == 76,
                   "QLET_IMAGE");
QLET_STATIC_ASSERT(sizeof(QLET_IMAGE_PART) == 20, "QLET_IMAGE_PART");
QLET_STATIC_ASSERT(sizeof(QLET_IMAGE_INFO) == 40 && offsetof(QLET_IMAGE_INFO, Value1) == 24, "QLET_IMAGE_INFO");
QLET_STATIC_ASSERT(sizeof(QLET_IMAGE_INFO_SCAN) == 556 && offsetof(QLET_IMAGE_INFO_SCAN, NumberOfImages) == 552,
                   "QLET_IMAGE_INFO_SCAN");
QLET_STATIC_ASSERT(sizeof(QLET_CAMERA_INFO) == 96 && offsetof(QLET_CAMERA_INFO, Width) == 80, "QLET_CAMERA_INFO");
QLET_STATIC_ASSERT(sizeof(QLET_VERSION) == 148 && offsetof(QLET_VERSION, Text) == 20, "QLET_VERSION");
QLET_STATIC_ASSERT(sizeof(QLET_REQUEST) == 48 && offsetof(QLET_REQUEST, pAnswer) == 32 &&
                       offsetof(QLET_REQUEST, Timeout) == 40 && offsetof(QLET_REQUEST, Flags) == 44,
                   "QLET_REQUEST");
QLET_STATIC_ASSERT(sizeof(QLET_FRAME_FEATURE) == 16, "QLET_FRAME_FEATURE");
QLET_STATIC_ASSERT(sizeof(QLET_TRANSFER_DATA) == 24 && offsetof(QLET_TRANSFER_DATA, BufferSize) == 16,
                   "QLET_TRANSFER_DATA");
QLET_STATIC_ASSERT(sizeof(QLET_LUT) == 16 && offsetof(QLET_LUT, pValues) == 8, "QLET_LUT");
QLET_STATIC_ASSERT(sizeof(QLET_BLEMISH_DATA) == 16 && offsetof(QLET_BLEMISH_DATA, pData) == 8, "QLET_BLEMISH_DATA");
QLET_STATIC_ASSERT(sizeof(QLET_BLEMISH_SEARCH) == 616 && offsetof(QLET_BLEMISH_SEARCH, I3) == 24 &&
                       offsetof(QLET_BLEMISH_SEARCH, D8) == 88 && offsetof(QLET_BLEMISH_SEARCH, I1) == 96,
                   "QLET_BLEMISH_SEARCH");
QLET_STATIC_ASSERT(sizeof(QLET_BLEMISH_SEARCHNLP) == 8, "QLET_BLEMISH_SEARCHNLP");
QLET_STATIC_ASSERT(sizeof(QLET_XYZ_TO_RGBOUT) == 72 && sizeof(QLET_COLOR_QUALITY) == 24, "colour records");
QLET_STATIC_ASSERT(sizeof(QLET_DispatchDIBImage) == 64 && offsetof(QLET_DispatchDIBImage, LutLength) == 40 &&
                       offsetof(QLET_DispatchDIBImage, pTarget) == 48 && offsetof(QLET_DispatchDIBImage, DibSize) == 56,
                   "QLET_DispatchDIBImage");
QLET_STATIC_ASSERT(sizeof(QLET_DispatchPosDiff) == 64 && offsetof(QLET_DispatchPosDiff, BayerCode) == 40 &&
                       offsetof(QLET_DispatchPosDiff, Dx) == 48 && offsetof(QLET_DispatchPosDiff, Dy) == 56,
                   "QLET_DispatchPosDiff");
QLET_STATIC_ASSERT(sizeof(QLET_PIEZO_CALIB) == 344 && offsetof(QLET_PIEZO_CALIB, PosX) == 20 &&
                       offsetof(QLET_PIEZO_CALIB, PosY) == 164 && offsetof(QLET_PIEZO_CALIB, Result) == 312,
                   "QLET_PIEZO_CALIB");
QLET_STATIC_ASSERT(sizeof(QLET_SHADING_DATA) == 80 && offsetof(QLET_SHADING_DATA, Factor) == 40 &&
                       offsetof(QLET_SHADING_DATA, ShadingMode) == 72,
                   "QLET_SHADING_DATA");
QLET_STATIC_ASSERT(sizeof(QLET_BLACK_SHADING_IMAGE) == 32 && sizeof(QLET_WHITE_SHADING_IMAGE) == 32, "shading blocks");

#endif
