// The camera frame header, versions 3 to 17. The bytes come from the camera: nothing is read beyond the
// frame buffer.
#include "quillet/api/CHeader.h"
#include "quillet/api/CKamera.h"

#include <cstring>

namespace {

// Reads the frame as 16-bit little-endian words without a bounds check, so the decoder must
// compare the buffer size with lastWordRead before it asks for anything past word 2.
class Words {
public:
    explicit Words(const uint8_t* p) : p_(p) {}
    uint32_t word(int n) const { return uint32_t(p_[2 * n]) | uint32_t(p_[2 * n + 1]) << 8; }
    uint32_t B(int n) const { return p_[2 * n]; }
    // An 18-bit value: bits 0-7 from the low byte of word n, bits 8-17 from the low ten bits of
    // word n + 1. Words 0x0034 and 0x0102 give 0x10234.
    uint32_t P(int n) const { return ((word(n + 1) & 0x3FF) << 8) + B(n); }
    uint32_t T(int n) const { return (B(n + 2) << 16) + (B(n + 1) << 8) + B(n); }

private:
    const uint8_t* p_;
};

// The highest word each version reads (its fixed fields); unknown versions read only words 0..2.
int lastWordRead(int version) {
    // The decoder's buffer check rests on these numbers, so a version that is made to read a
    // further word needs a higher one here. Version 5 reads T(15), which reaches word 17.
    switch (version) {
    case 3:
    case 9:
        return 16;
    case 4:
        return 12;
    case 5:
    case 6:
    case 7:
    case 11:
    case 15:
        return 17;
    case 8:
    case 10:
    case 14:
        return 18;
    case 12:
        return (kHeaderCameraDataOffset + kHeaderCameraDataBytes) / 2 - 1;
    case 13:
        return 16;
    case 16:
    case 17:
        return 19;
    default:
        return 2;
    }
}

// Versions 11 and 16: flags bits 1-2 name the phase of 8-bit frames, 0 a 14-bit frame.
void phaseOfBits12(uint32_t flags, CHeader& h, int& phase) {
    // Flags 0x4 put 2 into these bits, which the table turns into phase 3. For 0 the phase keeps
    // the value it came in with.
    const uint32_t a = (flags >> 1) & 3;
    if (a == 0) {
        h.pixelBits = 14;
        return;
    }
    static constexpr int kPhase[4] = {0, 1, 3, 2};
    phase = kPhase[a];
    h.pixelBits = 8;
}

// Versions 12 and 14.
void decodeRegionHeader(const Words& w, uint32_t flags, CHeader& h, int& phase) {
    h.frameValue = long(w.P(6));
    h.exposure = long(w.T(16));
    if ((flags & 0x2) != 0) {
        // Bit 0x8 wins over 0x4: flags 0xE give phase 1, 0x6 phase 2 and 0x2 alone phase 3.
        phase = (flags & 0x8) != 0 ? 1 : (flags & 0x4) != 0 ? 2 : 3;
        h.pixelBits = 8;
    } else {
        h.pixelBits = 14;
    }
    h.roiX = int(w.P(12));
    h.roiY = int(w.P(8));
    // The header carries start and end positions, not sizes: a start of 100 and an end of 1124
    // give a width of 1024.
    h.roiWidth = int(w.P(14)) - int(w.P(12));
    h.roiHeight = int(w.P(10)) - int(w.P(8));
}

} // namespace

