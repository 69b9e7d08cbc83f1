#pragma once

// The HIToolbox names of the Quartz geometry types.

#include "platform/quartz/CGGeometry.h"

typedef CGPoint HIPoint;
typedef CGSize HISize;
typedef CGRect HIRect;
