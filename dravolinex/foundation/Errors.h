#pragma once

// Integers thrown inside the library and caught at the interface methods, which return them.
// An algorithm holding a temporary frees it (RAII) and the same integer travels on.
namespace dlx {

inline constexpr int kErrNoMemory = 2;        // an allocation failed
inline constexpr int kErrCancelledFullFrame = 3; // a cancel of the objects that count their own progress
inline constexpr int kErrCancelled = 5;       // the interface objects' monitor id on cancel
inline constexpr int kErrNoisyRow = 6;        // a row too noisy for a running mean to start
inline constexpr int kErrRefusedRadius = 7;   // a box filter class refused its radius or window
inline constexpr int kErrSizeMismatch = 8;    // two planes of different sizes

} // namespace dlx
