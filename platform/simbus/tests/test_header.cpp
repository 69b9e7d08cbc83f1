/*
 * Checks the frame header encoder by reading its bytes back with a second, separately written
 * decoder. A test fills FrameHeaderFields and encodes them, then compares either raw bytes or the
 * result of decode(), which picks the layout by the version in word 1. The header is a row of
 * 16-bit words, low byte first, and Reader's accessors join the pieces of a value spread over
 * several words. Because encoder and decoder share no code, a field moved in one of them shows up
 * as a mismatch. The last test covers a version for which decode() has no case.
 */
#include <gtest/gtest.h>

#include "platform/simbus/FrameHeader.h"

using simbus::FrameHeaderFields;

namespace {

// A reader written from the header table, with B, P and T as the table defines them.
struct Decoded {
    // The defaults are what a test sees when a layout lacks the field: the region stays at -1, and
    // a frame without an 8-bit flag reads as 14 bits with phase 0.
    uint64_t frameValue = 0, exposure = 0, exposureFine = 0;
    int roiX = -1, roiY = -1, roiW = -1, roiH = -1, pixelBits = 14, phase = 0, frameIndex = 0, seqFlag = 0, seqKind = 0;
};
// Holds a reference only, so the header bytes must outlive the reader. Word numbers are not
// checked against the size.
struct Reader {
    const std::vector<uint8_t>& h;
    uint32_t W(int n) const { return h[size_t(2 * n)] | (h[size_t(2 * n + 1)] << 8); }
    uint32_t B(int n) const { return W(n) & 0xFF; }
    // An 18-bit value: the low byte of word n, with ten bits of the next word above it. Words
    // 0x00CD and 0x02AB give 0x2ABCD.
    uint32_t P(int n) const { return ((W(n + 1) & 0x3FF) << 8) + B(n); }
    // A 24-bit value, one byte in each of three words, lowest first: 0x56, 0x34, 0x12 give
    // 0x123456.
    uint32_t T(int n) const { return (B(n + 2) << 16) + (B(n + 1) << 8) + B(n); }
};

Decoded decode(const std::vector<uint8_t>& h) {
    Reader r{h};
    Decoded d;
    const uint32_t fl = r.W(4);
    // Two flag bits hold both depth and phase: 0 means 14 bits, 1, 2 and 3 mean 8 bits with phases
    // 1, 3 and 2. The swap of 2 and 3 is part of the layout.
    auto a12 = [&](uint32_t a) {
        if (a == 0) d.pixelBits = 14;
        else { d.phase = a == 1 ? 1 : a == 2 ? 3 : 2; d.pixelBits = 8; }
    };
    switch (r.B(1)) {
    case 3: d.frameValue = r.P(5); d.exposure = r.P(15); break;
    case 4: d.frameValue = r.P(5); d.exposure = r.P(11); if (fl & 1) { d.pixelBits = 8; d.phase = (fl & 0x10) ? 4 : 3; } break;
    case 5: d.frameValue = r.P(5); d.exposure = r.T(15); d.frameIndex = (fl >> 1) & 1; break;
    case 6: d.frameValue = r.P(5); d.exposure = r.T(15); if (fl & 0x40) d.phase = 1; break;
    case 7: d.frameValue = r.P(5); d.exposure = r.T(15); break;
    case 8: d.frameValue = r.P(6); d.exposure = r.T(16);
        if (fl & 0x40) { if ((fl >> 4) & 3) d.phase = (fl >> 4) & 3; d.pixelBits = 8; } break;
    case 9: d.frameValue = r.P(5); d.exposure = r.P(15); d.frameIndex = (fl >> 1) & 1; break;
    case 10: d.frameValue = r.P(6); d.exposure = r.T(16);
        if (fl & 0x20) { d.phase = (fl & 0x80) ? 1 : (fl & 0x40) ? 2 : 3; d.pixelBits = 8; } break;
    case 11: d.frameValue = r.P(5); d.exposure = r.T(15); a12((fl >> 1) & 3); break;
    case 12: case 14:
        d.frameValue = r.P(6); d.exposure = r.T(16);
        if (fl & 2) { d.phase = (fl & 8) ? 1 : (fl & 4) ? 2 : 3; d.pixelBits = 8; }
        // The region is stored as start and end, with the end exclusive, so the size is a
        // difference: 0x305 - 0x105 = 0x200 columns.
        d.roiX = int(r.P(12)); d.roiY = int(r.P(8)); d.roiW = int(r.P(14) - r.P(12)); d.roiH = int(r.P(10) - r.P(8));
        break;
    // This layout yields no frame value, so frameValue stays 0 and the round trip test leaves it
    // out.
    case 13: { d.exposure = r.T(14); const uint32_t a = r.W(5) & 0xC; if (a) { d.phase = int(a / 4); d.pixelBits = 8; } break; }
    case 15:
        // Each word carries seven bits here. 0x1234 is split into 0x24 and 0x34, and 0x24 * 128 +
        // 0x34 restores it.
        d.frameValue = ((r.W(6) & 0x7F) << 7) + (r.W(5) & 0x7F);
        d.exposure = ((r.W(17) & 0x7F) << 14) + ((r.W(16) & 0x7F) << 7) + (r.W(15) & 0x7F);
        d.phase = (fl & 3) == 1 ? 1 : (fl & 3) == 2 ? 3 : 2; d.pixelBits = 7; break;
    case 16:
        d.frameValue = r.P(5); d.exposure = r.T(15); d.exposureFine = r.P(18); a12((fl >> 1) & 3);
        // With this flag, words 15 to 19 hold one 40-bit count that replaces both values read
        // above. Dividing by 1791 gives the exposure, and the remainder is the fine part.
        if (fl & 0x200) {
            const uint64_t v = (uint64_t(r.B(19)) << 32) + (uint64_t(r.B(18)) << 24) + (r.B(17) << 16) + (r.B(16) << 8) + r.B(15);
            d.exposure = v / 1791; d.exposureFine = v % 1791;
        }
        break;
    case 17: {
        d.frameValue = r.P(6);
        d.exposure = (r.B(19) << 24) + (r.B(18) << 16) + (r.B(17) << 8) + r.B(16);
        d.pixelBits = 8;
        const uint32_t p = r.W(5) >> 5;
        if (p == 0) { d.phase = 0; d.pixelBits = 12; } else d.phase = p == 1 ? 1 : p == 2 ? 3 : 2;
        d.seqFlag = fl & 1; d.frameIndex = (fl >> 1) & 7; d.seqKind = (fl >> 4) & 7;
        break;
    }
    }
    return d;
}

}  // namespace

