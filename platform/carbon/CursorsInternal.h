#pragma once

// The on-screen front end follows the cursor: it is told after each change (on the thread that made it).

namespace carbon {

using CursorObserver = void (*)(void* data);
void setCursorObserver(CursorObserver observer, void* data);

} // namespace carbon
