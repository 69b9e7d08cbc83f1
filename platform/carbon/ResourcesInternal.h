#pragma once

// What the toolbox's own readers of resources share: a resource's bytes without a handle, so a reader
// that keeps its own copy (the cursor records) leaves nothing loaded.

#include "platform/carbon/Resources.h"

#include <cstdint>
#include <vector>

namespace carbon {

// The bytes of the first file that holds the resource, searched as GetResource searches; false with err
// resNotFound (or memFullErr for a file too large for a resource) when none does. Sets ResError().
bool readResourceBytes(ResType type, ResID id, std::vector<uint8_t>& bytes, OSErr& err);
// What the calling thread's ResError() answers next.
void setResError(OSErr err);

} // namespace carbon
