#pragma once
// Compressed frames the camera delivers in place of raw ones.

#include "quillet/api/QuilletRecords.h"

#include <cstdint>

// A frame that begins with the bytes 0xFF 0xD8.
bool is_jpeg_frame(const void* frame, uint64_t frameBytes);
// Copies a compressed frame into the caller image's grey plane (type 1) or else its green plane: at most the
// frame's bytes and at most width x height bytes. The bytes copied (0 without a plane).
uint64_t copy_jpeg_frame(const void* frame, uint64_t frameBytes, QLET_IMAGE* target);
