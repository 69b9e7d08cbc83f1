#pragma once
// Raw factors: a gain and an offset per Bayer channel (2 x row parity + column parity) on 16-bit frames,
// and on 8-bit codes that are expanded to the sensor range at the same time; a single factor for a grey
// plane. Results are limited to 0..2^bits - 1. Caller tables (`luts`, `lutLength` doubles each: one for
// the monochrome forms, four for the colour forms) are used only when all are present and at least
// 2^bits long; their index is clamped to the table.

#include <cstdint>

void rohfaktorlutm(const double* const* luts, int lutLength, double factor, int offset, const uint16_t* raw,
                   int stride, int height, int bits, int x0, int y0, int w, int h, int sx, int sy, uint16_t* out,
                   int W, int H);
void rohfaktorlutc(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                   const uint16_t* raw, int stride, int height, int bits, int x0, int y0, int w, int h, int sx, int sy,
                   uint16_t* out, int W, int H);
void rohfaktorlut(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                  const uint16_t* raw, int stride, int height, int bits, int x0, int y0, int w, int h, int sx, int sy,
                  uint16_t* out, int W, int H, int monochrome);
void rohfaktor(const double factor[4], const int offset[4], const uint16_t* raw, int stride, int height, int bits,
               int x0, int y0, int w, int h, int sx, int sy, uint16_t* out, int W, int H, int monochrome);
// One field (1: even sensor rows, channels 0 and 1; 0: odd rows, channels 2 and 3) of a field frame.
void rohfaktorlut_h(int field, const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                    const uint16_t* raw, int stride, int height, int bits, int x0, int y0, int w, int h, int sx,
                    int sy, uint16_t* out, int W, int H);
void rohfaktor_h(int field, const double factor[4], const int offset[4], const uint16_t* raw, int stride, int height,
                 int bits, int x0, int y0, int w, int h, int sx, int sy, uint16_t* out, int W, int H);

// 8-bit codes of reduce-8 mode 0..6 expanded to `sensorBits`; the offset is added after the scaling.
void rohfaktor8m(const double* const* luts, int lutLength, double factor, int offset, const uint8_t* raw, int stride,
                 int height, int codeBits, int sensorBits, int x0, int y0, int w, int h, int sx, int sy, uint16_t* out,
                 int W, int H, int reduce8Mode);
void rohfaktor8c(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                 const uint8_t* raw, int stride, int height, int codeBits, int sensorBits, int x0, int y0, int w, int h,
                 int sx, int sy, uint16_t* out, int W, int H, int reduce8Mode);
void rohfaktor8(const double* const* luts, int lutLength, const double factor[4], const int offset[4],
                const uint8_t* raw, int stride, int height, int codeBits, int sensorBits, int x0, int y0, int w, int h,
                int sx, int sy, uint16_t* out, int W, int H, int reduce8Mode, int monochrome);
// Writes each result at the sensor pixel's own row and column of `out`, whose rows are `stride` long.
void rohfaktor8_h(int field, const double factor[4], const int offset[4], const uint8_t* raw, int stride, int height,
                  int codeBits, int sensorBits, int x0, int y0, int w, int h, uint16_t* out, int reduce8Mode);
// Mode 4 frames: two 6-bit codes per 16-bit word become one code per byte, in place.
void wandel12_16(uint16_t* words, long long count);

void faktor(double factor, const uint16_t* grey, int stride, int height, int bits, int x0, int y0, int w, int h,
            int sx, int sy, uint16_t* out, int W);
