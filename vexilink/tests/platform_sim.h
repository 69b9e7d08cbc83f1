// Test support over the real backend: what the suites watch of the host ranges, and lost acknowledges.
#pragma once

#include "platform/simbus/SimBus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct _VLKNode;

namespace vlktest {

// A host range as the backend registered it.
struct RangeRecord {
    uint32_t tag = 0;
    uint32_t size = 0;
    uint64_t address = 0;
};

// Every range registered since the last clearWriteFaults (each fixture's set-up), in order.
std::vector<RangeRecord> registeredRanges();
// Ranges registered and not yet removed.
int liveRanges();

// The next write to `address`, after `skip` others, reaches the camera but reports failure to the core (a
// lost acknowledge on the installed bus).
void failWriteAfterDelivery(uint64_t address, int skip = 0);
void clearWriteFaults();

} // namespace vlktest
