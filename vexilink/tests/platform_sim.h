// The test platform at the core's platform seam: the vlk_ operations the core requires, over the simulated
// bus. An event thread owns the run-loop lock, serves the pipe hand-over, runs the 10 ms tick and delivers the
// cameras' writes into host ranges to the core's handlers. Replaced by the real backend, not extended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/simbus/SimBus.h"

struct _VLKNode;

namespace vlktest {

// A host range as the platform registered it.
struct RangeRecord {
  uint32_t tag = 0;
  uint32_t size = 0;
  uint64_t address = 0;
};

// Every range registered since the last Vexil_Init, in order.
std::vector<RangeRecord> registeredRanges();
// Ranges registered and not yet removed.
int liveRanges();

// The next write to `address`, after `skip` others, reaches the camera but reports failure to the core (a
// lost acknowledge).
void failWriteAfterDelivery(uint64_t address, int skip = 0);
void clearWriteFaults();

// Runs inside every flush of the isochronous reception (the packets a real reception would still hold);
// cleared by clearWriteFaults.
void setFlushHook(std::function<void(_VLKNode*)> hook);

}  // namespace vlktest
