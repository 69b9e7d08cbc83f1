#pragma once
// DNG fixtures written by our writer, and the sample coding written from its definition.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "quillet/pipeline/CWriteDng.h"
#include "quillet/pipeline/DngColour.h"
#include "quillet/pipeline/MetaData.h"

namespace dngtest {

using Bytes = std::vector<uint8_t>;

inline unsigned encode(unsigned v) {
    const double c = std::floor(2.0 * std::sqrt(double(v)) + 0.5);
    return c > 255.0 ? 255u : unsigned(c);
}
inline unsigned decode(unsigned c) { return c * c / 4; }

// What `exiftool -validate -warning` says of every file of this layout, whose first directory holds some Exif
// tags: the lines after its count ("5 Warnings (4 minor)").
inline const std::set<std::string>& exiftoolLayoutWarnings() {
    static const std::set<std::string> warnings = {
        "Warning                         : [minor] Non-standard IFD0 tag 0x882b SelfTimerMode",
        "Warning                         : Wrong IFD for 0x9003 DateTimeOriginal (should be ExifIFD not IFD0)",
        "Warning                         : [minor] Non-standard IFD0 tag 0x920e FocalPlaneXResolution",
        "Warning                         : [minor] Non-standard IFD0 tag 0x920f FocalPlaneYResolution",
        "Warning                         : [minor] Non-standard IFD0 tag 0x9210 FocalPlaneResolutionUnit"};
    return warnings;
}

inline uint16_t rd16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t rd32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
inline void wr16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void wr32(Bytes& b, size_t at, uint32_t v) {
    wr16(b, at, uint16_t(v));
    wr16(b, at + 2, uint16_t(v >> 16));
}

// Every field set as the fixtures need it.
inline MetaData fixtureMeta(unsigned mw, unsigned mh, unsigned pw, unsigned ph) {
    MetaData m;
    std::memset(&m, 0x5A, sizeof m);
    m.setDefaults();
    m.mainWidth = mw;
    m.mainHeight = mh;
    m.previewWidth = pw;
    m.previewHeight = ph;
    m.orientation = 1;
    m.exposureProgram = 1;
    m.isoSpeed = 200;
    m.shutterSpeed = {7, 1};
    m.aperture = {4, 1};
    m.brightness = {3, 1};
    m.maxAperture = {2, 1};
    m.meteringMode = 2;
    m.lightSource = 0;
    m.flash = 0;
    m.focalLength = {50, 1};
    m.imageNumber = 0x1A2B;
    m.exposureIndex = {200, 1};
    m.bayerGreenSplit = 0;
    m.antiAliasStrength = {1, 1};
    std::memset(m.dateTime, 0, sizeof m.dateTime);
    std::strcpy(m.dateTime, "2026:12:16 17:03:00");
    m.makerNoteByteA = 0x11;
    m.makerNoteByteB = 0x22;
    m.makerNoteNumber = 255;
    m.makerNoteRatio = {1, 2};
    return m;
}

inline Bytes previewBytes(unsigned pw, unsigned ph) {
    Bytes p(size_t(pw) * ph * 3);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = uint8_t((i * 7 + i / 97) & 0xFF);
    }
    return p;
}

// A ramp with 0, 4 and 16383 at its start and seeded 14-bit values behind.
inline std::vector<uint16_t> rampSamples(unsigned mw, unsigned mh) {
    std::vector<uint16_t> s(size_t(mw) * mh);
    uint32_t seed = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = i < s.size() / 2 ? uint16_t((i * 37) % 16384) : uint16_t((seed >> 8) & 0x3FFF);
    }
    s[0] = 0;
    s[1] = 4;
    s[2] = 16383;
    return s;
}

// One value per colour on the sites of a Bayer code (2: R G / G B).
inline std::vector<uint16_t> flatBayer(unsigned mw, unsigned mh, uint16_t r, uint16_t g, uint16_t b,
                                       int bayerCode = 2) {
    uint8_t site[4] = {0, 1, 1, 2};
    dng_cfa_pattern(bayerCode, site);
    const uint16_t value[3] = {r, g, b};
    std::vector<uint16_t> s(size_t(mw) * mh);
    for (unsigned y = 0; y < mh; ++y) {
        for (unsigned x = 0; x < mw; ++x) {
            s[size_t(y) * mw + x] = value[site[2 * (y % 2) + x % 2]];
        }
    }
    return s;
}

// The road of a camera whose colours are those of an sRGB monitor.
inline DngCalibration srgbRoad() {
    DngCalibration c{};
    c.known = true;
    for (int k = 0; k < 9; ++k) {
        c.cameraToMonitor[k] = k % 4 == 0 ? 1.0 : 0.0;
    }
    c.monitor = 1;
    return c;
}

// The whole file, streamed in blocks of `block` preview bytes and `block` sample bytes.
inline Bytes writeDng(const MetaData& meta, const Bytes& preview, std::vector<uint16_t> samples,
                      unsigned block = 1000) {
    CWriteDng w;
    const unsigned size = w.CalcFileSize(&meta);
    Bytes file(size);
    if (size == 0 || w.WriteHeader(&meta, file.data(), size) == 0) {
        return {};
    }
    for (size_t at = 0; at < preview.size(); at += block) {
        const unsigned n = unsigned(std::min<size_t>(block, preview.size() - at));
        w.WriteThumbBlock(preview.data() + at, n);
    }
    const size_t bytes = samples.size() * 2;
    for (size_t at = 0; at < bytes; at += block) {
        const unsigned n = unsigned(std::min<size_t>(block, bytes - at));
        w.WriteMainBlock(reinterpret_cast<unsigned char*>(samples.data()) + at, n);
    }
    return file;
}

struct Fixture {
    MetaData meta;
    Bytes preview;
    std::vector<uint16_t> samples;
    Bytes file;
};

inline Fixture makeFixture(char which) {
    Fixture f;
    if (which == 'a') {
        f.meta = fixtureMeta(64, 48, 128, 80);
        f.samples = rampSamples(64, 48);
    } else if (which == 'b') {
        f.meta = fixtureMeta(300, 200, 160, 120);
        f.samples = rampSamples(300, 200);
    } else if (which == 'c') {
        f.meta = fixtureMeta(64, 48, 128, 80);
        f.samples = flatBayer(64, 48, 4000, 9000, 1000);
    } else if (which == 'd') {
        // Green first, with the road of an sRGB camera.
        f.meta = fixtureMeta(300, 200, 160, 120);
        f.meta.bayerCode = 1;
        f.meta.calibration = srgbRoad();
        f.samples = flatBayer(300, 200, 4000, 9000, 1000, 1);
    } else {
        // A monochrome camera.
        f.meta = fixtureMeta(300, 200, 160, 120);
        f.meta.bayerCode = 0;
        f.samples = rampSamples(300, 200);
    }
    f.preview = previewBytes(f.meta.previewWidth, f.meta.previewHeight);
    f.file = writeDng(f.meta, f.preview, f.samples);
    return f;
}

// Offset of the entry with `tag` in the directory at `ifd`, or 0.
inline size_t entryAt(const Bytes& b, size_t ifd, uint16_t tag) {
    const unsigned n = rd16(b, ifd);
    for (unsigned i = 0; i < n; ++i) {
        if (rd16(b, ifd + 2 + 12 * i) == tag) {
            return ifd + 2 + 12 * i;
        }
    }
    return 0;
}

}  // namespace dngtest
