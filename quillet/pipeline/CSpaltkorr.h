#pragma once
// Column offset correction: the reference rows of a sensor that receive no light show each column's offset;
// every column is shifted so that its mean over those rows becomes 100, and a window of the corrected frame is
// written into a target. Free functions on the caller's thread; the scratch they need is kept per thread and
// grows only when a wider frame comes, so steady-state frames allocate nothing.

#include <cstdint>
#include <cstdio>

// The reference rows and the smoothing width of one camera, also kept in files as 92 little-endian bytes:
// 40 row numbers (16-bit), count-1, count-2 and the smoothing width (32-bit signed each). Group 1 is the
// first count-1 rows, group 2 the next count-2.
class CSpaltkorr {
public:
    static constexpr int kRows = 40;
    static constexpr int kRecordBytes = 92;

    // Group 1 = rows 1 to 12 without row 6, group 2 empty, no smoothing.
    CSpaltkorr();

    // write 0 reads the 92 bytes from `file`, otherwise writes them. 0 when all 92 bytes were transferred;
    // 1 for a null file, a short read or write, or a record whose counts are negative or add up to more than
    // 40 or whose smoothing width is negative (the state is then unchanged).
    int feinaus(int write, FILE* file);
    // The same on a byte record: decode gives 1 (state unchanged) for a short or invalid record.
    int decode(const uint8_t* bytes, long length);
    void encode(uint8_t bytes[kRecordBytes]) const;

    uint16_t rows[kRows];
    int32_t count1;
    int32_t count2;
    int32_t smoothing;
};
static_assert(sizeof(CSpaltkorr) == CSpaltkorr::kRecordBytes, "the record is kept as 92 bytes");

// The whole correction of `frame` (width x height, `bits` per sample; 8-bit codes through the expansion table
// of `lutCode` when it is not 0) into `target`: the window from column x and row y, at most targetWidth x
// targetHeight, rows packed at the number of columns written. Output samples are 16-bit for frames of 9 bits
// or more and for lut codes, else 8-bit. 0; 2 for missing pointers, an empty frame, bits outside 1 to 16 or a
// window start outside the frame (nothing is written then).
int spaltenkorrektur(const void* frame, int width, int height, int bits, int x, int y, int lutCode, void* target,
                     int targetWidth, int targetHeight, int targetBits, const CSpaltkorr* correction);

// Per column the sum of the listed rows that lie below height (8-bit values through `lut`, 256 entries, when
// given); `used` is the number of rows summed. Sums are 0 and used 0 when no row qualifies.
void spaltensumme1(const void* frame, int width, int height, int bytesPerSample, const unsigned short* rows, int nRows,
                   unsigned long* sums, int* used, const long* lut);
// The correction curve: per column 100 minus the mean of both groups, smoothed once when `smoothing` is 2 or
// more, truncated towards zero; all zeros when both groups are empty.
void spaltensumme2(int width, const unsigned long* sums1, int used1, const unsigned long* sums2, int used2,
                   int smoothing, long* curve);
// Writes the corrected window (see spaltenkorrektur); `lut` marks a frame of 8-bit codes.
void spaltenkorrektur1(const void* frame, int width, int height, int bits, int x, int y, const long* lut, void* target,
                       int targetWidth, int targetHeight, int targetBits, const long* curve);
// The three cases of the window: `columns` x `rows` samples from (x, y) of a frame `width` samples wide,
// each plus curve[column] and limited to 0 ... maxValue.
void spaltenkorrektur16(const uint16_t* frame, int width, int x, int y, int columns, int rows, const int32_t* curve,
                        int maxValue, uint16_t* target);
void spaltenkorrektur8(const uint8_t* frame, int width, int x, int y, int columns, int rows, const int32_t* curve,
                       int maxValue, uint8_t* target);
void spaltenkorrektur8_16(const uint8_t* frame, int width, int x, int y, int columns, int rows, const long* lut,
                          const int32_t* curve, int maxValue, uint16_t* target);

// The mean of all reference pixels of both groups into both outputs (0 when there are none).
void get_add(int width, const unsigned long* sums1, int used1, double* mean, const unsigned long* sums2, int used2,
             double* mean2);

// Smoothing of a curve of n values with windows of width w (half width w / 2, limited so that every window lies
// inside the curve); a curve shorter than 3 is copied. `in` and `out` must differ.
void glaett(const double* in, double* out, int n, int w);
// Copies when w is below 3 or passes is 0 or less, otherwise smooths `passes` times into `out`.
void glaett(const double* in, double* out, int n, int w, int passes);
