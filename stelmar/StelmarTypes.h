#ifndef PLATFORM_STELMAR_STELMARTYPES_H
#define PLATFORM_STELMAR_STELMARTYPES_H
/* The Stelmar camera types: which simulated camera model is which (type, subtype), its acquisition modes,
 * whether it has cooling, and its exposure tick per mode. Shared by both Stelmar libraries and the capture
 * application's model catalogue, whose files must agree with it.
 *
 * Type 2 is the colour scanner (modes 0-3 and the scans 7-10), type 3 the monochrome scanner (0-3, 9, 10),
 * type 4 the camera whose tick follows the image width (one line's readout), type 1 the plain cameras.
 * Plain C. */

#include <stdint.h>

#include "stelmar/tvr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StelmarCameraType {
    const char* model;      /* the camera control library's model name */
    int32_t type;
    int32_t subtype;
    int32_t colour;         /* 1 colour (Bayer), 0 monochrome */
    uint32_t modes;         /* bit m set: tvrAcqMode m supported */
    int32_t coolingCommand; /* camera command code of the cooler, 0 for none */
    /* Exposure tick in microseconds per mode, capture and live. Type 4 gives the line time instead:
     * tick = lineBaseUs + width * linePerPixelUs. */
    double tickUs[TVR_MODE_COUNT];
    double liveTickUs[TVR_MODE_COUNT];
    double lineBaseUs;
    double linePerPixelUs;
} StelmarCameraType;

/* The row of a model name, or null. */
const StelmarCameraType* stelmar_type_by_model(const char* model);
/* The row of a (type, subtype) pair, or null. */
const StelmarCameraType* stelmar_type_by_number(int32_t type, int32_t subtype);
/* Row count and row i (null outside). */
int32_t stelmar_type_count(void);
const StelmarCameraType* stelmar_type_at(int32_t i);
/* Tick length in microseconds of a mode (live or capture) and, for type 4, an image width; 0 when the mode
 * is not supported. */
double stelmar_tick_us(const StelmarCameraType* t, tvrAcqMode mode, int32_t live, int32_t width);
/* Rounded conversions; 0 for an unsupported mode. ms * 1000 / tick, ticks * tick / 1000. */
uint32_t stelmar_ms_to_ticks(const StelmarCameraType* t, uint32_t ms, tvrAcqMode mode, int32_t live, int32_t width);
uint32_t stelmar_ticks_to_ms(const StelmarCameraType* t, uint32_t ticks, tvrAcqMode mode, int32_t live, int32_t width);
/* Shots of a scan mode (7 -> 4, 8 -> 9, 9 -> 16, 10 -> 36), 1 for the others. */
int32_t stelmar_mode_shots(tvrAcqMode mode);
/* Byte offset of a scan mode's table in tvrScannerPositions, 0 for the others. */
int32_t stelmar_mode_table_offset(tvrAcqMode mode);

#ifdef __cplusplus
}
#endif

#endif
