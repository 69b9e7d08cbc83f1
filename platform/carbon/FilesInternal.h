#pragma once

#include "platform/carbon/Files.h"

#include <cstdint>

namespace carbon {

// The toolbox status for a POSIX errno.
OSErr statusFromErrno(int e);
// An FSRef for the item the table knows by device and inode, when it still exists there.
bool refForNode(uint64_t device, uint64_t inode, FSRef* ref);

} // namespace carbon
