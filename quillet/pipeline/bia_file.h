#pragma once
// ".bia" test image files: a 32-byte header of sixteen little-endian 16-bit words (width, height,
// bytes per pixel, colour flag, twelve zeros), then the pixels row by row from the top; colour rows
// as blue, green, red rows.
//
// Results: 0 written, 1 nothing to write (or no path), 2 the file cannot be created, 3 a write or the
// close failed.

#include "quillet/api/QuilletRecords.h"

// Writes a grey, colour or DIB record (1 for any other kind, a missing plane or an empty size).
int testfile(const char* path, const QLET_IMAGE* image);
int bildspeich_grau(const char* path, const unsigned char* plane, int width, int height, int bytesPerPixel);
int bildspeich_farb(const char* path, const unsigned char* red, const unsigned char* green,
                    const unsigned char* blue, int width, int height, int bytesPerSample);
// `dib` is a bottom-up BGR bitmap with rows padded to 4 bytes.
int bildspeich_dib(const char* path, const unsigned char* dib, int width, int height);
// A grey image from a table of `height` row pointers.
int bildspeich_graup(const char* path, void** rows, int width, int height, int bytesPerPixel);
