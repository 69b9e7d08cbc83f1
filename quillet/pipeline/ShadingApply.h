#pragma once
// Shading: preparation of white references, the gain map (unsigned, 4096 = 1.0) and offset map (signed,
// added after the gain) from black and white references, and their application to raw frames of 16-bit
// samples or 8-bit codes, optionally through caller look-up tables of doubles. Free functions on the
// caller's thread; they check no pointers (the pipeline validates areas against frames and maps).
//
// Tables: `luts` holds one table (monochrome forms) or four (colour and field forms, one per Bayer
// channel 2 x row parity + column parity), each `lutLength` doubles; they are used only when all are
// present and at least 2^bits long, and are indexed by the raw value clamped to the table.

#include <cstddef>
#include <cstdint>

void subtraktion(uint16_t* white, const uint16_t* black, size_t count);
void subtraktion_z(uint16_t* white, const uint16_t* black, const uint16_t* profile, int width, int height, int unused,
                   long exposureWhite, long exposureBlack, long exposureProfile, int bits);
void shading0w(const uint16_t* white, int width, int height, const int target[4], const double factor[4],
               uint16_t* gain);
void shading0b(int oneRow, const uint16_t* blackA, const uint16_t* blackB, int width, int height, long exposureA,
               long exposureB, double noiseA, double noiseB, long exposure, int16_t* offset);
void shading0bw(int oneRow, const uint16_t* blackA, const uint16_t* blackB, const uint16_t* white, int width,
                int height, long exposureA, long exposureB, double noiseA, double noiseB, long exposure,
                const int target[4], const double factor[4], uint16_t* gain, int16_t* offset);

void shadinglutm(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                 int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int sy, const uint16_t* gain,
                 const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H);
void shadinglutc(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                 int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int sy, const uint16_t* gain,
                 const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H);
void shadinglut(const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset, int stride,
                int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int sy, const uint16_t* gain,
                const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H, int monochrome);
void shading(const uint16_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits, int x0, int y0,
             int w, int h, const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out,
             int W, int H, int monochrome);
// One field: field 1 the even sensor rows, field 0 the odd ones, stored one after the other in `raw`.
void shadinglut_h(int field, const double* const* luts, int lutLength, const uint16_t* raw, int xOffset, int yOffset,
                  int stride, int frameHeight, int bits, int x0, int y0, int w, int h, int sx, int sy,
                  const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W,
                  int H);
void shading_h(int field, const uint16_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits, int x0,
               int y0, int w, int h, int sx, int sy, const uint16_t* gain, const int16_t* offset, int mapWidth,
               int mapHeight, uint16_t* out, int W, int H);

// Expansion table of 8-bit codes into 0..max; `table` (optional, `tableLength` doubles, used when it
// has more than max entries) maps the expanded value once more.
void fill_lut8(int reduce8Mode, int codeBits, const double* table, int tableLength, int32_t out[256], int max);

// 8-bit frames: max = 2^max(bits, 8) - 1; `codeBits` are the bits of the codes.
void shading8m(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
               int frameHeight, int bits, int codeBits, int reduce8Mode, int x0, int y0, int w, int h, int sx, int sy,
               const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H);
void shading8c(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
               int frameHeight, int bits, int codeBits, int reduce8Mode, int x0, int y0, int w, int h,
               const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H);
void shading8(const double* const* luts, int lutLength, const uint8_t* raw, int xOffset, int yOffset, int stride,
              int frameHeight, int bits, int codeBits, int reduce8Mode, int x0, int y0, int w, int h, int sx, int sy,
              const uint16_t* gain, const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H,
              int monochrome);
void shading8_h(int field, const uint8_t* raw, int xOffset, int yOffset, int stride, int frameHeight, int bits,
                int codeBits, int reduce8Mode, int x0, int y0, int w, int h, const uint16_t* gain,
                const int16_t* offset, int mapWidth, int mapHeight, uint16_t* out, int W, int H);
