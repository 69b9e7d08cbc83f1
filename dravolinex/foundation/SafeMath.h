#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Numeric helpers that keep the pixel code free of undefined behaviour: conversions of doubles that may be
// NaN or out of range, and shifts whose count may reach the width of the type.
namespace dlx {

// Truncates toward zero like a C cast, saturating at the int range; NaN gives 0.
inline int SaturateToInt(double v) noexcept {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Rounds half away from zero, then saturates as SaturateToInt.
inline int SaturateRoundToInt(double v) noexcept {
    if (!(v == v)) return 0;
    return SaturateToInt(v < 0 ? v - 0.5 : v + 0.5);
}

// Clamps a wide integer into [lo, hi].
template <typename T> inline constexpr T ClampTo(long long v, T lo, T hi) noexcept {
    return v < static_cast<long long>(lo) ? lo : (v > static_cast<long long>(hi) ? hi : static_cast<T>(v));
}

inline constexpr uint16_t SaturateU16(long long v) noexcept { return ClampTo<uint16_t>(v, 0, 65535); }

// Logical shifts defined for every count: a count of the type's width or more gives 0.
inline constexpr uint32_t ShiftRightU32(uint32_t v, unsigned n) noexcept { return n >= 32 ? 0u : v >> n; }
inline constexpr uint32_t ShiftLeftU32(uint32_t v, unsigned n) noexcept { return n >= 32 ? 0u : v << n; }
inline constexpr uint64_t ShiftRightU64(uint64_t v, unsigned n) noexcept { return n >= 64 ? 0u : v >> n; }
inline constexpr uint64_t ShiftLeftU64(uint64_t v, unsigned n) noexcept { return n >= 64 ? 0u : v << n; }

// trunc(v) limited to [0, upper]; clamping first gives the same value and keeps NaN (as 0) and huge products away
// from the conversion.
inline uint16_t TruncLimit(float v, float upper) noexcept {
    float t = v > 0.0f ? v : 0.0f;
    t = t < upper ? t : upper;
    return static_cast<uint16_t>(static_cast<int>(t));
}

// The largest sample of the given bit depth: 0 for none, 65535 from 16 bits on.
inline constexpr int32_t MaxForBits(int bits) noexcept { return bits >= 16 ? 65535 : (bits <= 0 ? 0 : (1 << bits) - 1); }

} // namespace dlx
