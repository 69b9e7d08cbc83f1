/*
 * Turns a set of frame facts into header bytes laid out as the chosen version wants them. The
 * buffer is zeroed first, then the marker, version and length words are written, and a switch
 * places what that version carries of counter, exposure, region and phase. Flag bits gather in a
 * local and reach word 4 once, at the end. Word writes go through a bounds-checked writer, so a
 * short buffer loses its later words instead of overflowing.
 */
#include "platform/simbus/FrameHeader.h"

#include <algorithm>
#include <cstring>

namespace simbus {
namespace {

// Header words are 16-bit little-endian; many values travel one byte per word.
struct Words {
    uint8_t* p;
    size_t n;
    void set(size_t w, uint32_t v) {
        // Words past the end are dropped silently, so the version cases need not check the length
        // before they write.
        if (w < n) {
            p[2 * w] = uint8_t(v);
            p[2 * w + 1] = uint8_t(v >> 8);
        }
    }
    void orw(size_t w, uint32_t v) {
        if (w < n) {
            p[2 * w] |= uint8_t(v);
            p[2 * w + 1] |= uint8_t(v >> 8);
        }
    }
    // One byte in word w.
    void b(size_t w, uint64_t v) { set(w, uint32_t(v & 0xFF)); }
    // 18 bits: low byte in word w, bits 17..8 in word w+1.
    void p18(size_t w, uint64_t v) {
        set(w, uint32_t(v & 0xFF));
        set(w + 1, uint32_t((v >> 8) & 0x3FF));
    }
    // 24 bits one byte per word.
    void t24(size_t w, uint64_t v) {
        b(w, v);
        b(w + 1, v >> 8);
        b(w + 2, v >> 16);
    }
};

} // namespace

size_t encodeFrameHeader(const FrameHeaderFields& f, uint8_t* out, size_t room) {
    // At least the three fixed words, at most the whole words that fit: 64 words asked with room
    // for 100 bytes gives 50.
    const size_t words = std::min<size_t>(static_cast<size_t>(std::max(f.lengthWords, 3)), room / 2);
    std::memset(out, 0, words * 2);
    Words w{out, words};
    w.set(0, 0xFFFF);
    w.set(1, uint32_t(f.version) & 0xFF);
    w.set(2, uint32_t(f.lengthWords) & 0xFFFF);
    uint32_t flags = 0;
    switch (f.version) {
    case 3:
        // p18 keeps 18 bits: 0x12345 puts 0x45 in word 5 and 0x123 in word 6.
        w.p18(5, f.frameValue);
        w.p18(15, f.exposure);
        break;
    case 4:
        w.p18(5, f.frameValue);
        w.p18(11, f.exposure);
        if (f.eightBit)
            flags |= 1u | (f.phase == 4 ? 0x10u : 0u);
        break;
    case 5:
    case 9:
        w.p18(5, f.frameValue);
        if (f.version == 5)
            w.t24(15, f.exposure);
        else
            w.p18(15, f.exposure);
        flags |= (f.frameIndex & 1) << 1;
        break;
    case 6:
        w.p18(5, f.frameValue);
        w.t24(15, f.exposure);
        if (f.phase == 1)
            flags |= 0x40;
        break;
    case 7:
        w.p18(5, f.frameValue);
        w.t24(15, f.exposure);
        break;
    case 8:
        w.p18(6, f.frameValue);
        w.t24(16, f.exposure);
        if (f.eightBit)
            flags |= 0x40u | ((uint32_t(f.phase) & 3) << 4);
        break;
    case 10:
        w.p18(6, f.frameValue);
        w.t24(16, f.exposure);
        if (f.eightBit)
            flags |= 0x20u | (f.phase == 1 ? 0x80u : f.phase == 2 ? 0x40u : 0u);
        break;
    case 11:
        w.p18(5, f.frameValue);
        w.t24(15, f.exposure);
        // a = flags bits 1-2: phase 1, 3, 2 for a = 1, 2, 3
        if (f.eightBit)
            flags |= (f.phase == 1 ? 1u : f.phase == 3 ? 2u : 3u) << 1;
        break;
    case 12:
    case 14:
        w.p18(6, f.frameValue);
        w.t24(16, f.exposure);
        // The region is stored as start and exclusive end: roiY 100 with roiHeight 50 writes 100
        // and 150.
        w.p18(8, uint64_t(f.roiY));
        w.p18(10, uint64_t(f.roiY) + uint64_t(f.roiHeight));
        w.p18(12, uint64_t(f.roiX));
        w.p18(14, uint64_t(f.roiX) + uint64_t(f.roiWidth));
        if (f.eightBit)
            flags |= 0x2u | (f.phase == 1 ? 0x8u : f.phase == 2 ? 0x4u : 0u);
        // The 64 camera bytes run from byte 44 (word 22) through word 53, so a header under 54
        // words leaves them out whole.
        if (f.version == 12 && words >= 54)
            std::memcpy(out + 44, f.cameraData.data(), 64);
        break;
    case 13:
        w.t24(14, f.exposure);
        if (f.eightBit)
            w.set(5, (f.phase == 1 ? 4u : f.phase == 2 ? 8u : 12u));
        break;
    case 15:
        // Seven bits per word in this version: frame 300 becomes 44 in word 5 and 2 in word 6.
        w.set(5, uint32_t(f.frameValue & 0x7F));
        w.set(6, uint32_t((f.frameValue >> 7) & 0x7F));
        w.set(15, uint32_t(f.exposure & 0x7F));
        w.set(16, uint32_t((f.exposure >> 7) & 0x7F));
        w.set(17, uint32_t((f.exposure >> 14) & 0x7F));
        flags |= f.phase == 1 ? 1u : f.phase == 3 ? 2u : 0u;
        break;
    case 16:
        w.p18(5, f.frameValue);
        if (f.exposure40Bit) {
            // Both exposure forms fill words 15 to 19, so flag 0x200 is what tells them apart.
            // Exposure 2 with fine 5 gives 3587, stored as 0x03, 0x0E and three zeros.
            const uint64_t v = f.exposure * 1791u + f.exposureFine;
            for (int i = 0; i < 5; ++i)
                w.b(15 + i, v >> (8 * i));
            flags |= 0x200;
        } else {
            w.t24(15, f.exposure);
            w.p18(18, f.exposureFine);
        }
        if (f.eightBit)
            flags |= (f.phase == 1 ? 1u : f.phase == 3 ? 2u : 3u) << 1;
        break;
    case 17: {
        w.p18(6, f.frameValue);
        for (int i = 0; i < 4; ++i)
            w.b(16 + i, f.exposure >> (8 * i));
        // p = word 5 >> 5: 0 phase 0 (12-bit frame), 1 -> 1, 2 -> 3, 3 -> 2; a phase also says 8-bit samples,
        // so a frame of 16-bit samples carries none
        const uint32_t p = !f.eightBit ? 0u : f.phase == 1 ? 1u : f.phase == 3 ? 2u : f.phase == 2 ? 3u : 0u;
        w.set(5, p << 5);
        // Index 5, kind 2 and a set sequence flag give 1 + 10 + 32 = 43.
        flags |=
            (f.sequenceFlag ? 1u : 0u) | ((uint32_t(f.frameIndex) & 7) << 1) | ((uint32_t(f.sequenceKind) & 7) << 4);
        break;
    }
    default:
        break;
    }
    // Comes after the switch because the cases add to flags; none of them writes word 4 itself.
    w.orw(4, flags);
    return words * 2;
}

std::vector<uint8_t> encodeFrameHeader(const FrameHeaderFields& f) {
    // Uses the same minimum of three words as the other overload, so room never cuts this header
    // short.
    std::vector<uint8_t> out(static_cast<size_t>(std::max(f.lengthWords, 3)) * 2);
    encodeFrameHeader(f, out.data(), out.size());
    return out;
}

} // namespace simbus
