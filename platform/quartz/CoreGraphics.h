#pragma once

// Everything of the Quartz 2D stand-in in one include.

#include "platform/quartz/CGBase.h"
#include "platform/quartz/CGColor.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/CGGeometry.h"
#include "platform/quartz/CGImage.h"
#include "platform/quartz/CGPath.h"
#include "platform/quartz/CGShading.h"
#include "platform/quartz/HIGeometry.h"
#include "platform/quartz/HITheme.h"
