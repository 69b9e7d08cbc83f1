#pragma once

#include "dravolinex/foundation/Export.h"

// The library's version 2.88.86 (project version 2.88) and the sums of the major, minor and patch numbers of the
// interfaces and adapters it holds, each made for the query and released again (as costly as making them all:
// query once, not per frame). The 7-int form writes 2, 88, 86, 8, then the sums over every component; the 8-int
// form 2, 88, 86, 1, 8, then the sums without the two colour transform interfaces. Both return 0.
DLX_API int GetTolunInterpolationLibVersion(int& major, int& minor, int& patch, int& project, int& sumMajor,
                                            int& sumMinor, int& sumPatch);
DLX_API int GetTolunInterpolationLibVersion(int& major, int& minor, int& patch, int& build, int& project, int& sumMajor,
                                            int& sumMinor, int& sumPatch);

extern "C" {
// 2.88.
DLX_API extern const double DravolinexVersionNumber;
// The library's name with its version, the project version and the build date.
DLX_API extern const char DravolinexVersionString[];
}
