#pragma once
// One lock for every use of cairo in the stand-in (measuring, rendering, painting windows), taken again by the
// same thread as drawing measures its text. Cairo keeps process-wide caches and pools whose own locking the
// thread sanitizer cannot see; drawing a dialog at a time costs nothing here.

#include <mutex>

namespace mfc {

std::recursive_mutex& CairoLock();

} // namespace mfc
