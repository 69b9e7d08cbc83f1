#pragma once

// The library is built with -fvisibility=hidden; only what carries DLX_API is exported.
#if defined(DRAVOLINEX_BUILD)
#define DLX_API __attribute__((visibility("default")))
#else
#define DLX_API
#endif
