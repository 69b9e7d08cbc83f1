#pragma once
// The camera library's own demosaicing of 16-bit Bayer mosaics into three 16-bit planes: bilinear
// (step code 30), colour difference with bilinear border strips (step code 31), the line kernel of
// the high-frame-rate readouts, the border repair after a library interpolation and the reduced image
// of one pixel per 2 x 2 cell. All write into caller planes, keep no state and report no errors; frames
// narrower or lower than 2 samples are left untouched.
//
// Bayer type 0..3 (the image record's Bayer code minus 1), colours of the top-left cell:
//   0: G R / B G   1: R G / G B   2: G B / R G   3: B G / G R

#include <cstdint>

#include "quillet/pipeline/PlanarView.h"

// Shifting the origin one column right maps the Bayer type by folge_x, transposing by folge_s.
extern const int folge_x[4];
extern const int folge_s[4];
// Border strip widths of step code 31: top rows, bottom rows, left columns, right columns.
extern const int ra_ob, ra_un, ra_li, ra_re;

void farbbild1(int bayerType, const uint16_t* raw, int width, int height, int bits, uint16_t* red, uint16_t* green,
               uint16_t* blue);
void farbbild(int bayerType, const uint16_t* raw, int width, int height, int bits, uint16_t* red, uint16_t* green,
              uint16_t* blue);
void farbbild_p(int bayerType, uint16_t* const* raw, int width, int height, uint16_t* const* red,
                uint16_t* const* green, uint16_t* const* blue);
void farbbild_pc(const CBILD& raw, const CBILD& colour, int bayerType);
// Runs only on raw views of 2 bytes per sample.
void farbbild_w(const CBILD& raw, const CBILD& colour, int bayerType);
// Recomputes the four border strips; flag 0 bilinear, otherwise colour difference.
void farbbildhfr_raender(int bayerType, const uint16_t* raw, int width, int height, int bits, uint16_t* red,
                         uint16_t* green, uint16_t* blue, int flag);
void farbbild_raender(int bayerType, const uint16_t* raw, int width, int height, int bits, uint16_t* red,
                      uint16_t* green, uint16_t* blue, int flag);

// Line phase: 0 blue at even positions, 1 blue at odd, 2 red at even, 3 red at odd; green elsewhere.
void farbzeile(const uint16_t* prev, const uint16_t* cur, const uint16_t* next, int rawWidth, int startColumn,
               int step, int phase, uint16_t* red, uint16_t* green, uint16_t* blue, int outWidth);
void gruenzeile0_w(const uint16_t* cur, const uint16_t* neighbour, int width, int notGreen0, uint16_t* green);
void gruenzeile_w(const uint16_t* prev, const uint16_t* cur, const uint16_t* next, int width, int notGreen0,
                  uint16_t* green);

void farbbildhfr1(int bayerType, const uint16_t* raw, int rawWidth, int rawHeight, int bits, int startColumn,
                  int step, int rowFactor, uint16_t* red, uint16_t* green, uint16_t* blue, int outWidth,
                  int outHeight);
void farbbildhfr(int bayerType, const uint16_t* raw, int rawWidth, int rawHeight, int bits, int startColumn,
                 int step, int rowFactor, uint16_t* red, uint16_t* green, uint16_t* blue, int outWidth,
                 int outHeight, int flag);
// border: {top rows, bottom rows, left columns, right columns}.
void farbbildhfr_rand(int bayerType, const uint16_t* raw, int rawWidth, int rawHeight, int bits, int startColumn,
                      int step, int rowFactor, uint16_t* red, uint16_t* green, uint16_t* blue, int outWidth,
                      int outHeight, const int border[4]);

void farbbildk(int bayerType, const uint16_t* raw, int rawWidth, int rawHeight, int bits, int firstColumn,
               int firstRow, int areaWidth, int areaHeight, int columnFactor, int rowFactor, uint16_t* red,
               uint16_t* green, uint16_t* blue, int outWidth);
// 0 with the output size of a sub-sampled area, 1 for an area that does not fit.
int bildgroesse(int fullWidth, int fullHeight, int firstColumn, int firstRow, int areaWidth, int areaHeight,
                int columnFactor, int rowFactor, int* outWidth, int* outHeight);
