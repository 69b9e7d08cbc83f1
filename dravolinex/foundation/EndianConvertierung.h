#pragma once

// In-place byte order conversion for the readers of camera and file buffers. All are thread-safe on distinct
// data.

// Swaps the two bytes of each of the n values; n below 1 does nothing. Returns 1.
int EndianConvertierungShortVektor(int n, unsigned short* values);
// Swaps the two bytes of *value. Returns 0.
int EndianConvertierungShort(unsigned short* value);
// Reverses the first four bytes at value (a 32-bit integer, whatever the width of long). Returns 0.
int EndianConvertierungLong(long* value);
// Reverses the four bytes of *value. Returns 0.
int EndianConvertierungFloat(float* value);
// Reverses the eight bytes of *value. Returns 0.
int EndianConvertierungDouble(double* value);
