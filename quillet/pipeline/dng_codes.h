#pragma once
// The DNG files' sample coding, shared by the writer and the reader: a 14-bit sample v is stored as the
// 8-bit code floor(2 sqrt(v) + 0.5), limited to 255, and a code c stands for floor(c^2 / 4).

#include <cstddef>
#include <cstdint>

constexpr unsigned kDngMaxSample = 16383;

// The 16384 codes, index = sample.
const uint8_t* dng_code_table();

// codes[i] := the code of sample i (samples read as little-endian 16-bit words at samples + 2i, any
// alignment); samples above 16383 give 255. codes may be the samples' own bytes: code i is written
// after sample i is read and lies at or before its first byte.
void dng_compress(unsigned char* codes, const unsigned char* samples, size_t n);

// Expands n codes in place into n 16-bit values (buffer holds 2n bytes), from the last to the first.
void dng_expand_codes(unsigned char* buffer, size_t n);
