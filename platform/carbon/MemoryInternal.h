#pragma once

#include "platform/carbon/MacMemory.h"

namespace carbon {

// Called by DisposeHandle before the block goes, so the resource map never keeps a freed handle.
void forgetResourceHandle(Handle h);

} // namespace carbon