long decode_frame_header(const uint8_t* frame, uint64_t bytes, CHeader* decoded, int* phase,
                         uint8_t cameraData[kHeaderCameraDataBytes]) {
    // Six bytes cover words 0 to 2, which are read before the version's own needs are known.
    if (frame == nullptr || decoded == nullptr || bytes < 6)
        return -1;
    const Words w(frame);
    const int version = int(w.B(1));
    const long length = long(w.word(2));
    // Both limits must hold: version 12 needs 108 bytes even when the header declares a smaller
    // length.
    if (bytes < uint64_t(2 * (lastWordRead(version) + 1)) || bytes < uint64_t(2 * length))
        return -1;

    // The decoding works on copies of the caller's values, so whatever a version does not carry is
    // written back unchanged. The exception is exposureFine, which restarts at 0.
    CHeader h = *decoded;
    int p = phase != nullptr ? *phase : 0;
    h.exposureFine = 0;
    // Unknown versions read no more than their length: a six-byte frame holds them.
    const uint32_t flags = lastWordRead(version) >= 4 ? w.word(4) : 0;
    switch (version) {
    case 3:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.P(15));
        break;
    case 4:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.P(11));
        if ((flags & 0x1) != 0) {
            h.pixelBits = 8;
            p = (flags & 0x10) != 0 ? 4 : 3;
        }
        break;
    case 5:
    case 9:
        h.frameValue = long(w.P(5));
        h.exposure = long(version == 5 ? w.T(15) : w.P(15));
        h.frameIndex = int((flags >> 1) & 1);
        break;
    case 6:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.T(15));
        if ((flags & 0x40) != 0)
            p = 1;
        break;
    case 7:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.T(15));
        break;
    case 8:
        h.frameValue = long(w.P(6));
        h.exposure = long(w.T(16));
        if ((flags & 0x40) != 0) {
            // A 0 in bits 4 and 5 keeps the phase as it was, although the frame still counts as
            // 8-bit.
            const uint32_t bits45 = (flags >> 4) & 3;
            if (bits45 != 0)
                p = int(bits45);
            h.pixelBits = 8;
        } else {
            h.pixelBits = 14;
        }
        break;
    case 10:
        h.frameValue = long(w.P(6));
        h.exposure = long(w.T(16));
        if ((flags & 0x20) != 0) {
            p = (flags & 0x80) != 0 ? 1 : (flags & 0x40) != 0 ? 2 : 3;
            h.pixelBits = 8;
        } else {
            h.pixelBits = 14;
        }
        break;
    case 11:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.T(15));
        phaseOfBits12(flags, h, p);
        break;
    case 12:
        decodeRegionHeader(w, flags, h, p);
        if (cameraData != nullptr)
            std::memcpy(cameraData, frame + kHeaderCameraDataOffset, kHeaderCameraDataBytes);
        break;
    case 13: {
        h.exposure = long(w.T(14));
        // This version takes the phase from word 5 instead of the flags: 0x8 there gives phase 2.
        const uint32_t a = w.word(5) & 0xC;
        if (a == 0) {
            h.pixelBits = 14;
        } else {
            p = int(a >> 2);
            h.pixelBits = 8;
        }
        break;
    }
    case 14:
        decodeRegionHeader(w, flags, h, p);
        break;
    case 15:
        h.frameValue = long(((w.word(6) & 0x7F) << 7) + (w.word(5) & 0x7F));
        // Each word adds seven bits: 3, 2 and 1 in words 15 to 17 give 1 * 16384 + 2 * 128 + 3 =
        // 16643.
        h.exposure = long(((w.word(17) & 0x7F) << 14) + ((w.word(16) & 0x7F) << 7) + (w.word(15) & 0x7F));
        p = (flags & 3) == 1 ? 1 : (flags & 3) == 2 ? 3 : 2;
        h.pixelBits = 7;
        break;
    case 16:
        h.frameValue = long(w.P(5));
        h.exposure = long(w.T(15));
        h.exposureFine = long(w.P(18));
        phaseOfBits12(flags, h, p);
        if ((flags & 0x200) != 0) {
            // With this flag, words 15 to 19 form one 40-bit number that replaces both exposure
            // values set above. 4000 splits into exposure 2 and exposureFine 418.
            const uint64_t v = uint64_t(w.B(19)) << 32 | uint64_t(w.B(18)) << 24 | uint64_t(w.B(17)) << 16 |
                               uint64_t(w.B(16)) << 8 | uint64_t(w.B(15));
            h.exposure = long(v / 1791);
            h.exposureFine = long(v % 1791);
        }
        break;
    case 17: {
        h.frameValue = long(w.P(6));
        h.exposure = long(uint64_t(w.B(19)) << 24 | uint64_t(w.B(18)) << 16 | uint64_t(w.B(17)) << 8 | w.B(16));
        h.pixelBits = 8;
        // All bits of word 5 from bit 5 up are compared, so a value of 4 or more keeps the old
        // phase with 8 bits.
        switch (w.word(5) >> 5) {
        case 0:
            p = 0;
            h.pixelBits = 12;
            break;
        case 1:
            p = 1;
            break;
        case 2:
            p = 3;
            break;
        case 3:
            p = 2;
            break;
        default:
            break;
        }
        h.sequenceFlag = int(flags & 1);
        // Flags 0x35 give sequenceFlag 1, frameIndex 2 and sequenceKind 3.
        h.frameIndex = int((flags >> 1) & 7);
        h.sequenceKind = int((flags >> 4) & 7);
        break;
    }
    default:
        break;
    }
    *decoded = h;
    if (phase != nullptr)
        *phase = p;
    return length;
}

long CKamera::header_auswertung(const HEADER3* header, uint64_t bufferBytes, CHeader* decoded) {
    if (header == nullptr)
        return -1;
    // colourPhase goes in as well as out, so a header without a phase leaves the current one
    // standing.
    return decode_frame_header(header->bytes, bufferBytes, decoded, &colourPhase, headerCameraData);
}
