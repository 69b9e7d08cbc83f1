#pragma once
// Marks the functions the Quillet shared library exports; everything else stays hidden.

#if defined(QUILLET_BUILD)
#define QLET_EXPORT __attribute__((visibility("default")))
#else
#define QLET_EXPORT
#endif
