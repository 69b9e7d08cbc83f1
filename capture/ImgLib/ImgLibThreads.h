#pragma once

// The image library's threads: critical regions held for a scope, and one Multiprocessing Services
// task per plane.

#include "platform/carbon/Multiprocessing.h"

#include <cstddef>

// One region entered for a scope (unlimited wait).
class ImgLibRegion {
public:
    explicit ImgLibRegion(MPCriticalRegionID r) : r_(r) { MPEnterCriticalRegion(r_, kDurationForever); }
    ~ImgLibRegion() { MPExitCriticalRegion(r_); }
    ImgLibRegion(const ImgLibRegion&) = delete;
    ImgLibRegion& operator=(const ImgLibRegion&) = delete;

private:
    MPCriticalRegionID r_;
};

// Several regions entered in the order given and left in the same order.
template <size_t N> class ImgLibRegions {
public:
    explicit ImgLibRegions(const MPCriticalRegionID (&r)[N]) {
        for (size_t i = 0; i < N; ++i) {
            r_[i] = r[i];
            MPEnterCriticalRegion(r_[i], kDurationForever);
        }
    }
    ~ImgLibRegions() {
        for (size_t i = 0; i < N; ++i)
            MPExitCriticalRegion(r_[i]);
    }
    ImgLibRegions(const ImgLibRegions&) = delete;
    ImgLibRegions& operator=(const ImgLibRegions&) = delete;

private:
    MPCriticalRegionID r_[N];
};

// fn(args[c]) for the three planes as three tasks, waited for. A task's end is known from its
// termination notice, which its thread posts last, so a queue is never deleted while a notice for it
// is still on its way. A plane whose queue or task cannot be made is worked on here, on the calling
// thread.
void ImgLibRunPerPlane(TaskProc fn, void* const (&args)[3]);
