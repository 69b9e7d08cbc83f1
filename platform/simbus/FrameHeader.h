#pragma once

#include "platform/simbus/Export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace simbus {

// What a camera frame header says about its frame. The encoder stores what the header
// version can carry and leaves the rest out (a version without a region keeps no region).
struct FrameHeaderFields {
    int version = 12;        // 3..17; others get only the marker, version and length words
    int lengthWords = 64;    // header length in 16-bit words (at least 20, 54 for version 12)
    uint64_t frameValue = 0; // frame counter
    uint64_t exposure = 0;
    uint64_t exposureFine = 0;  // version 16 only
    bool exposure40Bit = false; // version 16: exposure * 1791 + fine as one 40-bit count (flags bit 9)
    int roiX = 0, roiY = 0, roiWidth = 0, roiHeight = 0; // versions 12 and 14
    // Colour phase as the reading library numbers it (1..3, 4 in version 4; version 8 0..3;
    // version 17 0..3 where 0 means a 12-bit frame) and whether the pixels are 8-bit. For 8-bit pixels the
    // library reads the phase as its reduce-8 mode (2: the top eight bits, which the cameras send).
    int phase = 0;
    bool eightBit = false;
    int frameIndex = 0; // versions 5, 9 (one bit) and 17 (three bits)
    bool sequenceFlag = false;
    int sequenceKind = 0;
    std::array<uint8_t, 64> cameraData{}; // version 12: bytes 44..107
};

// Writes the header into `out` (lengthWords * 2 bytes are used; `out` must have that room).
// Returns the bytes written.
SIMBUS_API size_t encodeFrameHeader(const FrameHeaderFields& f, uint8_t* out, size_t room);
SIMBUS_API std::vector<uint8_t> encodeFrameHeader(const FrameHeaderFields& f);

} // namespace simbus
