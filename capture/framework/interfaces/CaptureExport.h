#pragma once
// Marks what the capture framework's shared library exports; everything else stays hidden.

#if defined(CAPTURE_FRAMEWORK_BUILD)
#define CAPTURE_EXPORT __attribute__((visibility("default")))
#else
#define CAPTURE_EXPORT
#endif
