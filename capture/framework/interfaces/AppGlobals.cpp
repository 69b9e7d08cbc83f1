/*
 * Defines the flag other code polls; it starts at 0, not running.
 */
#include "capture/framework/interfaces/AppGlobals.h"

std::atomic<int> gIsInitialized{0};
