#pragma once

// The simulator's own view of the camera wire: quadlets travel most significant byte first and
// record byte 4k + j is bits 8j+7..8j of quadlet k. Written independently of the bus library's
// codec on purpose, so that a byte-order mistake on either side shows up as a failing test.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simbus::wire {

inline size_t padded(size_t n) {
    return (n + 3) & ~size_t{3};
}

// Record bytes <-> wire bytes (the conversion is its own inverse). The result is padded with zeros.
inline std::vector<uint8_t> swapQuadlets(const uint8_t* src, size_t n) {
    std::vector<uint8_t> out(padded(n), 0);
    for (size_t i = 0; i < n; ++i)
        out[(i & ~size_t{3}) + (3 - (i & 3))] = src[i];
    return out;
}
inline std::vector<uint8_t> swapQuadlets(const std::vector<uint8_t>& v) {
    return swapQuadlets(v.data(), v.size());
}

inline uint32_t getBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t getLe16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void putLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace simbus::wire
