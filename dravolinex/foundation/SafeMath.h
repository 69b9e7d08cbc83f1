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

} // namespace dlx