TEST(FrameHeader, Version12HandMadeBytes) {
    FrameHeaderFields f;
    f.version = 12;
    f.frameValue = 0x2ABCD;
    f.exposure = 0x123456;
    f.roiX = 0x105; f.roiY = 3; f.roiWidth = 0x200; f.roiHeight = 10;
    f.cameraData[0] = 0xAB;
    const auto h = simbus::encodeFrameHeader(f);
    ASSERT_EQ(h.size(), 128u);
    const std::vector<uint8_t> head = {0xFF, 0xFF, 12, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0, 0xAB, 0x02,
                                       3,    0,    0,  0, 13, 0, 0, 0, 0x05, 0, 0x01, 0, 0x05, 0, 0x03, 0,
                                       0x56, 0,    0x34, 0, 0x12, 0};
    // Only the first 38 bytes are compared here; the camera data starts later, at byte 44.
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + long(head.size())), head);
    EXPECT_EQ(h[44], 0xAB);
}

TEST(FrameHeader, EveryVersionDecodesToWhatWasEncoded) {
    for (int v = 3; v <= 17; ++v) {
        for (int eight = 0; eight < 2; ++eight) {
            FrameHeaderFields f;
            f.version = v;
            f.frameValue = v == 15 ? 0x1234 : 0x2F00F;
            // Each value fills nearly the whole width its layout offers, so a lost high bit is
            // noticed: 18 bits for 3, 4 and 9, 21 for 15, 32 for 17 and 24 for the rest.
            f.exposure = (v == 3 || v == 4 || v == 9) ? 0x3ABCD : v == 15 ? 0x1FEDCB : v == 17 ? 0xDEADBEEF : 0xABCDEF;
            f.roiX = 16; f.roiY = 8; f.roiWidth = 640; f.roiHeight = 480;
            f.eightBit = eight;
            // Some layouts can express only certain phases: version 4 knows 3 and 4, version 6
            // just 1.
            f.phase = v == 4 ? 4 : v == 8 ? 2 : v == 6 ? 1 : 3;
            f.frameIndex = v == 17 ? 5 : 1;
            f.sequenceFlag = true;
            f.sequenceKind = 5;
            const Decoded d = decode(simbus::encodeFrameHeader(f));
            SCOPED_TRACE("version " + std::to_string(v) + (eight ? " 8-bit" : ""));
            EXPECT_EQ(d.exposure, f.exposure);
            if (v != 13) {
                EXPECT_EQ(d.frameValue, f.frameValue);
            }
            if (v == 12 || v == 14) {
                EXPECT_EQ(d.roiX, 16); EXPECT_EQ(d.roiY, 8); EXPECT_EQ(d.roiW, 640); EXPECT_EQ(d.roiH, 480);
            }
            const bool phased = v == 4 || v == 8 || v == 10 || v == 11 || v == 12 || v == 13 || v == 14 || v == 16;
            if (phased) {
                EXPECT_EQ(d.pixelBits, eight ? 8 : 14);
                if (eight) {
                    EXPECT_EQ(d.phase, f.phase);
                }
            }
            if (v == 5 || v == 9) {
                EXPECT_EQ(d.frameIndex, 1);
            }
            if (v == 17) {
                // A phase here also means 8-bit samples: a 16-bit frame carries none.
                EXPECT_EQ(d.phase, eight ? 3 : 0); EXPECT_EQ(d.frameIndex, 5); EXPECT_EQ(d.seqFlag, 1); EXPECT_EQ(d.seqKind, 5);
            }
        }
    }
}

TEST(FrameHeader, Version16FortyBitCount) {
    FrameHeaderFields f;
    f.version = 16;
    // The exposure is 1199041 * 300 = 359712300. Times 1791 plus 1790 this is above 2^39, so all
    // five bytes of the count are in use, and 1790 is the largest possible remainder.
    f.exposure = 0x80000000ull / 1791 * 300;  // large enough to set B(18) bit 7 territory
    f.exposureFine = 1790;
    f.exposure40Bit = true;
    const Decoded d = decode(simbus::encodeFrameHeader(f));
    EXPECT_EQ(d.exposure, f.exposure);
    EXPECT_EQ(d.exposureFine, 1790u);
}

TEST(FrameHeader, UnknownVersionCarriesOnlyItsLength) {
    FrameHeaderFields f;
    f.version = 18;
    f.lengthWords = 32;
    f.exposure = 77;
    const auto h = simbus::encodeFrameHeader(f);
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h[2], 18);
    EXPECT_EQ(h[4], 32);
    // The exposure of 77 must not appear anywhere, since the encoder has no place for it in this
    // layout.
    for (size_t i = 6; i < h.size(); ++i) EXPECT_EQ(h[i], 0) << i;
}
