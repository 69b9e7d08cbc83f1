#pragma once

// Storage of the image planes (image buffer and source image): the C allocator, through one hook that
// tests replace to count blocks or to refuse one. Blocks are released with std::free.

#include "platform/vimage/vImage.h"

#include <cstddef>

// A plane without storage.
inline constexpr vImage_Buffer kImgLibNoPlane{nullptr, 0, 0, 0};

using ImgLibAllocateProc = void* (*)(size_t bytes);

// Installs proc (null: malloc) and answers the one it replaces. Not to be called while planes are
// being allocated on other threads.
ImgLibAllocateProc ImgLibSetAllocator(ImgLibAllocateProc proc);
// A block of bytes, or null; bytes of 0 answer null.
void* ImgLibAllocate(size_t bytes);
// count × size + extra bytes, or null when that overflows or cannot be had.
void* ImgLibAllocateArray(size_t count, size_t size, size_t extra);
