/* The Stelmar camera type table. The simulated cameras' ticks: one microsecond units in full resolution,
 * the binned and subsampled forms read out faster and tick in shorter units (the camera scales them), and
 * live runs with the same tick. */
#include "stelmar/StelmarTypes.h"

#include <math.h>
#include <string.h>

#define M(m) (1u << (m))
#define PLAIN (M(0) | M(1) | M(2) | M(3))
/* Entries 4 to 6 are 0, and none of the rows' masks has those bits, so stelmar_tick_us rejects
   such modes before it reads the array. */
#define TICKS {1.0, 1.0, 1.0, 1.0, 0, 0, 0, 1.0, 1.0, 1.0, 1.0}

/* Lookups hand out pointers into this static table, so they stay valid for the whole run and must
   not be freed. Each (type, subtype) pair must stay unique, because a search by number stops at
   the first match. */
static const StelmarCameraType kTypes[] = {
    /* model             type sub colour modes                              cooling */
    {"OrvantaT100",      2,   1,  1,     PLAIN | M(7) | M(8) | M(9) | M(10), 0x60, TICKS, TICKS, 0, 0},
    {"OrvantaT121",      3,   1,  0,     PLAIN | M(9) | M(10),               0x60, TICKS, TICKS, 0, 0},
    {"OrvantaT122",      2,   2,  1,     PLAIN | M(7) | M(8) | M(9) | M(10), 0x60, TICKS, TICKS, 0, 0},
    {"Orvanta T106",     2,   3,  1,     PLAIN | M(7) | M(8) | M(9) | M(10), 0x60, TICKS, TICKS, 0, 0},
    {"OrvantaT102",      1,   2,  1,     PLAIN,                              0,    TICKS, TICKS, 0, 0},
    {"Orvanta T105",     1,   3,  0,     M(0),                               0,    TICKS, TICKS, 0, 0},
    /* One line's readout: 10 us plus 12.5 ns a pixel. */
    {"Orvanta Drell",    4,   1,  1,     PLAIN,                              0,    TICKS, TICKS, 10.0, 0.0125},
};

int32_t stelmar_type_count(void) {
    return (int32_t)(sizeof kTypes / sizeof kTypes[0]);
}

const StelmarCameraType* stelmar_type_at(int32_t i) {
    return i >= 0 && i < stelmar_type_count() ? &kTypes[i] : NULL;
}

const StelmarCameraType* stelmar_type_by_model(const char* model) {
    if (!model)
        return NULL;
    for (int32_t i = 0; i < stelmar_type_count(); ++i)
        if (strcmp(kTypes[i].model, model) == 0)
            return &kTypes[i];
    return NULL;
}

const StelmarCameraType* stelmar_type_by_number(int32_t type, int32_t subtype) {
    for (int32_t i = 0; i < stelmar_type_count(); ++i)
        if (kTypes[i].type == type && kTypes[i].subtype == subtype)
            return &kTypes[i];
    return NULL;
}

double stelmar_tick_us(const StelmarCameraType* t, tvrAcqMode mode, int32_t live, int32_t width) {
    /* The range check comes before the mask test, since a shift by a negative or too large mode is
       undefined. */
    if (!t || mode < 0 || mode >= TVR_MODE_COUNT || !(t->modes & M(mode)))
        return 0;
    /* Type 4 ignores the tick arrays: a width of 1920 gives 10 + 1920 * 0.0125 = 34 us. A width of
       0 or less gives 0, which the conversions pass on as 0. */
    if (t->type == 4)
        return width > 0 ? t->lineBaseUs + (double)width * t->linePerPixelUs : 0;
    return live ? t->liveTickUs[mode] : t->tickUs[mode];
}

/* Converting a double outside the target's range is undefined in C, so large values saturate, and
   the negated test sends NaN to 0 as well. Halves round up: 2.5 gives 3. */
static uint32_t roundToU32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return (uint32_t)floor(v + 0.5);
}

uint32_t stelmar_ms_to_ticks(const StelmarCameraType* t, uint32_t ms, tvrAcqMode mode, int32_t live, int32_t width) {
    const double tick = stelmar_tick_us(t, mode, live, width);
    /* At the 34 us tick of width 1920, 100 ms is 100000 / 34 = 2941.2, stored as 2941. Testing the
       tick first avoids a division by zero. */
    return tick > 0 ? roundToU32((double)ms * 1000.0 / tick) : 0;
}

uint32_t stelmar_ticks_to_ms(const StelmarCameraType* t, uint32_t ticks, tvrAcqMode mode, int32_t live, int32_t width) {
    const double tick = stelmar_tick_us(t, mode, live, width);
    /* Short exposures can vanish: at a 1 us tick, 499 ticks give 0 ms and 500 give 1. */
    return tick > 0 ? roundToU32((double)ticks * tick / 1000.0) : 0;
}

int32_t stelmar_mode_shots(tvrAcqMode mode) {
    switch (mode) {
    case TVR_MODE_SCAN4: return 4;
    case TVR_MODE_SCAN9: return 9;
    case TVR_MODE_SCAN16: return 16;
    case TVR_MODE_SCAN36: return 36;
    default: return 1;
    }
}

int32_t stelmar_mode_table_offset(tvrAcqMode mode) {
    switch (mode) {
    case TVR_MODE_SCAN4: return TVR_SCANNER_TABLE4;
    case TVR_MODE_SCAN9: return TVR_SCANNER_TABLE9;
    case TVR_MODE_SCAN16: return TVR_SCANNER_TABLE16;
    case TVR_MODE_SCAN36: return TVR_SCANNER_TABLE36;
    default: return 0;
    }
}
