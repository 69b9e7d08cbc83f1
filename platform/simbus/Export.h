#pragma once

// Marks what the simbus shared object exports; everything else stays hidden.
#if defined(SIMBUS_BUILD)
#define SIMBUS_API __attribute__((visibility("default")))
#else
#define SIMBUS_API
#endif
