#pragma once

// What the QuickTime stand-in offers beyond the platform's calls, for tests.

#include "platform/quicktime/Components.h"

#ifdef __cplusplus
extern "C" {
#endif

// Installs (or removes) the exporters the capture application skips: 'PICT', 'PNTG', 'TPIC', '.SGI'
// and 'qtif', in their places in the registry order. Off at start.
QUICKTIME_EXPORT void QTStandInInstallSkippedExporters(Boolean on);
// Open instances in the process (tests check it returns to its start).
QUICKTIME_EXPORT long QTStandInLiveComponentInstances(void);

#ifdef __cplusplus
}
#endif
