#pragma once
// The header a camera writes at the start of a raw frame: 16-bit little-endian words, many of them carrying
// one byte in their low half; the pixels follow directly behind the header's length in words.

#include <cstdint>

// The bytes of a header as they lie in the frame buffer (only as many as the buffer holds may be read).
struct HEADER3 {
    uint8_t bytes[108];
};

// Words 0..2: the raw-frame mark, the version (low byte) and the length in words.
constexpr uint16_t kRawFrameMark = 0xFFFF;
constexpr int kHeaderCameraDataOffset = 44;
constexpr int kHeaderCameraDataBytes = 64;

class CHeader {
public:
    CHeader() = default;

    long frameValue = 0;
    long exposure = 0;
    long exposureFine = 0;
    // Before a frame is read: the running acquisition's read region and frame bits, which a header that
    // does not carry them leaves as they are.
    int roiX = 0;
    int roiY = 0;
    int roiWidth = 0;
    int roiHeight = 0;
    int pixelBits = 0;
    int sequenceFlag = 0;
    int sequenceKind = 0;
    int frameIndex = 0;
};

// Decodes a header of versions 3..17 (other versions: only the length) from `bytes` bytes of frame data.
// `phase` is set when the version carries a colour phase; the 64 camera bytes of version 12 go to
// `cameraData` (when not null). The header length in words, or -1 when the buffer does not hold the words
// the version reads or the length the header declares (nothing is written then).
long decode_frame_header(const uint8_t* frame, uint64_t bytes, CHeader* decoded, int* phase,
                         uint8_t cameraData[kHeaderCameraDataBytes]);
