#pragma once
// Colour matrices on three 16-bit planes (red, green, blue): a fixed-point 3 x 3 matrix with channel
// factors, the same into a 24-bit display image, a floating-point 3 x 6 matrix with the cross terms
// R G / S, R B / S, G B / S (S = R + G + B), a 3 x 3 matrix on the 2 x 2 cells of a raw mosaic, and
// matrix products. Results are limited to 0..2^bits - 1 unless said otherwise.

#include <cstdint>

// An entry count (18) and the eighteen doubles of a 3 x 6 matrix: m[0..8] the linear part row by row,
// m[9 + i], m[12 + i], m[15 + i] the R G / S, R B / S and G B / S terms of output channel i.
struct Matrix {
    int32_t n;
    double m[18];
};

struct Matrix9 {
    double m[9];
};

// Output columns x0 + k * sx for k < min(W, w / sx), rows y0 + n * sy for n < min(H, h / sy);
// output row n starts at n x W.
void convert_9f(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int height, int bits,
                int x0, int y0, int w, int h, int sx, int sy, const double factor[3], const double m[9],
                uint16_t* outRed, uint16_t* outGreen, uint16_t* outBlue, int W, int H);
// As convert_9f, each result through its 256-entry display table (index limited to 255), into a
// bottom-up image of blue, green, red bytes with rows padded to a multiple of 4 bytes.
void convert_9f_dib(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int height,
                    int bits, int x0, int y0, int w, int h, int sx, int sy, const double factor[3], const double m[9],
                    const uint8_t* table0, const uint8_t* table1, const uint8_t* table2, uint8_t* dib, int W, int H);
void convert_18(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int height, int bits,
                int x0, int y0, int w, int h, int sx, int sy, const double m[18], uint16_t* outRed,
                uint16_t* outGreen, uint16_t* outBlue, int W, int H);
// In place, limited to 0..16383.
void ConvertColors(uint16_t* red, uint16_t* green, uint16_t* blue, long long count, const Matrix* matrix);
// matrix becomes m9 x matrix; its count stays.
void ConvertColorspace(Matrix* matrix, Matrix9 m9);
void convert(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
             const double m18[18], const double m9[9], uint16_t* outRed, uint16_t* outGreen, uint16_t* outBlue);
// The matrix on every whole 2 x 2 cell; green mode 1 keeps each green site's own green, otherwise both
// greens take the result of their mean. Samples outside whole cells are copied.
void convert_9roh(const uint16_t* raw, int width, int height, int bits, int bayerType, const double m[9],
                  int greenMode, uint16_t* out);
// result = P x Q; result may be P or Q.
void matrix9_matrix9(const double P[9], const double Q[9], double result[9]);
// result = P x O, cross terms included; result may share storage with P.
void matrix9_matrix18(const double O[18], const double P[9], double result[18]);
