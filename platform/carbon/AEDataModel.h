#pragma once

// The descriptor lists of the choosers' replies are the Apple event descriptors.
#include "platform/carbon/AppleEvents.h"
