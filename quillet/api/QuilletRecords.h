#ifndef QUILLET_API_QUILLETRECORDS_H
#define QUILLET_API_QUILLETRECORDS_H
/* Records of the Quillet C API. Their layout is part of the interface (callers outside this build lay
 * them out): little-endian, 64-bit pointers, natural alignment, reserved areas keep the sizes. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Image kinds of QLET_IMAGE.Type. */
#define QLET_IMAGE_GRAY 1
#define QLET_IMAGE_COLOR 3
#define QLET_IMAGE_DIB 0x20444942 /* 8-bit bottom-up BGR bitmap, rows padded to 4 bytes */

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
    int32_t BayerCode;        /* 48 colour type 1..4 of Bayer data; other values: no colour mosaic */
    int32_t RawCorrection;    /* 52 0 none, 1 shading applied, 2 raw factors applied */
    int32_t DefectsCorrected; /* 56 */
    int32_t Interpolated;     /* 60 1 when a scan assembly delivered a colour result */
    int32_t ExposureTicks;    /* 64 camera ticks, carried from the raw image to the result */
    int32_t SecondExposure;   /* 68 added in API version 1 */
    uint32_t MaxValue;        /* 72 mask of the significant bits; added in API version 1 */
    uint8_t reserved[516];    /* 76 */
} QLET_IMAGE;

#ifdef __cplusplus
}
static_assert(sizeof(QLET_IMAGE) == 592, "QLET_IMAGE layout");
static_assert(offsetof(QLET_IMAGE, Type) == 32 && offsetof(QLET_IMAGE, BayerCode) == 48 &&
                  offsetof(QLET_IMAGE, MaxValue) == 72 && offsetof(QLET_IMAGE, reserved) == 76,
              "QLET_IMAGE layout");
#else
_Static_assert(sizeof(QLET_IMAGE) == 592, "QLET_IMAGE layout");
#endif

#endif
