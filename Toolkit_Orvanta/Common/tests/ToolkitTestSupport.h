#pragma once

// Shared by the toolkit's tests.

// The thread sanitizer reports a refused unlock by a non-owner as an error of its own, so those checks of the
// refusal run in the other builds only.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kForeignUnlockChecked = false;
#else
inline constexpr bool kForeignUnlockChecked = true;
#endif
