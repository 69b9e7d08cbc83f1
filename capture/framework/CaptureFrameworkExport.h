#pragma once

// The capture framework library exports only what is marked with this.
#if defined(CAPTURE_FRAMEWORK_BUILD)
#define CAPTURE_EXPORT __attribute__((visibility("default")))
#else
#define CAPTURE_EXPORT
#endif
