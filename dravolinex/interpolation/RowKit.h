#pragma once

// Pieces of the interpolation's row forms: every second sample of a row to a contiguous row and back, and
// exact truncated integer quotients on the single-precision divider (eight lanes per AVX2 division where the
// double one gives four, and one reciprocal can serve several numerators).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dlx::rows {

// t[i] = s[2 i] for i < m. On a little-endian machine the samples are read in pairs as 32-bit words, whose low
// half is the sample wanted (one load and one mask per vector); the last one alone, so that nothing past
// s[2 (m - 1)] is read.
// Returns the bitwise or of the samples (for the range checks of the narrow forms).
template <class T>
[[gnu::always_inline]] inline int Deinterleave(const uint16_t* __restrict s, T* __restrict t, ptrdiff_t m) noexcept {
    int any = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (m <= 0)
            return 0;
        for (ptrdiff_t i = 0; i < m - 1; ++i) {
            uint32_t pair;
            std::memcpy(&pair, s + 2 * i, sizeof pair);
            t[i] = static_cast<T>(pair & 0xffffu);
            any |= static_cast<int>(pair & 0xffffu);
        }
        t[m - 1] = s[2 * (m - 1)];
        any |= s[2 * (m - 1)];
    } else {
        for (ptrdiff_t i = 0; i < m; ++i) {
            t[i] = s[2 * i];
            any |= s[2 * i];
        }
    }
    return any;
}
// s[2 i] = t[i] for i < m. On a little-endian machine as whole 32-bit words whose high half, s[2 i + 1], is
// written back as read (a vector store instead of one store per sample); the last sample alone, so that
// nothing past s[2 (m - 1)] is touched. The chunks never write the samples between their sites.
template <class T>
[[gnu::always_inline]] inline void Interleave(const T* __restrict t, uint16_t* __restrict s, ptrdiff_t m) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        if (m <= 0)
            return;
        for (ptrdiff_t i = 0; i < m - 1; ++i) {
            uint32_t pair;
            std::memcpy(&pair, s + 2 * i, sizeof pair);
            pair = (pair & 0xffff0000u) | static_cast<uint16_t>(t[i]);
            std::memcpy(s + 2 * i, &pair, sizeof pair);
        }
        s[2 * (m - 1)] = static_cast<uint16_t>(t[m - 1]);
    } else {
        for (ptrdiff_t i = 0; i < m; ++i)
            s[2 * i] = static_cast<uint16_t>(t[i]);
    }
}

// The same for kCount samples with every pair read and written whole, s[2 kCount - 1] too (written back as
// read): for a chunk that is not the last of its row, where that sample lies before the next chunk's first
// one. With the count known the loops have no scalar remainder.
template <ptrdiff_t kCount, class T>
[[gnu::always_inline]] inline int DeinterleaveWords(const uint16_t* __restrict s, T* __restrict t) noexcept {
    if constexpr (std::endian::native != std::endian::little)
        return Deinterleave(s, t, kCount);
    int any = 0;
    for (ptrdiff_t i = 0; i < kCount; ++i) {
        uint32_t pair;
        std::memcpy(&pair, s + 2 * i, sizeof pair);
        t[i] = static_cast<T>(pair & 0xffffu);
        any |= static_cast<int>(pair & 0xffffu);
    }
    return any;
}
template <ptrdiff_t kCount, class T>
[[gnu::always_inline]] inline void InterleaveWords(const T* __restrict t, uint16_t* __restrict s) noexcept {
    if constexpr (std::endian::native != std::endian::little) {
        Interleave(t, s, kCount);
    } else {
        for (ptrdiff_t i = 0; i < kCount; ++i) {
            uint32_t pair;
            std::memcpy(&pair, s + 2 * i, sizeof pair);
            pair = (pair & 0xffff0000u) | static_cast<uint16_t>(t[i]);
            std::memcpy(s + 2 * i, &pair, sizeof pair);
        }
    }
}
// The rows of chunks of kChunk sites: a chunk's row of m + kExtra samples taken every second sample, and its
// results stored back that way; whole words (no scalar remainder) for a chunk that is not the last of its row
// (full), plain otherwise.
template <ptrdiff_t kChunk> struct ChunkRows {
    template <ptrdiff_t kExtra = 0, class T>
    [[gnu::always_inline]] static int Load(const uint16_t* __restrict s, T* __restrict t, ptrdiff_t m,
                                           bool full) noexcept {
        return full ? DeinterleaveWords<kChunk + kExtra>(s, t) : Deinterleave(s, t, m + kExtra);
    }
    template <class T>
    [[gnu::always_inline]] static void Store(const T* __restrict t, uint16_t* __restrict s, ptrdiff_t m,
                                             bool full) noexcept {
        if (full)
            InterleaveWords<kChunk>(t, s);
        else
            Interleave(t, s, m);
    }
};

// num / den truncated, for 0 <= num <= 2^31 - 2^7 and den >= 1, given inv, the float reciprocal of den. Exact
// wherever the quotient lies below 2^20: float(num) x inv carries three roundings (a relative error below
// 2^-22), so its truncation lies within 1 of the integer quotient, and the remainder tells which. The remainder
// is computed modulo 2^32 (its true value lies in [-den, 2 den), so the wrapped one is exact). Elsewhere the
// result is some integer and nothing is undefined: callers use it only where their operands bound the
// quotient. (Signed numerators: the quotient of |num|, then num's sign.)
[[gnu::always_inline]] inline int TruncQuotNonNegative(int num, int den, float inv) noexcept {
    const int q = static_cast<int>(static_cast<float>(num) * inv);
    const int r = static_cast<int>(static_cast<unsigned>(num) - static_cast<unsigned>(q) * static_cast<unsigned>(den));
    return q + static_cast<int>(r >= den) - static_cast<int>(r < 0);
}

// The same with a raised reciprocal, as the colour-difference kernels divide: 1/den times (1 + 2^-21) (both
// roundings included) keeps float(num) x raised at or above num / den and less than 2^-20 of it above, so for
// 0 <= num <= 2^31 - 2^7 and quotients below 2^20 its truncation is q or q + 1 and only q + 1 needs the
// remainder's check (one shift and one add).
inline float RaisedReciprocal(int den) noexcept {
    return (1.0f / static_cast<float>(den)) * (1.0f + 0x1p-21f);
}
[[gnu::always_inline]] inline int TruncQuotRaised(int num, int den, float raised) noexcept {
    const int q = static_cast<int>(static_cast<float>(num) * raised);
    const int r = static_cast<int>(static_cast<unsigned>(num) - static_cast<unsigned>(q) * static_cast<unsigned>(den));
    return q + (r >> 31); // -1 where the remainder is negative
}

} // namespace dlx::rows
