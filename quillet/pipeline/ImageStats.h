#pragma once
// Histogram statistics, grid sums, look-up table application, bit-depth conversions, copies, image
// accumulation, decimated sub-images, the buffer plan of a processing step list and test image output.
// Planes are row-major; where a routine takes bits, 8 or fewer means bytes and more 16-bit words.
// Samples at or above a histogram's bin count are counted in its top bin.

#include <cstdint>

#include "quillet/api/QuilletRecords.h"

// Any output may be null; nothing happens when all four are. The 1 % limits, the mean, and the upper
// limit exceeded by the fraction x of the pixels (only for 0 < x <= 1).
void wert1_99_mw(const void* image, int width, int height, int bits, int* lower, int* upper, double* mean,
                 int* upperFraction, double x);
// Per Bayer channel (2 x row parity + column parity): 1 % upper limit, mean, mean of reciprocals.
void wert99_kanaele(const void* image, int width, int height, int bits, int upper[4], double mean[4],
                    double meanReciprocal[4]);
void histogramm_nk(const void* image, int rowLength, int rowEnd, int bytesPerSample, int firstColumn, int firstRow,
                   int columnStep, int rowStep, uint64_t* bins, int binCount, long long* samples);
// Largest index whose cumulated count from the top reaches the threshold (-1 and the total if never).
void sucho_hist(uint64_t threshold, const uint64_t* bins, int binCount, int* index, uint64_t* cumulated);
// Smallest index whose cumulated count from 0 reaches the threshold (binCount if never).
void suchu_hist(uint64_t threshold, const uint64_t* bins, int binCount, int* index, uint64_t* cumulated);
double mw_hist(const uint64_t* bins, int binCount, double total);
double mw_1_hist(const uint64_t* bins, int binCount, double total);
void summe_nk(const void* image, int rowLength, int bytesPerSample, int firstColumn, int firstRow, int columnEnd,
              int rowEnd, int columnStep, int rowStep, double* sum, long long* samples);

// table[input] for the pixels of one channel; the table has 2^bits entries (256 for bytes); `output`
// may be `image`.
void anwendung_lut(const void* image, int width, int height, int bits, int channel, const uint16_t* table,
                   void* output);
void img8_img16(const uint8_t* image, int width, int height, const uint16_t table[256], uint16_t* output);
void wandel16_8(const uint16_t* image, int width, int height, int shift, uint8_t* output);
void spalten_mittelwert(const uint16_t* image, int width, int rows, uint16_t* output);
void kopieren(const uint16_t* source, int width, int height, uint16_t* output);
void kopieren_h(int field, const uint16_t* fieldFrame, int rowLength, int fullHeight, uint16_t* output);
void byteswap(const uint16_t* source, int width, int height, uint16_t* output);
void bild_summ(uint32_t* sums, int* counter, const uint16_t* image, int width, int height);
void bild_mw(const uint32_t* sums, int counter, uint8_t* image, int width, int height);
// Output rows are the output width long.
void teilbild(const uint16_t* image, int width, int height, int columnFactor, int rowFactor, uint16_t* output,
              int maxWidth, int maxHeight);
void teilbilddim(int width, int height, int columnFactor, int rowFactor, int* outWidth, int* outHeight);
void rohteilbild(const void* image, int width, int height, int bytesPerSample, int columnFactor, int rowFactor,
                 void* output, int maxWidth, int maxHeight);
void rohteilbilddim(int width, int height, int* columnFactor, int* rowFactor, int* outWidth, int* outHeight);

// Buffer plan of n steps from their classes (1..3 raw, 4 interpolation, 5 colour, 6 grey display,
// 7 colour display, 8 raw noise, 9 colour noise): plan[k] for k = 0..n names the image step k writes
// (1 input, 2 output, 3/4 grey work images, 5/6 colour work images). 0, or 1 when it cannot be planned.
int bild_speicher(const int* classes, int n, int inPlace, int* plan);
// The earlier form: plans the nRaw raw steps only (plan[0 .. nRaw]) by the same rules, with the number of
// interpolations given. 0, or 1 for more than one interpolation, in place with fewer than two raw steps, or
// arguments out of range.
int bild_speicher0(const int* classes, int nRaw, int nInterpolations, int inPlace, int* plan);

// Test files in "./Quillet_Testfiles/"; the writer's result.
int testausgaberoh(const void* raw, int width, int height, int bytesPerSample, int columnFactor, int rowFactor,
                   int fileNumber);
int testausgabebild(const QLET_IMAGE* image, int columnFactor, int rowFactor, int fileNumber);
